// Decoding of the block formats from hand-made blocks, edge blocks of small images, and
// textures stored in them.

#include "testsupport/ByteWriter.h"
#include "testsupport/texcodex/VTFFixture.h"
#include "texturecodec/VTFFile.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Texcodex;

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = std::array<uint8_t, 4>;

// A colour block: two 5:6:5 end colours and one 2-bit index per texel (texel 0 first).
Bytes ColourBlock(uint16_t c0, uint16_t c1, const std::array<uint8_t, 16>& indices) {
    // Texel i takes bits 2i and 2i+1 of the index word, so texel 0 sits in the lowest bits. A row
    // of 0, 1, 2, 3 packs to 0 + 4 + 32 + 192 = 0xE4.
    TestSupport::ByteWriter w;
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= uint32_t{indices[i]} << (2 * i);
    w.u16(c0).u16(c1).u32(bits);
    return w.bytes();
}

// An interpolated 8-bit block (DXT5 alpha, BC4 channel): two end values, 3-bit indices.
Bytes ScalarBlock(uint8_t a0, uint8_t a1, const std::array<uint8_t, 16>& indices) {
    // Sixteen 3-bit indices fill 48 bits, so a 64-bit word collects them before they are cut into
    // bytes.
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= uint64_t{indices[i]} << (3 * i);
    Bytes block = {a0, a1};
    // Only the low six bytes hold indices. They go out lowest byte first, which with the two end
    // values makes a block of 8 bytes.
    for (int i = 0; i < 6; ++i)
        block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return block;
}

// Each row of the block repeats the four palette entries, so one expected row describes the whole
// block.
constexpr std::array<uint8_t, 16> kRowRamp = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
// Texel i selects value i % 8: rows 0 and 2 use entries 0 to 3, rows 1 and 3 entries 4 to 7.
constexpr std::array<uint8_t, 16> kEightRamp = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};

// As numbers kRed is greater than kBlue. The order in which the two are given to ColourBlock
// therefore picks the DXT1 mode: red first gives four colours, blue first gives three and a
// transparent entry.
constexpr uint16_t kRed = 0xF800;  // widens to 248, 0, 0
constexpr uint16_t kBlue = 0x001F; // widens to 0, 0, 248

