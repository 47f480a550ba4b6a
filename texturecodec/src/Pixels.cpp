/*
 * Edits 8-bit, four-channel images held in plain buffers. Flipping, mirroring and gamma correction
 * work in place and quietly ignore a null image, while the channel-order conversion writes to a
 * second buffer and reports bad arguments through LastError().
 */
#include "Convert.h"
#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Texcodex {

void CVTFFile::FlipImage(uint8_t* image, uint32_t width, uint32_t height) {
    if (image == nullptr) return;
    const size_t rowBytes = size_t{width} * 4;
    // Half the rows are enough, as each swap settles two; with an odd height the middle row stays
    // put.
    for (uint32_t y = 0; y < height / 2; ++y)
        std::swap_ranges(image + y * rowBytes, image + (y + 1) * rowBytes,
                         image + (height - 1 - y) * rowBytes);
}

void CVTFFile::MirrorImage(uint8_t* image, uint32_t width, uint32_t height) {
    if (image == nullptr) return;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width / 2; ++x)
            std::swap_ranges(row + x * 4, row + x * 4 + 4, row + (width - 1 - x) * 4);
    }
}

void CVTFFile::CorrectImageGamma(uint8_t* image, uint32_t width, uint32_t height, float gamma) {
    if (image == nullptr || gamma == 1.0f) return;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        // With gamma 2, input 64 gives sqrt(64 / 255) * 255 = 127.75, stored as 127 because the
        // cast truncates.
        const double value = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
        table[i] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    const uint64_t pixels = uint64_t{width} * height;
    // Only the first three channels go through the table; alpha keeps its value.
    for (uint64_t i = 0; i < pixels; ++i) {
        uint8_t* p = image + i * 4;
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
}

bool CVTFFile::ConvertRGBA8888toBGRA8888(const uint8_t* source, uint8_t* destination, uint32_t pixelCount) {
    if (source == nullptr || destination == nullptr || pixelCount == 0) {
        LastError().Set("Invalid parameters to CVTFFile::ConvertRGBA8888toBGRA8888()");
        return false;
    }
    return Conversion::ConvertFast(source, destination, pixelCount, IMAGE_FORMAT_RGBA8888,
                                   IMAGE_FORMAT_BGRA8888);
}

} // namespace Texcodex
