#include "../Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Parcel::Streams {
namespace {

// Large entries hand back the pages they have read every few megabytes.
constexpr uint64_t RELEASE_STEP = 8u << 20;

} // namespace

CSegmentStream::CSegmentStream(std::vector<Segment> segments) : segments_(std::move(segments)) {
    for (const Segment& segment : segments_) size_ += segment.length;
}

bool CSegmentStream::Open(unsigned mode) {
    if ((mode & PARCEL_MODE_READ) == 0 || (mode & PARCEL_MODE_WRITE) != 0) return false;
    for (const Segment& segment : segments_)
        if (!segment.file || !segment.file->Contains(segment.offset, segment.length)) return false;
    position_ = 0;
    segment_ = 0;
    inSegment_ = 0;
    released_ = 0;
    open_ = true;
    return true;
}

size_t CSegmentStream::Read(void* buffer, size_t size) {
    if (!open_ || buffer == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t copied = 0;
    while (copied < size && segment_ < segments_.size()) {
        const Segment& segment = segments_[segment_];
        const uint64_t left = segment.length - inSegment_;
        if (left == 0) {
            if (segment.length >= RELEASE_STEP)
                segment.file->ReleasePages(segment.offset + released_, segment.length - released_);
            ++segment_;
            inSegment_ = 0;
            released_ = 0;
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left, size - copied));
        std::memcpy(out + copied, segment.file->data() + segment.offset + inSegment_, take);
        copied += take;
        inSegment_ += take;
        if (inSegment_ - released_ >= RELEASE_STEP) {
            segment.file->ReleasePages(segment.offset + released_, inSegment_ - released_);
            released_ = inSegment_;
        }
    }
    position_ += copied;
    return copied;
}

void CSegmentStream::Close() { open_ = false; }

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

CFileStream::~CFileStream() { Close(); }

bool CFileStream::Open(unsigned mode) {
    if ((mode & PARCEL_MODE_READ) == 0 || (mode & PARCEL_MODE_WRITE) != 0) return false;
    Close();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    position_ = 0;
    return fd_ >= 0;
}

size_t CFileStream::Read(void* buffer, size_t size) {
    if (fd_ < 0 || buffer == nullptr || position_ >= size_) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size_ - position_, size));
    size_t copied = 0;
    while (copied < want) {
        const ssize_t got = ::read(fd_, static_cast<uint8_t*>(buffer) + copied, want - copied);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        copied += static_cast<size_t>(got);
    }
    position_ += copied;
    return copied;
}

void CFileStream::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace Parcel::Streams