// Expects tightly packed rows of 4-byte pixels and does no bounds check, so x and y must lie
// inside the image.
Pixel At(const Bytes& rgba, uint32_t width, uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Runs a decoder into a buffer of exactly the image's size. The 0xCD fill makes texels that the
// decoder skips stand out in the later comparisons. A failed decode is recorded but the buffer is
// still returned, so the caller goes on.
Bytes Decode(bool (*decode)(const uint8_t*, uint8_t*, uint32_t, uint32_t), const Bytes& blocks,
             uint32_t width, uint32_t height) {
    Bytes out(size_t{width} * height * 4, 0xCD);
    EXPECT_TRUE(decode(blocks.data(), out.data(), width, height));
    return out;
}

// The first block is taken by value, so the caller's copy stays unchanged and can be used again.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(DXTDecode, ColourModes) {
    struct Case {
        const char* name;
        bool (*decode)(const uint8_t*, uint8_t*, uint32_t, uint32_t);
        Bytes block;
        std::array<Pixel, 4> row;
    };
    // With c0 > c1 the mixed entries lie at one and two thirds: (2 * 248 + 0) / 3 rounds to 165
    // and 248 / 3 rounds to 83.
    const Bytes redBlue = ColourBlock(kRed, kBlue, kRowRamp);
    // With c0 < c1 DXT1 has a single halfway colour, 248 / 2 = 124, and entry 3 has alpha 0. DXT3
    // and DXT5 ignore the order and keep the two thirds.
    const Bytes blueRed = ColourBlock(kBlue, kRed, kRowRamp);
    const Bytes opaqueAlpha(8, 0xFF);
    // The empty index list is filled with zeros, so all texels pick the first end value, 255.
    const Bytes fullAlpha = ScalarBlock(255, 255, {});
    // Each case gives the four pixels for indices 0 to 3. The colour of the transparent DXT1 entry
    // is checked too, not just its alpha. Equal end colours fail the c0 > c1 test and so belong to
    // the three-colour mode; 0x07E0 has full green, 63 * 4 = 252.
    const std::vector<Case> cases = {
        {"DXT1 four colours",
         CVTFFile::DecompressDXT1,
         redBlue,
         {{{248, 0, 0, 255}, {0, 0, 248, 255}, {165, 0, 83, 255}, {83, 0, 165, 255}}}},
        {"DXT1 three colours and transparent",
         CVTFFile::DecompressDXT1,
         blueRed,
         {{{0, 0, 248, 255}, {248, 0, 0, 255}, {124, 0, 124, 255}, {165, 0, 83, 0}}}},
        {"DXT1 equal ends take three colours",
         CVTFFile::DecompressDXT1,
         ColourBlock(0x07E0, 0x07E0, kRowRamp),
         {{{0, 252, 0, 255}, {0, 252, 0, 255}, {0, 252, 0, 255}, {0, 252, 0, 0}}}},
        {"DXT3 always four colours",
         CVTFFile::DecompressDXT3,
         Concat(opaqueAlpha, blueRed),
         {{{0, 0, 248, 255}, {248, 0, 0, 255}, {83, 0, 165, 255}, {165, 0, 83, 255}}}},
        {"DXT5 always four colours",
         CVTFFile::DecompressDXT5,
         Concat(fullAlpha, blueRed),
         {{{0, 0, 248, 255}, {248, 0, 0, 255}, {83, 0, 165, 255}, {165, 0, 83, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = Decode(c.decode, c.block, 4, 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(At(out, 4, x, y), c.row[x]) << x << "," << y;
    }
}

TEST(DXTDecode, AlphaBlocks) {
    // DXT3: one 4-bit alpha per texel, times 17.
    Bytes explicitAlpha;
    // Byte i holds texel 2i in its low half and texel 2i + 1 in its high half. For i = 1 that is
    // 0x32, so texels 2 and 3 decode to 34 and 51.
    for (int i = 0; i < 8; ++i)
        explicitAlpha.push_back(static_cast<uint8_t>((2 * i) | ((2 * i + 1) << 4)));
    // All indices are 0, so the colour is plain red and cannot hide a mistake in the alpha.
    const Bytes colour = ColourBlock(kRed, kRed, {});
    Bytes out = Decode(CVTFFile::DecompressDXT3, Concat(explicitAlpha, colour), 4, 4);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(out[i * 4 + 3], i * 17) << i;

    struct Case {
        const char* name;
        uint8_t a0, a1;
        std::array<uint8_t, 8> values;
    };
    // The order of the ends picks the table. With a0 > a1 six values lie between them in sevenths:
    // (6 * 255 + 0) / 7 rounds to 219. Otherwise four lie between in fifths, (4 * 100 + 200) / 5 =
    // 120, and entries 6 and 7 are fixed at 0 and 255.
    const Case cases[] = {
        {"eight values", 255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {"six values with 0 and 255", 0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {"six values between", 100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out = Decode(CVTFFile::DecompressDXT5, Concat(ScalarBlock(c.a0, c.a1, kEightRamp), colour), 4, 4);
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(out[i * 4 + 3], c.values[i % 8]) << i;
            // Red must stay 248 for every alpha value, which shows that the colour is read from
            // the second 8 bytes.
            EXPECT_EQ(out[i * 4], 248) << i;
        }
    }
}

TEST(DXTDecode, EdgeBlocksWriteOnlyInsideTheImage) {
    // Every texel index differs per position, so each output pixel tells where it came from.
    const std::array<uint8_t, 16> indices = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
    // The two blocks use the same indices with swapped ends. Index 0 is red in the first and blue
    // in the second, so a pixel taken from the wrong block is noticed.
    const Bytes first = ColourBlock(kRed, kBlue, indices);
    const Bytes second = ColourBlock(kBlue, kRed, indices);
    struct Size {
        uint32_t width, height;
    };
    // The first two sizes are smaller than one block. 5x3 needs a second block for its last column
    // and leaves out the bottom row of both.
    for (const Size size : {Size{1, 1}, Size{2, 2}, Size{5, 3}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Rounds up to whole blocks: width 5 gives (5 + 3) / 4 = 2. No size is taller than 4, so
        // one row of blocks is enough.
        const uint32_t blocksWide = (size.width + 3) / 4;
        Bytes blocks = first;
        if (blocksWide > 1) blocks = Concat(blocks, second);
        // The same blocks decoded without cropping serve as the reference. Its rows are blocksWide
        // * 4 pixels long, 8 for the 5x3 case, so the two images need different widths in At.
        const Bytes full = Decode(CVTFFile::DecompressDXT1, blocks, blocksWide * 4, 4);

        // For 5x3 the image takes 60 bytes and the guard band starts at byte 60. Writing whole 4x4
        // blocks would run past the last row into it.
        Bytes out(size_t{size.width} * size.height * 4 + 64, 0xCD); // with a guard band
        ASSERT_TRUE(CVTFFile::DecompressDXT1(blocks.data(), out.data(), size.width, size.height));
        for (uint32_t y = 0; y < size.height; ++y)
            for (uint32_t x = 0; x < size.width; ++x)
                EXPECT_EQ(At(out, size.width, x, y), At(full, blocksWide * 4, x, y)) << x << "," << y;
        // The first changed guard byte ends the test, and the message gives its offset.
        for (size_t i = size_t{size.width} * size.height * 4; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xCD) << i;
    }
}

TEST(DXTDecode, ATIBlocks) {
    const Bytes bc4 = ScalarBlock(255, 0, kEightRamp);
    Bytes out = Decode(CVTFFile::DecompressATI1N, bc4, 4, 4);
    // The single channel is copied to red, green and blue with alpha 255. Texel 2 has index 2,
    // which is 219, and texel 15 has index 7, which is 36.
    EXPECT_EQ(At(out, 4, 2, 0), (Pixel{219, 219, 219, 255}));
    EXPECT_EQ(At(out, 4, 3, 3), (Pixel{36, 36, 36, 255}));

    // X = 1 and Y = 0 leave no room for Z; X = Y = 0 make Z = 1.
    const Bytes bc5 = Concat(ScalarBlock(255, 128, {0, 1}), ScalarBlock(128, 128, {}));
    // The first scalar block becomes red and the second green; blue is rebuilt from them, with 128
    // standing for zero. Texel 0 has index 0 and so X = 255, texel 1 has index 1 and so X = 128.
    out = Decode(CVTFFile::DecompressATI2N, bc5, 2, 1);
    EXPECT_EQ(At(out, 2, 0, 0), (Pixel{255, 128, 128, 255}));
    EXPECT_EQ(At(out, 2, 1, 0)[0], 128);
    EXPECT_EQ(At(out, 2, 1, 0)[2], 255);

    // Through Convert, into another format.
    Bytes bgra(16 * 4);
    ASSERT_TRUE(CVTFFile::Convert(bc4.data(), bgra.data(), 4, 4, IMAGE_FORMAT_ATI1N, IMAGE_FORMAT_BGRA8888));
    // Byte 8 is the blue of texel 2. All three colour channels are equal in this format, so the
    // value is the same as in the RGBA result.
    EXPECT_EQ(bgra[8], 219);
}

TEST(DXTDecode, ConvertGoesThroughRGBA8888) {
    // The first row has alphas 0, 255, 51 and 102, so an alpha lost or set to opaque on the way
    // would show.
    const Bytes block = Concat(ScalarBlock(0, 255, kEightRamp), ColourBlock(kRed, kBlue, kRowRamp));
    const Bytes rgba = Decode(CVTFFile::DecompressDXT5, block, 4, 4);
    Bytes bgra(64);
    ASSERT_TRUE(CVTFFile::Convert(block.data(), bgra.data(), 4, 4, IMAGE_FORMAT_DXT5, IMAGE_FORMAT_BGRA8888));
    // The direct decoder's output is the reference: bytes 0 and 2 must change places while alpha
    // stays in byte 3.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bgra[i * 4], rgba[i * 4 + 2]);
        EXPECT_EQ(bgra[i * 4 + 2], rgba[i * 4]);
        EXPECT_EQ(bgra[i * 4 + 3], rgba[i * 4 + 3]);
    }
    Bytes direct(64);
    ASSERT_TRUE(CVTFFile::ConvertToRGBA8888(block.data(), direct.data(), 4, 4, IMAGE_FORMAT_DXT5));
    EXPECT_EQ(direct, rgba);
}

TEST(DXTDecode, CompressingThroughConvertKeepsASolidColour) {
    Bytes rgba(8 * 8 * 4);
    // The colour fits 5:6:5 without loss: 200 = 25 * 8, 40 = 10 * 4 and 16 = 2 * 8. The tolerance
    // below is thus left for the compressor's choice of end colours.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 40;
        rgba[i + 2] = 16;
        rgba[i + 3] = 255;
    }
    // 8x8 texels are four blocks of 8 bytes, 32 bytes in all.
    Bytes blocks(CVTFFile::ComputeImageSize(8, 8, 1, IMAGE_FORMAT_DXT1));
    ASSERT_TRUE(CVTFFile::Convert(rgba.data(), blocks.data(), 8, 8, IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_DXT1))
        << LastError().Get();
    Bytes back(rgba.size());
    ASSERT_TRUE(
        CVTFFile::Convert(blocks.data(), back.data(), 8, 8, IMAGE_FORMAT_DXT1, IMAGE_FORMAT_RGBA8888));
    for (size_t i = 0; i < rgba.size(); ++i)
        EXPECT_NEAR(back[i], rgba[i], 8) << i;
}

TEST(DXTDecode, TexturesInBlockFormatsLoadAndDecode) {
    struct Case {
        tagVTFImageFormat format;
        uint32_t blockBytes;
    };
    for (const Case c : {Case{IMAGE_FORMAT_DXT1, 8}, Case{IMAGE_FORMAT_DXT5, 16}, Case{IMAGE_FORMAT_ATI1N, 8},
                         Case{IMAGE_FORMAT_ATI2N, 16}}) {
        SCOPED_TRACE(CVTFFile::GetImageFormatInfo(c.format).lpName);
        // 8x4 with two levels: 2 blocks, then 1 block for the 4x2 level.
        TestSupport::Vtf::Spec spec;
        spec.width = 8;
        spec.height = 4;
        spec.format = c.format;
        spec.mipCount = 2;
        // The 4x2 level still takes a full block, hence three blocks for 8x4 and 4x2 together.
        spec.image.assign(3 * c.blockBytes, 0);
        for (size_t i = 0; i < spec.image.size(); ++i)
            spec.image[i] = static_cast<uint8_t>(i * 13);
        const Bytes bytes = TestSupport::Vtf::build(spec);
        CVTFFile file;
        ASSERT_TRUE(file.Load(bytes.data(), static_cast<uint32_t>(bytes.size()))) << LastError().Get();
        // The smaller level is stored first. Level 0 therefore starts exactly one block after
        // level 1, 8 or 16 bytes depending on the format.
        ASSERT_EQ(file.GetData(0, 0, 0, 0) - file.GetData(0, 0, 0, 1), static_cast<long>(c.blockBytes));
        Bytes rgba(8 * 4 * 4);
        EXPECT_TRUE(CVTFFile::ConvertToRGBA8888(file.GetData(0, 0, 0, 0), rgba.data(), 8, 4, c.format))
            << LastError().Get();
        // One byte short of the data is refused.
        Bytes truncated = bytes;
        // The header still describes three full blocks, so the shortened data no longer matches
        // it.
        truncated.pop_back();
        EXPECT_FALSE(file.Load(truncated.data(), static_cast<uint32_t>(truncated.size())));
    }
}

namespace {

// Large images are decoded in bands on several threads; every band must come out as the same
// rows decoded on their own (a strip small enough to be decoded in one go).
TEST(DXTDecode, LargeImagesDecodeLikeTheirStrips) {
    constexpr uint32_t kWidth = 1024, kHeight = 1032; // a last band shorter than the others
    // The strip height must be a multiple of 4 so that each strip starts on a block row. 1032 / 8
    // gives 129 strips.
    constexpr uint32_t kStripRows = 8;                // texel rows per strip
    struct Case {
        const char* name;
        uint32_t blockBytes;
        bool (*decode)(const uint8_t*, uint8_t*, uint32_t, uint32_t);
    };
    const Case cases[] = {{"DXT1", 8, &CVTFFile::DecompressDXT1},
                          {"DXT3", 16, &CVTFFile::DecompressDXT3},
                          {"DXT5", 16, &CVTFFile::DecompressDXT5},
                          {"ATI2N", 16, &CVTFFile::DecompressATI2N}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t blocksWide = kWidth / 4;
        Bytes blocks(blocksWide * (kHeight / 4) * c.blockBytes);
        // The fixed seed gives the same block bytes on every run, and each format starts again
        // from it. Unsigned arithmetic wraps, and the top byte of the state is used.
        uint32_t state = 12345;
        for (uint8_t& byte : blocks) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        Bytes whole(size_t{kWidth} * kHeight * 4);
        ASSERT_TRUE(c.decode(blocks.data(), whole.data(), kWidth, kHeight));
        Bytes strip(size_t{kWidth} * kStripRows * 4);
        for (uint32_t y = 0; y < kHeight; y += kStripRows) {
            // y / 4 is the block row. For DXT1 at y = 8 the strip starts at 2 * 256 * 8 = 4096
            // bytes.
            const uint8_t* source = blocks.data() + size_t{y / 4} * blocksWide * c.blockBytes;
            ASSERT_TRUE(c.decode(source, strip.data(), kWidth, kStripRows));
            ASSERT_EQ(0, std::memcmp(strip.data(), whole.data() + size_t{y} * kWidth * 4, strip.size())) << "row " << y;
        }
    }
}

// Pictures are decoded on the copy threads and the main thread at once: concurrent large
// decodes share the worker threads and still give every caller its own exact result.
TEST(DXTDecode, ConcurrentLargeDecodesAgree) {
    constexpr uint32_t kSide = 1024;
    Bytes blocks(size_t{kSide / 4} * (kSide / 4) * 16);
    uint32_t state = 777;
    for (uint8_t& byte : blocks) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    Bytes expected(size_t{kSide} * kSide * 4);
    // The reference is decoded before any thread starts, so it is made without competing calls.
    ASSERT_TRUE(CVTFFile::DecompressDXT5(blocks.data(), expected.data(), kSide, kSide));
    // All result buffers exist before the threads start and the vector does not grow afterwards,
    // so the references held by the threads stay valid.
    std::vector<Bytes> results(4, Bytes(expected.size()));
    std::vector<std::thread> threads;
    for (Bytes& result : results)
        threads.emplace_back([&blocks, &result] {
            // Each round overwrites the same buffer, so the comparison at the end sees the last of
            // the three.
            for (int round = 0; round < 3; ++round)
                CVTFFile::DecompressDXT5(blocks.data(), result.data(), kSide, kSide);
        });
    // Joining comes before the comparison: until then the threads may still write to the results.
    for (std::thread& thread : threads) thread.join();
    for (const Bytes& result : results) EXPECT_EQ(result, expected);
}

} // namespace
