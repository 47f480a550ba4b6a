#include "GCFStream.h"

#include <algorithm>
#include <cstring>

namespace Parcel::SteamCache {
namespace {

constexpr size_t CHUNK = 1024;
constexpr size_t CACHE_LINE = 64;

// Copies `length` bytes and, chunk by chunk, asks for the same amount of `ahead` (at most
// `aheadLength` bytes) so the two memory fetches overlap.
void CopyFetchingAhead(uint8_t* out, const uint8_t* from, size_t length, const uint8_t* ahead,
                       size_t aheadLength) {
    size_t done = 0;
    while (done < length) {
        const size_t take = std::min(CHUNK, length - done);
        for (size_t line = 0; line < take && done + line < aheadLength; line += CACHE_LINE)
            __builtin_prefetch(ahead + done + line);
        std::memcpy(out + done, from + done, take);
        done += take;
    }
}

} // namespace

CCacheFileStream::CCacheFileStream(std::shared_ptr<const StoredRuns> runs, uint32_t first, uint32_t count)
    : runs_(std::move(runs)) {
    if (runs_ && first <= runs_->runs.size() && count <= runs_->runs.size() - first) {
        pieces_ = runs_->runs.data() + first;
        count_ = count;
    }
    for (size_t i = 0; i < count_; ++i)
        size_ += pieces_[i].length;
}

bool CCacheFileStream::Open(unsigned mode) {
    if ((mode & PARCEL_MODE_READ) == 0 || (mode & PARCEL_MODE_WRITE) != 0 || !runs_ || !runs_->file)
        return false;
    for (size_t i = 0; i < count_; ++i)
        if (!runs_->file->Contains(pieces_[i].offset, pieces_[i].length)) return false;
    position_ = 0;
    piece_ = 0;
    inPiece_ = 0;
    open_ = true;
    return true;
}

size_t CCacheFileStream::Read(void* buffer, size_t size) {
    if (!open_ || buffer == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint8_t* data = runs_->file->data();
    size_t copied = 0;
    while (copied < size && piece_ < count_) {
        const Piece& piece = pieces_[piece_];
        const uint64_t left = piece.length - inPiece_;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left, size - copied));
        const uint8_t* from = data + piece.offset + inPiece_;
        if (piece_ + 1 < count_ && take == left) {
            const Piece& next = pieces_[piece_ + 1];
            CopyFetchingAhead(out + copied, from, take, data + next.offset, static_cast<size_t>(next.length));
        } else {
            std::memcpy(out + copied, from, take);
        }
        copied += take;
        inPiece_ += take;
        if (inPiece_ == piece.length) {
            ++piece_;
            inPiece_ = 0;
        }
    }
    position_ += copied;
    return copied;
}

} // namespace Parcel::SteamCache
