#include "ZIPWriter.h"

#include "../ByteWriter.h"
#include "PackageBytes.h"

#include <zlib.h>

namespace TestSupport {
namespace {

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::vector<uint8_t> BuildZIP(const std::vector<ZIPFixtureEntry>& entries) {
    ByteWriter out, central;
    for (const ZIPFixtureEntry& entry : entries) {
        const std::vector<uint8_t> stored = entry.deflate ? RawDeflate(entry.data) : entry.data;
        const uint32_t crc = entry.storedCrc.value_or(Crc32(entry.data.data(), entry.data.size()));
        const uint16_t flags =
            static_cast<uint16_t>((entry.utf8Flag ? 0x0800 : 0) | (entry.encrypted ? 1 : 0));
        const uint16_t method = entry.deflate ? 8 : 0;
        const uint32_t offset = static_cast<uint32_t>(out.size());
        out.u32(0x04034B50).u16(20).u16(flags).u16(method).u16(0).u16(0x21);
        out.u32(crc).u32(static_cast<uint32_t>(stored.size())).u32(static_cast<uint32_t>(entry.data.size()));
        out.u16(static_cast<uint16_t>(entry.name.size())).u16(0).raw(entry.name).raw(stored);
        central.u32(0x02014B50).u16(0x031E).u16(20).u16(flags).u16(method).u16(0).u16(0x21);
        central.u32(crc)
            .u32(static_cast<uint32_t>(stored.size()))
            .u32(static_cast<uint32_t>(entry.data.size()));
        central.u16(static_cast<uint16_t>(entry.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0).u32(offset);
        central.raw(entry.name);
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out.raw(central.bytes());
    out.u32(0x06054B50).u16(0).u16(0).u16(static_cast<uint16_t>(entries.size()));
    out.u16(static_cast<uint16_t>(entries.size()))
        .u32(static_cast<uint32_t>(central.size()))
        .u32(centralOffset)
        .u16(0);
    return std::move(out.bytes());
}

} // namespace TestSupport
