/*
 * Reads a VPK directory tree into entries_ and the folder tree, and serves each file as its
 * preload bytes followed by a range of an archive or of the directory file itself. A file's id is
 * its index in entries_, which is how checksums and streams find their entry again. OpenPackage
 * opens the archives that entries need through Archive and keeps them in archives_;
 * CreateFileStream later uses those and opens none. VerifyRecords works from the section sizes
 * saved at open and compares the stored MD5s of a version 2 package.
 */
#include "VPKFile.h"

#include "../ByteReader.h"
#include "../Log.h"
#include "../Names.h"
#include "../Streams.h"
#include "../Verify.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nettle/md5.h>
#include <sys/stat.h>

namespace Parcel {
namespace {

constexpr uint32_t VPK_SIGNATURE = 0x55AA1234;
constexpr uint32_t V1_HEADER_SIZE = 12;
constexpr uint32_t V2_HEADER_SIZE = 28;
constexpr uint16_t ENTRY_TERMINATOR = 0xFFFF;

// `suffix` must be given in lower case, because only the text's characters are lowered.
bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool HasSignature(const CMappedFile& file) {
    return file.size() >= 4 && ReadLE32(file.data()) == VPK_SIGNATURE;
}

// "name_123.vpk" gives "name_dir.vpk"; anything else gives an empty string.
std::string DirectoryOfArchive(const std::string& path) {
    if (!EndsWithNoCase(path, ".vpk")) return {};
    const size_t stemEnd = path.size() - 4;
    size_t digits = stemEnd;
    // Walks back over the digits before ".vpk". "pak01_012.vpk" stops after the underscore and
    // gives "pak01_dir.vpk"; "pak01.vpk" has digits but no underscore before them and is refused.
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(path[digits - 1])))
        --digits;
    if (digits == stemEnd || digits == 0 || path[digits - 1] != '_') return {};
    // The extension is copied from the path, so its case is kept.
    return path.substr(0, digits) + "dir" + path.substr(stemEnd);
}

// "name_123.vpk" beside its "name_dir.vpk": users open whichever file of a set they see.
bool IsArchiveOfSet(const std::string& path) {
    const std::string directory = DirectoryOfArchive(path);
    struct stat info {};
    // The name alone is not enough: the directory file must exist beside it as a regular file.
    return !directory.empty() && ::stat(directory.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Three 32-bit numbers (archive index, offset, length) and a 16-byte digest.
constexpr uint32_t ARCHIVE_MD5_ENTRY_SIZE = 28;
// Three 16-byte digests, for the tree, the archive MD5 section and the whole file.
constexpr uint32_t OTHER_MD5_SIZE = 48;

// `digest` must hold 16 bytes; the high half of each comes first, so 0xAF gives "af".
std::string Hex(const uint8_t* digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i)
        text.append({digits[digest[i] >> 4], digits[digest[i] & 15]});
    return text;
}

// MD5 of [offset, offset + length) of `file`, read with pread.
bool Md5Of(const CMappedFile& file, uint64_t offset, uint64_t length, uint8_t digest[16],
           std::string& error) {
    if (!file.Contains(offset, length)) {
        error = "bytes " + std::to_string(offset) + "+" + std::to_string(length) + " lie beyond the end of " +
                file.path();
        return false;
    }
    md5_ctx context;
    md5_init(&context);
    // At most 1 MiB is held at a time: a range of 2.5 MiB is read in three steps. An empty range
    // needs no buffer and gives the MD5 of no data.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, 1u << 20)));
    for (uint64_t done = 0; done < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done));
        // A short read counts as a failure, since a digest of part of the range would look like a
        // mismatch.
        if (file.ReadAt(offset + done, buffer.data(), want, error) != want) return false;
        md5_update(&context, want, buffer.data());
        done += want;
    }
    md5_digest(&context, 16, digest);
    return true;
}

} // namespace

CVPKFile::~CVPKFile() = default;

bool CVPKFile::GetAttribute(uint32_t attribute, ParcelAttribute& value) const {
    if (!IsOpened()) return false;
    switch (attribute) {
    case VPK_ATTRIBUTE_ARCHIVE_COUNT:
        value.uiValue = archiveCount_;
        return true;
    case VPK_ATTRIBUTE_VERSION:
        value.uiValue = version_;
        return true;
    default:
        return false;
    }
}

