/*
 * Streams one stored file by walking its slice of the shared run list. Read and CopyToDescriptor
 * both go through Walk, which advances a single cursor, so calls to the two can be mixed and carry
 * on from each other. Open has to succeed first; it rewinds the cursor, drops the window and
 * clears the error. Once error_ is set, both return 0 until the stream is opened again.
 */
#include "GCFStream.h"

#include "../ReadWindow.h"
#include "../Streams.h"

#include <algorithm>
#include <cstring>

namespace Parcel::SteamCache {

CCacheFileStream::CCacheFileStream(std::shared_ptr<const StoredRuns> runs, uint32_t first, uint32_t count)
    : runs_(std::move(runs)) {
    // Comparing count with what is left after first cannot wrap, as first + count could. A range
    // outside the list leaves an empty stream of size 0.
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
    window_.clear();
    windowStart_ = 0;
    error_.clear();
    open_ = true;
    return true;
}

// Moves up to `size` bytes along the runs with `move(offset, length)`, which gives the bytes it
// moved; fewer than asked ends the walk.
template <class Move>
size_t CCacheFileStream::Walk(size_t size, Move move) {
    size_t moved = 0;
    while (moved < size && piece_ < count_) {
        const Piece& piece = pieces_[piece_];
        // A request is cut at the end of the run: 500 bytes wanted at 8000 of an 8192-byte run
        // gives 192 here and 308 from the next run.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.length - inPiece_, size - moved));
        const size_t got = move(piece.offset + inPiece_, moved, want);
        moved += got;
        inPiece_ += got;
        if (got < want) break; // a read error is the stream's from now on
        // A run of length zero also passes this test, so the walk cannot stall on one.
        if (inPiece_ == piece.length) {
            ++piece_;
            inPiece_ = 0;
        }
    }
    position_ += moved;
    return moved;
}

size_t CCacheFileStream::Read(void* buffer, size_t size) {
    if (!open_ || buffer == nullptr || !error_.empty()) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    return Walk(size, [&](uint64_t offset, size_t at, size_t length) -> size_t {
        if (readWindow_) return readWindow_->ReadAt(*runs_->file, offset, out + at, length, error_);
        if (offset >= windowStart_ && offset + length <= windowStart_ + window_.size()) {
            std::memcpy(out + at, window_.data() + (offset - windowStart_), length);
            return length;
        }
        const Piece& piece = pieces_[piece_];
        // The window is filled only when at least one later run joins the current one; a lone run
        // goes straight to the caller's buffer without a second copy. Walk moves piece_ on only
        // after this call, so it still names the run being read.
        if (const uint64_t end = WindowEnd(offset); end > piece.offset + piece.length) {
            window_.resize(static_cast<size_t>(end - offset));
            // Shrinking to the bytes really read keeps the hit test above from serving bytes that
            // never arrived.
            window_.resize(runs_->file->ReadAt(offset, window_.data(), window_.size(), error_));
            windowStart_ = offset;
            const size_t got = std::min(length, window_.size());
            std::memcpy(out + at, window_.data(), got);
            return got;
        }
        return runs_->file->ReadAt(offset, out + at, length, error_);
    });
}

size_t CCacheFileStream::CopyToDescriptor(int out, size_t size, int& writeError) {
    writeError = 0;
    if (!open_ || !error_.empty()) return 0;
    if (position_ == 0) Streams::ReserveOutput(out, size_);
    return Walk(size, [&](uint64_t offset, size_t, size_t length) {
        return runs_->file->CopyTo(offset, out, length, error_, writeError, readWindow_);
    });
}

void CCacheFileStream::Prefetch() const {
    if (!runs_ || !runs_->file) return;
    for (size_t i = 0; i < count_; ++i)
        runs_->file->Prefetch(pieces_[i].offset, pieces_[i].length);
}

uint64_t CCacheFileStream::WindowEnd(uint64_t from) const {
    // The runs that follow the current one closely are read with it: copying a small gap
    // costs less than another read.
    uint64_t end = pieces_[piece_].offset + pieces_[piece_].length;
    for (size_t next = piece_ + 1; next < count_; ++next) {
        const Piece& piece = pieces_[next];
        // With runs of 8192 bytes at 0 and 16384, the gap of 8192 is within WINDOW_GAP and they
        // join. A run that lies before the current end stops the window, since offsets in it must
        // only grow.
        if (piece.offset < end || piece.offset - end > WINDOW_GAP ||
            piece.offset + piece.length - from > WINDOW)
            break;
        end = piece.offset + piece.length;
    }
    return end;
}

} // namespace Parcel::SteamCache
