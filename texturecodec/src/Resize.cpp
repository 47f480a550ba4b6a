// Resizing RGBA8888 images to power-of-two sizes.

#include "Resample.h"
#include "texturecodec/VTFFile.h"

namespace Texcodex {

// Validates everything before touching the destination, which must hold newWidth * newHeight * 4
// bytes and must not overlap the source. The source sides need not be powers of two. sharpenFilter
// is checked for range and not passed on to the resampler.
bool CVTFFile::Resize(const uint8_t* sourceRGBA8888, uint8_t* destinationRGBA8888, uint32_t width,
                      uint32_t height, uint32_t newWidth, uint32_t newHeight, tagVTFMipmapFilter filter,
                      tagVTFSharpenFilter sharpenFilter) {
    if (!sourceRGBA8888 || !destinationRGBA8888 || width == 0 || height == 0) {
        LastError().Set("Invalid parameters to CVTFFile::Resize().");
        return false;
    }
    if (filter >= MIPMAP_FILTER_COUNT || sharpenFilter >= SHARPEN_FILTER_COUNT) {
        LastError().Set("Invalid mipmap filter.");
        return false;
    }
    // Textures only take power-of-two sides, so nothing else is a useful target.
    if (!IsPowerOfTwo(newWidth) || !IsPowerOfTwo(newHeight) || newWidth > 0x8000 || newHeight > 0x8000) {
        LastError().SetFormatted(
            "Invalid resize size %ux%u.  Resized width and height must be powers of two up to 32768.",
            newWidth, newHeight);
        return false;
    }
    // The filter is converted by number, so the mipmap filter enum and ResampleFilter must keep
    // the same order: box, triangle, Kaiser.
    Imaging::ResampleRGBA8888(sourceRGBA8888, width, height, destinationRGBA8888, newWidth, newHeight,
                              static_cast<Imaging::ResampleFilter>(filter));
    return true;
}

} // namespace Texcodex
