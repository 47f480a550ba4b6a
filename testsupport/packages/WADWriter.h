#pragma once

// Writers of mip textures and of WAD3 texture packages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct MipTextureFixture {
    std::string name{};  // at most 16 bytes
    uint32_t width = 16; // multiples of 16, as the tools write them
    uint32_t height = 16;
    uint32_t seed = 1; // picks the pixels and the palette
    uint16_t colours = 256;
    bool external = false; // header only, offsets 0: the pixels live in an outside WAD
};

// The texture as the tools write it: header, four levels one after another, the u16 colour
// count, the colours, and padding to 4 bytes.
std::vector<uint8_t> BuildMipTexture(const MipTextureFixture& texture);
// The full-size image's palette indices, top row first.
std::vector<uint8_t> MipTexturePixels(const MipTextureFixture& texture);
// The palette: `colours` RGB triples.
std::vector<uint8_t> MipTexturePalette(const MipTextureFixture& texture);

constexpr uint8_t WAD_TYPE_PALETTE = 0x40;
constexpr uint8_t WAD_TYPE_QPIC = 0x42;
constexpr uint8_t WAD_TYPE_MIP_TEXTURE = 0x43;

struct WADFixtureLump {
    std::string name{}; // at most 16 bytes (16 leaves no NUL)
    uint8_t type = WAD_TYPE_MIP_TEXTURE;
    std::vector<uint8_t> data{};
    uint8_t compression = 0;
    // What the directory claims instead of the true values (for broken-file tests).
    std::optional<int32_t> storedOffset{};
    std::optional<int32_t> storedLength{};
};

// Header, the lumps (each padded to 4 bytes), then the directory.
std::vector<uint8_t> BuildWAD(const std::vector<WADFixtureLump>& lumps);

} // namespace TestSupport
