// Pixel conversion between the image formats, the fast paths against the generic
// converter, the half-float format and its tone map, and the RGBA8888 utilities.

#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"
#include "texturecodec/src/Convert.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

using namespace Texcodex;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the values as they lie in memory, so multi-byte channels appear in the machine's own byte
// order: on a little-endian one 0x1234 becomes 0x34, 0x12. The literal bytes in the tables below
// assume that order.
template <typename T> Bytes BytesOf(std::initializer_list<T> values) {
    Bytes bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

Bytes ConvertPixels(const Bytes& source, uint32_t width, uint32_t height, tagVTFImageFormat from,
                    tagVTFImageFormat to) {
    // The 0xCD fill makes bytes the conversion leaves unwritten show up in a comparison, where a
    // zero fill could pass for black or clear.
    Bytes out(CVTFFile::ComputeImageSize(width, height, 1, to), 0xCD);
    // A failure is recorded with the library's message, and the buffer is still returned, so the
    // caller's own comparison usually fails too.
    EXPECT_TRUE(CVTFFile::Convert(source.data(), out.data(), width, height, from, to)) << LastError().Get();
    return out;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    // Takes the low byte of raw mt19937 output, which the standard fixes, so a seed names the same
    // bytes on each platform.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Restores the library options a test changes.
struct OptionsGuard {
    // Read when the guard is constructed, so the guard has to come before the first
    // ChangeLibraryOptions of a test. The destructor puts the options back however the test ends.
    SLibraryOptions saved = GetLibraryOptions();
    ~OptionsGuard() { SetLibraryOptions(saved); }
};

} // namespace

TEST(Convert, KnownPixelValues) {
    // One pixel in, one pixel out. Both sides are bytes in memory order, so packed 16-bit formats
    // are written low byte first.
    struct Case {
        const char* name;
        tagVTFImageFormat from;
        Bytes source;
        tagVTFImageFormat to;
        Bytes expected;
    };
    // Packed channels widen by repeating their high bits: 0x1234 as BGRA4444 has alpha 1, red 2,
    // green 3 and blue 4, giving 0x11, 0x22, 0x33 and 0x44. Green 1 of 6 bits becomes 4. Narrowing
    // keeps the high bits, so 0x12, 0x34, 0x56, 0x78 packs to 0x7135. Floats are rounded and
    // clamped: 0.25 is 63.75 and becomes 64, 2.0 becomes 255, and NaN becomes 0. A missing alpha
    // reads as opaque, and other missing channels as 0.
    const std::vector<Case> cases = {
        {"RGB565 red in the low bits",
         IMAGE_FORMAT_RGB565,
         {0x1F, 0x00},
         IMAGE_FORMAT_RGBA8888,
         {255, 0, 0, 255}},
        {"RGB565 blue in the high bits",
         IMAGE_FORMAT_RGB565,
         {0x00, 0xF8},
         IMAGE_FORMAT_RGBA8888,
         {0, 0, 255, 255}},
        {"RGB565 green widened", IMAGE_FORMAT_RGB565, {0x20, 0x00}, IMAGE_FORMAT_RGBA8888, {0, 4, 0, 255}},
        {"BGRA4444", IMAGE_FORMAT_BGRA4444, {0x34, 0x12}, IMAGE_FORMAT_RGBA8888, {0x22, 0x33, 0x44, 0x11}},
        {"I8", IMAGE_FORMAT_I8, {0x40}, IMAGE_FORMAT_RGBA8888, {0x40, 0x40, 0x40, 0xFF}},
        {"to I8", IMAGE_FORMAT_RGBA8888, {100, 100, 100, 7}, IMAGE_FORMAT_I8, {100}},
        {"IA88", IMAGE_FORMAT_IA88, {0x40, 0x80}, IMAGE_FORMAT_RGBA8888, {0x40, 0x40, 0x40, 0x80}},
        {"to IA88", IMAGE_FORMAT_RGBA8888, {200, 200, 200, 9}, IMAGE_FORMAT_IA88, {200, 9}},
        {"blue screen blue",
         IMAGE_FORMAT_BGR888_BLUESCREEN,
         {255, 0, 0},
         IMAGE_FORMAT_RGBA8888,
         {0, 0, 0, 0}},
        {"blue screen other",
         IMAGE_FORMAT_BGR888_BLUESCREEN,
         {254, 0, 0},
         IMAGE_FORMAT_RGBA8888,
         {0, 0, 254, 255}},
        {"RGB blue screen blue",
         IMAGE_FORMAT_RGB888_BLUESCREEN,
         {0, 0, 255},
         IMAGE_FORMAT_RGBA8888,
         {0, 0, 0, 0}},
        {"to blue screen transparent",
         IMAGE_FORMAT_RGBA8888,
         {10, 20, 30, 0},
         IMAGE_FORMAT_RGB888_BLUESCREEN,
         {0, 0, 255}},
        {"to blue screen opaque",
         IMAGE_FORMAT_RGBA8888,
         {10, 20, 30, 1},
         IMAGE_FORMAT_RGB888_BLUESCREEN,
         {10, 20, 30}},
        {"to BGR blue screen",
         IMAGE_FORMAT_RGBA8888,
         {10, 20, 30, 0},
         IMAGE_FORMAT_BGR888_BLUESCREEN,
         {255, 0, 0}},
        {"RGB888 gains alpha", IMAGE_FORMAT_RGB888, {1, 2, 3}, IMAGE_FORMAT_RGBA8888, {1, 2, 3, 255}},
        {"RGB888 loses alpha", IMAGE_FORMAT_RGBA8888, {1, 2, 3, 4}, IMAGE_FORMAT_RGB888, {1, 2, 3}},
        {"ABGR8888", IMAGE_FORMAT_ABGR8888, {1, 2, 3, 4}, IMAGE_FORMAT_RGBA8888, {4, 3, 2, 1}},
        {"ARGB8888 as tabled", IMAGE_FORMAT_ARGB8888, {1, 2, 3, 4}, IMAGE_FORMAT_RGBA8888, {4, 1, 2, 3}},
        {"BGRX8888", IMAGE_FORMAT_BGRX8888, {1, 2, 3, 4}, IMAGE_FORMAT_RGBA8888, {3, 2, 1, 255}},
        {"to BGRX8888", IMAGE_FORMAT_RGBA8888, {1, 2, 3, 4}, IMAGE_FORMAT_BGRX8888, {3, 2, 1, 0}},
        {"BGRX5551", IMAGE_FORMAT_BGRX5551, {0x00, 0x7C}, IMAGE_FORMAT_RGBA8888, {255, 0, 0, 255}},
        {"BGRA5551 alpha set", IMAGE_FORMAT_BGRA5551, {0x00, 0x80}, IMAGE_FORMAT_RGBA8888, {0, 0, 0, 255}},
        {"BGRA5551 alpha clear", IMAGE_FORMAT_BGRA5551, {0x1F, 0x00}, IMAGE_FORMAT_RGBA8888, {0, 0, 255, 0}},
        {"to BGR565", IMAGE_FORMAT_RGBA8888, {255, 0, 0, 0}, IMAGE_FORMAT_BGR565, {0x00, 0xF8}},
        {"to BGRA4444", IMAGE_FORMAT_RGBA8888, {0x12, 0x34, 0x56, 0x78}, IMAGE_FORMAT_BGRA4444, {0x35, 0x71}},
        {"UV88", IMAGE_FORMAT_UV88, {10, 20}, IMAGE_FORMAT_RGBA8888, {10, 20, 0, 255}},
        {"A8", IMAGE_FORMAT_A8, {0x80}, IMAGE_FORMAT_RGBA8888, {0, 0, 0, 0x80}},
        {"RGBA16161616 narrowed",
         IMAGE_FORMAT_RGBA16161616,
         BytesOf<uint16_t>({0x1234, 0x5678, 0x9ABC, 0xFFFF}),
         IMAGE_FORMAT_RGBA8888,
         {0x12, 0x56, 0x9A, 0xFF}},
        {"RGBA16161616 widened",
         IMAGE_FORMAT_RGBA8888,
         {0x80, 0, 0xFF, 1},
         IMAGE_FORMAT_RGBA16161616,
         BytesOf<uint16_t>({0x8080, 0, 0xFFFF, 0x0101})},
        {"to half floats",
         IMAGE_FORMAT_RGBA8888,
         {255, 0, 0x80, 255},
         IMAGE_FORMAT_RGBA16161616F,
         BytesOf<uint16_t>({0x3C00, 0x0000, 0x3804, 0x3C00})},
        {"DST16 as red", IMAGE_FORMAT_NV_DST16, {0x34, 0x12}, IMAGE_FORMAT_RGBA8888, {0x12, 0, 0, 255}},
        {"DST24 has no channels", IMAGE_FORMAT_ATI_DST24, {1, 2, 3}, IMAGE_FORMAT_RGBA8888, {0, 0, 0, 255}},
        {"R32F", IMAGE_FORMAT_R32F, BytesOf<float>({0.5f}), IMAGE_FORMAT_RGBA8888, {128, 0, 0, 255}},
        {"RGB323232F clamped",
         IMAGE_FORMAT_RGB323232F,
         BytesOf<float>({1.0f, 0.0f, 2.0f}),
         IMAGE_FORMAT_RGBA8888,
         {255, 0, 255, 255}},
        {"RGBA32323232F with NaN",
         IMAGE_FORMAT_RGBA32323232F,
         BytesOf<float>({0.25f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f}),
         IMAGE_FORMAT_RGBA8888,
         {64, 0, 0, 255}},
        {"RGBA8888 to floats",
         IMAGE_FORMAT_RGBA8888,
         {255, 0, 51, 102},
         IMAGE_FORMAT_RGBA32323232F,
         BytesOf<float>({1.0f, 0.0f, 0.2f, 0.4f})},
        {"RGBA16161616 to floats", IMAGE_FORMAT_RGBA16161616, BytesOf<uint16_t>({65535, 0, 0, 65535}),
         IMAGE_FORMAT_RGBA32323232F, BytesOf<float>({1.0f, 0.0f, 0.0f, 1.0f})},
        {"half floats to floats", IMAGE_FORMAT_RGBA16161616F,
         BytesOf<uint16_t>({0x3C00, 0x3800, 0xC000, 0x0001}), IMAGE_FORMAT_RGBA32323232F,
         BytesOf<float>({1.0f, 0.5f, -2.0f, 5.9604645e-08f})},
        {"R32F to floats", IMAGE_FORMAT_R32F, BytesOf<float>({3.5f}), IMAGE_FORMAT_RGBA32323232F,
         BytesOf<float>({3.5f, 0.0f, 0.0f, 1.0f})},
        {"RGB323232F to floats", IMAGE_FORMAT_RGB323232F, BytesOf<float>({1.5f, 2.5f, -1.0f}),
         IMAGE_FORMAT_RGBA32323232F, BytesOf<float>({1.5f, 2.5f, -1.0f, 1.0f})},
        {"same format copies", IMAGE_FORMAT_RGBA8888, {9, 8, 7, 6}, IMAGE_FORMAT_RGBA8888, {9, 8, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is by bytes, so float results must match to the last bit: 51 has to
        // become exactly the float nearest to 0.2. The 0xCD fill in ConvertPixels also catches a
        // channel that was never written.
        EXPECT_EQ(ConvertPixels(c.source, 1, 1, c.from, c.to), c.expected);
    }
}

TEST(Convert, UnconvertibleFormatsAreRefused) {
    // Being readable does not make a format writable, nor convertible to everything: R32F goes to
    // RGBA8888 in the table above but not to BGRA8888, and not even to itself. RGBA8888 to
    // RGBA8888, by contrast, is a plain copy.
    const std::pair<tagVTFImageFormat, tagVTFImageFormat> pairs[] = {
        {IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_R32F},    {IMAGE_FORMAT_R32F, IMAGE_FORMAT_BGRA8888},
        {IMAGE_FORMAT_P8, IMAGE_FORMAT_RGBA8888},      {IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_ATI1N},
        {IMAGE_FORMAT_NV_INTZ, IMAGE_FORMAT_RGBA8888}, {IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_RGB323232F},
        {IMAGE_FORMAT_R32F, IMAGE_FORMAT_R32F},        {IMAGE_FORMAT_RGBA32323232F, IMAGE_FORMAT_RGB888},
    };
    // 64 bytes are ample for one pixel, the widest here taking 16. The destination needs no
    // initial value because its content is never read.
    uint8_t source[64] = {};
    uint8_t destination[64];
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(CVTFFile::GetImageFormatInfo(from).lpName + std::string(" to ") +
                     CVTFFile::GetImageFormatInfo(to).lpName);
        // Without this the message of the previous pair would still be there, and the check below
        // would pass even if this refusal recorded nothing.
        LastError().Clear();
        EXPECT_FALSE(CVTFFile::Convert(source, destination, 1, 1, from, to));
        EXPECT_STREQ(LastError().Get(), "Image format conversion not supported.");
    }
}

// Each pair is converted three ways: by the generic converter, by the fast path called directly,
// and through the public Convert. Calling the first two directly matters, because Convert alone
// would not show which one did the work.
TEST(Convert, FastPathsMatchTheGenericConverter) {
    const std::pair<tagVTFImageFormat, tagVTFImageFormat> pairs[] = {
        {IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_BGRA8888}, {IMAGE_FORMAT_BGRA8888, IMAGE_FORMAT_RGBA8888},
        {IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_RGB565},   {IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGBA8888},
        {IMAGE_FORMAT_RGB888, IMAGE_FORMAT_RGBA8888},   {IMAGE_FORMAT_BGR888, IMAGE_FORMAT_RGBA8888},
        {IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_RGB888},   {IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_BGR888},
        {IMAGE_FORMAT_BGRX8888, IMAGE_FORMAT_RGBA8888},
    };
    // 37 x 5 is 185 pixels, an odd count, so a loop that takes pixels in groups of 4, 8 or 16 has
    // some left over at the end (185 = 11 x 16 + 9).
    const uint32_t width = 37, height = 5;
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(CVTFFile::GetImageFormatInfo(from).lpName + std::string(" to ") +
                     CVTFFile::GetImageFormatInfo(to).lpName);
        // Random bytes also fill the padding byte of BGRX8888, so a path that took it for alpha
        // would differ from one that does not.
        const Bytes source = RandomBytes(CVTFFile::ComputeImageSize(width, height, 1, from), 7);
        Bytes generic(CVTFFile::ComputeImageSize(width, height, 1, to), 0);
        // The generic converter takes the options as a parameter, while the fast path has none.
        ASSERT_TRUE(Conversion::ConvertBitField(source.data(), generic.data(), width, height, from, to,
                                                GetLibraryOptions()));
        // Both buffers start as zeros, so a byte that neither path writes would compare equal
        // here. The ConvertPixels comparison below starts from 0xCD instead and would show it.
        Bytes fast(generic.size(), 0);
        // The fast path sees a plain run of pixels with no rows, so the count is widened to 64
        // bits before multiplying.
        ASSERT_TRUE(Conversion::ConvertFast(source.data(), fast.data(), uint64_t{width} * height, from, to));
        EXPECT_EQ(fast, generic);
        EXPECT_EQ(ConvertPixels(source, width, height, from, to), generic);
    }
    // The red/blue swap of the compressor hand-off is the same loop.
    const Bytes source = RandomBytes(4 * 100, 3);
    Bytes swapped(source.size());
    ASSERT_TRUE(CVTFFile::ConvertRGBA8888toBGRA8888(source.data(), swapped.data(), 100));
    // The swap function takes a pixel count and Convert takes two sides; 100 pixels and 10x10
    // cover the same 400 bytes.
    EXPECT_EQ(swapped, ConvertPixels(source, 10, 10, IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_BGRA8888));
    // A count of zero is an error here, not an empty success, and a null source is refused as
    // well.
    EXPECT_FALSE(CVTFFile::ConvertRGBA8888toBGRA8888(source.data(), swapped.data(), 0));
    EXPECT_STREQ(LastError().Get(), "Invalid parameters to CVTFFile::ConvertRGBA8888toBGRA8888()");
    EXPECT_FALSE(CVTFFile::ConvertRGBA8888toBGRA8888(nullptr, swapped.data(), 1));
}

TEST(Convert, EveryConvertiblePairRoundTripsThroughRGBA8888WithoutFault) {
    // Every convertible uncompressed format turns an opaque white image into itself and
    // back without failing; channel-less formats aside, white stays white.
    const Bytes white(4 * 6, 255);
    // Walks the whole enumeration, so a newly added format is tested unless it joins the
    // exclusions below.
    for (int f = 0; f < IMAGE_FORMAT_COUNT; ++f) {
        const auto format = static_cast<tagVTFImageFormat>(f);
        const SVTFImageFormatInfo& info = CVTFFile::GetImageFormatInfo(format);
        // Leaves out compressed formats and those that Convert does not handle in both directions,
        // such as R32F, which can be read but not written. RGBA32323232F is left out too; the
        // half-float round trip below and the table above cover it.
        if (info.bIsCompressed || format == IMAGE_FORMAT_P8 || format == IMAGE_FORMAT_NV_INTZ ||
            format == IMAGE_FORMAT_NV_RAWZ || format == IMAGE_FORMAT_NV_NULL || format == IMAGE_FORMAT_R32F ||
            format == IMAGE_FORMAT_RGB323232F || format == IMAGE_FORMAT_RGBA32323232F)
            continue;
        SCOPED_TRACE(info.lpName);
        // ConvertPixels expects both conversions to succeed, so the formats skipped further down
        // are still checked for failure, just not for colour.
        const Bytes stored = ConvertPixels(white, 3, 2, IMAGE_FORMAT_RGBA8888, format);
        const Bytes back = ConvertPixels(stored, 3, 2, format, IMAGE_FORMAT_RGBA8888);
        // Formats without red bits, such as A8, come back black and cannot keep white. I8 and IA88
        // are let through because their grey value is spread over all three colours.
        if (info.uiRedBitsPerPixel == 0 && format != IMAGE_FORMAT_I8 && format != IMAGE_FORMAT_IA88) continue;
        if (format == IMAGE_FORMAT_RGBA16161616F || format == IMAGE_FORMAT_UV88)
            continue; // tone map, two channels
        // White has every bit set, so it survives narrow channels: a 5-bit 31 widens back to 255.
        // In the blue screen formats it is not the key colour and stays opaque.
        EXPECT_EQ(back, white);
    }
}

TEST(Convert, LuminanceAndBlueScreenFollowTheOptions) {
    OptionsGuard guard;
    // With all the weight on red, the grey value is the red byte itself, so 10 is expected
    // although green is 200.
    ChangeLibraryOptions([](SLibraryOptions& o) {
        o.sLuminanceWeightR = 1.0f;
        o.sLuminanceWeightG = 0.0f;
        o.sLuminanceWeightB = 0.0f;
    });
    EXPECT_EQ(ConvertPixels({10, 200, 30, 255}, 1, 1, IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_I8), Bytes{10});

    // These options have 16 bits per channel, so the 8-bit 255 corresponds to 0xFFFF and 0x80 to
    // 0x8080. The key colour becomes magenta, and keyed pixels get the clear colour.
    ChangeLibraryOptions([](SLibraryOptions& o) {
        o.uiBlueScreenMaskR = 0xFFFF;
        o.uiBlueScreenMaskG = 0;
        o.uiBlueScreenMaskB = 0xFFFF;
        o.uiBlueScreenClearG = 0x8080;
    });
    // Magenta now matches the mask on all three channels, so its own colour is replaced by the
    // clear colour, with green 0x80, and its alpha becomes 0.
    EXPECT_EQ(ConvertPixels({255, 0, 255}, 1, 1, IMAGE_FORMAT_RGB888_BLUESCREEN, IMAGE_FORMAT_RGBA8888),
              (Bytes{0, 0x80, 0, 0}));
    // Pure blue, the key under the default options, differs from the new mask in red and so is an
    // ordinary opaque pixel.
    EXPECT_EQ(ConvertPixels({0, 0, 255}, 1, 1, IMAGE_FORMAT_RGB888_BLUESCREEN, IMAGE_FORMAT_RGBA8888),
              (Bytes{0, 0, 255, 255}));
    // Writing goes the other way: a pixel with alpha 0 is stored as the mask colour, and its own
    // 1, 2, 3 is dropped.
    EXPECT_EQ(ConvertPixels({1, 2, 3, 0}, 1, 1, IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_RGB888_BLUESCREEN),
              (Bytes{255, 0, 255}));
}

TEST(HalfFloat, EightBitValuesRoundTripAsHalves) {
    Bytes rgba(256 * 4);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            rgba[i * 4 + c] = static_cast<uint8_t>(i);
    // A 16x16 image holds each of the 256 byte values once, the same in all four channels. No tone
    // map is involved in this direction or in the step to floats.
    const Bytes halves = ConvertPixels(rgba, 16, 16, IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_RGBA16161616F);
    const Bytes floats =
        ConvertPixels(halves, 16, 16, IMAGE_FORMAT_RGBA16161616F, IMAGE_FORMAT_RGBA32323232F);
    std::vector<float> values(256 * 4);
    // Copying is the defined way to view a byte buffer as floats; reading it through a cast
    // pointer would break the aliasing rules.
    std::memcpy(values.data(), floats.data(), floats.size());
    for (int i = 0; i < 256; ++i) {
        const float expected = i / 255.0f;
        // A half has 10 stored fraction bits, so neighbouring values lie at most 1/1024 of the
        // value apart, which gives the relative tolerance. The small absolute part keeps the limit
        // above zero for i = 0.
        EXPECT_NEAR(values[i * 4], expected, expected / 1024.0f + 1e-7f) << i;
        // Alpha must take the same route as colour, so equal inputs have to give exactly equal
        // floats.
        EXPECT_EQ(values[i * 4 + 3], values[i * 4]);
    }
    // Back to eight bits through the float format loses nothing.
    EXPECT_EQ(ConvertPixels(floats, 16, 16, IMAGE_FORMAT_RGBA32323232F, IMAGE_FORMAT_RGBA8888), rgba);
}

TEST(HalfFloat, ToneMapReadsHalvesAndUsesTheLogAverage) {
    // Two grey pixels of 1.0 and 0.25: the log-average luminance is 0.5, so with key 4 the
    // first maps to 8/9 and the second to 2/3 before the gamma.
    const Bytes source = BytesOf<uint16_t>({0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3400, 0x3400, 0x3400, 0x3800});
    // Sixteen-bit output shows errors that rounding to eight bits would hide.
    const Bytes out = ConvertPixels(source, 2, 1, IMAGE_FORMAT_RGBA16161616F, IMAGE_FORMAT_RGBA16161616);
    uint16_t channels[8];
    std::memcpy(channels, out.data(), 16);
    // The power of 2.25 brings the two pixels to about 0.767 and 0.402 of the full range. The
    // tolerance of 2 steps out of 65535 leaves room for single-precision rounding.
    const double first = std::pow(8.0 / 9.0, 2.25) * 65535.0;
    const double second = std::pow(2.0 / 3.0, 2.25) * 65535.0;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(channels[c], first, 2.0);
        EXPECT_NEAR(channels[4 + c], second, 2.0);
    }
    EXPECT_EQ(channels[3], 65535);
    // Alpha bypasses the tone map and is only scaled: 0.5 x 65535 = 32767.5, rounded up.
    EXPECT_EQ(channels[7], 32768); // 0.5
}

