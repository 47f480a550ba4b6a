// Texture creation: the rules and messages of both forms, flags, thumbnails, resizing, and the
// data the compressor makes (mipmaps, block compression), reflectivity and derived faces.

#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Texcodex;

// The compressor's height-to-normal conversion keeps a few small blocks for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by name and reads the text as suppression rules. A leak
    // is ignored when a frame of its allocation stack matches libnvimage.so, so leaks that never
    // pass through that library are still reported.
    return "leak:libnvimage.so\n";
}

namespace {

// Returns tightly packed RGBA, four bytes a pixel with no row padding. Alpha is opaque unless the
// caller gives one.
std::vector<uint8_t> Uniform(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b,
                             uint8_t a = 255) {
    // Widening the first factor makes the whole product size_t, so a large image can't wrap at 32
    // bits.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

// A smooth image with every channel varying, alpha included.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height) {
    // Both sides must be at least 2, since the ramps below divide by width - 1 and height - 1.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // The ramp reaches both ends exactly: at width 16 the step is 17, so x = 0 gives 0 and
            // x = 15 gives 255.
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
            // Alpha falls while red rises, so the two can't be mistaken for each other after a
            // conversion.
            p[3] = static_cast<uint8_t>(255 - x * 255 / (width - 1));
        }
    return pixels;
}

// Decodes slice 0 of one mipmap of one frame and face to RGBA, whatever format the texture stores,
// so tests can compare every format with plain colours. A failed conversion is recorded by
// EXPECT_TRUE but doesn't stop the caller, which then goes on with the returned buffer.
std::vector<uint8_t> LevelRGBA(const CVTFFile& texture, uint32_t frame, uint32_t face, uint32_t level) {
    uint32_t w, h, d;
    CVTFFile::ComputeMipmapDimensions(texture.GetWidth(), texture.GetHeight(), 1, level, w, h, d);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    EXPECT_TRUE(CVTFFile::ConvertToRGBA8888(texture.GetData(frame, face, 0, level), rgba.data(), w, h,
                                            texture.GetFormat()));
    return rgba;
}

// The largest difference of any channel from the colour.
int MaxDeviation(const std::vector<uint8_t>& rgba, const uint8_t colour[4]) {
    // Alpha counts like the other channels, so the expected colour must carry the alpha that the
    // format decodes to, 255 for formats without one. An empty buffer gives 0 and would pass any
    // tolerance, which is why some tests check the size as well.
    int worst = 0;
    for (size_t i = 0; i < rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(rgba[i]) - int(colour[i % 4])));
    return worst;
}

// Everything but the format keeps its default. Several tests lean on those defaults: mipmaps,
// thumbnail, measured reflectivity and sphere map are on, resizing and normal map conversion are
// off.
SVTFCreateOptions Options(tagVTFImageFormat format = IMAGE_FORMAT_RGBA8888) {
    SVTFCreateOptions options;
    options.ImageFormat = format;
    return options;
}

// Fixture for all the tests here. Library options live outside any texture, so each test starts
// from quality 0 and leaves the defaults behind; otherwise the qualities tried in
// DXTRoundTripsWithinTolerance would carry over into later tests.
class Create : public ::testing::Test {
protected:
    void SetUp() override {
        ChangeLibraryOptions([&](SLibraryOptions& o) { o.uiDXTQuality = 0; });
    }
    void TearDown() override { SetLibraryOptions(SLibraryOptions()); }
};

// Basic creation: every rule with its message.
struct BasicCase {
    // The format is a plain integer so that the table can hold values outside the enumeration,
    // such as -1 and 39. It's cast only at the call.
    uint32_t width, height, frames, faces, depth;
    int32_t format;
    const char* error;
};

// Each row breaks a single rule, so the table doesn't fix the order of the checks. Zero width and
// height have their own messages, while zero depth gets the power of two one. 65536 is a power of
// two but is refused as well, being one more than 16 bits can hold. P8 is a known format that
// can't be created, so its message differs from that of an unknown number.
const BasicCase basicCases[] = {
    {48, 16, 1, 1, 1, 0,
     "Invalid image width 48.  Width must be a power of two (nearest powers are 32 and 64)."},
    {65536, 16, 1, 1, 1, 0,
     "Invalid image width 65536.  Width must be a power of two (nearest powers are 32768 and 65536)."},
    {0, 16, 1, 1, 1, 0, "Invalid image width.  Width must be nonzero."},
    {16, 0, 1, 1, 1, 0, "Invalid image height.  Height must be nonzero."},
    {16, 100, 1, 1, 1, 0,
     "Invalid image height 100.  Height must be a power of two (nearest powers are 64 and 128)."},
    {16, 16, 1, 1, 0, 0,
     "Invalid image depth 0.  Depth must be a power of two (nearest powers are 0 and 1)."},
    {16, 16, 1, 1, 3, 0,
     "Invalid image depth 3.  Depth must be a power of two (nearest powers are 2 and 4)."},
    {16, 16, 1, 1, 1, 39, "Invalid image format."},
    {16, 16, 1, 1, 1, -1, "Invalid image format."},
    {16, 16, 1, 1, 1, IMAGE_FORMAT_P8, "Image format not supported."},
    {16, 16, 0, 1, 1, 0, "Invalid image frame count 0."},
    {16, 16, 65536, 1, 1, 0, "Invalid image frame count 65536."},
    {16, 16, 1, 2, 1, 0, "Invalid image face count 2."},
    {16, 16, 1, 0, 1, 0, "Invalid image face count 0."},
};

TEST_F(Create, BasicFormRefusesWithItsMessages) {
    for (const BasicCase& c : basicCases) {
        CVTFFile texture;
        // The texture is filled first, so the IsLoaded check after the refusal shows that the old
        // contents were dropped, not merely that nothing was ever there.
        ASSERT_TRUE(texture.Create(4, 4, 1, 1, 1, IMAGE_FORMAT_RGBA8888, true, true, true));
        EXPECT_FALSE(texture.Create(c.width, c.height, c.frames, c.faces, c.depth,
                                    static_cast<tagVTFImageFormat>(c.format), true, true, true))
            << c.error;
        EXPECT_STREQ(LastError().Get(), c.error);
        EXPECT_FALSE(texture.IsLoaded()) << "a failed creation leaves the texture empty";
    }
}

