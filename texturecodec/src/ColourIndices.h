#pragma once

// Above its fastest quality the compressor leaves some colour indices of its DXT1 blocks
// unset: they hold whatever its stack held, so about one texel in ten points at a far colour
// and the bytes change with the address-space layout. Choosing every index again for the end
// colours it found makes the blocks a function of the image alone, and no texel worse.

#include <cstdint>

namespace Texcodex::NVTT {

// Sets each texel's index of the DXT1 blocks of a width x height RGBA8888 image to the nearest
// colour of its block. With `transparency` (DXT1 with one-bit alpha) a texel whose alpha is
// below 128 in a three-colour block takes the transparent index, as the compressor gives it.
void ChooseColourIndices(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks, bool transparency);

} // namespace Texcodex::NVTT
