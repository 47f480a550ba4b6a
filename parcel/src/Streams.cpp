/*
 * Serves bytes as readable streams from three sources: a list of file segments, a buffer in memory
 * and a file opened by path. Open accepts a mode with the read flag and without the write flag,
 * and rewinds the stream; Read then advances a position and returns how many bytes it delivered.
 * In the segment and file streams a short count can mean the end or a failure, so callers look at
 * the error text, which also blocks further reads until the next Open. The segment stream can send
 * its bytes to a descriptor too, from the same cursor as Read.
 */
#include "../Streams.h"

#include "../ReadWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

namespace Parcel::Streams {

namespace {

// Below this a reservation costs a call and saves nothing measurable.
constexpr uint64_t ReserveMinimum = 4u << 20;

} // namespace

void ReserveOutput(int out, uint64_t length) {
    if (length < ReserveMinimum) return;
    const off_t position = ::lseek(out, 0, SEEK_CUR);
    // KEEP_SIZE leaves the visible file length alone, so a copy that stops early does not look
    // complete. A pipe fails the lseek and is skipped; a refused reservation is ignored, as the
    // writes work without it.
    if (position >= 0) (void)::fallocate(out, FALLOC_FL_KEEP_SIZE, position, off_t(length));
}

CSegmentStream::CSegmentStream(std::vector<Segment> segments) : segments_(std::move(segments)) {
    for (const Segment& segment : segments_)
        size_ += segment.length;
}

bool CSegmentStream::Open(unsigned mode) {
    if ((mode & PARCEL_MODE_READ) == 0 || (mode & PARCEL_MODE_WRITE) != 0) return false;
    // Checking the ranges here makes a segment outside its file fail before a byte is delivered.
    for (const Segment& segment : segments_)
        if (!segment.file || !segment.file->Contains(segment.offset, segment.length)) return false;
    position_ = 0;
    segment_ = 0;
    inSegment_ = 0;
    error_.clear();
    open_ = true;
    return true;
}

// Hands `move` one contiguous piece at a time and advances by what it reports. With segments of 10
// and 5 bytes, a request for 12 takes 10 from the first and 2 from the second, leaving inSegment_
// at 2.
template <class Move>
size_t CSegmentStream::Walk(size_t size, Move move) {
    size_t moved = 0;
    while (moved < size && segment_ < segments_.size()) {
        const Segment& segment = segments_[segment_];
        const uint64_t left = segment.length - inSegment_;
        // This also steps over segments of length zero.
        if (left == 0) {
            ++segment_;
            inSegment_ = 0;
            continue;
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, size - moved));
        const size_t got = move(segment, segment.offset + inSegment_, moved, want);
        moved += got;
        inSegment_ += got;
        if (got < want) break; // the error is the stream's from now on
    }
    position_ += moved;
    return moved;
}

size_t CSegmentStream::Read(void* buffer, size_t size) {
    if (!open_ || buffer == nullptr || !error_.empty()) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    return Walk(size, [&](const Segment& segment, uint64_t offset, size_t at, size_t length) {
        return window_ ? window_->ReadAt(*segment.file, offset, out + at, length, error_)
                       : segment.file->ReadAt(offset, out + at, length, error_);
    });
}

size_t CSegmentStream::CopyToDescriptor(int out, size_t size, int& writeError) {
    writeError = 0;
    if (!open_ || !error_.empty()) return 0;
    // Done only at the start: later on, size_ would be more than what is left to write.
    if (position_ == 0) ReserveOutput(out, size_);
    return Walk(size, [&](const Segment& segment, uint64_t offset, size_t, size_t length) {
        return segment.file->CopyTo(offset, out, length, error_, writeError, window_);
    });
}

void CSegmentStream::Prefetch() const {
    for (const Segment& segment : segments_)
        if (segment.file) segment.file->Prefetch(segment.offset, segment.length);
}

void CSegmentStream::Close() {
    open_ = false;
}

bool CBufferStream::Open(unsigned mode) {
    if ((mode & PARCEL_MODE_READ) == 0 || (mode & PARCEL_MODE_WRITE) != 0) return false;
    position_ = 0;
    open_ = true;
    return true;
}

size_t CBufferStream::Read(void* buffer, size_t size) {
    if (!open_ || buffer == nullptr || position_ >= bytes_.size()) return 0;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes_.size() - position_, size));
    std::memcpy(buffer, bytes_.data() + position_, take);
    position_ += take;
    return take;
}

CFileStream::~CFileStream() {
    Close();
}

bool CFileStream::Open(unsigned mode) {
    if ((mode & PARCEL_MODE_READ) == 0 || (mode & PARCEL_MODE_WRITE) != 0) return false;
    // Reopening must close the earlier descriptor first, or it would leak.
    Close();
    error_.clear();
    fd_ = OpenRegularFile(path_, error_);
    position_ = 0;
    if (fd_ < 0) error_ = "cannot open " + path_ + ": " + error_;
    return fd_ >= 0;
}

size_t CFileStream::Read(void* buffer, size_t size) {
    if (fd_ < 0 || buffer == nullptr || position_ >= size_ || !error_.empty()) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size_ - position_, size));
    size_t copied = 0;
    while (copied < want) {
        const ssize_t got = ::read(fd_, static_cast<uint8_t*>(buffer) + copied, want - copied);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = "cannot read " + path_ + ": " + std::strerror(errno);
            break;
        }
        // size_ bytes were promised, so an earlier end of file is an error and not a normal end.
        if (got == 0) {
            error_ = path_ + " is shorter than its " + std::to_string(size_) + " bytes";
            break;
        }
        copied += static_cast<size_t>(got);
    }
    position_ += copied;
    return copied;
}

void CFileStream::Close() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 makes a second Close, such as the destructor's, do nothing.
    fd_ = -1;
}

} // namespace Parcel::Streams
