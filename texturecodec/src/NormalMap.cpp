// Height maps to normal maps, through the compressor's own conversion.

#include "NVTTPipeline.h"
#include "texturecodec/VTFFile.h"

#include <vector>

namespace Texcodex {

// Only range-checks the three enum arguments; the conversion itself receives just the pixels and
// the size. Both the one-frame GenerateNormalMap below and the C function
// vlImageConvertToNormalMap end up here.
bool CVTFFile::ConvertToNormalMap(uint8_t* sourceRGBA8888, uint8_t* destinationRGBA8888, uint32_t width,
                                  uint32_t height, tagVTFKernelFilter kernelFilter,
                                  tagVTFHeightConversionMethod heightConversion,
                                  tagVTFNormalAlphaResult alphaResult, bool /*minimumZ*/, float /*scale*/,
                                  bool /*wrap*/, bool /*invertX*/, bool /*invertY*/, bool /*invertZ*/) {
    if (kernelFilter >= KERNEL_FILTER_COUNT || heightConversion >= HEIGHT_CONVERSION_METHOD_COUNT ||
        alphaResult >= NORMAL_ALPHA_RESULT_COUNT) {
        LastError().Set("Invalid normal map parameters.");
        return false;
    }
    if (!sourceRGBA8888 || width == 0 || height == 0) return false;
    // A null destination means in-place work: the normals overwrite the source buffer.
    // GenerateNormalMap depends on this, as it passes its scratch buffer with a null destination.
    return NVTT::HeightToNormal(sourceRGBA8888, destinationRGBA8888 ? destinationRGBA8888 : sourceRGBA8888,
                                width, height);
}

// Runs the one-frame overload over the frames in order and stops at the first failure, so frames
// before the failing one stay converted.
bool CVTFFile::GenerateNormalMap(tagVTFKernelFilter kernelFilter,
                                 tagVTFHeightConversionMethod heightConversion,
                                 tagVTFNormalAlphaResult alphaResult) {
    if (!Header) return false;
    for (uint32_t frame = 0; frame < GetFrameCount(); ++frame)
        if (!GenerateNormalMap(frame, kernelFilter, heightConversion, alphaResult)) return false;
    return true;
}

bool CVTFFile::GenerateNormalMap(uint32_t frame, tagVTFKernelFilter kernelFilter,
                                 tagVTFHeightConversionMethod heightConversion,
                                 tagVTFNormalAlphaResult alphaResult) {
    if (!Header) return false;
    if (GetFlag(TEXTUREFLAGS_ENVMAP)) {
        LastError().Set("Image is an environment map.");
        return false;
    }
    if (!lpImageData) {
        LastError().Set("No image data to generate normal map from.");
        return false;
    }
    const uint32_t width = GetWidth(), height = GetHeight();
    // The cast comes before the multiplication so that large sides are multiplied in size_t and
    // not in 32 bits.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    uint8_t* place = GetData(frame, 0, 0, 0);
    // Decodes the frame into the scratch buffer, converts it there and encodes it back over the
    // same place. The && chain skips the write-back when an earlier step fails, so the stored
    // frame is then not rewritten.
    return ConvertToRGBA8888(place, rgba.data(), width, height, GetFormat()) &&
           ConvertToNormalMap(rgba.data(), nullptr, width, height, kernelFilter, heightConversion,
                              alphaResult, false, 2.0f, false, false, false, false) &&
           ConvertFromRGBA8888(rgba.data(), place, width, height, GetFormat());
}

} // namespace Texcodex
