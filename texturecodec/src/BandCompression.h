#pragma once

// Block compression spread over the codec's worker threads. Every 4x4 block is compressed on
// its own, so an image cut into bands of whole block rows, each band through a compressor of
// its own with the same settings, gives the same bytes as one compressor over the image.

#include "NVTTPipeline.h"
#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Texcodex::NVTT {

struct SLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// How the levels are made before they are compressed.
struct SLevelRecipe {
    bool mipmaps = true; // every level down to 1x1, or the first alone
    nvtt::MipmapFilter filter = nvtt::MipmapFilter_Box;
    bool roundToPowerOfTwo = false; // other sides rounded to the nearest powers first
};

// Whether compressing in bands gives the bytes of one compressor over the whole image.
bool GivesTheSameBytesInBands(tagVTFImageFormat format, uint32_t dxtQuality);

// The levels of an RGBA8888 image, filtered and quantised by the compressor exactly as it does
// before compressing them by `recipe`, as RGBA8888.
bool FilteredLevels(const uint8_t* rgba, uint32_t width, uint32_t height, const SLevelRecipe& levelRecipe,
                    const SBlockRecipe& recipe, std::vector<SLevel>& levels);
// Every mipmap level down to 1x1, as before compression into `format`.
bool FilteredLevels(const uint8_t* rgba, uint32_t width, uint32_t height, tagVTFMipmapFilter filter,
                    tagVTFImageFormat format, uint32_t dxtQuality, std::vector<SLevel>& levels);

// Where each compressed level goes: a place of the level's compressed size, or none to leave
// the level out.
using LevelPlace = std::function<uint8_t*(uint32_t level, uint32_t width, uint32_t height)>;

// The levels of an RGBA8888 image made and compressed, each in bands of block rows on the
// workers; the first level's bands are compressed while the others are filtered when the
// first level is the image itself.
bool CompressLevelsInBands(const uint8_t* rgba, uint32_t width, uint32_t height, const SLevelRecipe& levelRecipe,
                           const SBlockRecipe& recipe, const LevelPlace& place);

// CompressDXTn's work: one image of `format` from an RGBA8888 one; a large one is compressed
// in bands of block rows on the workers where that gives the same bytes.
bool CompressInBands(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                     tagVTFImageFormat format, uint32_t dxtQuality);

// Every mipmap level of one place of a texture in a DXT format: the filtered levels, each
// compressed in bands.
bool CompressMipmapChainInBands(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                                uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options);

} // namespace Texcodex::NVTT
