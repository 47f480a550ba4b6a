#pragma once

// What Steam cache files (GCF) and non-cache files (NCF) have in common: the 44-byte file
// header and the directory section (entries plus name table). Both kinds parse these with the
// helpers below and then decide on their own where each file's bytes are.

#include "../MappedFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Parcel::SteamCache {

constexpr uint32_t CACHE_TYPE_GCF = 1;
constexpr uint32_t CACHE_TYPE_NCF = 2;

constexpr uint32_t FILE_HEADER_SIZE = 44;
constexpr uint32_t DIRECTORY_HEADER_SIZE = 56;
constexpr uint32_t DIRECTORY_ENTRY_SIZE = 28;

constexpr uint32_t ITEM_FLAG_FILE = 0x4000;
constexpr uint32_t ITEM_FLAG_ENCRYPTED = 0x100;
constexpr uint32_t NO_INDEX = 0xFFFFFFFF;

inline uint32_t ReadU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

struct FileHeader {
    uint32_t headerVersion = 0;
    uint32_t cacheType = 0;
    uint32_t formatVersion = 0;
    uint32_t cacheId = 0;
    uint32_t cacheVersion = 0;
    uint32_t updating = 0;
    uint32_t reserved = 0;
    uint32_t fileSize = 0;
    uint32_t blockSize = 0;
    uint32_t blockCount = 0;
    uint32_t checksum = 0;
};

// Reads and checks the file header (version, cache type, byte-sum checksum). The format
// version is left for the caller to judge.
bool ReadFileHeader(std::span<const uint8_t> file, uint32_t cacheType, FileHeader& header,
                    std::string& reason);

struct DirectoryEntry {
    uint32_t nameOffset = 0;
    uint32_t itemSize = 0;
    uint32_t checksumIndex = 0;
    uint32_t flags = 0;
    uint32_t parentIndex = 0;
    uint32_t nextIndex = 0;
    uint32_t firstIndex = 0;
};

// The directory section, located and bounds-checked. Entries are read on demand from the
// mapping, which outlives this object.
class Directory {
public:
    // `offset` is where the directory header starts. Checks the header and that the entries,
    // the name table and the whole section lie inside the file.
    bool Parse(std::span<const uint8_t> file, uint64_t offset, const FileHeader& header, bool verifyChecksum,
               std::string& reason);

    uint32_t ItemCount() const { return itemCount_; }
    uint32_t DirectorySize() const { return directorySize_; }
    uint64_t Offset() const { return offset_; }
    // First byte after the directory section, where the directory map starts.
    uint64_t End() const { return offset_ + directorySize_; }
    DirectoryEntry Entry(uint32_t index) const;
    // The NUL-terminated name at `nameOffset` of the name table, converted to UTF-8; false when
    // the offset or the name's end lies outside the table.
    bool Name(uint32_t nameOffset, std::string& utf8) const;

private:
    std::span<const uint8_t> file_;
    uint64_t offset_ = 0;
    uint64_t entriesOffset_ = 0;
    uint32_t itemCount_ = 0;
    uint32_t directorySize_ = 0;
    uint32_t nameSize_ = 0;
    uint64_t namesOffset_ = 0;
};

// One item of the tree in walk order: every folder comes before its children and children
// keep the sibling order of the directory.
struct TreeItem {
    uint32_t index = 0;      // directory index
    uint32_t parentSlot = 0; // position of the parent folder in the walk (the root has none)
    bool isFile = false;
    uint64_t size = 0; // bytes of a file
    uint32_t flags = 0;
    std::string name; // UTF-8
};

// Walks the tree from the root along first-child and next-sibling links. Rejects links
// beyond the table, items reached twice (loops), name offsets outside the name table and
// names that are not a single path component.
bool WalkTree(const Directory& directory, std::vector<TreeItem>& items, std::string& reason);

// Adler-32 started from 0, as the cache files use it.
uint32_t Adler32Seed0(std::span<const uint8_t> bytes);

} // namespace Parcel::SteamCache
