#pragma once

#include "DDSSurface.h"

#include <cstdint>

namespace Pixmora::DDS {

// Decodes one block-compressed image into RGBA8888 through the texture codec's decoders. The
// caller has checked that `blocks` holds the whole image.
bool decodeBlocks(Encoding encoding, const uint8_t* blocks, uint8_t* rgba, uint32_t width, uint32_t height);

} // namespace Pixmora::DDS