std::string CVPKFile::SameNameInOtherCase(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // The folder is listed once per open package, however many archives are looked for. If listing
    // fails, the names gathered so far are used and it is not tried again.
    if (!folderListed_) {
        folderListed_ = true;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            // When names differ only in case, emplace keeps the first one met.
            folderNames_.emplace(Lower(name), name);
        }
    }
    const auto found = folderNames_.find(Lower(slash == std::string::npos ? path : path.substr(slash + 1)));
    return found == folderNames_.end() ? std::string() : folder + "/" + found->second;
}

// The returned reference points into archives_, so a later call that enlarges the vector
// invalidates it. Callers use it before asking for another archive.
const std::shared_ptr<const CMappedFile>& CVPKFile::Archive(uint16_t index, std::string& reason) {
    if (index >= archives_.size()) {
        // The three vectors grow together and share their index. Index 7 in an empty set makes
        // eight slots, and adding 1u keeps the sum from wrapping in 16 bits.
        archives_.resize(index + 1u);
        archiveErrors_.resize(index + 1u);
        archiveTried_.resize(index + 1u);
    }
    // Each index is tried once, whether or not it opens, so thousands of entries in a missing
    // archive cost one search and all get the same stored reason.
    if (!archiveTried_[index]) {
        archiveTried_[index] = true;
        char number[16];
        // Three digits are the minimum, not the limit: 7 gives "_007" and 1234 gives "_1234".
        std::snprintf(number, sizeof number, "_%03u", static_cast<unsigned>(index));
        const std::string path = archiveStem_ + number + archiveExtension_;
        archives_[index] = CMappedFile::OpenUnmapped(path, archiveErrors_[index]);
        // Sets copied from case-insensitive file systems may name archives in another case.
        if (!archives_[index]) {
            const std::string other = SameNameInOtherCase(path);
            // The second attempt's error is dropped, so the message kept is about the name the set
            // should have used.
            std::string ignored;
            if (!other.empty()) archives_[index] = CMappedFile::OpenUnmapped(other, ignored);
            if (archives_[index]) archiveErrors_[index].clear();
        }
    }
    reason = archiveErrors_[index];
    return archives_[index];
}

