#pragma once

// Separable resampling of RGBA8888 images with the box, triangle and Kaiser-windowed sinc
// filters (the same three filters as mipmap generation).

#include <cstdint>

namespace Texcodex::Imaging {

enum class ResampleFilter : uint32_t { Box = 0, Triangle = 1, Kaiser = 2 };

// Both sizes non-zero; source and destination must not overlap.
void ResampleRGBA8888(const uint8_t* source, uint32_t width, uint32_t height, uint8_t* destination,
                      uint32_t newWidth, uint32_t newHeight, ResampleFilter filter);

} // namespace Texcodex::Imaging
