#pragma once

#include "../MappedFile.h"
#include "../Stream.h"
#include "GCFBlocks.h"

#include <memory>
#include <vector>

namespace Parcel::SteamCache {

// Reads a cache file's stored file from its runs of blocks in the mapping. A fragmented
// file's next run lies elsewhere in the data area, so while one run is copied the start of
// the next is fetched ahead; otherwise every jump waits for memory from scratch.
class CCacheFileStream final : public Streams::IStream {
public:
    CCacheFileStream(std::shared_ptr<const CMappedFile> file, std::vector<Piece> pieces);
    bool Open(unsigned mode) override;
    size_t Read(void* buffer, size_t size) override;
    uint64_t GetStreamSize() const override { return size_; }
    uint64_t GetStreamPointer() const override { return position_; }
    void Close() override { open_ = false; }

private:
    std::shared_ptr<const CMappedFile> file_;
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    size_t piece_ = 0;
    uint64_t inPiece_ = 0;
    bool open_ = false;
};

} // namespace Parcel::SteamCache
