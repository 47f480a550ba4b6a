#pragma once

// Block compression spread over the codec's worker threads. Every 4x4 block is compressed on
// its own, so an image cut into bands of whole block rows, each band through a compressor of
// its own with the same settings, gives the same bytes as one compressor over the image.

#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"

#include <cstdint>
#include <vector>

namespace Texcodex::NVTT {

struct SLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Whether compressing in bands gives the bytes of one compressor over the whole image.
bool GivesTheSameBytesInBands(tagVTFImageFormat format, uint32_t dxtQuality);

// Every mipmap level of an RGBA8888 image down to 1x1, filtered and quantised by the
// compressor exactly as it does before compressing them into `format`, as RGBA8888.
bool FilteredLevels(const uint8_t* rgba, uint32_t width, uint32_t height, tagVTFMipmapFilter filter,
                    tagVTFImageFormat format, uint32_t dxtQuality, std::vector<SLevel>& levels);

// CompressDXTn's work: one image of `format` from an RGBA8888 one; a large one is compressed
// in bands of block rows on the workers where that gives the same bytes.
bool CompressInBands(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                     tagVTFImageFormat format, uint32_t dxtQuality);

// Every mipmap level of one place of a texture in a DXT format: the filtered levels, each
// compressed in bands.
bool CompressMipmapChainInBands(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                                uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options);

} // namespace Texcodex::NVTT
