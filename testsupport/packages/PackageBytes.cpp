/*
 * Generates repeatable test bytes from a seed and a position, and computes CRC-32 with a lookup
 * table.
 */
#include "PackageBytes.h"

#include <array>

namespace TestSupport {
namespace {

// One byte per position: a hash of (seed, position), cheap enough for 100,000-entry fixtures.
inline uint8_t PatternByte(uint32_t seed, uint64_t position) {
    // The high half of the position is mixed in separately, so the pattern does not simply repeat
    // after 4 GiB.
    uint32_t x = seed * 0x9E3779B1u ^ static_cast<uint32_t>(position) * 0x85EBCA77u ^
                 static_cast<uint32_t>(position >> 32);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<uint8_t>(x);
}

// Each entry is the CRC effect of one byte value, worked out bit by bit, so Crc32 can take a whole
// byte per step.
std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

void FillPattern(uint32_t seed, uint64_t offset, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = PatternByte(seed, offset + i);
}

std::vector<uint8_t> PatternBytes(uint32_t seed, uint64_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    FillPattern(seed, 0, bytes.data(), bytes.size());
    return bytes;
}

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    // Undoes the final inversion of the previous call, so Crc32(b, n, Crc32(a, m)) equals the CRC
    // of a followed by b.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace TestSupport
