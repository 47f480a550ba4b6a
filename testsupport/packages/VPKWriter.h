#pragma once

// Writer of VPK fixtures: versions 1 and 2, single files and multi-archive sets, with or
// without preload bytes, up to 100,000 entries and more.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

constexpr uint16_t VPK_EMBEDDED = 0x7FFF;

struct VPKFixtureEntry {
    std::string path{};              // "materials/a.vmt"; no slash for the root, no dot for no extension
    std::vector<uint8_t> data{};     // the whole file
    uint16_t preloadBytes = 0;       // leading bytes stored in the directory tree
    uint16_t archive = VPK_EMBEDDED; // VPK_EMBEDDED: after the tree in the directory file
    // Large fixtures: when `data` is empty and patternSize > 0, the file is
    // PatternBytes(patternSeed, patternSize), written without being held in memory.
    uint64_t patternSize = 0;
    uint32_t patternSeed = 0;
    // What the record claims instead of the true values (for broken-file tests).
    std::optional<uint32_t> storedOffset{};
    std::optional<uint32_t> storedLength{};
    uint16_t terminator = 0xFFFF;

    uint64_t Size() const { return data.empty() ? patternSize : data.size(); }
    std::vector<uint8_t> Content() const; // the file's bytes, pattern or not
};

struct VPKFixture {
    uint32_t version = 2;
    std::vector<VPKFixtureEntry> entries;
    // Version 2 sections, as the packer writes them: the archive-MD5 section holds one entry
    // per 1 MiB chunk of each numbered archive (and, when `hashEmbedded`, of the embedded data),
    // then the other-MD5 section (tree, archive-MD5 section, whole file up to there); no
    // signature.
    bool hashEmbedded = false;
};

constexpr uint32_t VPK_MD5_CHUNK = 1u << 20;
constexpr uint32_t VPK_V2_HEADER_SIZE = 28;
constexpr uint32_t VPK_ARCHIVE_MD5_ENTRY_SIZE = 28;
constexpr uint32_t VPK_OTHER_MD5_SIZE = 48;

struct VPKFiles {
    std::vector<uint8_t> directory;
    std::map<uint16_t, std::vector<uint8_t>> archives;
};

// The package in memory.
VPKFiles BuildVPK(const VPKFixture& fixture);
// Writes the package into `folder`: "<name>.vpk" when every entry is embedded, otherwise
// "<name>_dir.vpk" and "<name>_NNN.vpk" per archive used. Returns the directory file's path,
// or an empty string on failure.
std::string WriteVPK(const VPKFixture& fixture, const std::string& folder, const std::string& name);

} // namespace TestSupport
