// The thumbnail and the reflectivity, derived from mipmap levels of the texture.

#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Texcodex {

// Prefers a mipmap level that already has the thumbnail's size, and otherwise scales down level 0.
// The result goes into the existing thumbnail buffer, which is never allocated or resized here.
bool CVTFFile::GenerateThumbnail() {
    if (!Header) return false;
    if (Header->File.LowResImageFormat == IMAGE_FORMAT_NONE) {
        LastError().Set("VTF file does not have a thumbnail.");
        return false;
    }
    if (!lpImageData) {
        LastError().Set("No image data to generate thumbnail from.");
        return false;
    }
    // A stored dimension of zero is treated as one, so the size check and the scaling work on at
    // least one pixel.
    const uint32_t lowWidth = std::max<uint32_t>(Header->File.LowResImageWidth, 1);
    const uint32_t lowHeight = std::max<uint32_t>(Header->File.LowResImageHeight, 1);
    const auto lowFormat = static_cast<tagVTFImageFormat>(Header->File.LowResImageFormat);
    // The format is validated before its size is computed, and the buffer is measured before
    // anything is written to it.
    if (!IsValidImageFormat(lowFormat) || !lpThumbnailImageData ||
        uiThumbnailBufferSize < ComputeImageSize(lowWidth, lowHeight, 1, lowFormat))
        return false;

    for (uint32_t level = 0; level < GetMipmapCount(); ++level) {
        uint32_t w, h, d;
        ComputeMipmapDimensions(GetWidth(), GetHeight(), GetDepth(), level, w, h, d);
        if (w != lowWidth || h != lowHeight) continue;
        // The thumbnail represents the first frame, first face and first slice.
        const uint8_t* source = GetData(0, 0, 0, level);
        // Equal formats allow a plain copy, which also spares block-compressed data a lossy decode
        // and encode.
        if (lowFormat == GetFormat()) {
            std::memcpy(lpThumbnailImageData, source, ComputeImageSize(w, h, 1, lowFormat));
            return true;
        }
        return Convert(source, lpThumbnailImageData, w, h, GetFormat(), lowFormat);
    }

    // No level has the thumbnail's size: scale the largest one down.
    std::vector<uint8_t> full(static_cast<size_t>(GetWidth()) * GetHeight() * 4);
    std::vector<uint8_t> small(static_cast<size_t>(lowWidth) * lowHeight * 4);
    // The chain stops at the first failure, so the thumbnail buffer is not touched until decoding
    // and scaling have succeeded.
    return ConvertToRGBA8888(GetData(0, 0, 0, 0), full.data(), GetWidth(), GetHeight(), GetFormat()) &&
           Resize(full.data(), small.data(), GetWidth(), GetHeight(), lowWidth, lowHeight, MIPMAP_FILTER_BOX,
                  SHARPEN_FILTER_NONE) &&
           ConvertFromRGBA8888(small.data(), lpThumbnailImageData, lowWidth, lowHeight, lowFormat);
}

// Averages level 0 over every frame, face and slice. These images share one size, so the mean of
// their means equals the mean over all pixels.
bool CVTFFile::ComputeReflectivity() {
    if (!Header) return false;
    if (!lpImageData) {
        LastError().Set("No image data to compute reflectivity from.");
        return false;
    }
    const uint32_t width = GetWidth(), height = GetHeight();
    // One buffer serves every image, as each conversion fills the same width * height pixels.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    double sum[3] = {0, 0, 0};
    uint32_t count = 0;
    for (uint32_t frame = 0; frame < GetFrameCount(); ++frame)
        for (uint32_t face = 0; face < GetFaceCount(); ++face)
            for (uint32_t slice = 0; slice < GetDepth(); ++slice) {
                // A failed conversion leaves before SetReflectivity, so a partial average is never
                // stored.
                if (!ConvertToRGBA8888(GetData(frame, face, slice, 0), rgba.data(), width, height,
                                       GetFormat()))
                    return false;
                float r, g, b;
                ComputeImageReflectivity(rgba.data(), width, height, r, g, b);
                sum[0] += r;
                sum[1] += g;
                sum[2] += b;
                ++count;
            }
    // Guards the divisions below when there is no frame, face or slice.
    if (count == 0) return false;
    SetReflectivity(static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                    static_cast<float>(sum[2] / count));
    return true;
}

void CVTFFile::ComputeImageReflectivity(const uint8_t* imageRGBA8888, uint32_t width, uint32_t height,
                                        float& red, float& green, float& blue) {
    // Built once on first use, then only read. It maps a byte to linear light, so averaging
    // happens there: half black and half white gives 0.5, while a flat grey of 128 gives about
    // 0.22. Alpha is ignored.
    static const auto table = [] {
        std::vector<double> t(256);
        for (int i = 0; i < 256; ++i)
            t[i] = std::pow(i / 255.0, 2.2);
        return t;
    }();
    // Set before the early return, so a null or empty image yields zeros.
    red = green = blue = 0.0f;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (!imageRGBA8888 || pixels == 0) return;
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = imageRGBA8888 + i * 4;
        sum[0] += table[p[0]];
        sum[1] += table[p[1]];
        sum[2] += table[p[2]];
    }
    red = static_cast<float>(sum[0] / pixels);
    green = static_cast<float>(sum[1] / pixels);
    blue = static_cast<float>(sum[2] / pixels);
}

} // namespace Texcodex
