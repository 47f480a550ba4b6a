/*
 * Holds the settings record that two of the CVTFFile::Create overloads take to build a texture
 * from RGBA8888 images, together with the enums its fields use. Each enum counts from 0 and ends
 * in a COUNT value, one past its last choice, which serves as a range limit. The record is
 * byte-packed to match the C interface, so inserting, reordering or resizing a field shifts every
 * later one.
 */
#pragma once

// Filters and the option record of texture creation.

#include "texturecodec/VTFFormat.h"

#include <cstdint>

namespace Texcodex {

// The compressor's own filter numbers.
enum tagVTFMipmapFilter : uint32_t {
    // BandCompression.cpp casts these values straight to nvtt::MipmapFilter, so their order and
    // numbers must stay as they are.
    MIPMAP_FILTER_BOX = 0,
    MIPMAP_FILTER_TRIANGLE,
    MIPMAP_FILTER_KAISER,
    MIPMAP_FILTER_COUNT
};

enum tagVTFSharpenFilter : uint32_t { SHARPEN_FILTER_NONE = 0, SHARPEN_FILTER_COUNT };

enum tagVTFKernelFilter : uint32_t {
    KERNEL_FILTER_4X = 0,
    KERNEL_FILTER_3X3,
    KERNEL_FILTER_5X5,
    KERNEL_FILTER_7X7,
    KERNEL_FILTER_COUNT
};

enum tagVTFHeightConversionMethod : uint32_t {
    HEIGHT_CONVERSION_METHOD_ALPHA = 0,
    HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
    HEIGHT_CONVERSION_METHOD_COUNT
};

enum tagVTFNormalAlphaResult : uint32_t { NORMAL_ALPHA_RESULT_NOCHANGE = 0, NORMAL_ALPHA_RESULT_COUNT };

// Signed, unlike the other enums here, so a range check has to reject negative values as well as
// those from RESIZE_COUNT up.
enum tagVTFResizeMethod : int32_t {
    RESIZE_NEAREST_POWER2 = 0,
    RESIZE_BIGGEST_POWER2,
    RESIZE_SMALLEST_POWER2,
    RESIZE_SET,
    RESIZE_COUNT
};

// Packed, with the layout of the C interface's record.
#pragma pack(push, 1)
struct tagSVTFCreateOptions {
    uint32_t uiVersion[2] = {7, 4};
    tagVTFImageFormat ImageFormat = IMAGE_FORMAT_RGBA8888;
    uint32_t uiFlags = 0;
    uint32_t uiStartFrame = 0;
    float sBumpScale = 1.0f;
    float sReflectivity[3] = {1.0f, 1.0f, 1.0f};
    bool bMipmaps = true;
    // The fields before bMipmaps take 36 bytes and the bool one more, so this starts at offset 37;
    // pointers or references to such unaligned fields must not be handed out.
    tagVTFMipmapFilter MipmapFilter = MIPMAP_FILTER_BOX;
    tagVTFSharpenFilter MipmapSharpenFilter = SHARPEN_FILTER_NONE;
    bool bThumbnail = true;
    bool bReflectivity = true;
    bool bResize = false;
    tagVTFResizeMethod ResizeMethod = RESIZE_NEAREST_POWER2;
    tagVTFMipmapFilter ResizeFilter = MIPMAP_FILTER_TRIANGLE;
    tagVTFSharpenFilter ResizeSharpenFilter = SHARPEN_FILTER_NONE;
    uint32_t uiResizeWidth = 0;
    uint32_t uiResizeHeight = 0;
    bool bResizeClamp = true;
    uint32_t uiResizeClampWidth = 4096;
    uint32_t uiResizeClampHeight = 4096;
    bool bGammaCorrection = false;
    float sGammaCorrection = 2.0f;
    bool bNormalMap = false;
    tagVTFKernelFilter KernelFilter = KERNEL_FILTER_4X;
    tagVTFHeightConversionMethod HeightConversionMethod = HEIGHT_CONVERSION_METHOD_AVERAGE_RGB;
    tagVTFNormalAlphaResult NormalAlphaResult = NORMAL_ALPHA_RESULT_NOCHANGE;
    bool bNormalMinimumZ = false;
    float sNormalScale = 2.0f;
    bool bNormalWrap = false;
    bool bNormalInvertX = false;
    bool bNormalInvertY = false;
    bool bNormalInvertZ = false;
    bool bSphereMap = true;
};
#pragma pack(pop)
using SVTFCreateOptions = tagSVTFCreateOptions;

} // namespace Texcodex
