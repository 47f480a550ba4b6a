/*
 * Builds DDS files in memory and makes surface bytes to put in them. DDSFile writes the header
 * from a spec, then appends the surface unchanged; the other functions produce packed pixels, a
 * solid block or repeatable noise. A caller must use the same spec for DDSPackPixels and DDSFile,
 * or the masks in the header will not describe the pixels.
 */
#include "DDSWriter.h"

#include "../ByteWriter.h"

namespace TestSupport {

std::vector<uint8_t> DDSFile(const DDSHeaderSpec& spec, const std::vector<uint8_t>& surface) {
    ByteWriter w;
    w.raw("DDS ");
    w.u32(spec.headerSize);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
    if (spec.mipmapCount > 1) flags |= 0x20000;
    if (spec.depth > 1) flags |= 0x800000;
    w.u32(flags);
    w.u32(spec.height);
    w.u32(spec.width);
    w.u32(0); // pitch or linear size: readers compute it
    w.u32(spec.depth);
    w.u32(spec.mipmapCount);
    w.zeros(44);
    w.u32(32);
    w.u32(spec.dx10 ? 0x4 : spec.pixelFormatFlags);
    w.u32(spec.dx10 ? DDSFourCC('D', 'X', '1', '0') : spec.fourCC);
    w.u32(spec.bitCount);
    for (uint32_t mask : spec.masks) w.u32(mask);
    uint32_t caps = 0x1000;
    if (spec.mipmapCount > 1) caps |= 0x400008;
    if (spec.caps2) caps |= 0x8;
    w.u32(caps);
    w.u32(spec.caps2);
    w.zeros(12);
    if (spec.dx10) {
        w.u32(spec.dxgiFormat);
        w.u32(3);
        w.u32(spec.dx10MiscFlag);
        w.u32(spec.dx10ArraySize);
        w.u32(0);
    }
    w.raw(surface);
    return w.bytes();
}

namespace {
// Counts the zero bits below the mask; the test for zero keeps an empty mask from looping forever.
int shiftOf(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

std::vector<uint8_t> DDSPackPixels(const DDSHeaderSpec& spec, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    const uint32_t bytes = spec.bitCount / 8;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        uint64_t value = 0;
        for (int c = 0; c < 4; ++c) {
            const uint32_t mask = spec.masks[c];
            if (!mask) continue;
            const int shift = shiftOf(mask);
            const uint64_t max = uint64_t(mask) >> shift;
            // Adding 127 rounds to nearest. With mask 0xF800, shift is 11 and max 31, so 128
            // becomes (3968 + 127) / 255 = 16, stored as 0x8000.
            value |= ((uint64_t(rgba[i + size_t(c)]) * max + 127) / 255) << shift;
        }
        for (uint32_t b = 0; b < bytes; ++b) out.push_back(uint8_t(value >> (8 * b)));
    }
    return out;
}

std::vector<uint8_t> DDSSolidDXT1Block(uint16_t color565) {
    return {uint8_t(color565), uint8_t(color565 >> 8), uint8_t(color565), uint8_t(color565 >> 8), 0, 0, 0, 0};
}

std::vector<uint8_t> DDSNoise(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    // Xorshift never leaves a zero state, so seed 0 is replaced by 1 and gives the same bytes as
    // seed 1.
    uint32_t state = seed ? seed : 1;
    for (uint8_t& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = uint8_t(state);
    }
    return out;
}

} // namespace TestSupport
