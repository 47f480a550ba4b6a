#pragma once

// The one way the codec drives the compressor: block compression and mipmap generation of a
// single RGBA8888 image, with the output handed either to plain bytes or into a texture.

#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"

#include <cstdint>
#include <nvtt/nvtt.h>
#include <vector>

namespace Texcodex {

// Where the compressor's output goes.
struct SNVCompressionUserData {
    uint8_t* lpDestination = nullptr; // used when there is no texture
    size_t uiDestinationSize = 0;     // bytes available at lpDestination
    uint32_t uiWidth = 0;             // the size asked for, which every level 0 must have
    uint32_t uiHeight = 0;
    CVTFFile* pVTFFile = nullptr;
    uint32_t uiFrame = 0;
    uint32_t uiFace = 0;
    uint32_t uiSlice = 0;
    tagVTFImageFormat ImageFormat = IMAGE_FORMAT_RGBA8888; // the format nvtt is asked to write
    SLibraryOptions Options; // the settings of the operation, for conversions into the texture
    // Set when an image could not be placed (the compressor changed its size, or its pixels
    // could not be converted into the texture's format).
    bool bFailed = false;
};

class NVOutputHandler final : public nvtt::OutputHandler {
public:
    explicit NVOutputHandler(SNVCompressionUserData& target) : target(target) {}

    void beginImage(int size, int width, int height, int depth, int face, int miplevel) override;
    bool writeData(const void* data, int size) override;

private:
    void Deliver();

    SNVCompressionUserData& target;
    std::vector<uint8_t> buffer;
    size_t uiWritten = 0;
    uint32_t uiWidth = 0;
    uint32_t uiHeight = 0;
    uint32_t uiLevel = 0;
};

class NVErrorHandler final : public nvtt::ErrorHandler {
public:
    void error(nvtt::Error e) override;
};

namespace NVTT {

// What a compressor is set up with for one block format, so that every band's compressor is
// made alike.
struct SBlockRecipe {
    nvtt::Format format = nvtt::Format_DXT5;
    nvtt::Quality quality = nvtt::Quality_Highest;
    // The texture's alpha quantisation before compression: binary for DXT1a, dithered for DXT3.
    bool quantiseAlpha = false;
};

// The recipe for DXT1, DXT1a, DXT3, DXT5, ATI1N or ATI2N; false for other formats.
bool RecipeFor(tagVTFImageFormat format, uint32_t dxtQuality, bool quantiseAlpha, SBlockRecipe& recipe);

// Bytes per 4x4 block of a block format.
size_t BlockBytesOf(nvtt::Format format);

// The recipe's format and quantisation (not its quality).
void SetBlockFormat(nvtt::CompressionOptions& options, const SBlockRecipe& recipe);

// The compressor format and quantisation for a destination format; false when the
// destination is neither RGBA8888 nor one of the four DXT formats.
bool SetCompressionFormat(nvtt::CompressionOptions& options, tagVTFImageFormat destination);

// The compressor quality for the library's DXT quality setting.
nvtt::Quality QualityFor(uint32_t dxtQuality);

// Runs the compressor on one RGBA8888 image; with `mipmaps` every level is generated with
// `filter` and each one is delivered through the output handler.
bool Process(const uint8_t* rgba, uint32_t width, uint32_t height, bool mipmaps, nvtt::MipmapFilter filter,
             SNVCompressionUserData& target);

// The compressor on one RGBA8888 image with the codec's fixed input settings, any
// compression settings and any output. Sides that are not powers of two keep their size
// unless `roundToPowerOfTwo` asks for the nearest powers.
bool RunCompressor(const uint8_t* rgba, uint32_t width, uint32_t height, bool mipmaps,
                   nvtt::MipmapFilter filter, const nvtt::CompressionOptions& compression,
                   nvtt::OutputHandler& output, bool roundToPowerOfTwo = false);

// One block-compressed image of an RGBA8888 one by one compressor run, into `destination` of
// the image's compressed size.
bool CompressBlocks(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                    const SBlockRecipe& recipe);

// One block-compressed (or RGBA8888) image of an RGBA8888 one, at the given DXT quality.
bool CompressImage(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                   tagVTFImageFormat format, uint32_t dxtQuality);

// Every mipmap level of one place of `texture` from an RGBA8888 image of its full size; block
// formats are compressed in bands on the workers.
bool GenerateMipmapChain(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                         uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options);
// The same by one compressor run over the whole chain, on the calling thread.
bool GenerateMipmapChainInOnePass(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                                  uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options);

// The compressor's height-to-normal conversion of one RGBA8888 image.
bool HeightToNormal(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height);

} // namespace NVTT
} // namespace Texcodex
