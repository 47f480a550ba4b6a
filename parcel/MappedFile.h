#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Parcel {

class CReadWindow;

// Opens a regular file for reading; -1 with `reason` (without the path) otherwise. The open
// does not block, so a named pipe without a writer is refused at once. Devices are refused
// too: their size is not in their status, and no package is a raw device.
int OpenRegularFile(const std::string& path, std::string& reason);

// A whole file mapped read-only, for parsing the directory at open, and its descriptor, through
// which entry data is read. Entry data is never read through the mapping: a file cut short
// while it is open (a cache being updated) would kill the process on the first page past the
// new end, where a read only comes back short. Shared by the package and its streams, so a
// stream stays valid after its package closes.
class CMappedFile {
public:
    // Null with `reason` set when the file cannot be opened or mapped. An empty file maps to
    // an empty span.
    static std::shared_ptr<const CMappedFile> Map(const std::string& path, std::string& reason);
    // The same without the mapping (data() is null), for files only read through ReadAt.
    static std::shared_ptr<const CMappedFile> OpenUnmapped(const std::string& path, std::string& reason);
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    std::span<const uint8_t> bytes() const { return {data_, static_cast<size_t>(size_)}; }
    // The bytes [offset, offset + length), or an empty span when they are not all inside.
    std::span<const uint8_t> Range(uint64_t offset, uint64_t length) const;
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // Reads [offset, offset + length) into `out` with pread; the bytes read. Fewer than
    // `length` means the file ended early or a read failed, described in `error`.
    size_t ReadAt(uint64_t offset, void* out, size_t length, std::string& error) const;
    // ReadAt of [offset, offset + length) into `out` that goes on, in the same call, to read up
    // to `aheadLength` following bytes into `ahead`; the bytes read in all. Only a piece that
    // comes back short sets `error`: the file ending inside the bytes ahead is no fault.
    size_t ReadAtAndAhead(uint64_t offset, void* out, size_t length, void* ahead, size_t aheadLength,
                          std::string& error) const;
    // Writes [offset, offset + length) to `out` at its position: copy_file_range, or pread and
    // write where the kernel refuses it. The bytes written; fewer means the file ended early or
    // a read failed (in `error`), or a write failed (its errno in `writeError`). Small pieces
    // are read through `window` when one is given.
    size_t CopyTo(uint64_t offset, int out, size_t length, std::string& error, int& writeError,
                  CReadWindow* window = nullptr) const;
    // Asks the kernel to start reading [offset, offset + length) into the page cache now, so a
    // read soon after does not wait for the disk. Only advice: nothing fails.
    void Prefetch(uint64_t offset, uint64_t length) const;
    // The bytes [offset, offset + length) as a new buffer; false with `error` when not all could be read.
    bool ReadRange(uint64_t offset, uint64_t length, std::vector<uint8_t>& out, std::string& error) const;
    const std::string& path() const { return path_; }
    // Unique to this open file in the process, unlike its address, which a later file may reuse.
    uint64_t serial() const { return serial_; }

private:
    CMappedFile() = default;
    static std::shared_ptr<const CMappedFile> Open(const std::string& path, bool map, std::string& reason);
    size_t ReadDirect(uint64_t offset, void* out, size_t length, std::string& error) const;
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t serial_ = 0;
    std::string path_;
};

} // namespace Parcel
