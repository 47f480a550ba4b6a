/*
 * Assembles a level as a header with 64 lump records, the entity text, padding and the pakfile.
 * Offsets are computed before anything is written, so the order of the later writes must match
 * them. Only lumps 0 and 40 can be filled; the rest keep offset and length zero.
 */
#include "VBSPWriter.h"

#include "../ByteWriter.h"

#include <lzma.h>

namespace TestSupport {

std::vector<uint8_t> LzmaLump(const std::vector<uint8_t>& data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK) return {};
    // Leaves room for data that does not shrink. If space still ran out, lzma_code would not
    // return LZMA_STREAM_END and the result would be empty.
    std::vector<uint8_t> alone(data.size() + data.size() / 2 + 1024);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = alone.data();
    stream.avail_out = alone.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    alone.resize(stream.total_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END || alone.size() < 13) return {};
    // The "alone" header is 5 property bytes and an 8-byte size; the lump keeps the first.
    ByteWriter lump;
    // The second number counts the raw stream alone: 113 bytes of encoder output give 100.
    lump.raw("LZMA").u32(static_cast<uint32_t>(data.size())).u32(static_cast<uint32_t>(alone.size() - 13));
    lump.raw(alone.data(), 5).raw(alone.data() + 13, alone.size() - 13);
    return std::move(lump.bytes());
}

std::vector<uint8_t> BuildVBSP(const VBSPFixture& level) {
    constexpr uint32_t header = 8 + 64 * 16 + 4;
    std::vector<uint8_t> entities(level.entities.begin(), level.entities.end());
    entities.push_back(0);
    if (level.lzmaEntities) entities = LzmaLump(entities);
    const uint32_t entityOffset = header;
    // Rounds the entity lump up to 4 bytes: the default text is 29 characters plus its NUL, so 30
    // becomes 32 and the pakfile starts at 1036 + 32 = 1068.
    const uint32_t pakOffset = entityOffset + static_cast<uint32_t>((entities.size() + 3) / 4 * 4);
    ByteWriter out;
    out.raw("VBSP").i32(level.version);
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t offset = 0, length = 0;
        if (i == 0) {
            offset = entityOffset;
            length = static_cast<uint32_t>(entities.size());
        } else if (i == 40 && !level.pakfile.empty()) {
            offset = pakOffset;
            length = level.pakfileLength.value_or(static_cast<uint32_t>(level.pakfile.size()));
        }
        if (level.branchLumpOrder)
            out.u32(0).u32(offset).u32(length).u32(0);
        else
            out.u32(offset).u32(length).u32(0).u32(0);
    }
    out.i32(level.mapRevision);
    out.raw(entities);
    out.zeros(pakOffset - out.size());
    // A claim below the real size also cuts the bytes written; a larger one changes only the lump
    // record.
    const size_t pakBytes = level.pakfileLength ? std::min<size_t>(*level.pakfileLength, level.pakfile.size())
                                                : level.pakfile.size();
    out.raw(level.pakfile.data(), pakBytes);
    out.raw(level.afterPakfile);
    return std::move(out.bytes());
}

} // namespace TestSupport
