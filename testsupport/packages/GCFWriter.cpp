/*
 * Builds a whole cache file in memory from a fixture. It first plans how each stored file splits
 * into block entries, then hands out data blocks, shuffled and interleaved as the options ask, and
 * links entries and blocks. Only then are the sections written in file order, with their offsets
 * noted on the way, the data copied into its blocks, and the file header filled in last. An
 * optional layout tells tests where each section, entry and block landed. The block count doubles
 * as the null index, since no entry or block can have that number.
 */
#include "GCFWriter.h"

#include "../ByteWriter.h"
#include "GCFDirectoryWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace TestSupport {
namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t ENTRY_USED = 0x200F8000;
constexpr uint32_t ENTRY_UNUSED = 0x200F0000;

// size and chainBlocks are kept apart because a fixture can ask for a chain too short for the size
// its entry claims.
struct PlannedEntry {
    uint32_t offset = 0;      // in the stored file
    uint32_t size = 0;        // bytes the entry claims
    uint32_t chainBlocks = 0; // blocks actually chained
    uint32_t index = 0;       // block entry index
    std::vector<uint32_t> blocks;
};

// Fills the 44 bytes reserved at the front, which must already exist. The last word is the sum of
// the single bytes of the ten fields, so a field of 0x0102 adds 3, not 258.
void writeFileHeader(ByteWriter& out, uint32_t version, const CacheFixture& fixture, uint32_t fileSize,
                     uint32_t blockSize, uint32_t blockCount) {
    const std::array<uint32_t, 10> fields = {1, 1, version,  fixture.cacheId, fixture.cacheVersion,
                                             0, 0, fileSize, blockSize,       blockCount};
    uint32_t sum = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        out.patch32(4 * i, fields[i]);
        for (int b = 0; b < 4; ++b)
            sum += (fields[i] >> (8 * b)) & 0xFF;
    }
    out.patch32(40, sum);
}

} // namespace

