// Mipmap generation and block compression, both through the compressor.

#include "BandCompression.h"
#include "Convert.h"
#include "NVTTPipeline.h"
#include "Workers.h"
#include "texturecodec/VTFFile.h"

#include <vector>

namespace Texcodex {

bool CVTFFile::GenerateMipmaps(tagVTFMipmapFilter filter, tagVTFSharpenFilter sharpenFilter) {
    if (!Header) return false;
    if (GetMipmapCount() == 0) return true;
    // Each frame and face has places of its own, so they are made side by side.
    const uint32_t faces = GetFaceCount();
    // One index covers both loops: with 6 faces, i = 8 is frame 1, face 2. The tasks may overlap
    // in time, so work for one pair must not write to another's levels.
    return Workers::RunAll(GetFrameCount() * faces, [&](uint32_t i) {
        return GenerateMipmaps(i / faces, i % faces, filter, sharpenFilter);
    });
}

bool CVTFFile::GenerateMipmaps(uint32_t frame, uint32_t face, tagVTFMipmapFilter filter,
                               tagVTFSharpenFilter sharpenFilter) {
    if (!Header) return false;
    if (!lpImageData) {
        LastError().Set("No image data to generate mipmaps from.");
        return false;
    }
    if (GetDepth() >= 2) {
        LastError().Set("Mipmap generation for depth textures is not supported.");
        return false;
    }
    if (filter >= MIPMAP_FILTER_COUNT || sharpenFilter >= SHARPEN_FILTER_COUNT) {
        LastError().Set("Invalid mipmap filter.");
        return false;
    }
    // With level 0 alone there is nothing to derive, so the decoding below is skipped.
    if (GetMipmapCount() <= 1) return true;

    // One copy of the settings serves both the decoding and the compression of this chain.
    const SLibraryOptions options = GetLibraryOptions();
    // The compressor takes plain pixels, so level 0 is first decoded to RGBA8888 whatever the
    // texture's format. Widening before the multiplication keeps the byte count from overflowing
    // 32 bits.
    std::vector<uint8_t> rgba(static_cast<size_t>(GetWidth()) * GetHeight() * 4);
    if (!Conversion::Convert(GetData(frame, face, 0, 0), rgba.data(), GetWidth(), GetHeight(), GetFormat(),
                             IMAGE_FORMAT_RGBA8888, options))
        return false;
    return NVTT::GenerateMipmapChain(*this, rgba.data(), frame, face, 0, filter, options);
}

// Compresses caller-supplied pixels without touching a texture. RGBA8888 is accepted as a
// destination too, while the ATI formats are refused. The destination must have room for the whole
// image in the chosen format, since no size is passed to check against.
bool CVTFFile::CompressDXTn(const uint8_t* sourceRGBA8888, uint8_t* destination, uint32_t width,
                            uint32_t height, tagVTFImageFormat destinationFormat) {
    switch (destinationFormat) {
    case IMAGE_FORMAT_RGBA8888:
    case IMAGE_FORMAT_DXT1:
    case IMAGE_FORMAT_DXT1_ONEBITALPHA:
    case IMAGE_FORMAT_DXT3:
    case IMAGE_FORMAT_DXT5:
        break;
    default:
        LastError().Set("Destination image format not supported.");
        return false;
    }
    if (!sourceRGBA8888 || !destination || width == 0 || height == 0) return false;
    return NVTT::CompressInBands(sourceRGBA8888, destination, width, height, destinationFormat,
                                 GetLibraryOptions().uiDXTQuality);
}

} // namespace Texcodex
