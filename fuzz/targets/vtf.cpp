// A texture from outside: load it whole, then turn every picture (and the thumbnail) into
// RGBA8888, as the viewers do.
#include "texturecodec/VTFFile.h"

#include <cstdint>
#include <vector>

using Texcodex::CVTFFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CVTFFile texture;
    if (!texture.Load(data, static_cast<uint32_t>(size), false)) return 0;
    std::vector<uint8_t> rgba;
    // A texture without an image format holds no pictures, however many its header counts.
    if (texture.GetFormat() == Texcodex::IMAGE_FORMAT_NONE) return 0;
    const uint32_t depth = texture.GetDepth();
    for (uint32_t frame = 0; frame < texture.GetFrameCount(); ++frame)
        for (uint32_t face = 0; face < texture.GetFaceCount(); ++face)
            for (uint32_t level = 0; level < texture.GetMipmapCount(); ++level) {
                uint32_t width = 0, height = 0, levelDepth = 0;
                CVTFFile::ComputeMipmapDimensions(texture.GetWidth(), texture.GetHeight(), depth, level, width,
                                                  height, levelDepth);
                for (uint32_t slice = 0; slice < levelDepth; ++slice) {
                    const uint8_t* picture = texture.GetData(frame, face, slice, level);
                    if (picture == nullptr) continue;
                    rgba.resize(static_cast<size_t>(width) * height * 4);
                    CVTFFile::ConvertToRGBA8888(picture, rgba.data(), width, height, texture.GetFormat());
                }
            }
    if (const uint8_t* thumbnail = texture.GetThumbnailData()) {
        const uint32_t width = texture.GetThumbnailWidth(), height = texture.GetThumbnailHeight();
        rgba.resize(static_cast<size_t>(width) * height * 4);
        CVTFFile::ConvertToRGBA8888(thumbnail, rgba.data(), width, height, texture.GetThumbnailFormat());
    }
    return 0;
}
