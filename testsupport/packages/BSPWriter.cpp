/*
 * Builds a level file in memory: a version word, a directory of 15 lumps, then the lump data. The
 * directory is reserved as zeros and filled in as each lump is appended. Entities, planes and
 * textures get contents from the fixture, the other lumps stay empty.
 */
#include "BSPWriter.h"

#include "../ByteWriter.h"

namespace TestSupport {

std::vector<uint8_t> BuildBSP(const BSPFixture& level) {
    constexpr uint32_t lumpCount = 15;
    ByteWriter out;
    out.bytes().reserve(1024); // also keeps GCC 12's overflow warning from misfiring
    // 4 + 15 * 8 = 124 bytes: the version, then an offset and a length per lump.
    out.i32(30).zeros(lumpCount * 8);
    auto lump = [&](uint32_t index, const std::vector<uint8_t>& bytes) {
        out.alignTo(4);
        // Blue Shift levels keep planes in slot 0 and entities in slot 1.
        uint32_t slot = index;
        // Only the directory slots trade places (0 becomes 1, 1 becomes 0); the data is still
        // appended in the same order.
        if (level.swapEntitiesAndPlanes && index <= BSP_LUMP_PLANES) slot = 1 - index;
        out.patch32(4 + 8 * slot, static_cast<uint32_t>(out.size()));
        out.patch32(8 + 8 * slot, static_cast<uint32_t>(bytes.size()));
        if (!bytes.empty()) out.raw(bytes.data(), bytes.size());
    };

    ByteWriter entities;
    entities.raw(level.entities);
    if (level.entitiesNulTerminated) entities.u8(0);
    lump(BSP_LUMP_ENTITIES, entities.bytes());

    ByteWriter planes;
    for (uint32_t i = 0; i < level.planeCount; ++i)
        planes.f32(0).f32(0).f32(1).f32(float(i)).i32(2);
    lump(BSP_LUMP_PLANES, planes.bytes());

    ByteWriter textures;
    textures.bytes().reserve(4 + 4 * level.textures.size());
    textures.u32(static_cast<uint32_t>(level.textures.size()));
    // Texture offsets count from the start of this lump. With two textures the table fills bytes 4
    // to 11 and the first texture starts at 12.
    const size_t table = textures.size();
    textures.zeros(4 * level.textures.size());
    for (size_t i = 0; i < level.textures.size(); ++i) {
        if (!level.textures[i]) {
            textures.patch32(table + 4 * i, 0xFFFFFFFF);
            continue;
        }
        textures.patch32(table + 4 * i, static_cast<uint32_t>(textures.size()));
        textures.raw(*level.textures[i]).alignTo(4);
    }
    lump(BSP_LUMP_TEXTURES, textures.bytes());

    // Empty lumps still get a valid offset, with length 0.
    for (uint32_t index = 3; index < lumpCount; ++index)
        lump(index, {});
    return std::move(out.bytes());
}

} // namespace TestSupport
