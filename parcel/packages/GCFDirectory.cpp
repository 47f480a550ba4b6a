/*
 * Reads the parts that GCF and NCF files share and turns the directory table into a list of tree
 * items. ReadFileHeader comes first, since Directory::Parse compares its values with the file
 * header; Parse must then succeed before entries or names are looked up or WalkTree is called.
 * Damaged structure stops the work with a reason, while a wrong directory checksum or cache id is
 * only logged. Links and name offsets found inside the entries are checked during the walk, not by
 * Parse.
 */
#include "GCFDirectory.h"

#include "../Log.h"
#include "../Names.h"

#include <algorithm>
#include <unordered_map>

namespace Parcel::SteamCache {
namespace {

constexpr uint32_t DIRECTORY_HEADER_VERSION = 4;
constexpr uint32_t LARGE_SIZE_BIT = 0x80000000;

std::string KindOf(const FileHeader& header) {
    return header.cacheType == CACHE_TYPE_NCF ? "NCF" : "GCF";
}

// A name must be one path component: the tree is joined into paths by the callers, and NCF
// data files are looked up on disk by these names.
bool IsPlainComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// A running checksum that can be fed in parts with the same result as in one go. Both sums start
// at 0, where standard Adler-32 starts a at 1, so the results differ from it. Bytes 1 and 2 take a
// to 1 then 3 and b to 1 then 4, giving 0x00040003.
struct Adler {
    uint32_t a = 0;
    uint32_t b = 0;
    void Add(std::span<const uint8_t> bytes) {
        constexpr uint32_t MOD = 65521;
        size_t i = 0;
        while (i < bytes.size()) {
            // 5552 bytes keep the sums within 32 bits before the modulo.
            const size_t end = std::min(bytes.size(), i + 5552);
            for (; i < end; ++i) {
                a += bytes[i];
                b += a;
            }
            a %= MOD;
            b %= MOD;
        }
    }
    uint32_t Value() const { return b << 16 | a; }
};

} // namespace

uint32_t Adler32Seed0(std::span<const uint8_t> bytes) {
    Adler adler;
    adler.Add(bytes);
    return adler.Value();
}

// Fills header before judging it, so after a false return it may hold rejected values.
bool ReadFileHeader(std::span<const uint8_t> file, uint32_t cacheType, FileHeader& header,
                    std::string& reason) {
    if (file.size() < FILE_HEADER_SIZE) {
        reason = "file is " + std::to_string(file.size()) + " bytes, shorter than the 44-byte header";
        return false;
    }
    const uint8_t* p = file.data();
    header.headerVersion = ReadU32(p);
    header.cacheType = ReadU32(p + 4);
    header.formatVersion = ReadU32(p + 8);
    header.cacheId = ReadU32(p + 12);
    header.cacheVersion = ReadU32(p + 16);
    header.updating = ReadU32(p + 20);
    header.reserved = ReadU32(p + 24);
    header.fileSize = ReadU32(p + 28);
    header.blockSize = ReadU32(p + 32);
    header.blockCount = ReadU32(p + 36);
    header.checksum = ReadU32(p + 40);
    if (header.headerVersion != 1 || header.cacheType != cacheType) {
        reason = "not a " + std::string(cacheType == CACHE_TYPE_NCF ? "NCF" : "GCF") +
                 " file (header version " + std::to_string(header.headerVersion) + ", cache type " +
                 std::to_string(header.cacheType) + ")";
        return false;
    }
    // Unlike the block table headers, this checksum adds single bytes, the 40 in front of the
    // checksum field. The total is at most 40 * 255 = 10200, so it cannot wrap.
    uint32_t sum = 0;
    for (size_t i = 0; i < 40; ++i)
        sum += p[i];
    if (sum != header.checksum) {
        reason = "file header checksum is " + std::to_string(header.checksum) + ", the header sums to " +
                 std::to_string(sum);
        return false;
    }
    return true;
}

// Members are set before the checks that prove them, so the object is usable only after a true
// return.
bool Directory::Parse(std::span<const uint8_t> file, uint64_t offset, const FileHeader& header,
                      bool verifyChecksum, std::string& reason) {
    file_ = file;
    offset_ = offset;
    if (offset > file.size() || file.size() - offset < DIRECTORY_HEADER_SIZE) {
        reason = "directory header at " + std::to_string(offset) + " lies beyond the end of the file";
        return false;
    }
    const uint8_t* p = file.data() + offset;
    const uint32_t version = ReadU32(p);
    const uint32_t cacheId = ReadU32(p + 4);
    const uint32_t cacheVersion = ReadU32(p + 8);
    itemCount_ = ReadU32(p + 12);
    directorySize_ = ReadU32(p + 24);
    nameSize_ = ReadU32(p + 28);
    const uint32_t storedChecksum = ReadU32(p + 52);
    if (version != DIRECTORY_HEADER_VERSION) {
        reason = "directory header version is " + std::to_string(version) + ", expected 4";
        return false;
    }
    if (itemCount_ == 0) {
        reason = "directory has no root item";
        return false;
    }
    entriesOffset_ = offset + DIRECTORY_HEADER_SIZE;
    namesOffset_ = entriesOffset_ + uint64_t{DIRECTORY_ENTRY_SIZE} * itemCount_;
    // Ten items with 100 name bytes need 56 + 280 + 100 = 436 bytes. Passing this test also means
    // directorySize_ is at least 56, which the subtraction in the checksum code below relies on.
    const uint64_t needed = namesOffset_ - offset + nameSize_;
    if (needed > directorySize_) {
        reason = "directory of " + std::to_string(itemCount_) + " items and " + std::to_string(nameSize_) +
                 " name bytes does not fit its stated size of " + std::to_string(directorySize_) + " bytes";
        return false;
    }
    if (offset + directorySize_ > file.size()) {
        reason = "directory of " + std::to_string(directorySize_) + " bytes at " + std::to_string(offset) +
                 " runs past the end of the file";
        return false;
    }
    const std::string kind = KindOf(header);
    if (cacheId != header.cacheId || cacheVersion != header.cacheVersion)
        Log("[Parcel " + kind + "] directory names cache " + std::to_string(cacheId) + " version " +
            std::to_string(cacheVersion) + ", the file header " + std::to_string(header.cacheId) +
            " version " + std::to_string(header.cacheVersion));
    if (verifyChecksum) {
        // The fingerprint and the checksum itself count as zero.
        static constexpr uint8_t ZEROS[8] = {};
        // The fields at 0x30 and 0x34 are replaced by eight zero bytes, not left out, because b
        // grows by a for each byte even when the byte is 0.
        Adler adler;
        adler.Add(file.subspan(offset, 0x30));
        adler.Add(ZEROS);
        adler.Add(file.subspan(offset + 0x38, directorySize_ - 0x38));
        if (adler.Value() != storedChecksum)
            Log("[Parcel " + kind + "] directory checksum mismatch (stored " +
                std::to_string(storedChecksum) + ", computed " + std::to_string(adler.Value()) + ")");
    }
    return true;
}

// No bounds check here: index must be below ItemCount(), and links taken from an entry must be
// tested before they are passed in.
DirectoryEntry Directory::Entry(uint32_t index) const {
    const uint8_t* p = file_.data() + entriesOffset_ + uint64_t{DIRECTORY_ENTRY_SIZE} * index;
    DirectoryEntry entry;
    entry.nameOffset = ReadU32(p);
    entry.itemSize = ReadU32(p + 4);
    entry.checksumIndex = ReadU32(p + 8);
    entry.flags = ReadU32(p + 12);
    entry.parentIndex = ReadU32(p + 16);
    entry.nextIndex = ReadU32(p + 20);
    entry.firstIndex = ReadU32(p + 24);
    return entry;
}

// The search for the terminator stops at the table's last byte, so an unterminated name cannot run
// into the data behind it. After a false return utf8 may hold part of a name.
bool Directory::Name(uint32_t nameOffset, std::string& utf8) const {
    utf8.clear();
    if (nameOffset >= nameSize_) return false;
    const uint8_t* names = file_.data() + namesOffset_;
    for (uint32_t i = nameOffset; i < nameSize_; ++i) {
        const uint8_t byte = names[i];
        if (byte == 0) return true;
        AppendWindows1252(utf8, byte);
    }
    return false;
}

// Walks level by level, with items serving as both result and queue: each folder's children are
// appended while the loop moves through the list. There is no recursion, so deep nesting cannot
// exhaust the stack. On failure items holds what was reached so far.
bool WalkTree(const Directory& directory, std::vector<TreeItem>& items, std::string& reason) {
    const uint32_t count = directory.ItemCount();
    items.clear();
    const DirectoryEntry root = directory.Entry(0);
    if ((root.flags & ITEM_FLAG_FILE) != 0) {
        reason = "the root item is a file";
        return false;
    }
    // Sizes of 2 GiB and more keep their high part in an extension item that shares the
    // file's checksum index and hangs nowhere in the tree.
    std::unordered_map<uint32_t, uint32_t> highParts;
    bool highPartsRead = false;
    auto highPartOf = [&](uint32_t checksumIndex) -> std::pair<bool, uint32_t> {
        if (!highPartsRead) {
            highPartsRead = true;
            for (uint32_t i = 1; i < count; ++i) {
                const DirectoryEntry e = directory.Entry(i);
                // All three links being NO_INDEX is what sets an extension item apart. If two
                // share a checksum index, emplace keeps the first.
                if ((e.flags & ITEM_FLAG_FILE) != 0 && e.parentIndex == NO_INDEX && e.nextIndex == NO_INDEX &&
                    e.firstIndex == NO_INDEX)
                    highParts.emplace(e.checksumIndex, e.itemSize);
            }
        }
        const auto it = highParts.find(checksumIndex);
        return it == highParts.end() ? std::pair{false, 0u} : std::pair{true, it->second};
    };

    // Each item can be marked only once, so the list never outgrows the item count and the loop
    // below ends even when links form a ring.
    std::vector<bool> seen(count, false);
    seen[0] = true;
    items.push_back(TreeItem{0, 0, false, 0, root.flags, std::string()});
    // An index is used because push_back can move the elements; the folder number is copied out
    // for the same reason.
    for (size_t slot = 0; slot < items.size(); ++slot) {
        if (items[slot].isFile) continue;
        const uint32_t folder = items[slot].index;
        uint32_t child = directory.Entry(folder).firstIndex;
        // Link 0 ends the siblings and also marks an empty folder, since the root cannot be a
        // child.
        while (child != 0) {
            if (child >= count) {
                reason = "item " + std::to_string(folder) + " links to item " + std::to_string(child) +
                         ", beyond the " + std::to_string(count) + " items";
                return false;
            }
            if (seen[child]) {
                reason = "item " + std::to_string(child) + " is reached twice: the directory loops";
                return false;
            }
            seen[child] = true;
            const DirectoryEntry entry = directory.Entry(child);
            TreeItem item;
            item.index = child;
            item.parentSlot = static_cast<uint32_t>(slot);
            item.flags = entry.flags;
            item.isFile = (entry.flags & ITEM_FLAG_FILE) != 0;
            if (!directory.Name(entry.nameOffset, item.name)) {
                reason = "item " + std::to_string(child) + " has its name at " +
                         std::to_string(entry.nameOffset) + ", outside the name table";
                return false;
            }
            if (!IsPlainComponent(item.name)) {
                reason = "item " + std::to_string(child) + " has the name \"" + item.name +
                         "\", which is not a single path component";
                return false;
            }
            if (item.isFile) {
                item.size = entry.itemSize;
                if ((entry.itemSize & LARGE_SIZE_BIT) != 0) {
                    const auto [found, high] = highPartOf(entry.checksumIndex);
                    // The low 31 bits come from the item and the rest from the extension: size
                    // 0x80000010 with high part 2 gives 0x100000010 bytes. Without an extension
                    // item the 32-bit value is kept whole, as a size of 2 GiB or more.
                    if (found) item.size = (entry.itemSize & ~LARGE_SIZE_BIT) | uint64_t{high} << 31;
                }
            }
            items.push_back(std::move(item));
            // The walk continues along the siblings, with the entry read above.
            child = entry.nextIndex;
        }
    }
    return true;
}

} // namespace Parcel::SteamCache
