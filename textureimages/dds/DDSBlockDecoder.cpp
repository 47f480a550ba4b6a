#include "DDSBlockDecoder.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace Pixmora::DDS {

namespace {

struct Texel {
    uint8_t r, g, b, a;
};

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t read48(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 6);
    return v;
}

Texel endPoint(uint16_t c) {
    return {widenTo8Bits((c >> 11) & 0x1F, 5), widenTo8Bits((c >> 5) & 0x3F, 6), widenTo8Bits(c & 0x1F, 5), 255};
}

// The four colours of a colour block; the three-colour mode only where DXT1 allows it.
void colourPalette(const uint8_t* block, bool threeColourAllowed, Texel palette[4]) {
    const uint16_t c0 = read16(block), c1 = read16(block + 2);
    const Texel p0 = endPoint(c0), p1 = endPoint(c1);
    palette[0] = p0;
    palette[1] = p1;
    if (!threeColourAllowed || c0 > c1) {
        palette[2] = {uint8_t((2 * p0.r + p1.r) / 3), uint8_t((2 * p0.g + p1.g) / 3), uint8_t((2 * p0.b + p1.b) / 3), 255};
        palette[3] = {uint8_t((p0.r + 2 * p1.r) / 3), uint8_t((p0.g + 2 * p1.g) / 3), uint8_t((p0.b + 2 * p1.b) / 3), 255};
    } else {
        palette[2] = {uint8_t((p0.r + p1.r) / 2), uint8_t((p0.g + p1.g) / 2), uint8_t((p0.b + p1.b) / 2), 255};
        palette[3] = {0, 0, 0, 0};
    }
}

void colourTexels(const uint8_t* block, bool threeColourAllowed, Texel out[16]) {
    Texel palette[4];
    colourPalette(block, threeColourAllowed, palette);
    uint32_t indices = read32(block + 4);
    for (int i = 0; i < 16; ++i, indices >>= 2) out[i] = palette[indices & 3];
}

// The sixteen values of an interpolated 8-bit block (DXT5 alpha, BC4 and BC5 channels).
void scalarValues(const uint8_t* block, uint8_t out[16]) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint8_t values[8] = {uint8_t(a0), uint8_t(a1)};
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) values[i + 1] = uint8_t(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (uint32_t i = 1; i <= 4; ++i) values[i + 1] = uint8_t(((5 - i) * a0 + i * a1) / 5);
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indices = read48(block + 2);
    for (int i = 0; i < 16; ++i, indices >>= 3) out[i] = values[indices & 7];
}

void decodeDXT1(const uint8_t* block, Texel out[16]) { colourTexels(block, true, out); }

void decodeDXT3(const uint8_t* block, Texel out[16]) {
    colourTexels(block + 8, false, out);
    uint64_t alpha;
    std::memcpy(&alpha, block, 8);
    for (int i = 0; i < 16; ++i, alpha >>= 4) out[i].a = uint8_t((alpha & 0xF) * 17);
}

void decodeDXT5(const uint8_t* block, Texel out[16]) {
    colourTexels(block + 8, false, out);
    uint8_t alpha[16];
    scalarValues(block, alpha);
    for (int i = 0; i < 16; ++i) out[i].a = alpha[i];
}

void decodeATI1(const uint8_t* block, Texel out[16]) {
    uint8_t value[16];
    scalarValues(block, value);
    for (int i = 0; i < 16; ++i) out[i] = {value[i], value[i], value[i], 255};
}

void decodeATI2(const uint8_t* block, Texel out[16]) {
    uint8_t red[16], green[16];
    scalarValues(block, red);
    scalarValues(block + 8, green);
    for (int i = 0; i < 16; ++i) out[i] = {red[i], green[i], 0, 255};
}

struct BlockKind {
    Encoding encoding;
    uint32_t bytes;
    void (*decode)(const uint8_t*, Texel[16]);
};

constexpr BlockKind kBlockKinds[] = {
    {Encoding::DXT1, 8, decodeDXT1},  {Encoding::DXT3, 16, decodeDXT3}, {Encoding::DXT5, 16, decodeDXT5},
    {Encoding::ATI1, 8, decodeATI1}, {Encoding::ATI2, 16, decodeATI2},
};

void decodeRows(const BlockKind& kind, const uint8_t* blocks, uint8_t* rgba, uint32_t width, uint32_t height,
                uint32_t firstRow, uint32_t endRow) {
    const uint32_t blocksWide = (width + 3) / 4;
    const size_t rowBytes = size_t(width) * 4;
    const uint8_t* source = blocks + size_t(firstRow) * blocksWide * kind.bytes;
    Texel texels[16];
    for (uint32_t by = firstRow; by < endRow; ++by) {
        const uint32_t rows = std::min(4u, height - by * 4);
        for (uint32_t bx = 0; bx < blocksWide; ++bx, source += kind.bytes) {
            kind.decode(source, texels);
            const uint32_t columns = std::min(4u, width - bx * 4);
            uint8_t* out = rgba + size_t(by) * 4 * rowBytes + size_t(bx) * 16;
            for (uint32_t y = 0; y < rows; ++y) std::memcpy(out + y * rowBytes, texels + y * 4, columns * 4);
        }
    }
}

} // namespace

uint8_t widenTo8Bits(uint32_t value, uint32_t bits) {
    if (bits == 0) return 0;
    if (bits >= 8) return uint8_t(value >> (bits - 8));
    // Repeat the bits until eight are filled: 5 bits abcde become abcdeabc.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += int(bits)) out = (out << bits) | value;
    return uint8_t(out >> (((8 + bits - 1) / bits) * bits - 8));
}

bool decodeBlocks(Encoding encoding, const uint8_t* blocks, uint8_t* rgba, uint32_t width, uint32_t height) {
    const BlockKind* kind = nullptr;
    for (const BlockKind& k : kBlockKinds)
        if (k.encoding == encoding) kind = &k;
    if (!kind) return false;
    const uint32_t blocksHigh = (height + 3) / 4;
    const uint64_t blockCount = uint64_t((width + 3) / 4) * blocksHigh;
    // Large pictures are decoded in bands on a few threads; small ones are not worth starting them.
    constexpr uint64_t kParallelBlocks = 65536;
    const uint32_t threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    if (blockCount < kParallelBlocks || threads == 1) {
        decodeRows(*kind, blocks, rgba, width, height, 0, blocksHigh);
        return true;
    }
    const uint32_t band = (blocksHigh + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (uint32_t first = band; first < blocksHigh; first += band) {
        const uint32_t end = std::min(blocksHigh, first + band);
        try {
            workers.emplace_back(decodeRows, std::cref(*kind), blocks, rgba, width, height, first, end);
        } catch (const std::system_error&) {
            decodeRows(*kind, blocks, rgba, width, height, first, end); // no thread to be had
        }
    }
    decodeRows(*kind, blocks, rgba, width, height, 0, std::min(blocksHigh, band));
    for (std::thread& worker : workers) worker.join();
    return true;
}

bool anyTransparentDXT1Texel(const uint8_t* blocks, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i, blocks += 8) {
        if (read16(blocks) > read16(blocks + 2)) continue;
        // Index 3 is a pair of set bits; any such pair among the sixteen.
        const uint32_t indices = read32(blocks + 4);
        if (indices & (indices >> 1) & 0x55555555u) return true;
    }
    return false;
}

} // namespace Pixmora::DDS
