#pragma once

// Writer of ZIP fixtures: stored and deflated entries, names flagged UTF-8 or left as CP437,
// folders, entries marked encrypted, and CRCs or sizes that lie (for broken-file tests).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct ZIPFixtureEntry {
    std::string name{}; // bytes as stored; a trailing '/' makes a folder entry
    std::vector<uint8_t> data{};
    bool deflate = false;
    bool utf8Flag = true;                // bit 11: the name is UTF-8 (otherwise CP437)
    bool encrypted = false;              // bit 0 set; the data is stored as given
    std::optional<uint32_t> storedCrc{}; // what the headers claim instead of the true CRC-32
};

std::vector<uint8_t> BuildZIP(const std::vector<ZIPFixtureEntry>& entries);
// Writes a ZIP64 archive of one stored entry of `size` zero bytes as a sparse file (the
// entry's bytes are a hole), so entries over 4 GiB cost no disk. False when it cannot.
bool WriteSparseZIP64(const std::string& path, const std::string& name, uint64_t size);

} // namespace TestSupport
