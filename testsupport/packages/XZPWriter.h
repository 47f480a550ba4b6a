#pragma once

// Writer of Xbox package (XZP version 6) fixtures, laid out as the packer lays them out:
// header, directory sorted by name hash, optional preload section, data in 512-byte units,
// name table, footer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct XZPFixtureEntry {
    std::string path{}; // stored lower-cased with '\' separators, as the packer stores names
    std::vector<uint8_t> data{};
    bool named = true;         // false: no name item, so readers list the entry by hash
    uint32_t preloadBytes = 0; // leading bytes also copied into the preload section
    // What the directory entry claims instead of the true values (for broken-file tests).
    std::optional<int32_t> storedOffset{};
    std::optional<uint32_t> storedLength{};
};

struct XZPFixture {
    std::vector<XZPFixtureEntry> entries;
};

// The packer's name hash (not CRC-32): h = h * 33 + c over the lower-cased '\' path.
uint32_t XZPNameHash(const std::string& path);
std::vector<uint8_t> BuildXZP(const XZPFixture& package);

} // namespace TestSupport
