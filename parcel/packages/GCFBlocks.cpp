/*
 * Finds the bytes of stored files inside a mapped cache file whose data is cut into equal blocks.
 * ParseTables and then ParseAfterDirectory go through the sections in file order, with the
 * directory parsed in between, because each section's offset follows from the size of the one
 * before. They bounds-check the tables up front, so later lookups read the mapping directly.
 * SurveyFile follows a file's entry list and block chains to judge whether it is whole, and Pieces
 * repeats that walk to produce runs of cache file offsets.
 */
#include "GCFBlocks.h"

#include <algorithm>

namespace Parcel::SteamCache {
namespace {

// The sizes are 64-bit so that a product with a 32-bit block count cannot wrap: 28 * 0xFFFFFFFF
// needs 37 bits.
constexpr uint64_t BLOCK_ENTRY_HEADER_SIZE = 32;
constexpr uint64_t BLOCK_ENTRY_SIZE = 28;
constexpr uint64_t FRAGMENTATION_HEADER_SIZE = 16;
constexpr uint64_t BLOCK_ENTRY_MAP_HEADER_SIZE = 20;
constexpr uint64_t BLOCK_ENTRY_MAP_ENTRY_SIZE = 8;
constexpr uint64_t DIRECTORY_MAP_HEADER_SIZE = 8;
constexpr uint64_t CHECKSUM_HEADER_SIZE = 8;
constexpr uint64_t CHECKSUM_MAP_HEADER_SIZE = 16;
constexpr uint64_t DATA_HEADER_SIZE = 20;
constexpr uint32_t CHECKSUM_FORMAT_CODE = 0x14893721;

constexpr uint32_t BLOCK_FLAG_USED = 0x8000;
constexpr uint32_t BLOCK_STORAGE_MASK = 0x7;

bool Fits(std::span<const uint8_t> file, uint64_t offset, uint64_t length) {
    // The length is compared with what remains after the offset, because offset + length could
    // wrap around. The first test keeps the subtraction from going below zero.
    return offset <= file.size() && length <= file.size() - offset;
}

std::string Number(uint64_t value) {
    return std::to_string(value);
}

// Storage modes 0, 1 and 3 keep the bytes plain in the cache; 2 and 4 are encrypted, and
// the unknown ones cannot be trusted to be plain.
bool IsPlainStorage(uint32_t flags) {
    const uint32_t mode = flags & BLOCK_STORAGE_MASK;
    return mode == 0 || mode == 1 || mode == 3;
}

} // namespace

bool BlockTables::ParseTables(std::span<const uint8_t> file, const FileHeader& header,
                              uint64_t& directoryOffset, std::string& reason) {
    file_ = file;
    formatVersion_ = header.formatVersion;
    blockCount_ = header.blockCount;
    blockSize_ = header.blockSize;
    const uint64_t n = blockCount_;

    const uint64_t entryHeader = FILE_HEADER_SIZE;
    // One check covers the header and the entries, so the header reads below and later Entry calls
    // with an index below blockCount_ stay inside the file.
    if (!Fits(file, entryHeader, BLOCK_ENTRY_HEADER_SIZE + BLOCK_ENTRY_SIZE * n)) {
        reason = Number(n) + " block entries run past the end of the file";
        return false;
    }
    const uint8_t* p = file.data() + entryHeader;
    uint32_t sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += ReadU32(p + 4 * i);
    if (ReadU32(p) != blockCount_) {
        reason = "block entry header counts " + Number(ReadU32(p)) + " entries, the file header " +
                 Number(blockCount_) + " blocks";
        return false;
    }
    if (ReadU32(p + 4) > blockCount_) {
        reason = "block entry header says " + Number(ReadU32(p + 4)) + " of " + Number(blockCount_) +
                 " entries are used";
        return false;
    }
    if (sum != ReadU32(p + 28)) {
        reason = "block entry header checksum mismatch";
        return false;
    }
    blockEntriesOffset_ = entryHeader + BLOCK_ENTRY_HEADER_SIZE;

    const uint64_t fragmentationHeader = blockEntriesOffset_ + BLOCK_ENTRY_SIZE * n;
    if (!Fits(file, fragmentationHeader, FRAGMENTATION_HEADER_SIZE + 4 * n)) {
        reason = "fragmentation map runs past the end of the file";
        return false;
    }
    p = file.data() + fragmentationHeader;
    if (ReadU32(p) != blockCount_) {
        reason = "fragmentation map counts " + Number(ReadU32(p)) + " blocks, the file header " +
                 Number(blockCount_);
        return false;
    }
    if (ReadU32(p) + ReadU32(p + 4) + ReadU32(p + 8) != ReadU32(p + 12)) {
        reason = "fragmentation map header checksum mismatch";
        return false;
    }
    // This decides what ends a block chain in IsChainEnd. With 0, the link 0xFFFF ends it even
    // when a block of that number exists; with another value only links at or above the block
    // count do.
    terminatorKind_ = ReadU32(p + 8);
    fragmentationMapOffset_ = fragmentationHeader + FRAGMENTATION_HEADER_SIZE;
    directoryOffset = fragmentationMapOffset_ + 4 * n;

    if (formatVersion_ < 6) {
        // The block entry map (a list of block entries in storage order) is not needed to
        // read files; it only has to be stepped over.
        const uint64_t mapSize = BLOCK_ENTRY_MAP_HEADER_SIZE + BLOCK_ENTRY_MAP_ENTRY_SIZE * n;
        if (!Fits(file, directoryOffset, mapSize)) {
            reason = "block entry map runs past the end of the file";
            return false;
        }
        directoryOffset += mapSize;
    }
    return true;
}

// Needs a successful ParseTables first, which sets the mapping, format version, block count and
// block size used here. After a false return some offsets may already be set, so the object must
// not be used for lookups.
bool BlockTables::ParseAfterDirectory(uint64_t directoryEnd, uint32_t itemCount, std::string& reason) {
    itemCount_ = itemCount;
    uint64_t offset = directoryEnd;
    // Below version 5 there is no such header and the map starts right at directoryEnd; from
    // version 5 on it starts 8 bytes later.
    if (formatVersion_ >= 5) {
        if (!Fits(file_, offset, DIRECTORY_MAP_HEADER_SIZE)) {
            reason = "directory map header lies beyond the end of the file";
            return false;
        }
        const uint32_t first = ReadU32(file_.data() + offset);
        const uint32_t second = ReadU32(file_.data() + offset + 4);
        if (first != 1 || second != 0) {
            reason =
                "directory map header is (" + Number(first) + ", " + Number(second) + "), expected (1, 0)";
            return false;
        }
        offset += DIRECTORY_MAP_HEADER_SIZE;
    }
    if (!Fits(file_, offset, 4ull * itemCount)) {
        reason = "directory map of " + Number(itemCount) + " items runs past the end of the file";
        return false;
    }
    directoryMapOffset_ = offset;
    offset += 4ull * itemCount;

    if (!Fits(file_, offset, CHECKSUM_HEADER_SIZE + CHECKSUM_MAP_HEADER_SIZE)) {
        reason = "checksum section lies beyond the end of the file";
        return false;
    }
    // The stored size counts from the format code, so it includes the 16-byte map header but not
    // the 8-byte header that holds the size itself.
    const uint64_t checksumSize = ReadU32(file_.data() + offset + 4);
    offset += CHECKSUM_HEADER_SIZE;
    if (ReadU32(file_.data() + offset) != CHECKSUM_FORMAT_CODE) {
        reason = "checksum map has format code " + Number(ReadU32(file_.data() + offset)) + ", expected " +
                 Number(CHECKSUM_FORMAT_CODE);
        return false;
    }
    if (checksumSize < CHECKSUM_MAP_HEADER_SIZE || !Fits(file_, offset, checksumSize)) {
        reason = "checksum section of " + Number(checksumSize) + " bytes does not fit the file";
        return false;
    }
    checksumMapOffset_ = offset;
    checksumMapSize_ = checksumSize;
    offset += checksumSize;
    if (formatVersion_ >= 5) offset += 4; // the latest application version

    if (!Fits(file_, offset, DATA_HEADER_SIZE)) {
        reason = "data block header lies beyond the end of the file";
        return false;
    }
    const uint8_t* p = file_.data() + offset;
    const uint32_t count = ReadU32(p);
    const uint32_t size = ReadU32(p + 4);
    firstBlockOffset_ = ReadU32(p + 8);
    dataBlocksUsed_ = ReadU32(p + 12);
    if (count != blockCount_ || size != blockSize_) {
        reason = "data block header describes " + Number(count) + " blocks of " + Number(size) +
                 " bytes, the file header " + Number(blockCount_) + " of " + Number(blockSize_);
        return false;
    }
    // The offset is read again as 32 bits because the 64-bit member would widen the sum, and the
    // stored checksum wraps modulo 2^32.
    if (count + size + ReadU32(p + 8) + dataBlocksUsed_ != ReadU32(p + 16)) {
        reason = "data block header checksum mismatch";
        return false;
    }
    if (dataBlocksUsed_ > blockCount_) {
        reason = "data block header says " + Number(dataBlocksUsed_) + " of " + Number(blockCount_) +
                 " blocks are used";
        return false;
    }
    // With blocks of 0 bytes a chain walk would take nothing at each step and never use up the
    // bytes left. Without blocks no chain is walked, so the size does not matter.
    if (blockCount_ > 0 && blockSize_ == 0) {
        reason = "block size is 0";
        return false;
    }
    // After this, a block number below blockCount_ is known to lie wholly inside the file, which
    // is why Pieces computes offsets without checking them.
    if (!Fits(file_, firstBlockOffset_, uint64_t{blockCount_} * blockSize_)) {
        reason = Number(blockCount_) + " data blocks of " + Number(blockSize_) + " bytes at " +
                 Number(firstBlockOffset_) + " run past the end of the file (" + Number(file_.size()) +
                 " bytes)";
        return false;
    }
    return true;
}

BlockTables::BlockEntry BlockTables::Entry(uint32_t index) const {
    const uint8_t* p = file_.data() + blockEntriesOffset_ + BLOCK_ENTRY_SIZE * index;
    BlockEntry entry;
    entry.flags = ReadU32(p);
    entry.fileDataOffset = ReadU32(p + 4);
    entry.fileDataSize = ReadU32(p + 8);
    entry.firstBlock = ReadU32(p + 12);
    entry.nextEntry = ReadU32(p + 16);
    return entry;
}

// Returns false only for entries or blocks reached twice; missing or encrypted data returns true
// and is noted in stored. Pass the same survey for all files of a cache, since its seen marks are
// what reveal a chain shared between two files.
bool BlockTables::SurveyFile(uint32_t item, uint64_t size, Survey& survey, StoredFile& stored,
                             std::string& reason) const {
    stored = StoredFile{};
    auto& ranges = survey.ranges_;
    ranges.clear();
    for (uint32_t e = FirstEntryOf(item); e < blockCount_;) {
        if (survey.entrySeen_[e]) {
            reason = "block entry " + Number(e) + " is reached twice (from item " + Number(item) +
                     "): block entry links loop or are shared";
            return false;
        }
        survey.entrySeen_[e] = true;
        const BlockEntry entry = Entry(e);
        if ((entry.flags & BLOCK_FLAG_USED) != 0 && entry.fileDataOffset < size) {
            if (!IsPlainStorage(entry.flags)) stored.encryptedData = true;
            // An entry may claim more bytes than the file has left: with size 10000, offset 8192
            // and an entry size of 8192, only 1808 bytes count.
            uint64_t left = std::min<uint64_t>(entry.fileDataSize, size - entry.fileDataOffset);
            uint64_t got = 0;
            // A chain can end early, so got counts the bytes really found. Once left is 0 the walk
            // stops, and blocks linked after that are not marked as seen.
            for (uint32_t block = entry.firstBlock; left > 0 && !IsChainEnd(block);
                 block = NextBlock(block)) {
                if (survey.blockSeen_[block]) {
                    reason = "data block " + Number(block) + " is reached twice (from item " + Number(item) +
                             "): block chains loop or are shared";
                    return false;
                }
                survey.blockSeen_[block] = true;
                const uint64_t take = std::min<uint64_t>(blockSize_, left);
                got += take;
                left -= take;
            }
            if (got > 0) ranges.emplace_back(entry.fileDataOffset, got);
        }
        e = entry.nextEntry;
    }
    // Entries can be linked in any order, so the ranges are sorted before looking for gaps. Ranges
    // (0, 8192) and (8192, 1808) cover 10000 bytes; if the second started at 9000, covered would
    // stop at 8192.
    std::sort(ranges.begin(), ranges.end());
    uint64_t covered = 0;
    for (const auto& [start, length] : ranges) {
        if (start > covered) break;
        covered = std::max(covered, start + length);
    }
    // A file of size 0 is complete even with no entries.
    stored.complete = covered >= size;
    return true;
}

bool BlockTables::Pieces(uint32_t item, uint64_t size, std::vector<Piece>& pieces) const {
    pieces.clear();
    if (item >= itemCount_) return false;
    // Called after SurveyFile proved each entry and block is used once; the budgets only keep
    // a mapping that changed in between from spinning.
    uint64_t entryBudget = blockCount_;
    uint64_t blockBudget = blockCount_;
    for (uint32_t e = FirstEntryOf(item); e < blockCount_;) {
        if (entryBudget-- == 0) return false;
        const BlockEntry entry = Entry(e);
        // Moved on before the skip below, or the continue would revisit the same entry until the
        // budget runs out.
        e = entry.nextEntry;
        if ((entry.flags & BLOCK_FLAG_USED) == 0 || entry.fileDataOffset >= size) continue;
        uint64_t position = entry.fileDataOffset;
        uint64_t left = std::min<uint64_t>(entry.fileDataSize, size - position);
        for (uint32_t block = entry.firstBlock; left > 0 && !IsChainEnd(block); block = NextBlock(block)) {
            if (blockBudget-- == 0) return false;
            const uint64_t take = std::min<uint64_t>(blockSize_, left);
            const uint64_t offset = firstBlockOffset_ + uint64_t{block} * blockSize_;
            // A block extends the last piece only if it follows on in both the stored file and the
            // cache file. Full blocks 5, 6 and 9 of 4096 bytes give two pieces, of 8192 and 4096
            // bytes.
            if (!pieces.empty() && pieces.back().filePosition + pieces.back().length == position &&
                pieces.back().offset + pieces.back().length == offset)
                pieces.back().length += take;
            else
                pieces.push_back(Piece{position, offset, take});
            position += take;
            left -= take;
        }
    }
    const auto byPosition = [](const Piece& a, const Piece& b) { return a.filePosition < b.filePosition; };
    // The stable sort keeps link order among pieces with the same start, so the entry linked first
    // still wins there.
    if (!std::is_sorted(pieces.begin(), pieces.end(), byPosition))
        std::stable_sort(pieces.begin(), pieces.end(), byPosition);
    // Where entries overlap, the first one that reaches a byte supplies it.
    uint64_t covered = 0;
    size_t kept = 0;
    // Trims and compacts in place; kept never passes the piece being read, so no unread piece is
    // overwritten. With pieces at 0 and 60, both 100 long, the second has skip 40 and becomes 60
    // bytes at 100.
    for (Piece piece : pieces) {
        if (piece.filePosition > covered) return false;
        const uint64_t end = piece.filePosition + piece.length;
        if (end <= covered) continue;
        const uint64_t skip = covered - piece.filePosition;
        piece.filePosition += skip;
        piece.offset += skip;
        piece.length -= skip;
        pieces[kept++] = piece;
        covered = end;
    }
    pieces.resize(kept);
    return covered >= size;
}

} // namespace Parcel::SteamCache