TEST_F(Create, BasicFormHeaderFacesAndFlags) {
    // The flags are compared whole, so a row fails on an extra bit as well as on a missing one.
    struct Case {
        uint32_t faces;
        tagVTFImageFormat format;
        bool mipmaps;
        uint32_t flags, startFrame, faceCount;
    };
    // The rows show where each flag comes from: 0x2000 goes with RGBA8888 and DXT5, 0x1000 with
    // BGRA5551 and one-bit DXT1, 0x4000 with six or seven faces, and 0x0300 with a texture that
    // has no mipmaps. Six faces also set the start frame to 0xFFFF, while seven leave it at 0.
    const Case cases[] = {
        {1, IMAGE_FORMAT_RGBA8888, true, 0x2000, 0, 1},
        {1, IMAGE_FORMAT_BGRA5551, true, 0x1000, 0, 1},
        {1, IMAGE_FORMAT_RGB888, true, 0, 0, 1},
        {1, IMAGE_FORMAT_DXT1, true, 0, 0, 1},
        {1, IMAGE_FORMAT_DXT1_ONEBITALPHA, true, 0x1000, 0, 1},
        {1, IMAGE_FORMAT_DXT5, false, 0x2000 | 0x0100 | 0x0200, 0, 1},
        {6, IMAGE_FORMAT_RGB888, true, 0x4000, 0xFFFF, 6},
        {7, IMAGE_FORMAT_RGB888, false, 0x4000 | 0x0300, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " faces " << c.faces);
        CVTFFile texture;
        // The first two switches are thumbnail and mipmaps. The thumbnail is off so that the size
        // checked below holds image data and one resource entry only.
        ASSERT_TRUE(texture.Create(64, 32, 2, c.faces, 1, c.format, false, c.mipmaps, true));
        EXPECT_EQ(texture.GetFlags(), c.flags);
        EXPECT_EQ(texture.GetStartFrame(), c.startFrame);
        EXPECT_EQ(texture.GetFaceCount(), c.faceCount);
        EXPECT_EQ(texture.GetFrameCount(), 2u);
        EXPECT_EQ(texture.GetMajorVersion(), 7u);
        EXPECT_EQ(texture.GetMinorVersion(), 4u);
        // 64x32 halves to 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1: seven levels, with the shorter side
        // held at 1 once it gets there.
        EXPECT_EQ(texture.GetMipmapCount(), c.mipmaps ? 7u : 1u);
        // An 80-byte header, one 8-byte resource entry for the image, then a full mipmap chain for
        // each frame and face. For six RGB888 faces the chain has 2731 pixels, or 8193 bytes;
        // times 2 frames and 6 faces that is 98316, and 98404 with the 88 bytes in front.
        EXPECT_EQ(texture.GetSize(),
                  80u + 8u +
                      CVTFFile::ComputeImageSize(64, 32, 1, texture.GetMipmapCount(), c.format) * 2 *
                          c.faces);
        float r, g, b;
        texture.GetReflectivity(r, g, b);
        // This form is given no pixels to measure, so reflectivity starts at full white. Only the
        // sum is checked: three channels at 1 make 3.
        EXPECT_EQ(r + g + b, 3.0f);
        EXPECT_EQ(texture.GetBumpmapScale(), 1.0f);
    }
}

TEST_F(Create, ThumbnailSizes) {
    struct Case {
        uint32_t width, height, thumbWidth, thumbHeight, bytes;
    };
    // The longer side is brought down to 16 and the other shrinks with it, but never below 1:
    // 256x64 is divided by 16 to give 16x4, and 4096x16 would give 16x0, so its height is held at
    // 1. Small images keep their size. DXT1 takes 8 bytes for each 4x4 block, with partial blocks
    // rounded up, so 16x4 and 16x1 both take four blocks, or 32 bytes.
    const Case cases[] = {
        {256, 64, 16, 4, 32},  {1024, 1024, 16, 16, 128}, {8, 8, 8, 8, 32},
        {4096, 16, 16, 1, 32}, {1, 1, 1, 1, 8},
    };
    for (const Case& c : cases) {
        CVTFFile texture;
        ASSERT_TRUE(texture.Create(c.width, c.height, 1, 1, 1, IMAGE_FORMAT_RGB888, true, true, true));
        EXPECT_TRUE(texture.GetHasThumbnail());
        EXPECT_EQ(texture.GetThumbnailFormat(), IMAGE_FORMAT_DXT1);
        EXPECT_EQ(texture.GetThumbnailWidth(), c.thumbWidth);
        EXPECT_EQ(texture.GetThumbnailHeight(), c.thumbHeight);
        uint32_t size = 0;
        // 0x01 is the resource type of the thumbnail. The call also hands back the length of the
        // data through size.
        ASSERT_NE(texture.GetResourceData(0x01, size), nullptr);
        EXPECT_EQ(size, c.bytes) << c.width << "x" << c.height;
    }
    // A texture created without a thumbnail keeps just the image resource, and GenerateThumbnail
    // refuses to add one later. It only refills a thumbnail that was reserved at creation.
    CVTFFile without;
    ASSERT_TRUE(without.Create(256, 64, 1, 1, 1, IMAGE_FORMAT_RGB888, false, true, true));
    EXPECT_FALSE(without.GetHasThumbnail());
    EXPECT_EQ(without.GetThumbnailWidth() + without.GetThumbnailHeight(), 0u);
    EXPECT_EQ(without.GetResourceCount(), 1u);
    EXPECT_FALSE(without.GenerateThumbnail());
    EXPECT_STREQ(LastError().Get(), "VTF file does not have a thumbnail.");
}

// Creation from images: the refusals, each with its message.
struct ImagesCase {
    const char* name;
    uint32_t frames, faces, slices, major, minor;
    bool mipmaps;
    const char* error;
};

