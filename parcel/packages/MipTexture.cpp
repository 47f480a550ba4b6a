/*
 * Finds the image and palette inside a mip texture and rewrites them as an 8-bit BMP. Parse does
 * all the bounds checking and records offsets in a Layout; BitmapSize and MakeBitmap then trust
 * that Layout, so they need one from a successful Parse, and MakeBitmap needs the same bytes too.
 * Only the full-size level is converted; the three smaller ones matter just for locating the
 * palette.
 */
#include "MipTexture.h"

#include "../ByteReader.h"

#include <cstring>

namespace Parcel::MipTexture {
namespace {

constexpr uint32_t MAX_DIMENSION = 65536;
constexpr uint32_t PALETTE_SIZE = 256;
constexpr uint32_t BITMAP_HEADERS = 14 + 40;

// Pixels of all four levels, each side halved per level: 64x64 gives 4096 + 1024 + 256 + 64 =
// 5440.
uint64_t LevelsSize(uint32_t width, uint32_t height) {
    uint64_t total = 0;
    for (int level = 0; level < 4; ++level)
        total += uint64_t{width >> level} * (height >> level);
    return total;
}

// The colour count and the colours at `countOffset`, if they fit.
bool PaletteAt(std::span<const uint8_t> bytes, uint64_t countOffset, Layout& layout) {
    // The order matters: the offset is known to be within the bytes before it is subtracted from
    // their size. The layout is written only once the count and all its colours fit, so a failed
    // try can be followed by another.
    if (countOffset == 0 || countOffset > bytes.size() || bytes.size() - countOffset < 2) return false;
    const uint32_t colours = ReadLE16(bytes.data() + countOffset);
    if (colours > PALETTE_SIZE || bytes.size() - countOffset - 2 < uint64_t{colours} * 3) return false;
    layout.palette = countOffset + 2;
    layout.colours = colours;
    return true;
}

// BMP rows are padded to a multiple of four bytes: a width of 5 takes 8, a width of 8 stays 8.
uint64_t RowStride(uint32_t width) {
    return (uint64_t{width} + 3) & ~uint64_t{3};
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

std::string_view Name(std::span<const uint8_t> texture) {
    return texture.size() < NAME_SIZE ? std::string_view() : FixedName(texture.data(), NAME_SIZE);
}

bool IsExternal(std::span<const uint8_t> texture) {
    return texture.size() >= HEADER_SIZE && ReadLE32(texture.data() + 24) == 0;
}

bool Parse(std::span<const uint8_t> bytes, bool probe, Layout& layout, std::string& reason) {
    if (bytes.size() < HEADER_SIZE) {
        reason = "texture of " + std::to_string(bytes.size()) + " bytes is shorter than its header";
        return false;
    }
    const uint8_t* p = bytes.data();
    const uint32_t width = ReadLE32(p + 16);
    const uint32_t height = ReadLE32(p + 20);
    uint32_t offsets[4];
    for (int i = 0; i < 4; ++i)
        offsets[i] = ReadLE32(p + 24 + 4 * i);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // This comes before the multiplication below, and bounds the pixel count to 2^32, which the
    // 64-bit product holds.
    if (width == 0 || height == 0 || width > MAX_DIMENSION || height > MAX_DIMENSION) {
        reason = "texture size " + size + " is not usable";
        return false;
    }
    const uint64_t pixels = uint64_t{width} * height;
    // An offset below the header size is refused, which includes the 0 of an external texture, so
    // Parse fails for those.
    if (offsets[0] < HEADER_SIZE || offsets[0] > bytes.size() || bytes.size() - offsets[0] < pixels) {
        reason = "image of " + size + " at " + std::to_string(offsets[0]) + " does not fit the texture's " +
                 std::to_string(bytes.size()) + " bytes";
        return false;
    }
    // From here on a false return leaves the image fields filled in and the palette fields at
    // zero.
    layout = {};
    layout.width = width;
    layout.height = height;
    layout.pixels = offsets[0];
    // Engines find the palette right after the four levels; odd writers are found through
    // the last level's offset.
    const uint64_t afterLevels = HEADER_SIZE + LevelsSize(width, height);
    // For 64x64 the levels must start at 40, 4136, 5160 and 5416, and the palette count at 5480.
    // Both sides being multiples of 16 makes the divisions by 4 and 16 exact.
    if (probe) {
        const uint64_t second = HEADER_SIZE + pixels;
        const uint64_t third = second + pixels / 4;
        const uint64_t fourth = third + pixels / 16;
        if (width % 16 != 0 || height % 16 != 0 || offsets[0] != HEADER_SIZE || offsets[1] != second ||
            offsets[2] != third || offsets[3] != fourth || !PaletteAt(bytes, afterLevels, layout)) {
            reason = "not a mip texture";
            return false;
        }
        return true;
    }
    // The first place whose count and colours fit wins; the last level's offset is tried only when
    // this one fails.
    if (PaletteAt(bytes, afterLevels, layout)) return true;
    if (offsets[3] != 0 &&
        PaletteAt(bytes, uint64_t{offsets[3]} + uint64_t{width >> 3} * (height >> 3), layout))
        return true;
    reason =
        "palette of the " + size + " texture does not fit its " + std::to_string(bytes.size()) + " bytes";
    return false;
}

// For 64x64 this is 54 + 1024 + 4096 = 5174 bytes.
uint64_t BitmapSize(const Layout& layout) {
    return BITMAP_HEADERS + PALETTE_SIZE * 4 + RowStride(layout.width) * layout.height;
}

std::vector<uint8_t> MakeBitmap(std::span<const uint8_t> bytes, const Layout& layout) {
    const uint64_t stride = RowStride(layout.width);
    const uint32_t pixelsOffset = BITMAP_HEADERS + PALETTE_SIZE * 4;
    const uint64_t total = BitmapSize(layout);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    // File header, then the 40-byte information header: bottom-up rows, 8 bits, uncompressed.
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(total));
    Put32(out, 0);
    Put32(out, pixelsOffset);
    Put32(out, 40);
    Put32(out, layout.width);
    // A positive height is what tells BMP readers that the bottom row comes first.
    Put32(out, layout.height);
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(stride * layout.height));
    Put32(out, 2835); // 72 dots per inch
    Put32(out, 2835);
    Put32(out, PALETTE_SIZE);
    Put32(out, 0);
    const uint8_t* colours = bytes.data() + layout.palette;
    // All 256 entries are written whatever the texture holds, because a pixel may index past its
    // last colour. The texture stores red, green, blue; BMP wants blue, green, red and a zero
    // byte.
    for (uint32_t i = 0; i < PALETTE_SIZE; ++i) {
        if (i < layout.colours) {
            out.push_back(colours[3 * i + 2]);
            out.push_back(colours[3 * i + 1]);
            out.push_back(colours[3 * i]);
        } else {
            out.insert(out.end(), 3, 0);
        }
        out.push_back(0);
    }
    // Growing to the final size zeroes the row padding, which the copies below never touch.
    out.resize(static_cast<size_t>(total), 0);
    const uint8_t* image = bytes.data() + layout.pixels;
    for (uint32_t row = 0; row < layout.height; ++row) {
        const uint8_t* source = image + uint64_t{row} * layout.width;
        // Row 0 of the texture lands in the last row of the bitmap.
        uint8_t* target = out.data() + pixelsOffset + stride * (layout.height - 1 - row);
        std::memcpy(target, source, layout.width);
    }
    return out;
}

} // namespace Parcel::MipTexture
