#pragma once

// The storage side of a Steam cache file: block entries (one per contiguous run of a stored
// file), the fragmentation map chaining data blocks, the directory map from items to their
// first block entry, and the data area. Everything is read from the mapping on demand.

#include "GCFDirectory.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Parcel::SteamCache {

// A run of a stored file's bytes inside the mapped cache file.
struct Piece {
    uint64_t filePosition = 0; // where the run starts in the stored file
    uint64_t offset = 0;       // where it starts in the cache file
    uint64_t length = 0;
};

// What one stored file has in the cache.
struct StoredFile {
    bool complete = false;      // the block entries cover every byte
    bool encryptedData = false; // a block entry's storage mode is not plain
};

class BlockTables {
public:
    // Open-time bookkeeping that makes every block entry and data block count once, so a
    // chain that loops or runs into another file's chain is caught.
    class Survey {
    public:
        explicit Survey(const BlockTables& tables)
            : entrySeen_(tables.blockCount_, false), blockSeen_(tables.blockCount_, false) {}

    private:
        std::vector<bool> entrySeen_;
        std::vector<bool> blockSeen_;
        std::vector<std::pair<uint64_t, uint64_t>> ranges_;
        friend class BlockTables;
    };

    // The block entry header and entries, the fragmentation map and (before version 6) the
    // block entry map; `directoryOffset` is where the directory section begins.
    bool ParseTables(std::span<const uint8_t> file, const FileHeader& header, uint64_t& directoryOffset,
                     std::string& reason);
    // The directory map, the checksum section and the data block header that follow the
    // directory section.
    bool ParseAfterDirectory(uint64_t directoryEnd, uint32_t itemCount, std::string& reason);

    // Where the checksum map starts (its format code) and how many bytes it has, up to and
    // including the signature.
    uint64_t ChecksumMapOffset() const { return checksumMapOffset_; }
    uint64_t ChecksumMapSize() const { return checksumMapSize_; }
    uint32_t BlockCount() const { return blockCount_; }
    uint32_t BlockSize() const { return blockSize_; }
    uint32_t BlocksUsed() const { return dataBlocksUsed_; }

    // Follows item `item`'s block entries and chains, `size` bytes long. False (with a
    // reason) when they loop or share blocks with another file.
    bool SurveyFile(uint32_t item, uint64_t size, Survey& survey, StoredFile& stored,
                    std::string& reason) const;
    // The runs of an item that SurveyFile found complete, in file order, without overlaps
    // and with adjacent blocks merged. False if they do not cover the file.
    bool Pieces(uint32_t item, uint64_t size, std::vector<Piece>& pieces) const;

private:
    struct BlockEntry {
        uint32_t flags = 0;
        uint32_t fileDataOffset = 0;
        uint32_t fileDataSize = 0;
        uint32_t firstBlock = 0;
        uint32_t nextEntry = 0;
    };
    BlockEntry Entry(uint32_t index) const;
    uint32_t NextBlock(uint32_t block) const {
        return ReadU32(file_.data() + fragmentationMapOffset_ + 4ull * block);
    }
    bool IsChainEnd(uint32_t block) const {
        return block >= blockCount_ || (terminatorKind_ == 0 && block == 0xFFFF);
    }
    uint32_t FirstEntryOf(uint32_t item) const {
        return ReadU32(file_.data() + directoryMapOffset_ + 4ull * item);
    }

    std::span<const uint8_t> file_;
    uint32_t formatVersion_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t terminatorKind_ = 1;
    uint32_t dataBlocksUsed_ = 0;
    uint32_t itemCount_ = 0;
    uint64_t blockEntriesOffset_ = 0;
    uint64_t fragmentationMapOffset_ = 0;
    uint64_t directoryMapOffset_ = 0;
    uint64_t checksumMapOffset_ = 0;
    uint64_t checksumMapSize_ = 0;
    uint64_t firstBlockOffset_ = 0;
};

} // namespace Parcel::SteamCache