// Mipmaps are switched off in the rows for old versions and for the second combination, so that
// the refusal of mipmapped volumes can't hide the message under test. The mipmapped volume itself
// uses 7.4, where volumes are allowed, for the same reason.
const ImagesCase imagesCases[] = {
    {"frames and faces", 2, 6, 1, 7, 4, true,
     "Invalid image frame, face and slice count combination.  Function does not support images with any "
     "combination of multiple frames or faces or slices."},
    {"frames, faces and slices", 2, 6, 2, 7, 4, false,
     "Invalid image frame, face and slice count combination.  Function does not support images with any "
     "combination of multiple frames or faces or slices."},
    {"minor version 6", 1, 1, 1, 7, 6, true, "File version 7.6 does not match 7.0 to 7.5."},
    {"major version 8", 1, 1, 1, 8, 0, true, "File version 8.0 does not match 7.0 to 7.5."},
    {"volume in 7.1", 1, 1, 2, 7, 1, false, "Volume textures are only supported in version 7.2 and up."},
    {"sphere map in 7.0", 1, 7, 1, 7, 0, false, "Sphere maps are only supported in version 7.1 and up."},
    {"mipmapped volume", 1, 1, 2, 7, 4, true, "Mipmap generation for depth textures is not supported."},
};

TEST_F(Create, FromImagesRefusesWithItsMessages) {
    std::vector<uint8_t> pixels = Uniform(16, 16, 10, 20, 30);
    std::vector<uint8_t*> images(12, pixels.data());
    for (const ImagesCase& c : imagesCases) {
        SCOPED_TRACE(c.name);
        SVTFCreateOptions options = Options();
        options.uiVersion[0] = c.major;
        options.uiVersion[1] = c.minor;
        options.bMipmaps = c.mipmaps;
        CVTFFile texture;
        EXPECT_FALSE(texture.Create(16, 16, c.frames, c.faces, c.slices, images.data(), options));
        EXPECT_STREQ(LastError().Get(), c.error);
        EXPECT_FALSE(texture.IsLoaded());
    }
}

TEST_F(Create, FromImagesAppliesVersionFlagsStartFrameAndReflectivity) {
    std::vector<uint8_t> white = Uniform(32, 32, 255, 255, 255), black = Uniform(32, 32, 0, 0, 0);
    uint8_t* frames[2] = {white.data(), black.data()};
    SVTFCreateOptions options = Options(IMAGE_FORMAT_RGB888);
    options.uiVersion[1] = 2;
    // Six bits go in and two come out. RGB888 has no alpha and there is one face, so 0x1000,
    // 0x2000 and 0x4000 are dropped rather than believed. 0x0100 is kept although this texture
    // does have mipmaps: the caller may ask for it.
    options.uiFlags = 0x0004 | 0x1000 | 0x2000 | 0x4000 | 0x40000000 | 0x0100;
    // Past the end of two frames, so it's brought down to the last one, 1.
    options.uiStartFrame = 9;
    options.sBumpScale = 0.25f;
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(32, 32, 2, 1, 1, frames, options)) << LastError().Get();
    EXPECT_EQ(texture.GetMinorVersion(), 2u);
    EXPECT_EQ(texture.GetFlags(), 0x0004u | 0x0100u)
        << "alpha, environment and the top two bits never come from the caller";
    EXPECT_EQ(texture.GetStartFrame(), 1u);
    EXPECT_EQ(texture.GetBumpmapScale(), 0.25f);
    float r, g, b;
    texture.GetReflectivity(r, g, b);
    EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_FLOAT_EQ(b, 0.5f);
    // Version 7.2 has no resource entries: the thumbnail follows the 80-byte header directly. A
    // 16x16 DXT1 thumbnail is 128 bytes, and each frame has six levels from 32x32 to 1x1, 1365
    // pixels or 4095 bytes, so the file is 80 + 128 + 8190 = 8398 bytes.
    std::vector<uint8_t> saved(texture.GetSize());
    uint32_t written = 0;
    ASSERT_TRUE(texture.Save(saved.data(), static_cast<uint32_t>(saved.size()), written));
    EXPECT_EQ(written, 80u + 128u + CVTFFile::ComputeImageSize(32, 32, 1, 6, IMAGE_FORMAT_RGB888) * 2);

    // With measuring off the three given values are stored exactly. A white image would measure 1
    // in each channel, so the unequal values also show that nothing was computed over them or put
    // in the wrong order. Creating again in the same object replaces the two-frame texture.
    options.bReflectivity = false;
    options.sReflectivity[0] = 0.1f;
    options.sReflectivity[1] = 0.2f;
    options.sReflectivity[2] = 0.3f;
    ASSERT_TRUE(texture.Create(32, 32, white.data(), options));
    texture.GetReflectivity(r, g, b);
    EXPECT_EQ(r, 0.1f);
    EXPECT_EQ(g, 0.2f);
    EXPECT_EQ(b, 0.3f);
}

TEST_F(Create, FromImagesInEveryFormat) {
    // Pixels that cannot be converted into the format cannot be created in it either.
    const std::vector<int32_t> unconvertible = {27, 28, 29, 32, 33, 36, 37, 38};
    std::vector<uint8_t> pixels = Gradient(16, 16);
    for (int32_t value = 0; value < IMAGE_FORMAT_COUNT; ++value) {
        // P8 is refused earlier and with a different message, which
        // BasicFormRefusesWithItsMessages covers.
        if (value == IMAGE_FORMAT_P8) continue;
        for (bool mipmaps : {true, false}) {
            SCOPED_TRACE(testing::Message() << "format " << value << " mipmaps " << mipmaps);
            SVTFCreateOptions options = Options(static_cast<tagVTFImageFormat>(value));
            options.bMipmaps = mipmaps;
            CVTFFile texture;
            bool expected =
                std::find(unconvertible.begin(), unconvertible.end(), value) == unconvertible.end();
            // The comparison works both ways: a format in the list that starts to convert fails
            // the test just like a format outside it that stops.
            ASSERT_EQ(texture.Create(16, 16, pixels.data(), options), expected) << LastError().Get();
            if (!expected) {
                EXPECT_STREQ(LastError().Get(), "Image format conversion not supported.");
                EXPECT_FALSE(texture.IsLoaded());
                continue;
            }
            EXPECT_EQ(texture.GetFormat(), value);
            // 16x16 halves four times to reach 1x1, which makes five levels.
            EXPECT_EQ(texture.GetMipmapCount(), mipmaps ? 5u : 1u);
        }
    }
}

