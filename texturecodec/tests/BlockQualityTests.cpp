// DXT1, DXT3 and DXT5 above the fastest quality: the compressor leaves some colour indices unset,
// so they are chosen again after it. Also the quality of one conversion, and the levels compressed for
// other containers.

#include "texturecodec/BlockCompression.h"
#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"
#include "texturecodec/src/BandCompression.h"
#include "texturecodec/src/ColourIndices.h"
#include "texturecodec/src/NVTTPipeline.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace Texcodex;

namespace {

using Bytes = std::vector<uint8_t>;

// Gradients with fine noise, opaque or with a pattern of clear and opaque texels.
Bytes Picture(uint32_t width, uint32_t height, bool holes, uint32_t seed = 5) {
    // The mt19937 sequence is fixed by the standard, and the draws below are reduced with a plain
    // modulo instead of a library distribution, so one seed gives the same picture on each
    // platform.
    std::mt19937 random(seed);
    // Widening width first keeps the product out of 32-bit arithmetic.
    Bytes rgba(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
            // One draw per texel, from -8 to 7, is shared by the three channels. It is taken
            // whether or not there are holes, so the same seed gives the same colours with and
            // without them.
            const int noise = static_cast<int>(random() % 16) - 8;
            p[0] = static_cast<uint8_t>(std::clamp(int(x * 255 / width) + noise, 0, 255));
            // The exclusive or gives edges that follow neither axis: x = 200, y = 100 gives 172,
            // halved to 86 before the noise.
            p[1] = static_cast<uint8_t>(std::clamp(int(((x ^ y) & 0x1FF) / 2) + noise, 0, 255));
            // Blue subtracts the noise that red and green add, so the colours of a block do not
            // all lie along one grey line.
            p[2] = static_cast<uint8_t>(std::clamp(int(y * 255 / height) - noise, 0, 255));
            // Clear cells are 3 texels wide and 5 high, which does not line up with 4x4 blocks.
            // The first block has columns 0 to 2 clear and column 3 opaque, so it needs both kinds
            // of index at once.
            p[3] = holes && (x / 3 + y / 5) % 3 == 0 ? 0 : 255;
        }
    return rgba;
}

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use the latter.
// After a failed conversion the caller still gets a buffer of the right size.
Bytes Decoded(const Bytes& blocks, uint32_t width, uint32_t height, tagVTFImageFormat format) {
    Bytes rgba(size_t{width} * height * 4);
    EXPECT_TRUE(CVTFFile::ConvertToRGBA8888(blocks.data(), rgba.data(), width, height, format));
    return rgba;
}

// Root mean square error over red, green and blue of the texels opaque in the source.
double ColourError(const Bytes& source, const Bytes& decoded) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < source.size(); i += 4) {
        // The colour under a clear texel need not survive compression, so it would only add noise
        // to the measure.
        if (source[i + 3] < 128) continue;
        for (size_t c = 0; c < 3; ++c) {
            const double d = double(source[i + c]) - double(decoded[i + c]);
            sum += d * d;
            ++count;
        }
    }
    // The count is of channels, not texels: one texel off by 3 in red and 4 in green gives sqrt(25
    // / 3), about 2.9. At least one opaque texel is needed, or this divides zero by zero.
    return std::sqrt(sum / double(count));
}

// Calls the band compressor directly with an explicit quality, so the result does not come from a
// CVTFFile conversion. The buffer is sized for one slice of the block format.
Bytes Compressed(const Bytes& picture, uint32_t width, uint32_t height, tagVTFImageFormat format,
                 uint32_t quality) {
    Bytes blocks(CVTFFile::ComputeImageSize(width, height, 1, format));
    EXPECT_TRUE(NVTT::CompressInBands(picture.data(), blocks.data(), width, height, format, quality))
        << LastError().Get();
    return blocks;
}

// Must be constructed before the test's first change, since the initialiser takes the snapshot.
// The destructor also runs when an ASSERT leaves the test early, so later tests see the old
// options.
struct QualityGuard {
    SLibraryOptions saved = GetLibraryOptions();
    ~QualityGuard() { SetLibraryOptions(saved); }
};

} // namespace

