/*
 * Presents caller-supplied memory as seekable byte streams, one for reading and one for writing.
 * Open rewinds a stream and is needed first: on a stream that is not open, seeks and transfers
 * return 0. Transfers that do not fit are shortened, not refused, so callers must compare the
 * returned count.
 */
#include "texturecodec/Error.h"
#include "texturecodec/Readers.h"
#include "texturecodec/Writers.h"

#include <algorithm>
#include <cstring>

namespace Texcodex::IO {

namespace {

// The sum is made in 64 bits, so an offset beyond either end stops there: in a stream of 100
// bytes, 90 + 20 gives 100 and 100 - 120 gives 0.
uint32_t Clamped(int64_t base, int64_t offset, uint32_t size) {
    const int64_t target = base + offset;
    return static_cast<uint32_t>(std::clamp<int64_t>(target, 0, size));
}

int64_t BaseFor(SeekMode mode, uint32_t position, uint32_t size) {
    switch (mode) {
    case SeekMode::Current:
        return position;
    case SeekMode::End:
        return size;
    case SeekMode::Begin:
    default:
        return 0;
    }
}

} // namespace

namespace Readers {

CMemoryReader::CMemoryReader(const void* data, uint32_t size)
    : data(static_cast<const uint8_t*>(data)), size(size) {}

bool CMemoryReader::Open() {
    if (data == nullptr) {
        LastError().Set("Memory stream is null.");
        return false;
    }
    position = 0;
    opened = true;
    return true;
}

uint32_t CMemoryReader::GetStreamSize() const {
    return opened ? size : 0;
}
uint32_t CMemoryReader::GetStreamPointer() const {
    return opened ? position : 0;
}

uint32_t CMemoryReader::Seek(int64_t offset, SeekMode mode) {
    if (!opened) return 0;
    position = Clamped(BaseFor(mode, position, size), offset, size);
    return position;
}

bool CMemoryReader::Read(char& byte) {
    return Read(&byte, 1) == 1;
}

uint32_t CMemoryReader::Read(void* buffer, uint32_t count) {
    // A read starting at the end returns 0 without setting an error. One that starts earlier and
    // runs short sets it: with 10 bytes, position 8 and count 4, two bytes are copied.
    if (!opened || position >= size) return 0;
    uint32_t available = size - position;
    if (count > available) {
        LastError().Set("End of memory stream.");
        count = available;
    }
    std::memcpy(buffer, data + position, count);
    position += count;
    return count;
}

} // namespace Readers

namespace Writers {

CMemoryWriter::CMemoryWriter(void* buffer, uint32_t capacity)
    : buffer(static_cast<uint8_t*>(buffer)), capacity(capacity) {}

bool CMemoryWriter::Open() {
    if (buffer == nullptr) {
        LastError().Set("Memory stream is null.");
        return false;
    }
    position = 0;
    written = 0;
    opened = true;
    return true;
}

uint32_t CMemoryWriter::Seek(int64_t offset, SeekMode mode) {
    if (!opened) return 0;
    // The limit is the end of the written data, not the capacity, so a seek cannot leave a gap of
    // unwritten bytes.
    position = Clamped(BaseFor(mode, position, written), offset, written);
    return position;
}

bool CMemoryWriter::Write(char byte) {
    return Write(&byte, 1) == 1;
}

uint32_t CMemoryWriter::Write(const void* data, uint32_t count) {
    if (!opened || position >= capacity) return 0;
    const uint32_t room = capacity - position;
    if (count > room) {
        LastError().Set("End of memory stream.");
        count = room;
    }
    std::memcpy(buffer + position, data, count);
    position += count;
    // Overwriting earlier bytes after a seek back must not shorten the stream.
    written = std::max(written, position);
    return count;
}

} // namespace Writers

} // namespace Texcodex::IO