TEST_F(Create, ReflectivityOfKnownImages) {
    struct Case {
        uint8_t value;
        float expected;
    };
    // Each channel is raised to the power 2.2 before averaging: 128 gives about 0.2195, not 0.502.
    // Green stays at 255 and blue at 0, so a mixed-up channel shows too.
    for (Case c :
         {Case{255, 1.0f}, Case{0, 0.0f}, Case{128, static_cast<float>(std::pow(128 / 255.0, 2.2))}}) {
        std::vector<uint8_t> pixels = Uniform(8, 8, c.value, 255, 0);
        float r, g, b;
        CVTFFile::ComputeImageReflectivity(pixels.data(), 8, 8, r, g, b);
        EXPECT_NEAR(r, c.expected, 1e-6);
        EXPECT_NEAR(g, 1.0f, 1e-6);
        EXPECT_NEAR(b, 0.0f, 1e-6);
    }
    // Half black, half white: 0.5 in every channel.
    std::vector<uint8_t> half = Uniform(8, 8, 0, 0, 0);
    // The first half of the bytes is the top four rows, alpha included. The mean of 32 ones and 32
    // zeros is 0.5 only if the power is applied to each pixel; averaging the bytes first would
    // give about 0.22.
    std::fill(half.begin(), half.begin() + half.size() / 2, 255);
    float r, g, b;
    CVTFFile::ComputeImageReflectivity(half.data(), 8, 8, r, g, b);
    EXPECT_FLOAT_EQ(r, 0.5f);

    // Over a texture: every frame's mipmap 0.
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(8, 8, 2, 1, 1, IMAGE_FORMAT_RGBA8888, false, false, true));
    std::vector<uint8_t> grey = Uniform(8, 8, 128, 128, 128);
    // Only frame 0 is filled, and frame 1 stays at the zeros it was created with. The mean over
    // both is therefore half of 0.2195, about 0.11, so a result that looked at the first frame
    // alone would be twice too large.
    texture.SetData(0, 0, 0, 0, grey.data());
    ASSERT_TRUE(texture.ComputeReflectivity());
    texture.GetReflectivity(r, g, b);
    EXPECT_NEAR(r, std::pow(128 / 255.0, 2.2) / 2, 1e-6);
}

TEST_F(Create, MipmapsOfAUniformImageStayUniformInEveryFormat) {
    const uint8_t colour[4] = {200, 100, 40, 255};
    std::vector<uint8_t> pixels = Uniform(64, 32, colour[0], colour[1], colour[2], colour[3]);
    // Uncompressed formats may be off by one from rounding in the gamma steps. Compressed blocks
    // keep their end colours in 5, 6 and 5 bits, where one step of red or blue is about 8.
    struct Case {
        tagVTFImageFormat format;
        int tolerance;
    };
    for (Case c : {Case{IMAGE_FORMAT_RGBA8888, 1}, Case{IMAGE_FORMAT_BGR888, 1}, Case{IMAGE_FORMAT_DXT1, 8},
                   Case{IMAGE_FORMAT_DXT5, 8}, Case{IMAGE_FORMAT_DXT3, 8}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // Whatever its shape, a filter whose weights add up to one leaves a constant image
        // constant. A lapse in the weights, the edge handling or the gamma conversion shows as
        // drift that grows down the levels.
        for (auto filter : {MIPMAP_FILTER_BOX, MIPMAP_FILTER_TRIANGLE, MIPMAP_FILTER_KAISER}) {
            SVTFCreateOptions options = Options(c.format);
            options.MipmapFilter = filter;
            CVTFFile texture;
            ASSERT_TRUE(texture.Create(64, 32, pixels.data(), options)) << LastError().Get();
            ASSERT_EQ(texture.GetMipmapCount(), 7u);
            for (uint32_t level = 0; level < 7; ++level) {
                std::vector<uint8_t> rgba = LevelRGBA(texture, 0, 0, level);
                // Sides stop at 1 instead of shifting to 0: level 6 is 64 >> 6 = 1 by 32 >> 6 = 0,
                // held at 1, so one pixel of four bytes.
                EXPECT_EQ(rgba.size(),
                          static_cast<size_t>(std::max(64u >> level, 1u)) * std::max(32u >> level, 1u) * 4);
                EXPECT_LE(MaxDeviation(rgba, colour), c.tolerance)
                    << "level " << level << " filter " << filter;
            }
        }
    }
}

TEST_F(Create, MipmapsAverageTheLevelAbove) {
    // A checkerboard of black and white averages to one grey at the second level and below.
    std::vector<uint8_t> board(16 * 16 * 4);
    for (uint32_t i = 0; i < 16 * 16; ++i) {
        // Every 2x2 square holds two black and two white pixels, so each pixel of the next level
        // has the same mean.
        uint8_t v = ((i % 16) + (i / 16)) % 2 ? 255 : 0;
        board[i * 4] = board[i * 4 + 1] = board[i * 4 + 2] = v;
        board[i * 4 + 3] = 255;
    }
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(16, 16, board.data(), Options()));
    // Half of full light is 255 * 0.5^(1/2.2), about 186, while a plain mean of the bytes would be
    // near 128 and fail. Red alone is enough, as the three colour channels are equal.
    std::vector<uint8_t> level1 = LevelRGBA(texture, 0, 0, 1);
    // Averaged in linear light (gamma 2.2): half of full intensity is about 186.
    for (size_t i = 0; i < level1.size(); i += 4)
        EXPECT_NEAR(level1[i], 186, 3);
    // Level 0 must be the given bytes unchanged, which shows that filtering doesn't touch the
    // level it reads from.
    EXPECT_EQ(LevelRGBA(texture, 0, 0, 0), board);
}

