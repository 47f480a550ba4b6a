#pragma once

// Writer of Quake-style PAK fixtures: header, file data, then the directory.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct PAKFixtureEntry {
    std::string name{}; // slash-separated, at most 56 bytes (56 leaves no NUL)
    std::vector<uint8_t> data{};
    // What the record claims instead of the true values (for broken-file tests).
    std::optional<int32_t> storedOffset{};
    std::optional<int32_t> storedLength{};
};

std::vector<uint8_t> BuildPAK(const std::vector<PAKFixtureEntry>& entries);

} // namespace TestSupport
