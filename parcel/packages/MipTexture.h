#pragma once

// Mip textures, the texture format of WAD3 packages and of the textures embedded in Half-Life
// levels, and their conversion to 8-bit indexed BMP images (the full-size image with its
// palette), which is what these packages show them as.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Parcel::MipTexture {

constexpr uint32_t HEADER_SIZE = 40;
constexpr uint32_t NAME_SIZE = 16;

struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pixels = 0;  // offset of the full-size image within the texture's bytes
    uint64_t palette = 0; // offset of the palette's colours (after the u16 count)
    uint32_t colours = 0; // 0 to 256; missing colours are black
};

// The texture's own name field (up to its NUL, or all 16 bytes).
std::string_view Name(std::span<const uint8_t> texture);
// A texture whose header is there but whose pixels live in an outside WAD (offsets[0] == 0).
bool IsExternal(std::span<const uint8_t> texture);

// Reads the layout of the texture at the start of `bytes`; false with a one-line reason when
// its image or palette does not fit. With `probe`, also demands what every texture writer
// produces (dimensions in multiples of 16, levels stored one after another), so that lumps
// of other kinds are not taken for textures.
bool Parse(std::span<const uint8_t> bytes, bool probe, Layout& layout, std::string& reason);

uint64_t BitmapSize(const Layout& layout);
std::vector<uint8_t> MakeBitmap(std::span<const uint8_t> bytes, const Layout& layout);

} // namespace Parcel::MipTexture
