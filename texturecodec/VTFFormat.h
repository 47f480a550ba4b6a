#pragma once

// Image formats, header flags and resource types of VTF textures, and the row type of the
// format description table.

#include <cstdint>

namespace Texcodex {

enum tagVTFImageFormat : int32_t {
    IMAGE_FORMAT_RGBA8888 = 0,
    IMAGE_FORMAT_ABGR8888,
    IMAGE_FORMAT_RGB888,
    IMAGE_FORMAT_BGR888,
    IMAGE_FORMAT_RGB565,
    IMAGE_FORMAT_I8,
    IMAGE_FORMAT_IA88,
    IMAGE_FORMAT_P8,
    IMAGE_FORMAT_A8,
    IMAGE_FORMAT_RGB888_BLUESCREEN,
    IMAGE_FORMAT_BGR888_BLUESCREEN,
    IMAGE_FORMAT_ARGB8888,
    IMAGE_FORMAT_BGRA8888,
    IMAGE_FORMAT_DXT1,
    IMAGE_FORMAT_DXT3,
    IMAGE_FORMAT_DXT5,
    IMAGE_FORMAT_BGRX8888,
    IMAGE_FORMAT_BGR565,
    IMAGE_FORMAT_BGRX5551,
    IMAGE_FORMAT_BGRA4444,
    IMAGE_FORMAT_DXT1_ONEBITALPHA,
    IMAGE_FORMAT_BGRA5551,
    IMAGE_FORMAT_UV88,
    IMAGE_FORMAT_UVWQ8888,
    IMAGE_FORMAT_RGBA16161616F,
    IMAGE_FORMAT_RGBA16161616,
    IMAGE_FORMAT_UVLX8888,
    IMAGE_FORMAT_R32F,
    IMAGE_FORMAT_RGB323232F,
    IMAGE_FORMAT_RGBA32323232F,
    IMAGE_FORMAT_NV_DST16,
    IMAGE_FORMAT_NV_DST24,
    IMAGE_FORMAT_NV_INTZ,
    IMAGE_FORMAT_NV_RAWZ,
    IMAGE_FORMAT_ATI_DST16,
    IMAGE_FORMAT_ATI_DST24,
    IMAGE_FORMAT_NV_NULL,
    IMAGE_FORMAT_ATI1N,
    IMAGE_FORMAT_ATI2N,
    IMAGE_FORMAT_COUNT,
    IMAGE_FORMAT_NONE = -1
};

// Header flag bits the codec gives meaning to; every other bit is carried unchanged.
enum tagVTFImageFlag : uint32_t {
    TEXTUREFLAGS_NORMAL = 0x00000080,
    TEXTUREFLAGS_NOMIP = 0x00000100,
    TEXTUREFLAGS_NOLOD = 0x00000200,
    TEXTUREFLAGS_ONEBITALPHA = 0x00001000,
    TEXTUREFLAGS_EIGHTBITALPHA = 0x00002000,
    TEXTUREFLAGS_ENVMAP = 0x00004000
};

// Resource directory types. The high byte of a type holds flags.
enum tagVTFResourceEntryType : uint32_t {
    VTF_RSRC_LOW_RES_IMAGE = 0x00000001,
    VTF_RSRC_IMAGE = 0x00000030
};
constexpr uint32_t VTF_RSRC_FLAG_NO_DATA_CHUNK = 0x02000000;
constexpr uint32_t VTF_RSRC_MAX_DICTIONARY_ENTRIES = 32;

// The largest header the codec reads: the fixed fields and a full resource directory, plus
// the in-memory data records.
constexpr uint32_t VTF_MAX_HEADER_SIZE = 720;
constexpr uint32_t VTF_MAJOR_VERSION = 7;
constexpr uint32_t VTF_MINOR_VERSION_MAX = 5;

// One row of the format description table. Packed so that it has the layout of the C
// interface's record.
#pragma pack(push, 1)
struct tagSVTFImageFormatInfo {
    const char* lpName;
    uint32_t uiBitsPerPixel;
    uint32_t uiBytesPerPixel; // 0 for block formats
    uint32_t uiRedBitsPerPixel;
    uint32_t uiGreenBitsPerPixel;
    uint32_t uiBlueBitsPerPixel;
    uint32_t uiAlphaBitsPerPixel;
    bool bIsCompressed;
    bool bIsSupported;
};
#pragma pack(pop)
using SVTFImageFormatInfo = tagSVTFImageFormatInfo;

// True for values 0..38.
constexpr bool IsValidImageFormat(int32_t format) { return format >= 0 && format < IMAGE_FORMAT_COUNT; }

} // namespace Texcodex
