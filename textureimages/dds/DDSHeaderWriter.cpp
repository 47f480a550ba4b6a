/*
 * Builds the 128 bytes that stand before block-compressed levels. One table ties each block format
 * to its four-character code, block size and swizzle mark; blockFormatOf() checks a raw format
 * number against it, and blockFileHeader() takes that format's row to fill in the fields. Bytes no
 * field writes stay zero.
 */
#include "DDSHeaderWriter.h"

#include <QtEndian>

#include <algorithm>

namespace Pixmora::DDS {
namespace {

// Byte offsets of the fields written.
struct Layout {
    static constexpr int Magic = 0, Size = 4, Flags = 8, Height = 12, Width = 16, LinearSize = 20,
                         MipmapCount = 28, WriterMark = 68, WriterVersion = 72, PixelFormatSize = 76,
                         PixelFormatFlags = 80, FourCC = 84, Swizzle = 88, Caps = 108, Total = 128;
};

constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                   DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;

// The first character lands in the lowest byte, so a little-endian store puts the text in reading
// order: "DXT1" becomes 0x31545844. A literal of any other length does not compile.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

struct FormatRow {
    BlockFormat format;
    uint32_t fourCC;
    uint32_t blockBytes;
    uint32_t swizzle; // the compressor marks its BC5 files with the channels' order
};
// DXT1 and DXT1a share a code, so the header alone cannot tell them apart.
constexpr FormatRow Rows[] = {
    {BlockFormat::DXT1, fourCC("DXT1"), 8, 0},  {BlockFormat::DXT1a, fourCC("DXT1"), 8, 0},
    {BlockFormat::DXT3, fourCC("DXT3"), 16, 0}, {BlockFormat::DXT5, fourCC("DXT5"), 16, 0},
    {BlockFormat::BC4, fourCC("ATI1"), 8, 0},   {BlockFormat::BC5, fourCC("ATI2"), 16, fourCC("A2XY")},
};

const FormatRow& rowOf(BlockFormat format) {
    for (const FormatRow& row : Rows)
        if (row.format == format) return row;
    return Rows[0];
}

} // namespace

std::optional<BlockFormat> blockFormatOf(quint64 format) {
    for (const FormatRow& row : Rows)
        if (quint64(row.format) == format) return row.format;
    return std::nullopt;
}

QByteArray blockFileHeader(uint32_t width, uint32_t height, uint32_t mipmapCount, BlockFormat format) {
    const FormatRow& row = rowOf(format);
    QByteArray header(Layout::Total, '\0');
    auto put = [&](int offset, uint32_t value) { qToLittleEndian(value, header.data() + offset); };
    // A count of 0 or 1 is written as 0, without the mipmap flag and caps; the three must agree.
    const bool chain = mipmapCount > 1;
    put(Layout::Magic, fourCC("DDS "));
    put(Layout::Size, 124);
    put(Layout::Flags, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE |
                           (chain ? DDSD_MIPMAPCOUNT : 0));
    put(Layout::Height, height);
    put(Layout::Width, width);
    // Covers the top level only, in whole blocks: 5 x 5 texels of DXT1 take 2 x 2 blocks of 8
    // bytes, 32 in all.
    put(Layout::LinearSize, std::max(1u, (width + 3) / 4) * std::max(1u, (height + 3) / 4) * row.blockBytes);
    put(Layout::MipmapCount, chain ? mipmapCount : 0);
    put(Layout::WriterMark, fourCC("NVTT"));
    put(Layout::WriterVersion, 0x00020008);
    put(Layout::PixelFormatSize, 32);
    put(Layout::PixelFormatFlags, DDPF_FOURCC);
    put(Layout::FourCC, row.fourCC);
    put(Layout::Swizzle, row.swizzle);
    put(Layout::Caps, DDSCAPS_TEXTURE | (chain ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
    return header;
}

} // namespace Pixmora::DDS