TEST_F(Create, GenerateMipmapsRefreshesEveryLevelFromTheFirst) {
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(32, 32, 2, 1, 1, IMAGE_FORMAT_DXT5, false, true, true));
    const uint8_t colour[4] = {30, 160, 90, 128};
    std::vector<uint8_t> pixels = Uniform(32, 32, colour[0], colour[1], colour[2], colour[3]);
    // This overload takes no mipmap count and gives the size of a single level.
    std::vector<uint8_t> blocks(CVTFFile::ComputeImageSize(32, 32, 1, IMAGE_FORMAT_DXT5));
    // SetData takes bytes in the texture's own format, so the pixels have to be compressed before
    // they go in.
    ASSERT_TRUE(CVTFFile::CompressDXTn(pixels.data(), blocks.data(), 32, 32, IMAGE_FORMAT_DXT5));
    texture.SetData(1, 0, 0, 0, blocks.data());
    // The form without a frame and face goes over all of them. Frame 1 has only its first level
    // filled at this point, so matching smaller levels can come only from this call. Frame 0 is
    // all zeros, which DXT5 decodes to transparent black and which has to survive recompression
    // exactly.
    ASSERT_TRUE(texture.GenerateMipmaps(MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE));
    for (uint32_t level = 0; level < texture.GetMipmapCount(); ++level) {
        EXPECT_LE(MaxDeviation(LevelRGBA(texture, 1, 0, level), colour), 8) << level;
        const uint8_t black[4] = {0, 0, 0, 0};
        EXPECT_EQ(MaxDeviation(LevelRGBA(texture, 0, 0, level), black), 0) << "frame 0 stays cleared";
    }
}

TEST_F(Create, KeepsRedAndBlueApart) {
    std::vector<uint8_t> red = Uniform(8, 8, 255, 0, 0);
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(8, 8, red.data(), Options(IMAGE_FORMAT_RGBA8888)));
    // Level 2 is 2x2 and has been through the mipmap path. A stray swap of the first and third
    // channels on the way would leave 0 in red and 255 in blue, which grey test images can't
    // reveal.
    std::vector<uint8_t> level2 = LevelRGBA(texture, 0, 0, 2);
    EXPECT_EQ(level2[0], 255);
    EXPECT_EQ(level2[2], 0);
}

TEST_F(Create, DXTRoundTripsWithinTolerance) {
    std::vector<uint8_t> pixels = Gradient(64, 64);
    struct Case {
        tagVTFImageFormat format;
        bool alpha;
    };
    // The same limits hold for every quality, so a setting can't trade accuracy beyond them.
    // TearDown puts the quality back.
    for (uint32_t quality : {0u, 1u, 2u, 3u}) {
        ChangeLibraryOptions([&](SLibraryOptions& o) { o.uiDXTQuality = quality; });
        for (Case c :
             {Case{IMAGE_FORMAT_DXT1, false}, Case{IMAGE_FORMAT_DXT3, true}, Case{IMAGE_FORMAT_DXT5, true}}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " quality " << quality);
            std::vector<uint8_t> blocks(CVTFFile::ComputeImageSize(64, 64, 1, c.format));
            ASSERT_TRUE(CVTFFile::CompressDXTn(pixels.data(), blocks.data(), 64, 64, c.format));
            std::vector<uint8_t> back(pixels.size());
            ASSERT_TRUE(CVTFFile::ConvertToRGBA8888(blocks.data(), back.data(), 64, 64, c.format));
            // Sums of absolute differences by channel, divided by the 4096 pixels below. The mean
            // is checked rather than the worst pixel, since a single block may stray further.
            // Alpha is summed for DXT1 too but checked only for the formats that store a gradient
            // of it.
            double error[4] = {0, 0, 0, 0};
            for (size_t i = 0; i < pixels.size(); ++i)
                error[i % 4] += std::abs(int(pixels[i]) - int(back[i]));
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_LT(error[ch] / (64 * 64), 6.0) << "channel " << ch;
            if (c.alpha) {
                EXPECT_LT(error[3] / (64 * 64), 9.0);
            }
        }
    }
}

TEST_F(Create, OneBitAlphaKeepsTransparentPixels) {
    std::vector<uint8_t> pixels = Uniform(8, 8, 50, 100, 150);
    // 32 pixels are four rows of eight, exactly the upper two of the four blocks. No block mixes
    // clear and opaque pixels, so each alpha value has to come back exactly.
    for (size_t i = 0; i < 32; ++i)
        pixels[i * 4 + 3] = 0; // top half transparent
    std::vector<uint8_t> blocks(CVTFFile::ComputeImageSize(8, 8, 1, IMAGE_FORMAT_DXT1_ONEBITALPHA));
    ASSERT_TRUE(CVTFFile::CompressDXTn(pixels.data(), blocks.data(), 8, 8, IMAGE_FORMAT_DXT1_ONEBITALPHA));
    std::vector<uint8_t> back(pixels.size());
    // One-bit alpha uses the DXT1 layout, where the order of a block's two end colours selects the
    // mode with a transparent entry, so the DXT1 decoder reads it without being told.
    ASSERT_TRUE(CVTFFile::DecompressDXT1(blocks.data(), back.data(), 8, 8));
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(back[i * 4 + 3], i < 32 ? 0 : 255) << i;
}

TEST_F(Create, CompressDXTnRefusesOtherFormatsAndKeepsOddSizes) {
    const uint8_t colour[4] = {8, 200, 96, 255};
    std::vector<uint8_t> pixels = Uniform(12, 6, colour[0], colour[1], colour[2]);
    // 12x6 takes 3 by 2 blocks, the height rounding up to 8 rows: 48 bytes. Going up to 16x8 first
    // would write 64 bytes and run past the end of this buffer.
    std::vector<uint8_t> out(CVTFFile::ComputeImageSize(12, 6, 1, IMAGE_FORMAT_DXT1));
    EXPECT_FALSE(CVTFFile::CompressDXTn(pixels.data(), out.data(), 12, 6, IMAGE_FORMAT_BGR888));
    EXPECT_STREQ(LastError().Get(), "Destination image format not supported.");
    // Sides that are not powers of two are compressed at their own size, into exactly the room
    // the caller made for them.
    ASSERT_TRUE(CVTFFile::CompressDXTn(pixels.data(), out.data(), 12, 6, IMAGE_FORMAT_DXT1));
    std::vector<uint8_t> back(pixels.size());
    ASSERT_TRUE(CVTFFile::DecompressDXT1(out.data(), back.data(), 12, 6));
    EXPECT_LE(MaxDeviation(back, colour), 8);
}

