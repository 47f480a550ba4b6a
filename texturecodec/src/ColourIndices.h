#pragma once

// Above its fastest quality the compressor leaves some colour indices of its DXT1, DXT3 and
// DXT5 blocks unset: they hold whatever its stack held, so texels point at far colours and the
// bytes depend on the address-space layout. Choosing every index again for the end colours it
// found makes the blocks a function of the image alone, and no texel worse.

#include <cstdint>

namespace Texcodex::NVTT {

// Where a block format keeps its colours and how many it may have.
enum class EColourBlocks {
    DXT1,            // three or four colours by the order of the end colours
    DXT1OneBitAlpha, // the same; index 3 of a three-colour block is transparent
    AfterAlpha,      // DXT3 and DXT5: eight bytes of alpha first, always four colours
};

// Sets each texel's colour index of the blocks of a width x height RGBA8888 image to the
// nearest colour of its block, leaving end colours and alpha as they are. With one-bit alpha a
// texel whose alpha is below 128 in a three-colour block takes the transparent index, as the
// compressor gives it.
void ChooseColourIndices(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks, EColourBlocks kind);

} // namespace Texcodex::NVTT