TEST(HalfFloat, ToneMapClampsToTheFullChannelRange) {
    OptionsGuard guard;
    ChangeLibraryOptions([&](SLibraryOptions& o) { o.sFP16HDRShift = 1.0f; }); // every mapped channel above 1
    const Bytes source = BytesOf<uint16_t>({0x3C00, 0x3C00, 0x3C00, 0x3C00});
    // With a 16-bit target, clamping has to happen at 65535. A limit meant for eight bits, or a
    // value wrapped round by the narrowing, would show here.
    const Bytes out = ConvertPixels(source, 1, 1, IMAGE_FORMAT_RGBA16161616F, IMAGE_FORMAT_RGBA16161616);
    EXPECT_EQ(out, BytesOf<uint16_t>({65535, 65535, 65535, 65535}));

    ChangeLibraryOptions([&](SLibraryOptions& o) { o.sFP16HDRShift = -5.0f; }); // and below 0
    // Alpha stays 255 although the shift pushes the colours below 0, so the shift must apply to
    // the colours only.
    EXPECT_EQ(ConvertPixels(source, 1, 1, IMAGE_FORMAT_RGBA16161616F, IMAGE_FORMAT_RGBA8888),
              (Bytes{0, 0, 0, 255}));
}

TEST(HalfFloat, BlackAndNegativeInputsStayFinite) {
    // Three pixels: black; -1.0 (0xBC00) in all three colours; and infinite red (0x7C00) with
    // alpha 0. The tone map averages logarithms over the whole image, and the logarithm of zero or
    // of a negative number is not finite, so one such pixel could spoil the result of the others.
    const Bytes source =
        BytesOf<uint16_t>({0, 0, 0, 0x3C00, 0xBC00, 0xBC00, 0xBC00, 0x3C00, 0x7C00, 0, 0, 0});
    // Black, negative and infinite pixels go through the tone map without failing; black
    // stays black and every alpha of 1 stays opaque.
    const Bytes out = ConvertPixels(source, 3, 1, IMAGE_FORMAT_RGBA16161616F, IMAGE_FORMAT_RGBA8888);
    // Only black's red and the alphas of the first two pixels have fixed expectations. For the
    // infinite pixel the test asks no more than that the conversion succeeds.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[7], 255);
}