bool CVPKFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned, CDirectoryFolder& root,
                           std::string& reason) {
    // Set before the signature test so that it holds the opened file by default; it is replaced
    // below when that file is an archive of a set.
    directory_ = file;
    if (!HasSignature(*file)) {
        // An archive of a set has no header: open the set through its directory file.
        const std::string directoryPath = DirectoryOfArchive(file->path());
        std::string ignored;
        std::shared_ptr<const CMappedFile> directory =
            directoryPath.empty() ? nullptr : CMappedFile::Map(directoryPath, ignored);
        if (!directory || !HasSignature(*directory)) {
            reason = "no VPK signature";
            return false;
        }
        // From here on the paths, sizes and offsets are those of the directory file, not of the
        // file the user opened.
        directory_ = directory;
    }
    const CMappedFile& dir = *directory_;
    // The signature test has only proved 4 bytes, and the version and tree size reach to byte 12.
    if (dir.size() < V1_HEADER_SIZE) {
        reason = "file of " + std::to_string(dir.size()) + " bytes is shorter than a VPK header";
        return false;
    }
    version_ = ReadLE32(dir.data() + 4);
    if (version_ != 1 && version_ != 2) {
        reason = "VPK version " + std::to_string(version_) + " is not supported";
        return false;
    }
    const uint32_t headerSize = version_ == 1 ? V1_HEADER_SIZE : V2_HEADER_SIZE;
    if (dir.size() < headerSize) {
        reason = "file of " + std::to_string(dir.size()) + " bytes is shorter than a version 2 VPK header";
        return false;
    }
    const uint32_t treeSize = ReadLE32(dir.data() + 8);
    if (!dir.Contains(headerSize, treeSize)) {
        reason = "directory tree of " + std::to_string(treeSize) + " bytes runs past the end of the file";
        return false;
    }
    // Widened before adding, so a large tree size cannot wrap. A version 2 header with a tree of
    // 1000 bytes puts the embedded data at 1028.
    embeddedStart_ = uint64_t{headerSize} + treeSize;
    treeSize_ = treeSize;
    // The four sizes lie at bytes 12, 16, 20 and 24. Version 1 has none, and its zeros stay.
    if (version_ == 2)
        for (int i = 0; i < 4; ++i)
            sectionSizes_[i] = ReadLE32(dir.data() + 12 + 4 * i);

    const std::string& dirPath = dir.path();
    // "pak01_dir.vpk" gives the stem "pak01", from which Archive builds "pak01_000.vpk". A file
    // without "_dir" uses its whole name, less ".vpk", as the stem.
    if (EndsWithNoCase(dirPath, "_dir.vpk")) {
        archiveStem_ = dirPath.substr(0, dirPath.size() - 8);
    } else {
        archiveStem_ = EndsWithNoCase(dirPath, ".vpk") ? dirPath.substr(0, dirPath.size() - 4) : dirPath;
    }
    archiveExtension_ = EndsWithNoCase(dirPath, ".vpk") ? dirPath.substr(dirPath.size() - 4) : ".vpk";

    CPathTree tree(root);
    CEntryProblems problems("[Parcel VPK] " + dirPath + ":");
    // The cursor sees the tree alone, so a damaged entry runs out of data instead of reading into
    // the sections behind it.
    CByteCursor cursor(dir.Range(headerSize, treeSize));
    const char* truncated = "directory tree ends inside an entry";
    std::string fullName, decodedName; // reused for every entry
    // Three nested lists: extensions, the paths under each, and the names under each path, every
    // list ended by an empty string. "txt", "cfg", "a", its record, then three empty strings
    // describe just cfg/a.txt.
    for (;;) {
        std::string_view extension;
        if (!cursor.CString(extension)) {
            reason = "directory tree ends without its terminator";
            return false;
        }
        if (extension.empty()) break;
        for (;;) {
            std::string_view path;
            if (!cursor.CString(path)) {
                reason = truncated;
                return false;
            }
            if (path.empty()) break;
            // A single space stands for the root, because an empty path would end the list. The
            // folder is looked up once for all the names under it.
            CDirectoryFolder* folder = path == " " ? &root : tree.Folder(path);
            for (;;) {
                std::string_view name;
                if (!cursor.CString(name)) {
                    reason = truncated;
                    return false;
                }
                if (name.empty()) break;
                uint16_t terminator = 0;
                Entry entry;
                // The record is 18 bytes, and the order of these reads is its layout.
                if (!cursor.U32(entry.crc) || !cursor.U16(entry.preloadBytes) ||
                    !cursor.U16(entry.archiveIndex) || !cursor.U32(entry.offset) ||
                    !cursor.U32(entry.length) || !cursor.U16(terminator)) {
                    reason = truncated;
                    return false;
                }
                fullName.assign(name);
                // A single space means the file has no extension.
                if (extension != " ") fullName.append(".").append(extension);
                if (terminator != ENTRY_TERMINATOR) {
                    reason = "entry " + std::string(path) + "/" + fullName + " has a bad terminator";
                    return false;
                }
                // The cursor counts from the start of the tree, so the header is added: position
                // 50 in version 2 is byte 78 of the file. It must be taken before the skip.
                entry.preloadOffset = static_cast<uint32_t>(headerSize + cursor.Position());
                if (!cursor.Skip(entry.preloadBytes)) {
                    reason = truncated;
                    return false;
                }

                bool extractable = true;
                // An entry kept entirely in its preload bytes needs no archive and stays
                // extractable even if its archive is missing.
                if (entry.length > 0) {
                    std::string why;
                    if (entry.archiveIndex == EMBEDDED_ARCHIVE) {
                        if (!dir.Contains(embeddedStart_ + entry.offset, entry.length))
                            why = "its embedded bytes lie beyond the end of the directory file";
                    } else {
                        // When the archive cannot be opened it is null and `why` already holds the
                        // reason.
                        const auto& archive = Archive(entry.archiveIndex, why);
                        if (archive && !archive->Contains(entry.offset, entry.length))
                            why = "its bytes lie beyond the end of " + archive->path();
                    }
                    if (!why.empty()) {
                        extractable = false;
                        problems.Add(std::string(path) + "/" + fullName + " is not extractable: " + why);
                    }
                }
                // The highest index counts, not the number of archives found: entries in archives
                // 0 and 5 alone give 6.
                if (entry.archiveIndex != EMBEDDED_ARCHIVE && entry.archiveIndex >= archiveCount_)
                    archiveCount_ = entry.archiveIndex + 1u;

                const uint64_t size = uint64_t{entry.preloadBytes} + entry.length;
                // The id is the index this entry receives in the push_back below, so nothing may
                // be added to entries_ in between.
                const uint32_t id = static_cast<uint32_t>(entries_.size());
                // A separator inside a name or extension still means a folder.
                const bool nested = fullName.find_first_of("/\\") != std::string::npos;
                // Names with a separator go through the path tree, which makes the folders. The
                // others, and those the tree refuses, are added directly to the folder already
                // found.
                if (!nested ||
                    !tree.AddFile((path == " " ? std::string() : std::string(path) + "/") + fullName, id,
                                  size, extractable))
                {
                    DecodeNameInto(fullName, decodedName);
                    folder->AddFile(decodedName, id, size, extractable);
                }
                entries_.push_back(entry);
            }
        }
    }
    entries_.shrink_to_fit(); // kept as long as the package is open
    return true;
}