TEST_F(Create, ResizeMethodsAndClamping) {
    struct Case {
        const char* name;
        uint32_t width, height;
        tagVTFResizeMethod method;
        uint32_t givenWidth, givenHeight;
        uint32_t clampWidth;
        uint32_t expectedWidth, expectedHeight; // 0: refused
    };
    // 48 lies midway between 32 and 64 and goes up, while 20 is nearer to 16. The clamp applies
    // after rounding: 100 becomes 128 and then 64. It isn't rounded itself, so 200 becomes 256,
    // then 100, and is refused, as is a given size of 100.
    const Case cases[] = {
        {"nearest, tie goes up", 48, 20, RESIZE_NEAREST_POWER2, 0, 0, 4096, 64, 16},
        {"next larger", 48, 20, RESIZE_BIGGEST_POWER2, 0, 0, 4096, 64, 32},
        {"next smaller", 48, 20, RESIZE_SMALLEST_POWER2, 0, 0, 4096, 32, 16},
        {"given size", 48, 20, RESIZE_SET, 128, 8, 4096, 128, 8},
        {"given size not a power of two", 48, 20, RESIZE_SET, 100, 8, 4096, 0, 0},
        {"powers of two stay", 64, 3, RESIZE_BIGGEST_POWER2, 0, 0, 4096, 64, 4},
        {"clamped", 100, 4, RESIZE_BIGGEST_POWER2, 0, 0, 64, 64, 4},
        {"clamp not a power of two", 200, 4, RESIZE_BIGGEST_POWER2, 0, 0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = Uniform(c.width, c.height, 90, 180, 45);
        SVTFCreateOptions options = Options(IMAGE_FORMAT_RGB888);
        options.bResize = true;
        options.ResizeMethod = c.method;
        options.uiResizeWidth = c.givenWidth;
        options.uiResizeHeight = c.givenHeight;
        // Only the width limit is set; the height limit keeps its default.
        options.uiResizeClampWidth = c.clampWidth;
        CVTFFile texture;
        bool created = texture.Create(c.width, c.height, pixels.data(), options);
        ASSERT_EQ(created, c.expectedWidth != 0) << LastError().Get();
        if (!created) {
            // The phrase "powers of two" tells this refusal from the one in basic creation, which
            // says "a power of two" and "nearest powers", so the resize step has to be the one
            // that refused.
            EXPECT_NE(std::string(LastError().Get()).find("powers of two"), std::string::npos)
                << LastError().Get();
            continue;
        }
        EXPECT_EQ(texture.GetWidth(), c.expectedWidth);
        EXPECT_EQ(texture.GetHeight(), c.expectedHeight);
        const uint8_t colour[4] = {90, 180, 45, 255};
        EXPECT_LE(MaxDeviation(LevelRGBA(texture, 0, 0, 0), colour), 1);
    }

    // Without bResize an odd size is refused, never quietly resized.
    std::vector<uint8_t> pixels = Uniform(48, 20, 1, 1, 1);
    CVTFFile texture;
    EXPECT_FALSE(texture.Create(48, 20, pixels.data(), Options()));
    EXPECT_STREQ(LastError().Get(),
                 "Invalid image width 48.  Width must be a power of two (nearest powers are 32 and 64).");
}

TEST_F(Create, ResizeFilters) {
    // Box halving averages each 2x2 square exactly.
    const uint8_t square[16] = {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200, 40, 40, 40, 40};
    uint8_t one[4];
    ASSERT_TRUE(CVTFFile::Resize(square, one, 2, 2, 1, 1, MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE));
    // (0 + 100 + 200 + 40) / 4 = 85. Resize averages the stored values as they are, unlike the
    // mipmaps above, which average in linear light and would come out brighter.
    EXPECT_EQ(one[0], 85);
    EXPECT_EQ(one[3], 85);

    std::vector<uint8_t> gradient = Gradient(40, 24);
    for (auto filter : {MIPMAP_FILTER_BOX, MIPMAP_FILTER_TRIANGLE, MIPMAP_FILTER_KAISER}) {
        // The source may have any size; only the target must have power of two sides. 40 to 32 and
        // 24 to 16 are uneven ratios, so each filter has to balance partly covered pixels and
        // still return the exact colour, alpha included.
        std::vector<uint8_t> uniform = Uniform(40, 24, 7, 77, 177, 250), out(32 * 16 * 4);
        ASSERT_TRUE(
            CVTFFile::Resize(uniform.data(), out.data(), 40, 24, 32, 16, filter, SHARPEN_FILTER_NONE));
        const uint8_t colour[4] = {7, 77, 177, 250};
        EXPECT_EQ(MaxDeviation(out, colour), 0) << filter;
        // Upscaling a gradient keeps it increasing from left to right.
        std::vector<uint8_t> big(64 * 32 * 4);
        ASSERT_TRUE(
            CVTFFile::Resize(gradient.data(), big.data(), 40, 24, 64, 32, filter, SHARPEN_FILTER_NONE));
        // Compares red in the first and last pixels of the top row of the 64-wide result.
        EXPECT_LT(big[0], big[63 * 4]);
    }
    std::vector<uint8_t> out(48 * 16 * 4);
    // First a target width of 48, which isn't a power of two, then a filter value one past the
    // last real one.
    EXPECT_FALSE(CVTFFile::Resize(gradient.data(), out.data(), 40, 24, 48, 16, MIPMAP_FILTER_BOX,
                                  SHARPEN_FILTER_NONE));
    EXPECT_FALSE(CVTFFile::Resize(gradient.data(), out.data(), 40, 24, 32, 16, MIPMAP_FILTER_COUNT,
                                  SHARPEN_FILTER_NONE));
}

TEST_F(Create, ThumbnailFromAMipmapOrByResizing) {
    const uint8_t colour[4] = {250, 130, 10, 255};
    std::vector<uint8_t> pixels = Uniform(64, 64, colour[0], colour[1], colour[2]);
    // With mipmaps the third level is already 16x16 and can serve as the thumbnail; without them
    // the image has to be scaled down. Both ways must give the same colour within DXT1's
    // precision.
    for (bool mipmaps : {true, false}) {
        SVTFCreateOptions options = Options(IMAGE_FORMAT_BGRA8888);
        options.bMipmaps = mipmaps;
        CVTFFile texture;
        ASSERT_TRUE(texture.Create(64, 64, pixels.data(), options)) << LastError().Get();
        ASSERT_EQ(texture.GetThumbnailWidth(), 16u);
        std::vector<uint8_t> thumbnail(16 * 16 * 4);
        ASSERT_TRUE(CVTFFile::DecompressDXT1(texture.GetThumbnailData(), thumbnail.data(), 16, 16));
        EXPECT_LE(MaxDeviation(thumbnail, colour), 8) << "mipmaps " << mipmaps;
    }
}

TEST_F(Create, NormalMapOfAFlatHeightMapPointsUp) {
    std::vector<uint8_t> flat = Uniform(16, 16, 90, 90, 90);
    SVTFCreateOptions options = Options();
    options.bNormalMap = true;
    options.bMipmaps = false;
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(16, 16, flat.data(), options)) << LastError().Get();
    EXPECT_TRUE(texture.GetFlag(TEXTUREFLAGS_NORMAL));
    std::vector<uint8_t> normals = LevelRGBA(texture, 0, 0, 0);
    // Each component from -1 to 1 is stored in 0 to 255, so zero tilt is 128 and straight up is
    // 255. Alpha is copied from the result itself, which leaves it out of the comparison.
    const uint8_t up[4] = {128, 128, 255, normals[3]};
    EXPECT_LE(MaxDeviation(normals, up), 1);

    // A ramp rising to the right tilts the normals along X and leaves Y alone.
    std::vector<uint8_t> ramp(16 * 16 * 4);
    for (uint32_t i = 0; i < 256; ++i) {
        // Heights run from 60 to 120 in steps of 4 along each row and are the same in every row,
        // so the slope is constant and lies along X alone.
        ramp[i * 4] = ramp[i * 4 + 1] = ramp[i * 4 + 2] = static_cast<uint8_t>((i % 16) * 4 + 60);
        ramp[i * 4 + 3] = 255;
    }
    std::vector<uint8_t> out(ramp.size());
    ASSERT_TRUE(CVTFFile::ConvertToNormalMap(
        ramp.data(), out.data(), 16, 16, KERNEL_FILTER_4X, HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
        NORMAL_ALPHA_RESULT_NOCHANGE, false, 2.0f, false, false, false, false));
    // Pixel (8, 8), far enough from the borders that the kernel doesn't reach over the edge, where
    // the ramp breaks off.
    const size_t middle = (8 * 16 + 8) * 4;
    // Only the amount of tilt is checked, not its direction.
    EXPECT_GT(std::abs(int(out[middle]) - 128), 20);
    EXPECT_NEAR(out[middle + 1], 128, 2);
    EXPECT_LT(out[middle + 2], 250);

    EXPECT_FALSE(CVTFFile::ConvertToNormalMap(
        ramp.data(), nullptr, 16, 16, KERNEL_FILTER_COUNT, HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
        NORMAL_ALPHA_RESULT_NOCHANGE, false, 2.0f, false, false, false, false));
}

