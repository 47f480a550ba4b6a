#pragma once

#include "VPKWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Parcel {

// Where each file of a new VPK goes: its place in the tree (extension, folder, name, sorted
// so the same files give the same bytes), its preload bytes and its archive bytes.
class CVPKPlan {
public:
    struct Input {
        std::string path; // normalised package path
        uint64_t size;
    };
    struct Entry {
        size_t input; // index into the inputs
        std::string extension, folder, name;
        uint16_t preloadBytes = 0;
        uint16_t archive = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    bool Build(const std::vector<Input>& inputs, const SVPKWriterOptions& options, std::string& error);

    // In tree order; within an area their bytes follow one another in this order.
    const std::vector<Entry>& Entries() const { return entries_; }
    // The byte count of each data area: the embedded data of a single file (one area), or
    // archive 0, 1, ... of a set.
    const std::vector<uint64_t>& Areas() const { return areas_; }
    uint32_t TreeSize() const { return treeSize_; }
    // Archive-hash entries: one per 1 MiB (or shorter last) chunk of every area.
    uint64_t ChunkCount() const;

    // The directory tree, given each entry's CRC and preload bytes.
    std::vector<uint8_t> Tree(const std::vector<uint32_t>& crcs,
                              const std::vector<std::vector<uint8_t>>& preload) const;

private:
    std::vector<Entry> entries_;
    std::vector<uint64_t> areas_;
    uint32_t treeSize_ = 0;
};

} // namespace Parcel
