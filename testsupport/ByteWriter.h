#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// Builds binary fixtures: little-endian (or big-endian) integers, strings and padding
// appended to a growing buffer, with in-place patching for offsets known only later.
class ByteWriter {
public:
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

    ByteWriter& u8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    ByteWriter& u16(uint16_t v) { return le(v, 2); }
    ByteWriter& u32(uint32_t v) { return le(v, 4); }
    ByteWriter& u64(uint64_t v) { return le(v, 8); }
    ByteWriter& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    ByteWriter& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    ByteWriter& be16(uint16_t v) { return be(v, 2); }
    ByteWriter& be32(uint32_t v) { return be(v, 4); }
    ByteWriter& raw(const void* data, size_t length) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + length);
        return *this;
    }
    ByteWriter& raw(std::string_view text) { return raw(text.data(), text.size()); }
    ByteWriter& raw(const std::vector<uint8_t>& data) { return raw(data.data(), data.size()); }
    // The text and its NUL terminator.
    ByteWriter& cstr(std::string_view text) { return raw(text).u8(0); }
    // Text in a fixed-size field, NUL-padded (and cut to fit).
    ByteWriter& fixed(std::string_view text, size_t width) {
        const size_t n = text.size() < width ? text.size() : width;
        raw(text.data(), n);
        return zeros(width - n);
    }
    ByteWriter& zeros(size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    ByteWriter& alignTo(size_t alignment) {
        while (bytes_.size() % alignment != 0) bytes_.push_back(0);
        return *this;
    }
    void patch32(size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
    }
    void patchBe32(size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(v >> (8 * (3 - i)));
    }

private:
    ByteWriter& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteWriter& be(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

// Writes bytes to a file, replacing it; false on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Flips bits of one byte of a file in place (XOR 0x20), so a second flip undoes it; false on
// failure.
bool flipByte(const std::string& path, uint64_t offset);
// A fresh folder under $TMPDIR that the caller removes (or a test's temporary home removes).
std::string makeTempFolder(const std::string& prefix);

} // namespace TestSupport