// Quality 0 sets the yardstick for each format, and qualities 1 to 3 may equal its error but not
// exceed it. All are measured after decoding, so the end colours and the indices both count.
TEST(ColourBlockQuality, HigherQualitiesAreNoWorseThanTheFastest) {
    // Before the indices were chosen again, many texels pointed at a far colour (a tenth for
    // DXT1, most blocks of DXT3 and DXT5) and the higher qualities came out worse than the fastest.
    constexpr uint32_t Side = 256;
    for (const tagVTFImageFormat format :
         {IMAGE_FORMAT_DXT1, IMAGE_FORMAT_DXT1_ONEBITALPHA, IMAGE_FORMAT_DXT3, IMAGE_FORMAT_DXT5}) {
        // Without holes each texel is opaque, so ColourError leaves none out, and the one-bit
        // alpha format has no reason to make a texel clear.
        const Bytes picture = Picture(Side, Side, false);
        const double fastest = ColourError(picture, Decoded(Compressed(picture, Side, Side, format, 0), Side, Side, format));
        for (uint32_t quality = 1; quality <= 3; ++quality) {
            SCOPED_TRACE(std::string(CVTFFile::GetImageFormatInfo(format).lpName) + " quality " +
                         std::to_string(quality));
            const double error =
                ColourError(picture, Decoded(Compressed(picture, Side, Side, format, quality), Side, Side, format));
            EXPECT_LE(error, fastest);
        }
    }
}

