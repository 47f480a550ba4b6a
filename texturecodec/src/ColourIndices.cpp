/*
 * Walks the blocks of a compressed image, rebuilds each block's palette from its two stored end
 * colours and writes the sixteen two-bit indices anew from the original texels. The block kind
 * selects a layout, which says where the colours lie and whether a three-colour palette is
 * possible. Blocks are read and changed in place, so they must already hold their final end
 * colours.
 */
#include "ColourIndices.h"

#include <algorithm>

namespace Texcodex::NVTT {
namespace {

struct Colour {
    int r, g, b;
};

struct SLayout {
    uint32_t blockBytes;
    uint32_t colourOffset;
    bool threeColourAllowed;
    bool transparency;
};

// In the order of EColourBlocks.
constexpr SLayout Layouts[] = {
    {8, 0, true, false},
    {8, 0, true, true},
    {16, 8, false, false},
};

// End colours widened by repeating their top bits, the two between them at a third and two
// thirds; a three-colour block has the mean and a transparent fourth.
void Palette(uint16_t c0, uint16_t c1, bool threeColour, Colour palette[4]) {
    // Repeating the top bits makes the largest value reach 255: a red of 31 gives 248 | 7 = 255,
    // and 16 gives 128 | 4 = 132.
    auto widen = [](uint16_t c) {
        const int r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
        return Colour{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
    };
    palette[0] = widen(c0);
    palette[1] = widen(c1);
    const Colour& a = palette[0];
    const Colour& z = palette[1];
    if (!threeColour) {
        // Adding 1 before dividing rounds to the nearest: between 8 and 0 the thirds are 17 / 3 =
        // 5 and 9 / 3 = 3.
        palette[2] = {(2 * a.r + z.r + 1) / 3, (2 * a.g + z.g + 1) / 3, (2 * a.b + z.b + 1) / 3};
        palette[3] = {(a.r + 2 * z.r + 1) / 3, (a.g + 2 * z.g + 1) / 3, (a.b + 2 * z.b + 1) / 3};
    } else {
        palette[2] = {(a.r + z.r) / 2, (a.g + z.g) / 2, (a.b + z.b) / 2};
        palette[3] = {0, 0, 0};
    }
}

uint32_t Nearest(const uint8_t* texel, const Colour palette[4], uint32_t choices) {
    uint32_t best = 0;
    int bestDistance = 0;
    for (uint32_t i = 0; i < choices; ++i) {
        const int dr = texel[0] - palette[i].r, dg = texel[1] - palette[i].g, db = texel[2] - palette[i].b;
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less, so a tie keeps the lowest index and equal end colours give index 0.
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

void ChooseColourIndices(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks, EColourBlocks kind) {
    const SLayout& layout = Layouts[static_cast<size_t>(kind)];
    const uint32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    for (uint32_t by = 0; by < blocksHigh; ++by)
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            uint8_t* block = blocks + (size_t{by} * blocksWide + bx) * layout.blockBytes + layout.colourOffset;
            const uint16_t c0 = static_cast<uint16_t>(block[0] | (block[1] << 8));
            const uint16_t c1 = static_cast<uint16_t>(block[2] | (block[3] << 8));
            // The order of the end colours is what selects the palette, so swapping them would
            // change the meaning of the indices.
            const bool threeColour = layout.threeColourAllowed && c0 <= c1;
            Colour palette[4];
            Palette(c0, c1, threeColour, palette);
            uint32_t indices = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                // Texels past the edge of the image repeat its last row and column.
                const uint32_t x = std::min(bx * 4 + i % 4, width - 1), y = std::min(by * 4 + i / 4, height - 1);
                const uint8_t* texel = rgba + (size_t{y} * width + x) * 4;
                uint32_t index;
                if (threeColour && layout.transparency && texel[3] < 128)
                    index = 3;
                else
                    index = Nearest(texel, palette, threeColour ? 3 : 4);
                // Texel 0 takes the lowest bits; texel 5, the second of the second row, takes bits
                // 10 and 11, which end up in block[5].
                indices |= index << (2 * i);
            }
            for (uint32_t k = 0; k < 4; ++k)
                block[4 + k] = static_cast<uint8_t>(indices >> (8 * k));
        }
}

} // namespace Texcodex::NVTT
