#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Parcel {

class CReadWindow;

constexpr unsigned PARCEL_MODE_READ = 0x01;
constexpr unsigned PARCEL_MODE_WRITE = 0x02;
constexpr unsigned PARCEL_MODE_VOLATILE = 0x08;     // the file may change while open: no caching
constexpr unsigned PARCEL_MODE_QUICK_VERIFY = 0x20; // skip deep consistency checks

namespace Streams {

// A read cursor over one file entry. Each stream has its own cursor; streams of one package
// are independent and may be read on different threads.
class IStream {
public:
    virtual ~IStream() = default;
    virtual bool Open(unsigned mode) = 0;
    // Copies up to `size` bytes; 0 means the end or an error. A stream that cannot give all
    // its bytes (its file was cut short or could not be read) ends early, with GetError set.
    virtual size_t Read(void* buffer, size_t size) = 0;
    virtual uint64_t GetStreamSize() const = 0;
    virtual uint64_t GetStreamPointer() const = 0;
    virtual void Close() = 0;
    // Whether CopyToDescriptor moves the bytes without a pass through the caller's memory.
    virtual bool CopiesToDescriptors() const { return false; }
    // Writes up to `size` next bytes to `out` at its position, in the kernel where it can; the
    // bytes written, 0 at the end or on an error. A failed write leaves its errno in
    // `writeError` (the stream stays usable); a failed read is the stream's GetError.
    virtual size_t CopyToDescriptor(int out, size_t size, int& writeError) {
        (void)out;
        (void)size;
        writeError = 0;
        return 0;
    }
    // Reads small pieces through `window` (the caller's, for this thread) from now on; null
    // reads straight from the package again. Streams without package pieces ignore it.
    virtual void UseReadWindow(CReadWindow* window) { (void)window; }
    // Asks the kernel to start reading the stream's bytes into the page cache, so that
    // reading them soon after does not wait for the disk. Only advice; works before Open.
    virtual void Prefetch() const {}
    // Why the stream ended before its size; empty while nothing went wrong.
    virtual const std::string& GetError() const {
        static const std::string none;
        return none;
    }
};

} // namespace Streams
} // namespace Parcel
