#pragma once

#include "MappedFile.h"
#include "Stream.h"

#include <memory>
#include <string>
#include <vector>

namespace Parcel::Streams {

// Reserves room for the `length` bytes that follow the output's position before a large
// copy into it: writing into space set aside is much faster on file systems that allocate
// late. The file's size is left alone; an output that cannot be reserved is simply written.
void ReserveOutput(int out, uint64_t length);

// Reads a file made of pieces of package files, in order (a VPK entry's preload bytes then its
// archive bytes), with pread in the caller's chunks. The segments are checked against the
// files' sizes at open; a file cut short later ends the stream with its error.
class CSegmentStream final : public IStream {
public:
    struct Segment {
        std::shared_ptr<const CMappedFile> file;
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    explicit CSegmentStream(std::vector<Segment> segments);
    bool Open(unsigned mode) override;
    size_t Read(void* buffer, size_t size) override;
    uint64_t GetStreamSize() const override { return size_; }
    uint64_t GetStreamPointer() const override { return position_; }
    void Close() override;
    const std::string& GetError() const override { return error_; }
    bool CopiesToDescriptors() const override { return true; }
    size_t CopyToDescriptor(int out, size_t size, int& writeError) override;
    void UseReadWindow(CReadWindow* window) override { window_ = window; }
    void Prefetch() const override;

private:
    // Moves up to `size` bytes along the segments with `move(segment, offset, done, length)`,
    // which gives the bytes it moved; fewer than asked ends the walk.
    template <class Move>
    size_t Walk(size_t size, Move move);

    std::vector<Segment> segments_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    size_t segment_ = 0;
    uint64_t inSegment_ = 0;
    bool open_ = false;
    CReadWindow* window_ = nullptr;
    std::string error_;
};

// Reads bytes the package made (a WAD texture turned into a BMP).
class CBufferStream final : public IStream {
public:
    explicit CBufferStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool Open(unsigned mode) override;
    size_t Read(void* buffer, size_t size) override;
    uint64_t GetStreamSize() const override { return bytes_.size(); }
    uint64_t GetStreamPointer() const override { return position_; }
    void Close() override { open_ = false; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
    bool open_ = false;
};

// Reads a file outside the package (an NCF's data files), expecting `size` bytes; reading
// stops early if the file turns out shorter.
class CFileStream final : public IStream {
public:
    CFileStream(std::string path, uint64_t size) : path_(std::move(path)), size_(size) {}
    ~CFileStream() override;
    bool Open(unsigned mode) override;
    size_t Read(void* buffer, size_t size) override;
    uint64_t GetStreamSize() const override { return size_; }
    uint64_t GetStreamPointer() const override { return position_; }
    void Close() override;
    const std::string& GetError() const override { return error_; }

private:
    std::string path_;
    uint64_t size_;
    uint64_t position_ = 0;
    int fd_ = -1;
    std::string error_;
};

} // namespace Parcel::Streams