TEST(Utilities, FlipMirrorAndGamma) {
    // 3x2 image whose pixels carry their own index.
    Bytes image(3 * 2 * 4);
    // Pixel i holds i x 10 to i x 10 + 3, so each byte tells both its pixel and its channel; the
    // largest, 53, fits a byte.
    for (uint8_t i = 0; i < 6; ++i)
        for (int c = 0; c < 4; ++c)
            image[i * 4 + c] = static_cast<uint8_t>(i * 10 + c);
    Bytes flipped = image;
    CVTFFile::FlipImage(flipped.data(), 3, 2);
    // A row is 3 pixels of 4 bytes, so byte 12 is where the second row starts. After the flip the
    // rows have changed places and the pixels inside each keep their order.
    EXPECT_EQ(Bytes(flipped.begin(), flipped.begin() + 12), Bytes(image.begin() + 12, image.end()));
    EXPECT_EQ(Bytes(flipped.begin() + 12, flipped.end()), Bytes(image.begin(), image.begin() + 12));

    Bytes mirrored = image;
    CVTFFile::MirrorImage(mirrored.data(), 3, 2);
    // Entry i is the pixel that should now stand at position i: each row is reversed and the rows
    // stay where they were. The second byte of each pixel is checked, such as 21 at position 0.
    const int order[6] = {2, 1, 0, 5, 4, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mirrored[i * 4 + 1], order[i] * 10 + 1);

    Bytes pixel = {128, 0, 255, 128};
    // A gamma of 1 must leave the pixel alone, which also lets the next call start from the same
    // values.
    CVTFFile::CorrectImageGamma(pixel.data(), 1, 1, 1.0f);
    EXPECT_EQ(pixel, (Bytes{128, 0, 255, 128}));
    CVTFFile::CorrectImageGamma(pixel.data(), 1, 1, 2.2f);
    // 255 x (128 / 255)^(1 / 2.2) is about 186.4, stored as 186. 0 and 255 are fixed points of the
    // curve, and alpha keeps its 128.
    EXPECT_EQ(pixel, (Bytes{186, 0, 255, 128}));
}