// options.blockSize must not be 0, as it is a divisor. `layout` may be null; its lists per path
// are appended to, so pass a fresh one.
std::vector<uint8_t> buildGCF(const CacheFixture& fixture, const GCFOptions& options, CacheLayout* layout) {
    const CacheWriting::DirectoryParts parts = CacheWriting::buildDirectory(fixture);
    const uint32_t blockSize = options.blockSize;
    const uint32_t terminator = options.terminatorKind == 0 ? 0xFFFF : NONE;

    // Split each stored file into block entries over whole blocks.
    std::vector<std::vector<PlannedEntry>> planned(fixture.files.size());
    uint32_t entryCount = 0;
    uint32_t blocksUsed = 0;
    for (size_t f = 0; f < fixture.files.size(); ++f) {
        const CacheFixtureFile& file = fixture.files[f];
        const uint64_t size = file.data.size();
        // Such files get no entry; their item in the directory map keeps the null index.
        if (file.storage == CacheFixtureFile::Storage::Absent || size == 0) continue;
        const uint64_t stored =
            file.storage == CacheFixtureFile::Storage::Partial ? std::min(file.presentBytes, size) : size;
        if (stored == 0) continue;
        const uint64_t totalBlocks = (stored + blockSize - 1) / blockSize;
        // At least one piece, and no more pieces than blocks, so no piece is planned empty.
        const uint64_t pieces = std::clamp<uint64_t>(file.blockEntries, 1, totalBlocks);
        for (uint64_t p = 0; p < pieces; ++p) {
            // 20000 bytes in blocks of 8192 need three blocks. Split in two, piece 0 gets block 0
            // (offset 0, size 8192) and piece 1 gets blocks 1 and 2 (offset 8192, size 11808).
            const uint64_t firstBlock = totalBlocks * p / pieces;
            const uint64_t endBlock = totalBlocks * (p + 1) / pieces;
            PlannedEntry entry;
            entry.offset = static_cast<uint32_t>(firstBlock * blockSize);
            entry.size = static_cast<uint32_t>(std::min(stored, endBlock * blockSize) - entry.offset);
            entry.chainBlocks = static_cast<uint32_t>(endBlock - firstBlock);
            entry.index = entryCount++;
            planned[f].push_back(entry);
        }
        // The size still claims the lost block. A last piece of one block is left with no chain at
        // all.
        if (file.storage == CacheFixtureFile::Storage::ShortChain) planned[f].back().chainBlocks -= 1;
        for (const PlannedEntry& entry : planned[f])
            blocksUsed += entry.chainBlocks;
    }
    // Entry table and block map both have this many slots, so it must cover whichever is larger.
    // Short chains can make the entries outnumber the blocks.
    const uint32_t blockCount = std::max(blocksUsed, entryCount) + options.spareBlocks;

    // Data blocks are handed out in a shuffled order, so chains jump around the data area.
    std::vector<uint32_t> order(blockCount);
    for (uint32_t i = 0; i < blockCount; ++i)
        order[i] = i;
    // Seed 0 keeps the blocks in ascending order.
    if (options.shuffleSeed != 0) {
        std::mt19937 random(options.shuffleSeed);
        // With a window, blocks move only within their own stretch of that many blocks.
        const uint32_t window = options.shuffleWindow == 0 ? blockCount : options.shuffleWindow;
        for (uint32_t start = 0; start < blockCount; start += window) {
            const uint32_t count = std::min(window, blockCount - start);
            // A plain swap shuffle with `%` rather than a library distribution, whose results may
            // differ between implementations; a seed thus gives the same file everywhere.
            for (uint32_t i = count; i > 1; --i)
                std::swap(order[start + i - 1], order[start + random() % i]);
        }
    }
    // Each file's blocks, taken from that order; a group of `interleave` files takes them in turn.
    uint32_t nextFree = 0;
    std::vector<std::vector<uint32_t>> fileBlocks(fixture.files.size());
    // 0 and 1 both mean that files take their blocks one after the other.
    const size_t group = std::max<uint32_t>(options.interleave, 1);
    std::vector<size_t> stored;
    for (size_t f = 0; f < fixture.files.size(); ++f)
        if (!planned[f].empty()) stored.push_back(f);
    for (size_t first = 0; first < stored.size(); first += group) {
        const size_t end = std::min(stored.size(), first + group);
        // One block per file and round. Files A and B with three and one blocks take them in the
        // order A, B, A, A; a round in which nobody takes a block ends the group.
        for (bool more = true; more;) {
            more = false;
            for (size_t k = first; k < end; ++k) {
                uint32_t wanted = 0;
                for (const PlannedEntry& entry : planned[stored[k]])
                    wanted += entry.chainBlocks;
                if (fileBlocks[stored[k]].size() < wanted) {
                    // Can't run past the end, because blockCount is at least the sum of the
                    // chains.
                    fileBlocks[stored[k]].push_back(order[nextFree++]);
                    more = true;
                }
            }
        }
    }

    std::vector<std::array<uint32_t, 7>> entries(
        blockCount, {ENTRY_UNUSED, 0, 0, terminator, blockCount, blockCount, NONE});
    // Each block starts as the end of a chain, so only blocks with a successor are set below.
    std::vector<uint32_t> fragmentation(blockCount, terminator);
    std::vector<uint32_t> directoryMap(parts.itemCount, blockCount);
    for (size_t f = 0; f < fixture.files.size(); ++f) {
        auto& list = planned[f];
        if (list.empty()) continue;
        const uint32_t item = parts.fileItems[f];
        size_t taken = 0;
        for (PlannedEntry& entry : list) {
            for (uint32_t b = 0; b < entry.chainBlocks; ++b)
                entry.blocks.push_back(fileBlocks[f][taken++]);
            for (size_t b = 0; b + 1 < entry.blocks.size(); ++b)
                fragmentation[entry.blocks[b]] = entry.blocks[b + 1];
            const uint32_t first = entry.blocks.empty() ? terminator : entry.blocks.front();
            // The storage mode takes the low three bits of the flags.
            entries[entry.index] = {ENTRY_USED | (fixture.files[f].storageMode & 7),
                                    entry.offset,
                                    entry.size,
                                    first,
                                    blockCount,
                                    blockCount,
                                    item};
        }
        // Linked last piece first: readers must place entries by their offsets.
        for (size_t k = 0; k < list.size(); ++k) {
            const size_t link = list.size() - 1 - k;
            // Field 4 links to the next entry, field 5 to the previous. Pieces with indices 5, 6,
            // 7 are read from the map as 7, 6, 5, and then blockCount ends the list.
            entries[list[link].index][4] = link > 0 ? list[link - 1].index : blockCount;
            entries[list[link].index][5] = link + 1 < list.size() ? list[link + 1].index : blockCount;
        }
        directoryMap[item] = list.back().index;
        if (layout != nullptr) {
            const std::string& path = fixture.files[f].path;
            // Entries are reported in link order, last piece first, but blocks in the order of the
            // file's bytes.
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                layout->entriesOf[path].push_back(it->index);
            for (const PlannedEntry& entry : list)
                for (uint32_t block : entry.blocks)
                    layout->blocksOf[path].push_back(block);
        }
    }

    ByteWriter out;
    // Room for the file header, which holds the total size and so has to wait.
    out.zeros(44);
    const uint64_t entryHeader = out.size();
    const uint32_t lastUsed = entryCount > 0 ? entryCount - 1 : 0;
    out.u32(blockCount).u32(entryCount).u32(lastUsed).u32(0).u32(0).u32(0).u32(0);
    // Sum of the seven words before it, four of which are zero. The fragmentation and data headers
    // end in such a sum as well.
    out.u32(blockCount + entryCount + lastUsed);
    const uint64_t entryTable = out.size();
    for (const auto& entry : entries) {
        out.u32(entry[0]).u32(entry[1]).u32(entry[2]).u32(entry[3]).u32(entry[4]).u32(entry[5]).u32(entry[6]);
    }
    const uint64_t fragmentationHeader = out.size();
    // The next block in hand-out order is the first free one, or the null index when none is left.
    const uint32_t firstUnused = nextFree < blockCount ? order[nextFree] : blockCount;
    out.u32(blockCount).u32(firstUnused).u32(options.terminatorKind);
    out.u32(blockCount + firstUnused + options.terminatorKind);
    const uint64_t fragmentationMap = out.size();
    for (uint32_t next : fragmentation)
        out.u32(next);
    if (options.formatVersion < 6) {
        const uint32_t first = entryCount > 0 ? 0 : blockCount;
        const uint32_t last = entryCount > 0 ? entryCount - 1 : blockCount;
        out.u32(blockCount).u32(first).u32(last).u32(0).u32(blockCount + first + last);
        for (uint32_t e = 0; e < blockCount; ++e) {
            const bool used = e < entryCount;
            // A plain chain through the used entries: each names the one before and after it, with
            // blockCount at both ends and in unused slots.
            out.u32(used && e > 0 ? e - 1 : blockCount).u32(used && e + 1 < entryCount ? e + 1 : blockCount);
        }
    }
    const uint64_t directory = out.size();
    out.raw(parts.directory);
    if (options.formatVersion >= 5) out.u32(1).u32(0);
    const uint64_t directoryMapOffset = out.size();
    for (uint32_t first : directoryMap)
        out.u32(first);
    const uint64_t checksums = out.size();
    out.raw(parts.checksums);
    if (options.formatVersion >= 5) out.u32(fixture.cacheVersion);
    const uint64_t dataHeader = out.size();
    // The data header is five words, 20 bytes, and the blocks follow directly.
    const uint32_t firstBlock = static_cast<uint32_t>(dataHeader + 20);
    out.u32(blockCount).u32(blockSize).u32(firstBlock).u32(blocksUsed);
    out.u32(blockCount + blockSize + firstBlock + blocksUsed);
    // Zeroed first, so spare blocks and the rest of a file's last block read as zeros.
    out.zeros(size_t{blockCount} * blockSize);
    for (size_t f = 0; f < fixture.files.size(); ++f) {
        const std::vector<uint8_t>& data = fixture.files[f].data;
        for (const PlannedEntry& entry : planned[f]) {
            for (size_t b = 0; b < entry.blocks.size(); ++b) {
                const size_t from = entry.offset + b * blockSize;
                // Cuts the last block: for the piece at 8192 with 11808 bytes, its second block
                // starts at 16384 and gets 3616. A short chain ends the loop early, so its missing
                // block is not written.
                const size_t length = std::min<size_t>(blockSize, entry.offset + entry.size - from);
                std::memcpy(out.bytes().data() + firstBlock + size_t{entry.blocks[b]} * blockSize,
                            data.data() + from, length);
            }
        }
    }
    // Must follow the last append, since the header records the final size.
    writeFileHeader(out, options.formatVersion, fixture, static_cast<uint32_t>(out.size()), blockSize,
                    blockCount);

    if (layout != nullptr) {
        layout->blockEntryHeader = entryHeader;
        layout->blockEntries = entryTable;
        layout->fragmentationHeader = fragmentationHeader;
        layout->fragmentationMap = fragmentationMap;
        layout->directory = directory;
        // Skips the directory's 56-byte header.
        layout->directoryEntries = directory + 56;
        layout->nameTable = directory + parts.namesOffset;
        layout->directoryMap = directoryMapOffset;
        layout->checksums = checksums;
        layout->dataHeader = dataHeader;
        layout->firstBlock = firstBlock;
        layout->itemCount = parts.itemCount;
        layout->blockCount = blockCount;
        layout->blockSize = blockSize;
        layout->blocksUsed = blocksUsed;
        layout->items = parts.items;
    }
    return std::move(out.bytes());
}

} // namespace TestSupport
