#pragma once

// The conversion table: per format, how the bit-field converter sees its pixels.

#include "texturecodec/Options.h"
#include "texturecodec/VTFFormat.h"

#include <cstdint>

namespace Texcodex::Formats {

// What the transforms of one conversion read: the settings taken at its start and, for the
// half-float tone map, the log-average luminance of the source picture.
struct STransformContext {
    SLibraryOptions options;
    float logAverageLuminance = 1.0f;
};

// Works on the four 16-bit channel values of one pixel, in place.
using TransformProc = void (*)(uint16_t& red, uint16_t& green, uint16_t& blue, uint16_t& alpha,
                               const STransformContext& context);

struct tagSVTFImageConvertInfo {
    uint32_t uiBitsPerPixel;
    uint32_t uiBytesPerPixel;
    uint32_t uiRBits, uiGBits, uiBBits, uiABits;
    // Position of each channel among those present (0 for the lowest bits); -1 absent.
    int32_t iR, iG, iB, iA;
    bool bIsCompressed;
    bool bIsConvertible;
    TransformProc pToTransform;
    TransformProc pFromTransform;
};

// The description rows are packed like the C interface's records; each is kept at an
// 8-byte boundary so that references to its fields are aligned.
struct alignas(8) SAlignedFormatInfo {
    SVTFImageFormatInfo info;
};
extern const SAlignedFormatInfo VTFImageFormatInfo[IMAGE_FORMAT_COUNT];
extern const tagSVTFImageConvertInfo VTFImageConvertInfo[IMAGE_FORMAT_COUNT];

// Transforms of the luminance and blue-screen formats (they read the context's options).
void ToLuminance(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context);
void FromLuminance(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context);
void ToBlueScreen(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context);
void FromBlueScreen(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context);
// The half-float format: values become halves of value / 65535; from it, a tone map.
void ToHDR(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context);
void FromHDR(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context);

// The four S3TC-style block formats (and the two BC4/BC5 ones).
constexpr bool IsDXT(tagVTFImageFormat format) {
    return format == IMAGE_FORMAT_DXT1 || format == IMAGE_FORMAT_DXT1_ONEBITALPHA ||
           format == IMAGE_FORMAT_DXT3 || format == IMAGE_FORMAT_DXT5;
}
constexpr bool IsATI(tagVTFImageFormat format) {
    return format == IMAGE_FORMAT_ATI1N || format == IMAGE_FORMAT_ATI2N;
}
// Bytes of one 4x4 block, 0 for other formats.
constexpr uint32_t BlockBytes(tagVTFImageFormat format) {
    switch (format) {
    case IMAGE_FORMAT_DXT1:
    case IMAGE_FORMAT_DXT1_ONEBITALPHA:
    case IMAGE_FORMAT_ATI1N:
        return 8;
    case IMAGE_FORMAT_DXT3:
    case IMAGE_FORMAT_DXT5:
    case IMAGE_FORMAT_ATI2N:
        return 16;
    default:
        return 0;
    }
}

} // namespace Texcodex::Formats
