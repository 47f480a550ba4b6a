/*
 * Checks the caller's options, turns them into the two recipes the band compressor takes, and
 * hands that compressor a callback that makes room for each level. The compressed bytes are thus
 * written straight into the caller's vector.
 */
#include "texturecodec/BlockCompression.h"

#include "BandCompression.h"
#include "texturecodec/Error.h"
#include "texturecodec/VTFFile.h"

namespace Texcodex {

bool CompressLevels(const uint8_t* rgba, uint32_t width, uint32_t height, const SBlockCompressionOptions& options,
                    std::vector<SCompressedLevel>& levels) {
    // Emptied before the checks, so a refused call does not leave the levels of an earlier one
    // behind.
    levels.clear();
    NVTT::SBlockRecipe recipe;
    if (!rgba || width == 0 || height == 0 ||
        !NVTT::RecipeFor(options.ImageFormat, options.uiDXTQuality, options.bQuantiseAlpha, recipe) ||
        options.MipmapFilter >= MIPMAP_FILTER_COUNT) {
        LastError().Set("Invalid parameters to CompressLevels()");
        return false;
    }
    // The cast keeps the filter's number, so both enumerations must list the filters in the same
    // order.
    const NVTT::SLevelRecipe levelRecipe{options.bMipmaps, static_cast<nvtt::MipmapFilter>(options.MipmapFilter),
                                         options.bRoundToPowerOfTwo};
    // Levels arrive largest first; each place is made before its level is compressed.
    levels.reserve(CVTFFile::ComputeMipmapCount(width, height, 1) + 1);
    return NVTT::CompressLevelsInBands(
        rgba, width, height, levelRecipe, recipe, [&](uint32_t level, uint32_t levelWidth, uint32_t levelHeight) {
            // A level's number is its position in the vector; one out of turn gets no place.
            if (level != levels.size()) return static_cast<uint8_t*>(nullptr);
            levels.push_back({levelWidth, levelHeight,
                              std::vector<uint8_t>(CVTFFile::ComputeImageSize(levelWidth, levelHeight, 1,
                                                                              options.ImageFormat))});
            return levels.back().Data.data();
        });
}

} // namespace Texcodex
