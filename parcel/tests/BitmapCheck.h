/*
 * Compares a finished BMP with the palette and pixels that the fixture itself yields. The size is
 * asserted first, because the later checks index the vector at places that exist only when it is
 * right. After the headers come the colours, then the rows with their padding.
 */
#pragma once

// Checks an 8-bit BMP made from a mip texture fixture field by field, independently of how
// the reader makes it.

#include "PackageTestSupport.h"
#include "testsupport/packages/WADWriter.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace ParcelTest {

inline void ExpectBitmapOf(const std::vector<uint8_t>& bmp, const TestSupport::MipTextureFixture& texture) {
    // Rounds the row up to a multiple of 4 bytes: a width of 30 gives 32.
    const uint32_t stride = (texture.width + 3) / 4 * 4;
    const size_t size = 14 + 40 + 1024 + size_t{stride} * texture.height;
    ASSERT_EQ(bmp.size(), size);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(LE32(bmp, 2), size);
    EXPECT_EQ(LE32(bmp, 10), 14u + 40 + 1024);
    EXPECT_EQ(LE32(bmp, 14), 40u);
    EXPECT_EQ(LE32(bmp, 18), texture.width);
    EXPECT_EQ(LE32(bmp, 22), texture.height); // positive: bottom row first
    EXPECT_EQ(LE16(bmp, 26), 1u);
    EXPECT_EQ(LE16(bmp, 28), 8u);
    EXPECT_EQ(LE32(bmp, 30), 0u);
    EXPECT_EQ(LE32(bmp, 46), 256u);
    const std::vector<uint8_t> palette = TestSupport::MipTexturePalette(texture);
    for (uint32_t i = 0; i < 256; ++i) {
        const size_t at = 54 + 4 * i;
        const bool given = i < texture.colours;
        // The file stores blue, green, red and a zero byte, the reverse of the palette's order.
        // Colours beyond those the texture has must be black.
        ASSERT_EQ(bmp[at], given ? palette[3 * i + 2] : 0) << "colour " << i;
        ASSERT_EQ(bmp[at + 1], given ? palette[3 * i + 1] : 0) << "colour " << i;
        ASSERT_EQ(bmp[at + 2], given ? palette[3 * i] : 0) << "colour " << i;
        ASSERT_EQ(bmp[at + 3], 0) << "colour " << i;
    }
    const std::vector<uint8_t> pixels = TestSupport::MipTexturePixels(texture);
    for (uint32_t y = 0; y < texture.height; ++y) {
        // Pixels start at 14 + 40 + 1024 = 1078. The last texture row comes first, so with a
        // height of 16, row 0 lies at 1078 + 15 * stride.
        const size_t row = 1078 + size_t{stride} * (texture.height - 1 - y);
        for (uint32_t x = 0; x < texture.width; ++x)
            ASSERT_EQ(bmp[row + x], pixels[size_t{y} * texture.width + x]) << "pixel " << x << "," << y;
        for (uint32_t x = texture.width; x < stride; ++x)
            ASSERT_EQ(bmp[row + x], 0) << "padding of row " << y;
    }
}

} // namespace ParcelTest
