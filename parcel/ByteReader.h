#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace Parcel {

// Little-endian fields of mapped package bytes. Callers check the bounds first.
inline uint16_t ReadLE16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
inline uint32_t ReadLE32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline int32_t ReadLE32Signed(const uint8_t* bytes) {
    return static_cast<int32_t>(ReadLE32(bytes));
}

// A forward cursor over a bounded byte range: every read checks what is left, so a parser
// built on it cannot run past the structure it reads.
class CByteCursor {
public:
    explicit CByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Position() const { return position_; }
    size_t Left() const { return bytes_.size() - position_; }
    bool AtEnd() const { return position_ == bytes_.size(); }

    bool Skip(size_t count) {
        if (count > Left()) return false;
        position_ += count;
        return true;
    }
    bool U16(uint16_t& value) {
        if (Left() < 2) return false;
        value = ReadLE16(bytes_.data() + position_);
        position_ += 2;
        return true;
    }
    bool U32(uint32_t& value) {
        if (Left() < 4) return false;
        value = ReadLE32(bytes_.data() + position_);
        position_ += 4;
        return true;
    }
    // Text up to the next NUL, which is consumed; false when no NUL is left in range.
    bool CString(std::string_view& text) {
        const uint8_t* start = bytes_.data() + position_;
        const void* nul = Left() == 0 ? nullptr : std::memchr(start, 0, Left());
        if (nul == nullptr) return false;
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
        text = std::string_view(reinterpret_cast<const char*>(start), length);
        position_ += length + 1;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Text of a fixed-width name field: up to the first NUL, or the whole field without one.
inline std::string_view FixedName(const uint8_t* field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != 0)
        ++length;
    return {reinterpret_cast<const char*>(field), length};
}

} // namespace Parcel