TEST(DXT1Quality, OneBitAlphaFollowsTheSourceAlpha) {
    // An unset index of 3 in a three-colour block made opaque texels clear.
    constexpr uint32_t Width = 192, Height = 96;
    const Bytes picture = Picture(Width, Height, true);
    for (uint32_t quality = 0; quality <= 3; ++quality) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const Bytes decoded = Decoded(Compressed(picture, Width, Height, IMAGE_FORMAT_DXT1_ONEBITALPHA, quality),
                                      Width, Height, IMAGE_FORMAT_DXT1_ONEBITALPHA);
        size_t wrong = 0;
        // Starts at 3 and steps by 4 to visit the alpha bytes only. A mismatch counts in both
        // directions: an opaque texel that became clear and a clear one that became opaque.
        // Decoded alpha must be exactly 255 to count as opaque.
        for (size_t i = 3; i < picture.size(); i += 4)
            wrong += (picture[i] >= 128) != (decoded[i] == 255);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(ColourBlockQuality, ChoosingIndicesKeepsEndColoursAndPicksTheNearest) {
    // One 4x4 block whose end colours are black and white: each texel takes the nearest of
    // black, a third, two thirds and white; in a DXT1 three-colour block the mean or, for a
    // clear texel with one-bit alpha, the transparent index. DXT3 and DXT5 blocks have four
    // colours whatever the order of their ends, after alpha that stays as it was.
    Bytes rgba(16 * 4);
    // Several greys sit just beside a tie. With steps at 0, 85, 170 and 255, 127 is 42 from 85 and
    // 43 from 170, while 128 is the other way round, so the two must get different indices.
    const uint8_t greys[16] = {0, 10, 80, 90, 160, 170, 250, 255, 0, 127, 128, 255, 60, 200, 40, 215};
    for (uint32_t i = 0; i < 16; ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = greys[i];
        // Only texel 8 is clear. It is also black, so the plain DXT1 rows expect the index of
        // black for it, and only the one-bit alpha row expects 3.
        rgba[i * 4 + 3] = i == 8 ? 0 : 255;
    }
    // Expected indices are in texel order, row by row. With white first, index 0 is white, 1
    // black, 2 is 170 and 3 is 85. With black first, DXT1 has the mean as index 2, so grey 80
    // takes 2 and grey 60 takes 0. After alpha the same order still gives four colours, with 85 as
    // index 2 and 170 as index 3.
    const struct {
        uint16_t c0, c1;
        NVTT::EColourBlocks kind;
        uint8_t expected[16];
    } cases[] = {
        {0xFFFF, 0x0000, NVTT::EColourBlocks::DXT1, {1, 1, 3, 3, 2, 2, 0, 0, 1, 3, 2, 0, 3, 2, 1, 0}},
        {0x0000, 0xFFFF, NVTT::EColourBlocks::DXT1, {0, 0, 2, 2, 2, 2, 1, 1, 0, 2, 2, 1, 0, 1, 0, 1}},
        {0x0000, 0xFFFF, NVTT::EColourBlocks::DXT1OneBitAlpha, {0, 0, 2, 2, 2, 2, 1, 1, 3, 2, 2, 1, 0, 1, 0, 1}},
        {0xFFFF, 0x0000, NVTT::EColourBlocks::AfterAlpha, {1, 1, 3, 3, 2, 2, 0, 0, 1, 3, 2, 0, 3, 2, 1, 0}},
        {0x0000, 0xFFFF, NVTT::EColourBlocks::AfterAlpha, {0, 0, 2, 2, 3, 3, 1, 1, 0, 2, 3, 1, 2, 3, 0, 1}},
    };
    const uint8_t alpha[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (const auto& row : cases) {
        const bool afterAlpha = row.kind == NVTT::EColourBlocks::AfterAlpha;
        SCOPED_TRACE(std::to_string(row.c0) + " " + std::to_string(row.c1) + (afterAlpha ? " after alpha" : ""));
        uint8_t block[16] = {};
        std::copy(std::begin(alpha), std::end(alpha), block);
        // A block with alpha holds its colour part in the second eight bytes. For DXT1 the colour
        // part starts at byte 0 and overwrites the alpha pattern copied above.
        uint8_t* colour = afterAlpha ? block + 8 : block;
        // End colours are stored low byte first. The four index bytes start as rows of all 2, all
        // 1, all 3 and all 0, which match no expected row, so indices left as they were would
        // fail.
        const uint8_t given[8] = {uint8_t(row.c0), uint8_t(row.c0 >> 8), uint8_t(row.c1), uint8_t(row.c1 >> 8),
                                  0xAA, 0x55, 0xFF, 0x00};
        std::copy(std::begin(given), std::end(given), colour);
        NVTT::ChooseColourIndices(rgba.data(), 4, 4, block, row.kind);
        EXPECT_EQ(colour[0] | colour[1] << 8, row.c0);
        EXPECT_EQ(colour[2] | colour[3] << 8, row.c1);
        // Each row of four texels has one byte, with the leftmost texel in the lowest two bits:
        // texel 9 is in byte 6, bits 2 and 3.
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ((colour[4 + i / 4] >> (2 * (i % 4))) & 3, row.expected[i]) << "texel " << i;
        if (afterAlpha) {
            EXPECT_TRUE(std::equal(std::begin(alpha), std::end(alpha), block));
        }
    }
}

TEST(ConversionQuality, TheConversionsOwnSettingsWinOverTheLibrarys) {
    QualityGuard guard;
    constexpr uint32_t Side = 128;
    Bytes picture = Picture(Side, Side, false, 9);
    CVTFFile source;
    ASSERT_TRUE(source.Create(Side, Side, 1, 1, 1, IMAGE_FORMAT_RGBA8888, false, false, true));
    source.SetData(0, 0, 0, 0, picture.data());
    // Returns a copy because the textures passed in below are temporaries, whose data is gone once
    // the statement ends.
    auto imageOf = [](const CVTFFile& texture) {
        uint32_t size = 0;
        const auto* bytes = static_cast<const uint8_t*>(texture.GetResourceData(VTF_RSRC_IMAGE, size));
        return Bytes(bytes, bytes + size);
    };
    for (const tagVTFImageFormat format : {IMAGE_FORMAT_DXT1, IMAGE_FORMAT_DXT5}) {
        SCOPED_TRACE(CVTFFile::GetImageFormatInfo(format).lpName);
        ChangeLibraryOptions([](SLibraryOptions& o) { o.uiDXTQuality = 0; });
        const Bytes fastest = imageOf(CVTFFile(source, format));
        ChangeLibraryOptions([](SLibraryOptions& o) { o.uiDXTQuality = 2; });
        const Bytes production = imageOf(CVTFFile(source, format));
        // If both qualities gave the same bytes, the comparisons below could not tell which
        // setting was used.
        ASSERT_NE(fastest, production);

        // The library still has quality 2 here while the passed options say 0. The second half
        // swaps the two, so neither "the lower wins" nor "the library wins" could pass both.
        SLibraryOptions options = GetLibraryOptions();
        options.uiDXTQuality = 0;
        EXPECT_EQ(imageOf(CVTFFile(source, format, options)), fastest);
        ChangeLibraryOptions([](SLibraryOptions& o) { o.uiDXTQuality = 0; });
        options.uiDXTQuality = 2;
        EXPECT_EQ(imageOf(CVTFFile(source, format, options)), production);
    }
}

// Compresses one picture by two routes, into a texture's own mipmap chain and into a free-standing
// list of levels, and expects the same bytes at each level. The second part checks only the sizes.
TEST(CompressLevels, GivesTheTexturesLevelsAndRoundsWhenAsked) {
    constexpr uint32_t Side = 256;
    const Bytes picture = Picture(Side, Side, true, 3);
    for (const tagVTFImageFormat format : {IMAGE_FORMAT_DXT1, IMAGE_FORMAT_DXT1_ONEBITALPHA, IMAGE_FORMAT_DXT3, IMAGE_FORMAT_DXT5}) {
        SCOPED_TRACE(CVTFFile::GetImageFormatInfo(format).lpName);
        // Quality and filter must match those given to CompressLevels below, or the bytes would
        // differ for reasons this test is not about.
        SLibraryOptions settings = GetLibraryOptions();
        settings.uiDXTQuality = 1;
        CVTFFile texture;
        ASSERT_TRUE(texture.Create(Side, Side, 1, 1, 1, format, false, true, true));
        ASSERT_TRUE(NVTT::CompressMipmapChainInBands(texture, picture.data(), 0, 0, 0, MIPMAP_FILTER_TRIANGLE, settings));

        SBlockCompressionOptions options;
        options.ImageFormat = format;
        options.uiDXTQuality = 1;
        options.MipmapFilter = MIPMAP_FILTER_TRIANGLE;
        std::vector<SCompressedLevel> levels;
        ASSERT_TRUE(CompressLevels(picture.data(), Side, Side, options, levels)) << LastError().Get();
        ASSERT_EQ(levels.size(), texture.GetMipmapCount());
        for (uint32_t level = 0; level < levels.size(); ++level) {
            // The shift would reach 0 past the last level, hence the floor of 1. For a side of 256
            // the widths run from 256 to 1, nine levels.
            EXPECT_EQ(levels[level].uiWidth, std::max(Side >> level, 1u));
            const uint32_t size = CVTFFile::ComputeMipmapSize(Side, Side, 1, level, format);
            // Must stop the test on a mismatch: std::equal below takes its length from the level
            // alone and would read past the texture's data if the level were longer.
            ASSERT_EQ(levels[level].Data.size(), size);
            EXPECT_TRUE(std::equal(levels[level].Data.begin(), levels[level].Data.end(),
                                   texture.GetData(0, 0, 0, level)))
                << "level " << level;
        }
    }

    // Sides that are not powers of two: kept, or rounded to the nearest ones.
    const Bytes odd = Picture(300, 150, false);
    // 300 is 44 away from 256 and 212 from 512, and 150 is 22 from 128 and 106 from 256, so
    // rounding gives 256x128. Halving the longer side from 256 down to 1 makes nine levels.
    const struct {
        bool round, mipmaps;
        uint32_t width, height;
        size_t levels;
    } sizes[] = {{false, false, 300, 150, 1}, {true, false, 256, 128, 1}, {true, true, 256, 128, 9}};
    for (const auto& row : sizes) {
        SBlockCompressionOptions options;
        options.ImageFormat = IMAGE_FORMAT_DXT5;
        // Only the sizes are checked here, so the fastest quality is enough.
        options.uiDXTQuality = 0;
        options.bMipmaps = row.mipmaps;
        options.bRoundToPowerOfTwo = row.round;
        std::vector<SCompressedLevel> levels;
        ASSERT_TRUE(CompressLevels(odd.data(), 300, 150, options, levels)) << LastError().Get();
        ASSERT_EQ(levels.size(), row.levels);
        EXPECT_EQ(levels[0].uiWidth, row.width);
        EXPECT_EQ(levels[0].uiHeight, row.height);
        // A full chain ends at 1x1, so its last area is 1. Without mipmaps the last level is also
        // the first and has the full area.
        EXPECT_EQ(levels.back().uiWidth * levels.back().uiHeight, row.mipmaps ? 1u : row.width * row.height);
    }

    // BGR888 is not a block format, so the call must fail rather than return levels that are not
    // compressed.
    SBlockCompressionOptions refused;
    refused.ImageFormat = IMAGE_FORMAT_BGR888;
    std::vector<SCompressedLevel> none;
    EXPECT_FALSE(CompressLevels(picture.data(), Side, Side, refused, none));
}
