/*
 * Writes the file data first and the directory last, remembering where each entry landed so that
 * its 64-byte record can give the offset and length.
 */
#include "PAKWriter.h"

#include "../ByteWriter.h"

namespace TestSupport {

std::vector<uint8_t> BuildPAK(const std::vector<PAKFixtureEntry>& entries) {
    ByteWriter out;
    out.raw("PACK").u32(0).u32(0);
    std::vector<uint32_t> offsets;
    for (const auto& entry : entries) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.raw(entry.data);
    }
    const uint32_t directory = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        out.fixed(entries[i].name, 56);
        out.i32(entries[i].storedOffset.value_or(static_cast<int32_t>(offsets[i])));
        out.i32(entries[i].storedLength.value_or(static_cast<int32_t>(entries[i].data.size())));
    }
    // Bytes 4 to 11 were left zero at the start, since the directory's offset and size are known
    // only now.
    out.patch32(4, directory);
    out.patch32(8, static_cast<uint32_t>(entries.size() * 64));
    return std::move(out.bytes());
}

} // namespace TestSupport
