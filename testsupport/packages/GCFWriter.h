#pragma once

// Writers of Steam cache (GCF) fixtures, and the directory section they share with
// non-cache (NCF) fixtures.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

struct CacheFixtureFile {
    std::string path;          // components joined by '/', e.g. "maps/de_dust.bsp"
    std::vector<uint8_t> data; // the whole file; its length is the size the directory gives
    uint32_t extraFlags = 0;   // added to the file flag, e.g. 0x100 for "encrypted"

    // How a cache stores the file.
    enum class Storage {
        Complete,   // every byte present
        Partial,    // only the first `presentBytes` bytes
        ShortChain, // the block entries claim every byte, but the last block is missing from the chain
        Absent,     // no block entry at all
    };
    Storage storage = Storage::Complete;
    uint64_t presentBytes = 0;
    uint32_t blockEntries = 1; // block entries the stored bytes are split into (linked last first)
    uint32_t storageMode = 0;  // low bits of the block entries' flags: 2 or 4 mean encrypted data

    // How a non-cache file's data folder holds the file.
    enum class DiskCopy {
        Exact,            // at its own path
        Missing,          // not there
        Short,            // one byte short
        UpperCaseName,    // the file name upper-cased
        UpperCaseFolders, // the folder names upper-cased
    };
    DiskCopy disk = DiskCopy::Exact;
};

struct CacheFixture {
    uint32_t cacheId = 500;
    uint32_t cacheVersion = 7;
    std::vector<std::string> folders; // folders to create even when empty
    std::vector<CacheFixtureFile> files;
};

struct GCFOptions {
    uint32_t formatVersion = 6; // 3, 5 or 6
    uint32_t blockSize = 8192;
    uint32_t terminatorKind = 1; // 0: chains end on 0xFFFF, 1: on 0xFFFFFFFF
    uint32_t spareBlocks = 2;    // free blocks beyond those the files use
    uint32_t shuffleSeed = 1;    // order of the data blocks; 0 keeps them in file order
    uint32_t shuffleWindow = 0;  // blocks are shuffled within runs of this many; 0: all of them at once
    uint32_t interleave = 1;     // consecutive stored files whose blocks alternate, as in parallel downloads
};

// Where a fixture's parts ended up, for tests that damage them.
struct CacheLayout {
    uint64_t blockEntryHeader = 0;
    uint64_t blockEntries = 0;
    uint64_t fragmentationHeader = 0;
    uint64_t fragmentationMap = 0;
    uint64_t directory = 0;
    uint64_t directoryEntries = 0;
    uint64_t nameTable = 0;
    uint64_t directoryMap = 0; // the entries, after the map header if there is one
    uint64_t checksums = 0;
    uint64_t dataHeader = 0;
    uint64_t firstBlock = 0;
    uint32_t itemCount = 0;
    uint32_t blockCount = 0;
    uint32_t blockSize = 0;
    uint32_t blocksUsed = 0;
    std::map<std::string, uint32_t> items;                  // path to directory index; "" is the root
    std::map<std::string, std::vector<uint32_t>> entriesOf; // path to its block entries, in link order
    std::map<std::string, std::vector<uint32_t>> blocksOf;  // path to its data blocks, in chain order
};

std::vector<uint8_t> buildGCF(const CacheFixture& fixture, const GCFOptions& options = {},
                              CacheLayout* layout = nullptr);

// Checksums used by the cache formats.
uint32_t cacheAdler32Seed0(const uint8_t* data, size_t length);
uint32_t cacheCrc32(const uint8_t* data, size_t length);

// A deterministic byte pattern for fixture contents.
std::vector<uint8_t> cachePattern(size_t length, uint32_t seed);

} // namespace TestSupport
