/*
 * Builds textures and WAD3 packages in memory. BuildMipTexture takes its pixels and palette from
 * the same two functions a test can call, so a reader's result can be compared with them. The
 * finished texture bytes can serve as the data of a lump for BuildWAD.
 */
#include "WADWriter.h"

#include "../ByteWriter.h"
#include "PackageBytes.h"

namespace TestSupport {

std::vector<uint8_t> MipTexturePixels(const MipTextureFixture& texture) {
    return PatternBytes(texture.seed, uint64_t{texture.width} * texture.height);
}

std::vector<uint8_t> MipTexturePalette(const MipTextureFixture& texture) {
    return PatternBytes(texture.seed + 7919, uint64_t{texture.colours} * 3);
}

std::vector<uint8_t> BuildMipTexture(const MipTextureFixture& texture) {
    ByteWriter out;
    out.fixed(texture.name, 16).u32(texture.width).u32(texture.height);
    if (texture.external) return std::move(out.zeros(16).bytes());
    const std::vector<uint8_t> pixels = MipTexturePixels(texture);
    // The header takes 16 + 4 + 4 + 16 = 40 bytes. A 16x16 texture gets the level offsets 40, 296,
    // 360 and 376, and its colour count lands at 380.
    uint32_t offset = 40;
    for (int level = 0; level < 4; ++level) {
        out.u32(offset);
        offset += (texture.width >> level) * (texture.height >> level);
    }
    // Smaller levels sample the full-size image.
    for (int level = 0; level < 4; ++level) {
        for (uint32_t y = 0; y < (texture.height >> level); ++y)
            for (uint32_t x = 0; x < (texture.width >> level); ++x)
                out.u8(pixels[(uint64_t{y} << level) * texture.width + (x << level)]);
    }
    out.u16(texture.colours).raw(MipTexturePalette(texture));
    return std::move(out.alignTo(4).bytes());
}

std::vector<uint8_t> BuildWAD(const std::vector<WADFixtureLump>& lumps) {
    ByteWriter out;
    out.raw("WAD3").u32(static_cast<uint32_t>(lumps.size())).u32(0);
    std::vector<uint32_t> offsets;
    for (const auto& lump : lumps) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.raw(lump.data).alignTo(4);
    }
    // The directory's place is known only once the lumps are written, so it replaces the 0 at byte
    // 8.
    out.patch32(8, static_cast<uint32_t>(out.size()));
    for (size_t i = 0; i < lumps.size(); ++i) {
        // Claimed values change the directory only; the lump's bytes stay where they are.
        const int32_t length = lumps[i].storedLength.value_or(static_cast<int32_t>(lumps[i].data.size()));
        out.i32(lumps[i].storedOffset.value_or(static_cast<int32_t>(offsets[i]))).i32(length).i32(length);
        out.u8(lumps[i].type).u8(lumps[i].compression).u16(0).fixed(lumps[i].name, 16);
    }
    return std::move(out.bytes());
}

} // namespace TestSupport
