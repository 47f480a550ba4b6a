#pragma once

// Content for package fixtures: deterministic bytes that differ per entry, so a reader that
// serves the wrong entry or the wrong offset is caught, and the checksum packages store.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TestSupport {

// `size` bytes determined by `seed`; byte i depends only on (seed, i).
std::vector<uint8_t> PatternBytes(uint32_t seed, uint64_t size);
// Fills `out` with the bytes [offset, offset + count) of PatternBytes(seed, ...).
void FillPattern(uint32_t seed, uint64_t offset, uint8_t* out, size_t count);
// CRC-32 (IEEE, reflected 0xEDB88320), continued from `crc` (0 to start).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

} // namespace TestSupport
