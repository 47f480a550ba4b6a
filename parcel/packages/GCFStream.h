#pragma once

#include "../MappedFile.h"
#include "../Stream.h"
#include "GCFBlocks.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Parcel::SteamCache {

// The runs of every extractable file of a cache, worked out once at open. Shared by the
// package and its streams, so a stream stays valid after its package closes.
struct StoredRuns {
    std::shared_ptr<const CMappedFile> file;
    std::vector<Piece> runs;
    std::vector<std::pair<uint32_t, uint32_t>> byItem; // directory index to (first run, run count)
};

// Reads a stored file from its runs of blocks, with pread (never through the mapping, so a
// cache cut short while open ends the stream with its error instead of a crash). Runs that lie
// close after one another in the cache are read together into a window, so a fragmented file
// does not cost one read per block.
class CCacheFileStream final : public Streams::IStream {
public:
    CCacheFileStream(std::shared_ptr<const StoredRuns> runs, uint32_t first, uint32_t count);
    bool Open(unsigned mode) override;
    size_t Read(void* buffer, size_t size) override;
    uint64_t GetStreamSize() const override { return size_; }
    uint64_t GetStreamPointer() const override { return position_; }
    void Close() override { open_ = false; }
    const std::string& GetError() const override { return error_; }
    // Each run goes from the cache's descriptor to the output in the kernel.
    bool CopiesToDescriptors() const override { return true; }
    size_t CopyToDescriptor(int out, size_t size, int& writeError) override;
    void UseReadWindow(CReadWindow* window) override { readWindow_ = window; }
    // Every run of the file, so a fragmented file's blocks are on their way at once.
    void Prefetch() const override;

private:
    static constexpr uint64_t WINDOW = 1u << 20;
    static constexpr uint64_t WINDOW_GAP = 32u << 10;
    // Where a window starting at `from` in the current run ends: after the last run that
    // follows within WINDOW_GAP of the one before it and within WINDOW of `from`.
    uint64_t WindowEnd(uint64_t from) const;

    template <class Move>
    size_t Walk(size_t size, Move move);
    std::shared_ptr<const StoredRuns> runs_;
    const Piece* pieces_ = nullptr;
    size_t count_ = 0;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    size_t piece_ = 0;
    uint64_t inPiece_ = 0;
    bool open_ = false;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    CReadWindow* readWindow_ = nullptr;
    std::string error_;
};

} // namespace Parcel::SteamCache