TEST_F(Create, GenerateNormalMapChangesOnlyTheFirstLevel) {
    CVTFFile texture;
    std::vector<uint8_t> flat = Uniform(8, 8, 40, 40, 40);
    ASSERT_TRUE(texture.Create(8, 8, flat.data(), Options()));
    // Level 1 is kept to show that it stays the original grey. After GenerateNormalMap the smaller
    // levels no longer match the first, so a caller who wants them to must generate mipmaps again.
    // The normal map flag isn't set either, whereas creating with bNormalMap sets it.
    std::vector<uint8_t> before = LevelRGBA(texture, 0, 0, 1);
    uint32_t flags = texture.GetFlags();
    ASSERT_TRUE(texture.GenerateNormalMap(KERNEL_FILTER_4X, HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
                                          NORMAL_ALPHA_RESULT_NOCHANGE));
    EXPECT_NEAR(LevelRGBA(texture, 0, 0, 0)[2], 255, 1);
    EXPECT_EQ(LevelRGBA(texture, 0, 0, 1), before);
    EXPECT_EQ(texture.GetFlags(), flags);
}

// Derived data needs a header and image data; each operation names what is missing.
TEST_F(Create, DerivedDataWithoutImageData) {
    CVTFFile source;
    // Seven faces, so that GenerateSphereMap can't refuse for want of an environment map or a
    // sphere map face and has to report the missing image data.
    ASSERT_TRUE(source.Create(16, 16, 1, 7, 1, IMAGE_FORMAT_RGBA8888, true, true, true));
    std::vector<uint8_t> bytes(source.GetSize());
    uint32_t written = 0;
    ASSERT_TRUE(source.Save(bytes.data(), static_cast<uint32_t>(bytes.size()), written));
    CVTFFile headerOnly;
    // The last argument asks for the header only. The object knows its size, faces and thumbnail
    // but holds no pixels.
    ASSERT_TRUE(headerOnly.Load(bytes.data(), written, true));
    ASSERT_FALSE(headerOnly.GetHasImage());

    EXPECT_FALSE(headerOnly.GenerateMipmaps(0, 0, MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE));
    EXPECT_STREQ(LastError().Get(), "No image data to generate mipmaps from.");
    EXPECT_FALSE(headerOnly.GenerateThumbnail());
    EXPECT_STREQ(LastError().Get(), "No image data to generate thumbnail from.");
    EXPECT_FALSE(headerOnly.ComputeReflectivity());
    EXPECT_STREQ(LastError().Get(), "No image data to compute reflectivity from.");
    EXPECT_FALSE(headerOnly.GenerateSphereMap());
    EXPECT_STREQ(LastError().Get(), "No image data to generate sphere map from.");
    // The face count is checked before the image data: this object fails both conditions and
    // reports the environment map.
    EXPECT_FALSE(headerOnly.GenerateNormalMap(0, KERNEL_FILTER_4X, HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
                                              NORMAL_ALPHA_RESULT_NOCHANGE));
    EXPECT_STREQ(LastError().Get(), "Image is an environment map.");

    CVTFFile empty;
    // A failure without a message leaves the earlier text in place, so it's cleared here;
    // otherwise the check for an empty message would see the last refusal above.
    LastError().Clear();
    EXPECT_FALSE(empty.GenerateMipmaps(MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE));
    EXPECT_FALSE(empty.GenerateThumbnail());
    EXPECT_FALSE(empty.ComputeReflectivity());
    EXPECT_FALSE(empty.GenerateSphereMap());
    EXPECT_STREQ(LastError().Get(), "") << "nothing loaded fails without a message";

    // The basic form accepts a volume with mipmaps and makes room for them, but the levels can't
    // be generated from the image.
    CVTFFile volume;
    ASSERT_TRUE(volume.Create(16, 16, 1, 1, 4, IMAGE_FORMAT_RGBA8888, false, true, true));
    EXPECT_FALSE(volume.GenerateMipmaps(MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE));
    EXPECT_STREQ(LastError().Get(), "Mipmap generation for depth textures is not supported.");

    CVTFFile flat;
    ASSERT_TRUE(flat.Create(16, 16, 1, 1, 1, IMAGE_FORMAT_RGBA8888, false, true, true));
    EXPECT_FALSE(flat.GenerateSphereMap());
    EXPECT_STREQ(LastError().Get(), "Image is not an environment map.");
    // Six faces make an environment map, but the sphere map goes into a seventh face that has to
    // be there already.
    CVTFFile cube;
    ASSERT_TRUE(cube.Create(16, 16, 1, 6, 1, IMAGE_FORMAT_RGBA8888, false, true, true));
    EXPECT_FALSE(cube.GenerateSphereMap());
    EXPECT_STREQ(LastError().Get(), "Environment map does not have a sphere map.");
}

