#pragma once

// Writer of Half-Life level (BSP version 30) fixtures: entity text, embedded and external
// textures, and empty geometry lumps.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct BSPFixture {
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    bool entitiesNulTerminated = true;
    // One slot per texture: a mip texture's bytes (BuildMipTexture, embedded or external), or
    // no value for an empty slot (offset -1).
    std::vector<std::optional<std::vector<uint8_t>>> textures;
    bool swapEntitiesAndPlanes = false; // the lump order some levels use
    uint32_t planeCount = 2;
};

constexpr uint32_t BSP_LUMP_ENTITIES = 0;
constexpr uint32_t BSP_LUMP_PLANES = 1;
constexpr uint32_t BSP_LUMP_TEXTURES = 2;

std::vector<uint8_t> BuildBSP(const BSPFixture& level);

} // namespace TestSupport
