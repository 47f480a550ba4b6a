#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// Hand-made DirectDraw surfaces for tests and benchmarks: the 128-byte header (and the DX10
// header when asked), followed by the caller's surface bytes, which are not checked.
struct DDSHeaderSpec {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mipmapCount = 1;
    uint32_t depth = 0;
    // Uncompressed layouts: DDPF_RGB (0x40), DDPF_LUMINANCE (0x20000), DDPF_ALPHA (0x2), with
    // DDPF_ALPHAPIXELS (0x1). Block layouts: DDPF_FOURCC (0x4) and a FourCC.
    uint32_t pixelFormatFlags = 0x41;
    uint32_t fourCC = 0;
    uint32_t bitCount = 32;
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}; // R, G, B, A
    uint32_t caps2 = 0; // 0xFE00 for a complete cube map, 0x200000 for a volume
    bool dx10 = false;
    uint32_t dxgiFormat = 0;
    uint32_t dx10MiscFlag = 0;
    uint32_t dx10ArraySize = 1;
    uint32_t headerSize = 124; // other values make an invalid header
};

constexpr uint32_t DDSFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

std::vector<uint8_t> DDSFile(const DDSHeaderSpec& spec, const std::vector<uint8_t>& surface);

// Pixels (RGBA8888, one after another) packed into `bitCount`-bit little-endian values by the
// four masks of `spec`, with each 8-bit channel scaled to its mask's width.
std::vector<uint8_t> DDSPackPixels(const DDSHeaderSpec& spec, const std::vector<uint8_t>& rgba);

// One 8-byte DXT1 block whose every texel is the 5:6:5 colour (both end points equal).
std::vector<uint8_t> DDSSolidDXT1Block(uint16_t color565);
// A deterministic sequence of `count` bytes, for block data whose decoding only has to be
// compared with another decoder's.
std::vector<uint8_t> DDSNoise(size_t count, uint32_t seed);

} // namespace TestSupport
