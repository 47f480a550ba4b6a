/*
 * Lists the entries of an XZP file, which stores a hash for each entry and keeps the names in a
 * separate table. Opening validates the header and directory, loads the table into a map from hash
 * to name, and joins the two to build the folder tree. A missing or damaged name only costs the
 * entry its path, since it is then listed under its hash. The directory file's id is the index in
 * entries_, which streaming uses to find the byte range.
 */
#include "XZPFile.h"

#include "../ByteReader.h"
#include "../Log.h"
#include "../Names.h"
#include "../Streams.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace Parcel {
namespace {

constexpr uint32_t HEADER_SIZE = 36;
constexpr uint32_t XZP_VERSION = 6;
constexpr uint32_t ENTRY_SIZE = 12;
constexpr uint32_t NAME_ENTRY_SIZE = 12;

// Reads the name table into hash -> name; problems make single names (or the whole table)
// unusable, never the package.
std::unordered_map<uint32_t, std::string_view> ReadNames(const CMappedFile& xzp, CEntryProblems& problems) {
    // The names are views into the mapped file, not copies, so the map must not outlive the
    // mapping.
    std::unordered_map<uint32_t, std::string_view> names;
    const uint8_t* header = xzp.data();
    const uint32_t count = ReadLE32(header + 24);
    const uint32_t tableOffset = ReadLE32(header + 28);
    const uint32_t tableLength = ReadLE32(header + 32);
    if (tableOffset == 0 || count == 0) return names;
    // Dividing the length avoids a product that could overflow: 3 names need 36 bytes, and a table
    // of 35 gives 35 / 12 = 2, which is too few.
    if (!xzp.Contains(tableOffset, tableLength) || tableLength / NAME_ENTRY_SIZE < count) {
        problems.Add("name table of " + std::to_string(count) + " names at " + std::to_string(tableOffset) +
                     " does not fit; entries are listed by hash");
        return names;
    }
    // Summed in 64 bits, as offset and length together can pass the 32-bit range.
    const uint64_t tableEnd = uint64_t{tableOffset} + tableLength;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = header + tableOffset + uint64_t{i} * NAME_ENTRY_SIZE;
        const uint32_t hash = ReadLE32(record);
        const uint32_t nameOffset = ReadLE32(record + 4);
        // Name offsets count from the start of the file, not of the table, so both ends are
        // checked.
        if (nameOffset < tableOffset || nameOffset >= tableEnd) {
            problems.Add("name " + std::to_string(i) + " at " + std::to_string(nameOffset) +
                         " lies outside the name table");
            continue;
        }
        const auto* start = reinterpret_cast<const char*>(header + nameOffset);
        // The search stops at the table's end, so a name without a terminator is reported instead
        // of being read past it.
        const void* nul = std::memchr(start, 0, static_cast<size_t>(tableEnd - nameOffset));
        if (nul == nullptr) {
            problems.Add("name " + std::to_string(i) + " runs past the end of the name table");
            continue;
        }
        // emplace keeps the first name when a hash occurs twice.
        names.emplace(hash,
                      std::string_view(start, static_cast<size_t>(static_cast<const char*>(nul) - start)));
    }
    return names;
}

} // namespace

CXZPFile::~CXZPFile() = default;

uint32_t CXZPFile::NameHash(std::string_view path) {
    // Each step multiplies by 33 and adds the character, wrapping at 32 bits. Both "a" and "A"
    // give 0xAAAAAAAA * 33 = 0xFFFFFFEA, plus 0x61 = 0x0000004B. Folding case and slashes first
    // makes "A/b" and "a\b" hash alike. A byte such as 0xE9 is added as -23.
    uint32_t hash = 0xAAAAAAAA;
    for (char c : path) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        // The packer hashed signed chars.
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return hash;
}

bool CXZPFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned, CDirectoryFolder& root,
                           std::string& reason) {
    const CMappedFile& xzp = *file;
    if (xzp.size() < HEADER_SIZE || std::memcmp(xzp.data(), "piZx", 4) != 0) {
        reason = xzp.size() < HEADER_SIZE ? "file is shorter than an XZP header" : "no XZP signature";
        return false;
    }
    const uint32_t version = ReadLE32(xzp.data() + 4);
    if (version != XZP_VERSION) {
        reason = "XZP version " + std::to_string(version) + " is not supported";
        return false;
    }
    const uint32_t count = ReadLE32(xzp.data() + 12);
    const uint32_t directoryOffset = ReadLE32(xzp.data() + 20);
    if (directoryOffset < HEADER_SIZE || !xzp.Contains(directoryOffset, uint64_t{count} * ENTRY_SIZE)) {
        reason = "directory of " + std::to_string(count) + " entries at " + std::to_string(directoryOffset) +
                 " lies outside the file";
        return false;
    }
    CEntryProblems problems("[Parcel XZP] " + xzp.path() + ":");
    const auto names = ReadNames(xzp, problems);
    CPathTree tree(root);
    entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = xzp.data() + directoryOffset + uint64_t{i} * ENTRY_SIZE;
        const uint32_t hash = ReadLE32(record);
        const uint32_t length = ReadLE32(record + 4);
        const int32_t offset = ReadLE32Signed(record + 8);
        // The sign is tested first, as the cast would turn a negative offset into a large positive
        // one.
        const bool inside = offset >= 0 && xzp.Contains(static_cast<uint32_t>(offset), length);
        const uint32_t id = static_cast<uint32_t>(entries_.size());
        const auto named = names.find(hash);
        std::string shownName;
        // An entry falls back to its hash both when the table has no name for it and when the tree
        // refuses the name.
        if (named == names.end() || !tree.AddFile(named->second, id, length, inside)) {
            // Eight digits and the terminator. The zero padding gives each hash the same width, so
            // 0x4B is listed as "0000004b".
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", hash);
            shownName = hex;
            root.AddFile(shownName, id, length, inside);
        } else {
            shownName = DecodeName(named->second);
        }
        if (!inside)
            problems.Add(shownName + " is not extractable: its " + std::to_string(length) + " bytes at " +
                         std::to_string(offset) + " lie outside the file");
        // An entry outside the file still takes its place, as an empty range, so that later ids
        // keep matching their indexes.
        entries_.push_back(inside ? Entry{static_cast<uint32_t>(offset), length} : Entry{});
    }
    return true;
}

std::unique_ptr<Streams::IStream> CXZPFile::CreateFileStream(const CDirectoryFile& file) const {
    if (file.GetID() >= entries_.size()) return nullptr;
    const Entry& entry = entries_[file.GetID()];
    std::vector<Streams::CSegmentStream::Segment> segments;
    segments.push_back({GetMappedFile(), entry.offset, entry.length});
    return std::make_unique<Streams::CSegmentStream>(std::move(segments));
}

void CXZPFile::ClosePackage() {
    entries_.clear();
}

const SPackageKind XZPPackageKind{PACKAGE_XZP, "XZP", "piZx", nullptr,
                                  [] { return std::unique_ptr<CPackage>(new CXZPFile); }};

} // namespace Parcel