bool CVPKFile::GetEntryChecksum(const CDirectoryFile& file, uint32_t& crc) const {
    // Ids are unique only within one package, so a file of another package is turned away first.
    if (file.GetPackage() != this || file.GetID() >= entries_.size()) return false;
    crc = entries_[file.GetID()].crc;
    return true;
}

void CVPKFile::VerifyRecords(SVerifyReport& report) const {
    // The MD5 sections belong to version 2; for version 1 this adds nothing to the report.
    if (version_ != 2 || !directory_) return;
    const CMappedFile& dir = *directory_;
    const auto problem = [&](const std::string& where, const std::string& what) {
        report.problems.push_back({where, what});
    };
    // The sections follow one another: embedded data, archive MD5s, other MD5s, signature. The
    // 64-bit sums cannot wrap.
    const uint64_t archiveMD5Start = embeddedStart_ + sectionSizes_[0];
    const uint64_t otherMD5Start = archiveMD5Start + sectionSizes_[1];
    const uint64_t end = otherMD5Start + sectionSizes_[2] + sectionSizes_[3];
    if (end != dir.size()) {
        problem("header", "its sections end at byte " + std::to_string(end) + ", the file at " +
                              std::to_string(dir.size()));
        // Sections that run past the end stop the work, as the records below are read straight
        // from memory. Surplus bytes at the end are reported, but the checks go on.
        if (end > dir.size()) return;
    }
    if (sectionSizes_[1] % ARCHIVE_MD5_ENTRY_SIZE != 0)
        problem("archive MD5 section",
                std::to_string(sectionSizes_[1]) + " bytes is not a whole number of entries");
    const auto check = [&](const std::string& where, const CMappedFile& file, uint64_t offset,
                           uint64_t length, const uint8_t* expected) {
        // Counted before the read, so a range that cannot be read is still a checked record.
        ++report.recordsChecked;
        uint8_t digest[16];
        std::string error;
        if (!Md5Of(file, offset, length, digest, error))
            problem(where, error);
        else if (std::memcmp(digest, expected, 16) != 0)
            problem(where, "MD5 is " + Hex(digest) + ", the package says " + Hex(expected));
    };
    if (sectionSizes_[2] == OTHER_MD5_SIZE) {
        const uint8_t* other = dir.data() + otherMD5Start;
        check("tree MD5", dir, embeddedStart_ - treeSize_, treeSize_, other);
        check("archive MD5 section MD5", dir, archiveMD5Start, sectionSizes_[1], other + 16);
        // Covers everything before this digest itself: the header, tree and data, the archive
        // MD5s, and the first two digests, which take 32 bytes.
        check("whole-file MD5", dir, 0, otherMD5Start + 32, other + 32);
    } else if (sectionSizes_[2] != 0) {
        problem("other MD5 section", "is " + std::to_string(sectionSizes_[2]) + " bytes, not 48");
    }
    // The condition leaves out an incomplete last record: a section of 60 bytes gives two records
    // and ignores the last 4 bytes.
    for (uint64_t at = archiveMD5Start; at + ARCHIVE_MD5_ENTRY_SIZE <= otherMD5Start;
         at += ARCHIVE_MD5_ENTRY_SIZE) {
        const uint8_t* record = dir.data() + at;
        const uint32_t index = ReadLE32(record), offset = ReadLE32(record + 4), length = ReadLE32(record + 8);
        char where[64];
        std::snprintf(where, sizeof where, "archive %03u bytes %u+%u", index, offset, length);
        if (index == EMBEDDED_ARCHIVE) {
            // Offsets of embedded data count from the end of the tree, not from the start of the
            // file.
            check(where, dir, embeddedStart_ + offset, length, record + 12);
            continue;
        }
        std::shared_ptr<const CMappedFile> archive = index < archives_.size() ? archives_[index] : nullptr;
        std::string error = index < archiveErrors_.size() ? archiveErrors_[index] : std::string();
        // Reached for archives that no entry needed at open, and for those that failed then. The
        // result is not stored, as this method is const, so each record naming such an archive
        // tries again.
        if (!archive) {
            char number[16];
            std::snprintf(number, sizeof number, "_%03u", index);
            archive = CMappedFile::OpenUnmapped(archiveStem_ + number + archiveExtension_, error);
        }
        if (!archive) {
            // `check` is not called here, so the record is counted by hand.
            ++report.recordsChecked;
            problem(where, error);
        } else {
            check(where, *archive, offset, length, record + 12);
        }
    }
}

