/*
 * Expands 4x4 block-compressed textures into RGBA8888, four bytes per texel in R, G, B, A order.
 * Each Decompress method hands DecodeImage a block size and a lambda that turns one block into 16
 * packed texels. DecodeImage picks a direct or a banded run, and DecodeRows walks the blocks and
 * copies out the part of each that lies inside the image. The multi-byte reads and the packed
 * writes go through memcpy, so the bit layout assumes a little-endian host.
 */
#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Workers.h"

namespace Texcodex {

namespace {

// Red sits in the lowest byte, so copying the word to memory on a little-endian host gives R, G,
// B, A. Each argument must already be within 0..255, or it spills into the next channel.
constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Fills the low six bytes and leaves the top 16 bits zero. That is exactly sixteen 3-bit indices.
uint64_t Read48(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 6);
    return v;
}

// The four colours of a colour block as packed RGBA8888. End colours are widened by shifting
// alone; `threeColour` allows the DXT1 mode with a transparent fourth entry.
void ColourPalette(const uint8_t* block, bool allowThreeColour, uint32_t palette[4]) {
    const uint16_t c0 = Read16(block);
    const uint16_t c1 = Read16(block + 2);
    // Widening by shift leaves the low bits zero, so a full 5-bit value of 31 becomes 248 and a
    // full 6-bit value of 63 becomes 252, not 255.
    const uint32_t r0 = ((c0 >> 11) & 0x1F) << 3, g0 = ((c0 >> 5) & 0x3F) << 2, b0 = (c0 & 0x1F) << 3;
    const uint32_t r1 = ((c1 >> 11) & 0x1F) << 3, g1 = ((c1 >> 5) & 0x3F) << 2, b1 = (c1 & 0x1F) << 3;
    palette[0] = Pack(r0, g0, b0, 255);
    palette[1] = Pack(r1, g1, b1, 255);
    // The order of the two end colours selects the mode. Equal colours count as three-colour when
    // that mode is allowed. With r0 = 248 and r1 = 0, the four-colour entries are (496 + 1) / 3 =
    // 165 and (248 + 1) / 3 = 83.
    if (!allowThreeColour || c0 > c1) {
        palette[2] = Pack((2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3, 255);
        palette[3] = Pack((r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3, 255);
    } else {
        palette[2] = Pack((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
        // The transparent entry keeps an interpolated colour under its zero alpha instead of
        // black, so code that ignores alpha still sees that colour.
        palette[3] = Pack((r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3, 0);
    }
}

// The eight values of an interpolated 8-bit block (DXT5 alpha, BC4 and BC5 channels).
void ScalarPalette(uint8_t a0, uint8_t a1, uint8_t values[8]) {
    values[0] = a0;
    values[1] = a1;
    // The end values also choose the mode. 255 and 0 give six steps between them, from (6 * 255 +
    // 3) / 7 = 219 down to (255 + 3) / 7 = 36. Otherwise, equality included, there are four steps
    // and the last two entries are fixed at 0 and 255; 0 and 255 as ends give 51, 102, 153 and
    // 204.
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i)
            values[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
    } else {
        for (uint32_t i = 1; i <= 4; ++i)
            values[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
        values[6] = 0;
        values[7] = 255;
    }
}

// Decodes block rows [firstRow, endRow): the 16 texels of each block, then the part of them
// inside the image.
template <typename DecodeBlock>
void DecodeRows(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, uint32_t blockBytes,
                uint32_t firstRow, uint32_t endRow, DecodeBlock decode) {
    const uint32_t blocksWide = (width + 3) / 4;
    const size_t rowBytes = size_t{width} * 4;
    // Blocks are stored row after row without padding, so a band finds its first block by
    // arithmetic alone and needs nothing from the bands before it.
    source += size_t{firstRow} * blocksWide * blockBytes;
    uint32_t texels[16];
    for (uint32_t by = firstRow; by < endRow; ++by) {
        // endRow must not exceed the number of block rows in the image, or this unsigned
        // subtraction wraps. A height of 10 gives 4, 4 and then 2 rows.
        const uint32_t rows = std::min(4u, height - by * 4);
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            decode(source, texels);
            source += blockBytes;
            const uint32_t columns = std::min(4u, width - bx * 4);
            // A block row covers four image rows, and a block covers 4 texels * 4 bytes = 16 bytes
            // across.
            uint8_t* out = destination + (size_t{by} * 4) * rowBytes + size_t{bx} * 16;
            // The common case copies a constant 16 bytes, which a compiler can inline. At the
            // right edge the copy is shortened: a width of 10 leaves 2 columns, or 8 bytes, and a
            // full copy would run into the next row.
            if (columns == 4) {
                for (uint32_t y = 0; y < rows; ++y)
                    std::memcpy(out + y * rowBytes, texels + y * 4, 16);
            } else {
                for (uint32_t y = 0; y < rows; ++y)
                    std::memcpy(out + y * rowBytes, texels + y * 4, columns * 4);
            }
        }
    }
}

// Large images are decoded in bands of block rows by a shared set of worker threads (started
// once, kept for the life of the process); small images are not worth the hand-off.
template <typename DecodeBlock>
void DecodeImage(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                 uint32_t blockBytes, DecodeBlock decode) {
    constexpr uint32_t BAND_ROWS = 16;          // block rows per band
    constexpr uint64_t PARALLEL_BLOCKS = 65536; // 1024x1024 texels
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    // A 1024x1024 image has 256 * 256 = 65536 blocks and therefore already takes the banded path.
    // The product is 64-bit so that large dimensions cannot overflow it.
    if (uint64_t{blocksWide} * blocksHigh < PARALLEL_BLOCKS) {
        DecodeRows(source, destination, width, height, blockBytes, 0, blocksHigh, decode);
        return;
    }
    const uint32_t bands = (blocksHigh + BAND_ROWS - 1) / BAND_ROWS;
    // Bands write separate destination rows, so they need no locking. The lambda captures locals
    // by reference, so the run has to finish before this function returns. The end row is clamped
    // because the last band may be short: 260 block rows make 17 bands, the last with 4 rows.
    Workers::Run(bands, [&](uint32_t band) {
        DecodeRows(source, destination, width, height, blockBytes, band * BAND_ROWS,
                   std::min(blocksHigh, (band + 1) * BAND_ROWS), decode);
    });
}

void DecodeColour(const uint8_t* block, bool allowThreeColour, uint32_t texels[16]) {
    uint32_t palette[4];
    ColourPalette(block, allowThreeColour, palette);
    // Texel 0 uses the lowest two bits, and the order runs left to right, then top to bottom.
    uint32_t indices = Read32(block + 4);
    for (int i = 0; i < 16; ++i, indices >>= 2)
        texels[i] = palette[indices & 3];
}

void DecodeScalar(const uint8_t* block, uint8_t out[16]) {
    uint8_t values[8];
    ScalarPalette(block[0], block[1], values);
    uint64_t indices = Read48(block + 2);
    for (int i = 0; i < 16; ++i, indices >>= 3)
        out[i] = values[indices & 7];
}

} // namespace

// The source must hold 8 bytes for each started 4x4 block, and the destination width * height * 4
// bytes; neither size is checked here.
bool CVTFFile::DecompressDXT1(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
    DecodeImage(source, destination, width, height, 8,
                [](const uint8_t* block, uint32_t texels[16]) { DecodeColour(block, true, texels); });
    return true;
}

bool CVTFFile::DecompressDXT3(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
    // The first 8 bytes hold explicit alpha, and the colour block follows at byte 8. Its palette
    // is always four-colour, whatever the order of the end colours.
    DecodeImage(source, destination, width, height, 16, [](const uint8_t* block, uint32_t texels[16]) {
        uint32_t palette[4];
        ColourPalette(block + 8, false, palette);
        // Clears the opaque alpha set by the palette, since the texel's own alpha is ORed in below
        // and could not lower it.
        for (auto& colour : palette)
            colour &= 0x00FFFFFFu;
        uint32_t indices = Read32(block + 12);
        uint64_t alpha;
        std::memcpy(&alpha, block, 8);
        // Multiplying a 4-bit alpha by 17 repeats the nibble, so 8 becomes 136 and 15 becomes 255.
        for (int i = 0; i < 16; ++i, indices >>= 2, alpha >>= 4)
            texels[i] = palette[indices & 3] | (static_cast<uint32_t>(alpha & 0xF) * 17u << 24);
    });
    return true;
}

bool CVTFFile::DecompressDXT5(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
    DecodeImage(source, destination, width, height, 16, [](const uint8_t* block, uint32_t texels[16]) {
        uint32_t palette[4];
        ColourPalette(block + 8, false, palette);
        for (auto& colour : palette)
            colour &= 0x00FFFFFFu;
        uint8_t values[8];
        ScalarPalette(block[0], block[1], values);
        // The eight alphas are shifted into place once per block, leaving one OR per texel.
        uint32_t alphas[8];
        for (int i = 0; i < 8; ++i)
            alphas[i] = uint32_t{values[i]} << 24;
        uint32_t indices = Read32(block + 12);
        uint64_t alphaIndices = Read48(block + 2);
        for (int i = 0; i < 16; ++i, indices >>= 2, alphaIndices >>= 3)
            texels[i] = palette[indices & 3] | alphas[alphaIndices & 7];
    });
    return true;
}

bool CVTFFile::DecompressATI1N(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
    // The single channel is repeated into red, green and blue, giving an opaque grey image.
    DecodeImage(source, destination, width, height, 8, [](const uint8_t* block, uint32_t texels[16]) {
        uint8_t value[16];
        DecodeScalar(block, value);
        for (int i = 0; i < 16; ++i)
            texels[i] = Pack(value[i], value[i], value[i], 255);
    });
    return true;
}

bool CVTFFile::DecompressATI2N(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
    DecodeImage(source, destination, width, height, 16, [](const uint8_t* block, uint32_t texels[16]) {
        uint8_t red[16], green[16];
        DecodeScalar(block, red);
        DecodeScalar(block + 8, green);
        for (int i = 0; i < 16; ++i) {
            // The two channels are a normal's X and Y; Z is what makes it unit length.
            const float x = red[i] / 127.5f - 1.0f;
            const float y = green[i] / 127.5f - 1.0f;
            const float zz = 1.0f - x * x - y * y;
            // Rounded X and Y can be longer than a unit vector. Red and green of 255 give zz = -1,
            // so Z is held at 0 and blue becomes 128 instead of the root of a negative number.
            const float z = zz > 0.0f ? std::sqrt(zz) : 0.0f;
            const auto blue = static_cast<uint32_t>((z + 1.0f) * 127.5f + 0.5f);
            texels[i] = Pack(red[i], green[i], std::min(blue, 255u), 255);
        }
    });
    return true;
}

} // namespace Texcodex
