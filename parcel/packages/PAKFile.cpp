/*
 * Reads a PAK directory of fixed 64-byte records into the package tree and keeps each file's
 * offset and length in entries_. A file's ID is its index in entries_, which is how
 * CreateFileStream finds its bytes again. A damaged header or directory fails the open, while a
 * bad single entry is only noted as a problem and the rest still load.
 */
#include "PAKFile.h"

#include "../ByteReader.h"
#include "../Log.h"
#include "../Names.h"
#include "../Streams.h"

#include <cstring>

namespace Parcel {
namespace {

constexpr uint32_t HEADER_SIZE = 12;
constexpr uint32_t ENTRY_SIZE = 64;
constexpr uint32_t NAME_SIZE = 56;

} // namespace

CPAKFile::~CPAKFile() = default;

bool CPAKFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned, CDirectoryFolder& root,
                           std::string& reason) {
    const CMappedFile& pak = *file;
    // The size test comes first so that the signature and the two fields after it are there to be
    // read.
    if (pak.size() < HEADER_SIZE || std::memcmp(pak.data(), "PACK", 4) != 0) {
        reason = pak.size() < HEADER_SIZE ? "file is shorter than a PAK header" : "no PACK signature";
        return false;
    }
    const int32_t directoryOffset = ReadLE32Signed(pak.data() + 4);
    const int32_t directoryLength = ReadLE32Signed(pak.data() + 8);
    // Negative values are refused before the casts, which would turn them into large positive
    // numbers.
    if (directoryOffset < 0 || directoryLength < 0 ||
        !pak.Contains(static_cast<uint32_t>(directoryOffset), static_cast<uint32_t>(directoryLength))) {
        reason = "directory of " + std::to_string(directoryLength) + " bytes at " +
                 std::to_string(directoryOffset) + " lies outside the file";
        return false;
    }
    // A directory of 128 bytes holds two entries; one of 130 is refused rather than cut down.
    if (directoryLength % ENTRY_SIZE != 0) {
        reason = "directory length " + std::to_string(directoryLength) + " is not a whole number of entries";
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(directoryLength) / ENTRY_SIZE;
    const uint8_t* directory = pak.data() + directoryOffset;
    CPathTree tree(root);
    CEntryProblems problems("[Parcel PAK] " + pak.path() + ":");
    // The record count is an upper limit, as folder entries and nameless ones add nothing to
    // entries_.
    entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = directory + uint64_t{i} * ENTRY_SIZE;
        const std::string_view name = FixedName(record, NAME_SIZE);
        const int32_t offset = ReadLE32Signed(record + NAME_SIZE);
        const int32_t length = ReadLE32Signed(record + NAME_SIZE + 4);
        const bool inside = offset >= 0 && length >= 0 &&
                            pak.Contains(static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
        // Only a zero length makes this a folder; a name ending in a separator that has bytes goes
        // on as a file.
        if (!name.empty() && CPathTree::IsSeparator(name.back()) && length == 0) {
            tree.Folder(name); // a folder entry some packers write
            continue;
        }
        // An entry outside the file is stored as 0 and 0, so its bad range never reaches a stream.
        const Entry entry{inside ? static_cast<uint32_t>(offset) : 0,
                          inside ? static_cast<uint32_t>(length) : 0};
        // The ID is the index the entry is about to get, so entries_ may grow only after AddFile
        // succeeds. With a file, a folder and a file in the directory, the files get IDs 0 and 1,
        // not 0 and 2. The listed size is still the length the record claims, even when the bytes
        // are not there.
        if (!tree.AddFile(name, static_cast<uint32_t>(entries_.size()), length > 0 ? uint64_t(length) : 0,
                          inside)) {
            problems.Add("entry " + std::to_string(i) + " has no name and is left out");
            continue;
        }
        if (!inside)
            problems.Add(DecodeName(name) + " is not extractable: its " + std::to_string(length) +
                         " bytes at " + std::to_string(offset) + " lie outside the file");
        entries_.push_back(entry);
    }
    return true;
}

std::unique_ptr<Streams::IStream> CPAKFile::CreateFileStream(const CDirectoryFile& file) const {
    if (file.GetID() >= entries_.size()) return nullptr;
    const Entry& entry = entries_[file.GetID()];
    std::vector<Streams::CSegmentStream::Segment> segments;
    // A PAK file's bytes lie in one piece, so a single segment covers the whole entry.
    segments.push_back({GetMappedFile(), entry.offset, entry.length});
    return std::make_unique<Streams::CSegmentStream>(std::move(segments));
}

void CPAKFile::ClosePackage() {
    entries_.clear();
}

const SPackageKind PAKPackageKind{PACKAGE_PAK, "PAK", "PACK", nullptr,
                                  [] { return std::unique_ptr<CPackage>(new CPAKFile); }};

} // namespace Parcel
