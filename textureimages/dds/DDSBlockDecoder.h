#pragma once

#include "DDSSurface.h"

#include <cstdint>

namespace Pixmora::DDS {

// Block-compressed DDS texels decoded the way DDS tools show them, which is not the VTF codec's
// rule: 5:6:5 end points widened by bit replication (white is 255, not 248), interpolated
// colours and alphas rounded down, a DXT1 block in three-colour mode giving a transparent
// black fourth entry, DXT3 and DXT5 colour always in four-colour mode, BC4 as grey and BC5 as
// red and green with blue 0.

// Decodes one image into tightly packed RGBA8888. The caller has checked that `blocks` holds
// the whole image.
bool decodeBlocks(Encoding encoding, const uint8_t* blocks, uint8_t* rgba, uint32_t width, uint32_t height);

// Whether any of `count` DXT1 blocks has a transparent texel (three-colour mode, index 3).
bool anyTransparentDXT1Texel(const uint8_t* blocks, uint64_t count);

// A channel of `bits` bits widened (bit replication) or narrowed (the high bits) to 8 bits.
uint8_t widenTo8Bits(uint32_t value, uint32_t bits);

} // namespace Pixmora::DDS
