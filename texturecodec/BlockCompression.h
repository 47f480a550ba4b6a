#pragma once

// A picture and its mipmap levels block-compressed for another container than a texture (DDS
// files), by the same banded compression on the codec's workers that textures are made with.

#include "texturecodec/VTFCreateOptions.h"
#include "texturecodec/VTFFormat.h"

#include <cstdint>
#include <vector>

namespace Texcodex {

struct SBlockCompressionOptions {
    // DXT1, DXT1 with one-bit alpha, DXT3, DXT5, ATI1N (BC4) or ATI2N (BC5).
    tagVTFImageFormat ImageFormat = IMAGE_FORMAT_DXT5;
    uint32_t uiDXTQuality = 3; // as the library setting: 0 fastest to 3 highest
    bool bMipmaps = true;      // every level down to 1x1, or the first alone
    tagVTFMipmapFilter MipmapFilter = MIPMAP_FILTER_BOX;
    // Sides that are not powers of two rounded to the nearest powers first; otherwise kept.
    bool bRoundToPowerOfTwo = false;
    // A texture's alpha quantisation: binary for DXT1 with one-bit alpha, dithered for DXT3.
    bool bQuantiseAlpha = true;
};

struct SCompressedLevel {
    uint32_t uiWidth = 0;
    uint32_t uiHeight = 0;
    std::vector<uint8_t> Data;
};

// The levels of a width x height RGBA8888 picture, largest first; false with the reason in
// LastError(). Thread-safe.
bool CompressLevels(const uint8_t* rgba, uint32_t width, uint32_t height, const SBlockCompressionOptions& options,
                    std::vector<SCompressedLevel>& levels);

} // namespace Texcodex
