#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Parcel {

// A whole file mapped read-only. Shared by the package and its streams, so a stream stays
// valid after its package closes.
class CMappedFile {
public:
    // Null with `reason` set when the file cannot be opened or mapped. An empty file maps to
    // an empty span.
    static std::shared_ptr<const CMappedFile> Map(const std::string& path, std::string& reason);
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    std::span<const uint8_t> bytes() const { return {data_, static_cast<size_t>(size_)}; }
    // The bytes [offset, offset + length), or an empty span when they are not all inside.
    std::span<const uint8_t> Range(uint64_t offset, uint64_t length) const;
    bool Contains(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Drops this process's copy of the whole pages inside [offset, offset + length), which a
    // stream has finished with; the bytes stay readable (they are read in again on use), so
    // memory does not grow with the size of a file being streamed.
    void ReleasePages(uint64_t offset, uint64_t length) const;
    const std::string& path() const { return path_; }

private:
    CMappedFile() = default;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    std::string path_;
};

} // namespace Parcel
