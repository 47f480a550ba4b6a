#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace Pixmora::DDS {

// The block formats written in bands; the value is the compressor's format number, as DDS
// formats are numbered in Pixmora.
enum class BlockFormat : quint64 { DXT1 = 1, DXT1a = 2, DXT3 = 3, DXT5 = 4, BC4 = 6, BC5 = 7 };
std::optional<BlockFormat> blockFormatOf(quint64 format);

// The 128 bytes in front of the levels of a block-compressed 2D picture, field for field as
// the compressor writes them, so that a file whose levels are compressed elsewhere is the file
// it would have written.
QByteArray blockFileHeader(uint32_t width, uint32_t height, uint32_t mipmapCount, BlockFormat format);

} // namespace Pixmora::DDS
