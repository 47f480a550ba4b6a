/*
 * Writes ZIP archives in two ways. BuildZIP returns a whole archive in memory, growing the local
 * entries and the central directory side by side and joining them at the end. WriteSparseZIP64
 * writes straight to disk and skips over the entry's data, so its checksum comes from ZerosCrc
 * without going through all the bytes.
 */
#include "ZIPWriter.h"

#include "../ByteWriter.h"
#include "PackageBytes.h"

#include <cstdio>
#include <zlib.h>

namespace TestSupport {
namespace {

// Window bits of -15 make zlib write a bare deflate stream, without the zlib header and checksum,
// as ZIP method 8 needs. The buffer is sized by deflateBound so that one Z_FINISH call has room
// for the whole output.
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

// CRC-32 of `size` zero bytes, by doubling.
uint32_t ZerosCrc(uint64_t size) {
    std::vector<uint8_t> zeros(1 << 16, 0);
    uLong crc = crc32(0, nullptr, 0);
    uLong block = crc32(0, zeros.data(), static_cast<uInt>(zeros.size()));
    uint64_t blockSize = zeros.size();
    // Each bit of the block count stands for a run twice as long as the one before. For 200,000
    // bytes there are 3 blocks and 3,392 bytes over: runs of 65,536 and 131,072 are joined, then
    // the rest is hashed directly.
    for (uint64_t left = size / zeros.size(); left > 0; left >>= 1) {
        if (left & 1) crc = crc32_combine(crc, block, static_cast<z_off_t>(blockSize));
        block = crc32_combine(block, block, static_cast<z_off_t>(blockSize));
        blockSize *= 2;
    }
    return static_cast<uint32_t>(crc32(crc, zeros.data(), static_cast<uInt>(size % zeros.size())));
}

} // namespace

bool WriteSparseZIP64(const std::string& path, const std::string& name, uint64_t size) {
    const uint32_t crc = ZerosCrc(size);
    ByteWriter local;
    // Sizes of all ones send a reader to the ZIP64 extra field after the name. Its tag and length
    // take 4 bytes and its two sizes 16, hence the extra length of 20.
    local.u32(0x04034B50).u16(45).u16(0).u16(0).u16(0).u16(0x21).u32(crc).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
    local.u16(static_cast<uint16_t>(name.size())).u16(20).raw(name).u16(0x0001).u16(16).u64(size).u64(size);
    const uint64_t centralOffset = local.size() + size;
    ByteWriter central;
    central.u32(0x02014B50).u16(0x032D).u16(45).u16(0).u16(0).u16(0).u16(0x21).u32(crc);
    central.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(static_cast<uint16_t>(name.size())).u16(20);
    central.u16(0).u16(0).u16(0).u32(0).u32(0).raw(name).u16(0x0001).u16(16).u64(size).u64(size);
    ByteWriter tail;
    tail.raw(central.bytes());
    const uint64_t end64 = centralOffset + central.size();
    // The 44 is the length of this record without its first 12 bytes.
    tail.u32(0x06064B50)
        .u64(44)
        .u16(45)
        .u16(45)
        .u32(0)
        .u32(0)
        .u64(1)
        .u64(1)
        .u64(central.size())
        .u64(centralOffset);
    tail.u32(0x07064B50).u32(0).u64(end64).u32(1);
    tail.u32(0x06054B50).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(0);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(local.bytes().data(), 1, local.size(), file) == local.size();
    // Nothing is written to the gap, which reads back as zeros, just what the CRC was computed
    // for.
    ok = ok && fseeko(file, static_cast<off_t>(centralOffset), SEEK_SET) == 0; // the hole
    ok = ok && std::fwrite(tail.bytes().data(), 1, tail.size(), file) == tail.size();
    // fclose comes first so that the file is closed after a failed write too, and a failed final
    // flush also gives false.
    return std::fclose(file) == 0 && ok;
}

std::vector<uint8_t> BuildZIP(const std::vector<ZIPFixtureEntry>& entries) {
    ByteWriter out, central;
    for (const ZIPFixtureEntry& entry : entries) {
        const std::vector<uint8_t> stored = entry.deflate ? RawDeflate(entry.data) : entry.data;
        // A claimed CRC goes into both headers, while the sizes stay true.
        const uint32_t crc = entry.storedCrc.value_or(Crc32(entry.data.data(), entry.data.size()));
        const uint16_t flags =
            static_cast<uint16_t>((entry.utf8Flag ? 0x0800 : 0) | (entry.encrypted ? 1 : 0));
        const uint16_t method = entry.deflate ? 8 : 0;
        // Taken before the local header is appended, because the central record must point at its
        // first byte.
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