TEST_F(Create, SphereMapOfASimpleCube) {
    const uint8_t colours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                   {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::vector<std::vector<uint8_t>> faces;
    // These point into the pixel buffers of the inner vectors. When faces grows, the inner vectors
    // are moved and their buffers stay where they are, so the earlier pointers remain valid. The
    // buffers must outlive both Create calls.
    std::vector<uint8_t*> images;
    for (const auto& c : colours) {
        faces.push_back(Uniform(32, 32, c[0], c[1], c[2]));
        images.push_back(faces.back().data());
    }
    SVTFCreateOptions options = Options(IMAGE_FORMAT_RGB888);
    options.bMipmaps = false;
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(32, 32, 1, 6, 1, images.data(), options)) << LastError().Get();
    // Six faces were given and the seventh, index 6, was added by creation. Its presence also
    // makes the start frame 0 instead of 0xFFFF.
    ASSERT_EQ(texture.GetFaceCount(), 7u);
    EXPECT_EQ(texture.GetStartFrame(), 0u);
    std::vector<uint8_t> sphere = LevelRGBA(texture, 0, 6, 0);
    auto at = [&](uint32_t x, uint32_t y) { return &sphere[(y * 32 + x) * 4]; };
    auto expectColour = [](const uint8_t* pixel, const uint8_t* colour, const char* where) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], colour[c], 1) << where << " channel " << c;
    };
    // Looking straight on sees face 4; the rim sees the faces around it; outside is face 4's mean.
    expectColour(at(16, 16), colours[4], "centre");
    // The four side points mirror each other, since 4 + 27 = 31, the last index. Each is 11.5
    // pixels from the centre, inside the radius of 16, while the corner is about 22 away and so
    // outside the circle.
    expectColour(at(4, 16), colours[1], "left");
    expectColour(at(27, 16), colours[0], "right");
    expectColour(at(16, 4), colours[2], "top");
    expectColour(at(16, 27), colours[3], "bottom");
    expectColour(at(0, 0), colours[4], "corner");
    // The cube faces themselves are untouched.
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(MaxDeviation(LevelRGBA(texture, 0, 0, 0), red), 0);

    // With mipmaps, the sphere map's smaller levels are made from it too rather than left empty.
    options.bMipmaps = true;
    ASSERT_TRUE(texture.Create(32, 32, 1, 6, 1, images.data(), options)) << LastError().Get();
    std::vector<uint8_t> smallest = LevelRGBA(texture, 0, 6, texture.GetMipmapCount() - 1);
    EXPECT_EQ(smallest[3], 255);
    // A level left cleared would add up to 0. The limit is loose because the exact mix of face
    // colours depends on the filter.
    EXPECT_GT(smallest[0] + smallest[1] + smallest[2], 200);
}

TEST_F(Create, CubeWithoutSphereMapAndVolume) {
    std::vector<uint8_t> pixels = Uniform(8, 8, 9, 9, 9);
    std::vector<uint8_t*> images(6, pixels.data());
    SVTFCreateOptions options = Options();
    // Without the sphere map the six given faces stay six, and the start frame takes the same
    // 0xFFFF as in the basic form.
    options.bSphereMap = false;
    CVTFFile texture;
    ASSERT_TRUE(texture.Create(8, 8, 1, 6, 1, images.data(), options));
    EXPECT_EQ(texture.GetFaceCount(), 6u);
    EXPECT_EQ(texture.GetStartFrame(), 0xFFFFu);

    // Starts again from the defaults, then turns mipmaps off, since a volume with them is refused,
    // and picks 7.2, the lowest version that allows volumes.
    options = Options();
    options.bMipmaps = false;
    options.uiVersion[1] = 2;
    std::vector<uint8_t> second = Uniform(8, 8, 200, 200, 200);
    uint8_t* slices[2] = {pixels.data(), second.data()};
    ASSERT_TRUE(texture.Create(8, 8, 1, 1, 2, slices, options)) << LastError().Get();
    EXPECT_EQ(texture.GetDepth(), 2u);
    // The third argument is the slice. The two slices differ in value, so swapped or repeated
    // slices would show.
    EXPECT_EQ(texture.GetData(0, 0, 1, 0)[0], 200);
    EXPECT_EQ(texture.GetData(0, 0, 0, 0)[0], 9);
}

} // namespace