TEST(Formats, DescriptionTable) {
    // The rows are packed like the C interface's records: read fields by value.
    const SVTFImageFormatInfo wide = CVTFFile::GetImageFormatInfo(IMAGE_FORMAT_RGBA32323232F);
    const SVTFImageFormatInfo oneBit = CVTFFile::GetImageFormatInfo(IMAGE_FORMAT_BGRA5551);
    EXPECT_STREQ(CVTFFile::GetImageFormatInfo(IMAGE_FORMAT_DXT1_ONEBITALPHA).lpName, "DXT1 One Bit Alpha");
    EXPECT_STREQ(CVTFFile::GetImageFormatInfo(IMAGE_FORMAT_NV_NULL).lpName, "nVidia NULL");
    // EXPECT_EQ binds its arguments by reference, and a field of a packed record may be
    // misaligned, so the braces make an aligned temporary first. Four 32-bit channels make 16
    // bytes.
    EXPECT_EQ(uint32_t{wide.uiBytesPerPixel}, 16u);
    EXPECT_EQ(uint32_t{oneBit.uiAlphaBitsPerPixel}, 1u);
    // An unsupported format still has a row in the table, so it can be looked up by name and asked
    // whether it is supported.
    EXPECT_FALSE(bool{CVTFFile::GetImageFormatInfo(IMAGE_FORMAT_P8).bIsSupported});
    EXPECT_TRUE(bool{CVTFFile::GetImageFormatInfo(IMAGE_FORMAT_ATI2N).bIsCompressed});
    // Fails when a format is added or removed, a reminder to revisit the table and the loop above
    // that runs up to this count.
    EXPECT_EQ(IMAGE_FORMAT_COUNT, 39);
}
