#pragma once

// Writer of Source level (VBSP) fixtures: the header with its 64 lumps, an entity lump plain
// or LZMA-compressed, and a pakfile lump holding a ZIP (whole, cut short, or followed by
// other data).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct VBSPFixture {
    int32_t version = 20;
    int32_t mapRevision = 1234;
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    bool lzmaEntities = false;
    std::vector<uint8_t> pakfile{};          // a ZIP (BuildZIP); empty: no pakfile
    std::optional<uint32_t> pakfileLength{}; // what lump 40 claims instead (cutting the ZIP)
    std::vector<uint8_t> afterPakfile{};     // bytes after the lump
    bool branchLumpOrder = false;            // lumps as version, offset, length, code
};

std::vector<uint8_t> BuildVBSP(const VBSPFixture& level);
// The "LZMA" lump form of `data` (header, then the raw stream).
std::vector<uint8_t> LzmaLump(const std::vector<uint8_t>& data);

} // namespace TestSupport