std::unique_ptr<Streams::IStream> CVPKFile::CreateFileStream(const CDirectoryFile& file) const {
    if (file.GetID() >= entries_.size()) return nullptr;
    const Entry& entry = entries_[file.GetID()];
    std::vector<Streams::CSegmentStream::Segment> segments;
    segments.reserve(2);
    // Preload bytes are the beginning of the file and must come first. With 100 of them and 400 in
    // an archive, the stream gives 500 bytes, the size listed at open.
    if (entry.preloadBytes > 0) segments.push_back({directory_, entry.preloadOffset, entry.preloadBytes});
    if (entry.length > 0) {
        if (entry.archiveIndex == EMBEDDED_ARCHIVE) {
            segments.push_back({directory_, embeddedStart_ + entry.offset, entry.length});
        } else {
            // An archive that did not open gives no stream; there is no second attempt here.
            if (entry.archiveIndex >= archives_.size() || !archives_[entry.archiveIndex]) return nullptr;
            segments.push_back({archives_[entry.archiveIndex], entry.offset, entry.length});
        }
    }
    // An entry with neither part gives a stream over no segments.
    return std::make_unique<Streams::CSegmentStream>(std::move(segments));
}

// The three archive vectors must be emptied together, as Archive enlarges them by the size of the
// first. Resetting folderListed_ makes the next package list its own folder. The stem and
// extension may stay, because OpenPackage assigns both before Archive uses them.
void CVPKFile::ClosePackage() {
    directory_.reset();
    archives_.clear();
    archiveErrors_.clear();
    archiveTried_.clear();
    folderNames_.clear();
    folderListed_ = false;
    entries_.clear();
    embeddedStart_ = 0;
    treeSize_ = 0;
    for (uint32_t& size : sectionSizes_)
        size = 0;
    version_ = 0;
    archiveCount_ = 0;
}

// The bytes are VPK_SIGNATURE in little-endian order. IsArchiveOfSet covers the archives, which
// carry no signature and which OpenPackage exchanges for their directory file.
const SPackageKind VPKPackageKind{PACKAGE_VPK, "VPK", std::string_view("\x34\x12\xAA\x55", 4), IsArchiveOfSet,
                                  [] { return std::unique_ptr<CPackage>(new CVPKFile); }};

} // namespace Parcel
