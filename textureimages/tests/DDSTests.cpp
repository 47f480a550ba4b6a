/*
 * Builds DDS files in memory, gives them to PXDDSImageRep and compares the pictures that come back
 * with values worked out by hand. A test fills a DDSHeaderSpec, DDSFile joins it with surface
 * bytes, bytesOf hands the result to the reader, and pixelAt looks up single pixels. Other tests
 * check the logged lines and reasons of refused files, decoding from many threads, written files
 * read back and the BGRA conversion. Log and standard output are captured before the call under
 * test, as the checks depend on what it leaves there.
 */
#include "TestImages.h"

#include "platform/TWError.h"
#include "platform/TWLog.h"
#include "testsupport/textures/DDSWriter.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImageData.h"
#include "textureimages/dds/DDSSurface.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <cstring>
#include <thread>

using namespace Pixmora;
using namespace PixmoraTest;
using TestSupport::DDSFile;
using TestSupport::DDSFourCC;
using TestSupport::DDSHeaderSpec;

namespace {

// The count is in texels, so the result has four times as many bytes: 16 texels give 64.
std::vector<uint8_t> solidPixels(uint32_t count, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), {r, g, b, a});
    return out;
}

// Converting first lets a test compare with qRgba() whatever layout the reader chose. The whole
// picture is converted on each call, so this suits small pictures only.
QRgb pixelAt(const PXImageRep& rep, int x, int y) {
    return rep.image().convertToFormat(QImage::Format_RGBA8888).pixel(x, y);
}

TEST(PXDDSImageRep, CubeMapWithMipmapsReadsLevelFirstThenFace) {
    DDSHeaderSpec spec;
    spec.width = spec.height = 4;
    spec.mipmapCount = 3;
    // The cube map bit 0x200 together with all six face bits; the refused cube further down sets
    // only two of them.
    spec.caps2 = 0xFE00;
    std::vector<uint8_t> surface;
    // The file stores each face with its whole mipmap chain before the next face, the opposite of
    // the order expected from the reader.
    for (uint8_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < 3; ++level) {
            const uint32_t side = 4u >> level;
            // Face and level are coded in the colour, so a picture read from the wrong place shows
            // up: face 5 has red 200, level 2 has green 200, and both fit a byte.
            const auto pixels = solidPixels(side * side, uint8_t(face * 40), uint8_t(level * 100), 7, 255);
            const auto packed = TestSupport::DDSPackPixels(spec, pixels);
            surface.insert(surface.end(), packed.begin(), packed.end());
        }
    const PXImageRepArray reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(spec, surface)));
    ASSERT_EQ(reps.size(), 18u);
    for (size_t i = 0; i < reps.size(); ++i) {
        // Six faces per level: index 7 must be level 1, face 1, with red 40 and green 100.
        const quint64 level = i / 6, face = i % 6;
        EXPECT_EQ(reps[i]->mipmapIndex(), level) << i;
        EXPECT_EQ(reps[i]->face(), face) << i;
        EXPECT_EQ(reps[i]->size(), QSize(4 >> level, 4 >> level)) << i;
        EXPECT_EQ(pixelAt(*reps[i], 0, 0), qRgba(int(face) * 40, int(level) * 100, 7, 255)) << i;
    }
    EXPECT_EQ(PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(spec, surface)), true).size(), 1u);
}

// One file the reader must turn down, with the log line and the start of the reason it must give.
struct Refusal {
    const char* name;
    std::vector<uint8_t> file;
    const char* logLine;
    // Only the beginning of the message, so that the numbers or words that follow need not be
    // repeated here.
    const char* reason;
};

std::vector<Refusal> refusals() {
    std::vector<Refusal> cases;
    DDSHeaderSpec wide;
    wide.width = 70000;
    wide.height = 1;
    // All 70000 x 4 bytes are supplied, so the width is the only thing wrong with the file.
    cases.push_back({"70000 x 1", DDSFile(wide, std::vector<uint8_t>(70000 * 4, 0x40)),
                     "dds image dimensions are too large, info follows:", "the picture is 70000 x 1 pixels, wider or higher"});
    DDSHeaderSpec plain;
    plain.width = plain.height = 8;
    // One byte short of 8 x 8 x 4 = 256: the 128 bytes before the surface and 255 of it make the
    // 383 in the message.
    cases.push_back({"truncated surface", DDSFile(plain, std::vector<uint8_t>(8 * 8 * 4 - 1)),
                     "dds image is not valid, info follows:", "invalid DDS file: the file holds 383 bytes"});
    DDSHeaderSpec badHeader = plain;
    badHeader.headerSize = 100;
    cases.push_back({"header size 100", DDSFile(badHeader, std::vector<uint8_t>(256)),
                     "dds image is not valid, info follows:", "invalid DDS file: header size 100"});
    DDSHeaderSpec mips = plain;
    mips.mipmapCount = 4; // one level's bytes short
    // The full chain needs 256 + 64 + 16 + 4 = 340 bytes; these 336 leave out the 1 x 1 level.
    cases.push_back({"levels missing", DDSFile(mips, std::vector<uint8_t>(256 + 64 + 16)),
                     "dds image is not valid, info follows:", "invalid DDS file: the file holds"});
    DDSHeaderSpec yuv = plain;
    yuv.pixelFormatFlags = 0x4;
    yuv.fourCC = DDSFourCC('Y', 'U', 'Y', '2');
    cases.push_back({"YUY2", DDSFile(yuv, std::vector<uint8_t>(256)), "dds image format is not supported, info follows:",
                     "unsupported DDS file: the pixel format"});
    DDSHeaderSpec partialCube = plain;
    // Two face bits with the data for two faces, 2 x 256 bytes, so the file is refused for its
    // layout and not for its length.
    partialCube.caps2 = 0x200 | 0x400 | 0x800;
    cases.push_back({"cube of two faces", DDSFile(partialCube, std::vector<uint8_t>(512)),
                     "dds image format is not supported, info follows:", "unsupported DDS file:"});
    DDSHeaderSpec volume = plain;
    volume.caps2 = 0x200000;
    volume.depth = 4;
    // Four slices of 256 bytes, again complete, so that only the volume itself is at fault.
    cases.push_back({"volume", DDSFile(volume, std::vector<uint8_t>(1024)),
                     "dds image format is not supported, info follows:", "unsupported DDS file:"});
    DDSHeaderSpec zero = plain;
    zero.width = 0;
    cases.push_back({"zero width", DDSFile(zero, {}), "dds image is not valid, info follows:",
                     "invalid DDS file: width or height is 0"});
    // Ends right after the magic and the header size, before any field that describes the picture.
    cases.push_back({"header only", std::vector<uint8_t>{'D', 'D', 'S', ' ', 124, 0, 0, 0},
                     "dds image is not valid, info follows:", "invalid DDS file: not a DDS file"});
    // Within the file's bounds but past the pixel limit: refused before anything is decoded.
    DDSHeaderSpec huge = plain;
    // 16400 x 16400 is 268960000, just above the limit of 268435456, which is 16384 squared.
    huge.width = huge.height = 16400;
    huge.pixelFormatFlags = 0x4;
    huge.fourCC = DDSFourCC('D', 'X', 'T', '1');
    // DXT1 takes 8 bytes per 4 x 4 block and 16400 / 4 is 4100, so the surface is complete, at
    // about 134 MB.
    cases.push_back({"16400 x 16400 DXT1", DDSFile(huge, std::vector<uint8_t>(size_t(4100) * 4100 * 8)),
                     "dds image dimensions are too large, info follows:",
                     "the picture is 16400 x 16400 pixels, more than the 268435456 pixels tarnwick decodes"});
    return cases;
}

// A refused file is logged and its reason handed back; nothing reaches standard output.
TEST(PXDDSImageRep, RefusedFilesLogAndGiveTheirReason) {
    for (const Refusal& c : refusals()) {
        // Log capture and error are new for each case, so nothing left by an earlier file can
        // satisfy this one.
        TWLogCapture log;
        TWError error;
        testing::internal::CaptureStdout();
        const PXImageRepArray reps = PXDDSImageRep::imageRepsWithData(bytesOf(c.file), false, &error);
        // Taken back before the first check, because googletest prints failures to standard output
        // and they would be captured too.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(reps.empty()) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("[PXDDSImageRep imageRepsWithData:firstRepresentationOnly:] ") +
                                 QLatin1String(c.logLine)))
            << c.name << ": " << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(error.domain, PXErrorDomain) << c.name;
        EXPECT_TRUE(error.localizedDescription().startsWith(QLatin1String(c.reason)))
            << c.name << ": " << error.localizedDescription().toStdString();
        // The reason must reach the log as well as the caller.
        EXPECT_TRUE(log.contains(error.localizedDescription())) << c.name;
        EXPECT_EQ(printed, "") << c.name;
    }
}

// A channel as DDS tools read it: quantised to its mask's width, then widened back to 8 bits by
// repeating its bits (abcde -> abcdeabc), or cut to its high 8 bits when wider.
uint8_t quantised(uint8_t value, uint32_t mask) {
    // A channel without a mask has no lowest set bit, and the loop below would not end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    const uint64_t max = uint64_t(mask) >> shift;
    // Scales to the mask's range and rounds to nearest. With mask 0x7E0, max is 63, and 38 gives
    // (38 x 63 + 127) / 255 = 9.
    const uint64_t q = (uint64_t(value) * max + 127) / 255;
    // Counts the binary digits of max, which is the channel's width as long as the mask is one
    // unbroken run of bits.
    const int bits = int(QString::number(max, 2).size());
    // A ten-bit channel keeps its high 8 bits: 5 quantises to 20 under 0x3FF, and 20 >> 2 is 5
    // again.
    if (bits >= 8) return uint8_t(q >> (bits - 8));
    // The padding restores leading zeros that the number text drops: 9 in six bits is 001001,
    // which repeats to 00100100, or 36. Eight repeats are enough even for a one-bit channel.
    const QString pattern = QString::number(q, 2).rightJustified(bits, QLatin1Char('0'));
    return uint8_t(pattern.repeated(8).left(8).toUInt(nullptr, 2));
}

// Uncompressed layouts by their masks: every channel comes back as its quantised value, widened.
TEST(PXDDSImageRep, UncompressedMaskLayouts) {
    // One pixel layout: header flags, bits per pixel and a mask for each channel, where a mask of
    // 0 means the channel is absent.
    struct Case {
        const char* name;
        uint32_t flags, bits, r, g, b, a;
        bool luminance, alphaOnly;
    } cases[] = {
        {"A8R8G8B8", 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false, false},
        {"X8R8G8B8", 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0, false, false},
        {"A8B8G8R8", 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false, false},
        {"R8G8B8", 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, false, false},
        {"R5G6B5", 0x40, 16, 0xF800, 0x7E0, 0x1F, 0, false, false},
        {"A1R5G5B5", 0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, false, false},
        {"A4R4G4B4", 0x41, 16, 0xF00, 0xF0, 0xF, 0xF000, false, false},
        {"A2B10G10R10", 0x41, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, false, false},
        {"L8", 0x20000, 8, 0xFF, 0, 0, 0, true, false},
        {"A8L8", 0x20001, 16, 0xFF, 0, 0, 0xFF00, true, false},
        {"A8", 0x2, 8, 0, 0, 0, 0xFF, false, true},
    };
    for (const Case& c : cases) {
        DDSHeaderSpec spec;
        spec.width = 4;
        spec.height = 2;
        spec.pixelFormatFlags = c.flags;
        spec.bitCount = c.bits;
        spec.masks[0] = c.r, spec.masks[1] = c.g, spec.masks[2] = c.b, spec.masks[3] = c.a;
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 8; ++i) {
            // Each formula stays within a byte for i up to 7, with maxima of 236, 255, 119 and
            // 252. Luminance layouts need equal channels, since they store one value for all
            // three.
            const uint8_t r = uint8_t(i * 33 + 5), g = c.luminance ? r : uint8_t(255 - i * 20),
                          b = c.luminance ? r : uint8_t(i * 17), a = uint8_t(i * 36);
            rgba.insert(rgba.end(), {r, g, b, a});
        }
        const auto surface = TestSupport::DDSPackPixels(spec, rgba);
        const PXImageRepArray reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(spec, surface)));
        ASSERT_EQ(reps.size(), 1u) << c.name;
        // Alpha is expected exactly where the layout has an alpha mask.
        EXPECT_EQ(reps[0]->hasAlpha(), c.a != 0) << c.name;
        for (int i = 0; i < 8; ++i) {
            const QRgb pixel = pixelAt(*reps[0], i % 4, i / 4);
            const uint8_t* in = &rgba[size_t(i) * 4];
            // An alpha-only layout must show black. Texel 0 has alpha 0 in the other layouts, so
            // its colour must come through although it is fully transparent.
            const int r = c.alphaOnly ? 0 : quantised(in[0], c.r);
            // A luminance layout has only the red mask set, so green and blue are expected to
            // repeat the red result.
            const int g = c.alphaOnly ? 0 : c.luminance ? r : quantised(in[1], c.g);
            const int b = c.alphaOnly ? 0 : c.luminance ? r : quantised(in[2], c.b);
            const int a = c.a ? quantised(in[3], c.a) : 255;
            EXPECT_EQ(pixel, qRgba(r, g, b, a)) << c.name << " pixel " << i;
        }
    }
}

// Block layouts, with blocks whose colours are known: end points widened by bit replication.
TEST(PXDDSImageRep, BlockCompressedLayouts) {
    DDSHeaderSpec dxt1;
    dxt1.pixelFormatFlags = 0x4;
    dxt1.fourCC = DDSFourCC('D', 'X', 'T', '1');
    // 0xF800 is pure red in 5-6-5 bits; the five set bits widen to 255.
    auto reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(dxt1, TestSupport::DDSSolidDXT1Block(0xF800))));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(pixelAt(*reps[0], 3, 3), qRgba(255, 0, 0, 255));
    EXPECT_FALSE(reps[0]->hasAlpha());
    reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(dxt1, TestSupport::DDSSolidDXT1Block(0xFFFF))));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(pixelAt(*reps[0], 0, 0), qRgba(255, 255, 255, 255));

    // DXT1 in three-colour mode with transparent texels: alpha whatever the flags say, since
    // few writers set DDPF_ALPHAPIXELS for DXT1.
    const std::vector<uint8_t> transparent = {0x00, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    // The block's end points are 0x0000 and 0x001F, low byte first. The first is not the larger,
    // which selects three-colour mode, and the index bytes 0xFF give every texel index 3,
    // transparent black.
    for (const uint32_t flags : {0x4u, 0x5u}) {
        DDSHeaderSpec spec = dxt1;
        spec.pixelFormatFlags = flags;
        reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(spec, transparent)));
        ASSERT_EQ(reps.size(), 1u);
        EXPECT_EQ(pixelAt(*reps[0], 0, 0), qRgba(0, 0, 0, 0)) << flags;
        EXPECT_TRUE(reps[0]->hasAlpha()) << flags;
    }
    // Three-colour mode without index 3 is opaque; the middle entry is the rounded-down mean.
    reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(dxt1, {0x00, 0x00, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA})));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_FALSE(reps[0]->hasAlpha());
    // 0xAA is index 2 for every texel, the mean of black and blue: 255 / 2 rounds down to 127.
    EXPECT_EQ(pixelAt(*reps[0], 0, 0), qRgba(0, 0, 127, 255));

    // DXT3: explicit 4-bit alpha 0x8 everywhere (x 17 = 136), green colour.
    DDSHeaderSpec dxt3 = dxt1;
    dxt3.fourCC = DDSFourCC('D', 'X', 'T', '3');
    std::vector<uint8_t> block3(8, 0x88);
    const auto green = TestSupport::DDSSolidDXT1Block(0x07E0);
    // In a 16-byte block the 8 alpha bytes come before the 8 colour bytes; DXT5 below is laid out
    // the same way.
    block3.insert(block3.end(), green.begin(), green.end());
    reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(dxt3, block3)));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(pixelAt(*reps[0], 1, 2), qRgba(0, 255, 0, 136));

    // DXT5: both alpha end points 200, blue colour.
    DDSHeaderSpec dxt5 = dxt1;
    dxt5.fourCC = DDSFourCC('D', 'X', 'T', '5');
    // All indices are zero, which selects the first end point, so every texel has alpha 200.
    std::vector<uint8_t> block5 = {200, 200, 0, 0, 0, 0, 0, 0};
    const auto blue = TestSupport::DDSSolidDXT1Block(0x001F);
    block5.insert(block5.end(), blue.begin(), blue.end());
    reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(dxt5, block5)));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(pixelAt(*reps[0], 2, 1), qRgba(0, 0, 255, 200));
    // Its colour is four-colour even when c0 <= c1: index 3 is (c0 + 2 c1) / 3, not black.
    block5 = {200, 200, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(dxt5, block5)));
    ASSERT_EQ(reps.size(), 1u);
    // (0 + 2 x 255) / 3 = 170 in blue. Read in three-colour mode the same bytes would give black.
    EXPECT_EQ(pixelAt(*reps[0], 0, 0), qRgba(0, 0, 170, 200));

    // ATI1 (BC4): one channel shown as grey; ATI2 (BC5): red and green.
    DDSHeaderSpec ati1 = dxt1;
    ati1.fourCC = DDSFourCC('A', 'T', 'I', '1');
    reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(ati1, {90, 90, 0, 0, 0, 0, 0, 0})));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(qRed(pixelAt(*reps[0], 0, 0)), 90);
    EXPECT_EQ(qGreen(pixelAt(*reps[0], 0, 0)), 90);
    DDSHeaderSpec ati2 = dxt1;
    ati2.fourCC = DDSFourCC('A', 'T', 'I', '2');
    reps = PXDDSImageRep::imageRepsWithData(
        bytesOf(DDSFile(ati2, {255, 255, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0})));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(pixelAt(*reps[0], 3, 0), qRgba(255, 128, 0, 255));
}

TEST(PXDDSImageRep, OddSizesAndMipmapChainsOfBlocks) {
    DDSHeaderSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.mipmapCount = 3; // 5x3 (2x1 blocks), 2x1, 1x1
    spec.pixelFormatFlags = 0x4;
    spec.fourCC = DDSFourCC('D', 'X', 'T', '1');
    std::vector<uint8_t> surface;
    // Four blocks in all: two for 5 x 3, which is wider than one block, and one each for 2 x 1 and
    // 1 x 1.
    for (int block = 0; block < 4; ++block) {
        const auto b = TestSupport::DDSSolidDXT1Block(0x001F);
        surface.insert(surface.end(), b.begin(), b.end());
    }
    const PXImageRepArray reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(spec, surface)));
    ASSERT_EQ(reps.size(), 3u);
    EXPECT_EQ(reps[0]->size(), QSize(5, 3));
    EXPECT_EQ(reps[1]->size(), QSize(2, 1));
    EXPECT_EQ(reps[2]->size(), QSize(1, 1));
    // Column 4 lies in the second block, of which only one column and three rows belong to the
    // picture.
    EXPECT_EQ(pixelAt(*reps[0], 4, 2), qRgba(0, 0, 255, 255));
    // A mipmap count beyond what the size allows is cut to the full chain.
    spec.mipmapCount = 1000;
    EXPECT_EQ(PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(spec, surface))).size(), 3u);
}

// Large pictures are decoded in bands on shared threads: several callers at once, each of them
// also a pool thread's caller, get the same pixels as one caller alone.
TEST(PXDDSImageRep, LargePicturesDecodeAlikeFromManyThreads) {
    DDSHeaderSpec spec;
    spec.width = 1030;
    spec.height = 1027;
    spec.pixelFormatFlags = 0x4;
    spec.fourCC = DDSFourCC('D', 'X', 'T', '5');
    // Sizes round up to whole blocks: 1030 / 4 gives 258 and 1027 / 4 gives 257, at 16 bytes for
    // each DXT5 block.
    const QByteArray file = bytesOf(DDSFile(spec, TestSupport::DDSNoise(size_t(258) * 257 * 16, 5)));
    const PXImageRepPtr alone = PXDDSImageRep::imageRepWithData(file);
    ASSERT_NE(alone, nullptr);
    // Sized before any thread starts, so each caller writes its own element and the vector is not
    // reallocated under them.
    std::vector<PXImageRepPtr> results(6);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&, i] {
            if (i % 2) {
                // Odd callers queue the decoding on the shared pool, so it starts from within a
                // pool thread. The index is captured by value, because the calling thread may be
                // gone when the task runs.
                QThreadPool::globalInstance()->start([&, i] { results[i] = PXDDSImageRep::imageRepWithData(file); });
            } else {
                results[i] = PXDDSImageRep::imageRepWithData(file);
            }
        });
    for (std::thread& caller : callers) caller.join();
    // Needed after the joins: an odd caller ends once its task is queued, and its result may still
    // be unwritten then.
    QThreadPool::globalInstance()->waitForDone();
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_NE(results[i], nullptr) << i;
        EXPECT_EQ(results[i]->image(), alone->image()) << i;
    }
}

TEST(PXDDSImageRep, DX10Headers) {
    DDSHeaderSpec bc1;
    bc1.dx10 = true;
    // In DXGI's numbering 71 is BC1, the same block layout as DXT1, and 28 below is 8-bit RGBA.
    bc1.dxgiFormat = 71;
    auto reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(bc1, TestSupport::DDSSolidDXT1Block(0xF800))));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(pixelAt(*reps[0], 0, 0), qRgba(255, 0, 0, 255));
    DDSHeaderSpec rgba = bc1;
    rgba.dxgiFormat = 28;
    reps = PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(rgba, solidPixels(16, 1, 2, 3, 4))));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(pixelAt(*reps[0], 0, 0), qRgba(1, 2, 3, 4));
    DDSHeaderSpec array = rgba;
    // The 32 texels cover both 4 x 4 elements, so the file is refused for being an array and not
    // for missing data.
    array.dx10ArraySize = 2;
    EXPECT_TRUE(PXDDSImageRep::imageRepsWithData(bytesOf(DDSFile(array, solidPixels(32, 1, 2, 3, 4)))).empty());
}

TEST(PXDDSImageRep, ClassOperationsAndNames) {
    EXPECT_TRUE(PXDDSImageRep::canInitWithData(QByteArray("DDS ")));
    EXPECT_FALSE(PXDDSImageRep::canInitWithData(QByteArray("DDS")));
    // The length is passed because the text constructor would stop at the zero byte and give three
    // bytes.
    EXPECT_FALSE(PXDDSImageRep::canInitWithData(QByteArray("VTF\0", 4)));
    // The addresses are compared, so the lookup must return the one shared descriptor and not a
    // copy.
    EXPECT_EQ(PXDDSImageRep::imageRepClassForFileType(QStringLiteral("dds")), &PXDDSImageRep::imageRepClass());
    EXPECT_EQ(PXDDSImageRep::imageRepClassForType(QStringLiteral("com.microsoft.dds")), &PXDDSImageRep::imageRepClass());
    EXPECT_TRUE(PXDDSImageRep::imageUnfilteredPasteboardTypes().contains(QStringLiteral("PXDDSPboardType")));
    EXPECT_EQ(NSStringFromDDSFormat(0), "RGB");
    EXPECT_EQ(NSStringFromDDSFormat(2), "DXT1a");
    EXPECT_EQ(NSStringFromDDSFormat(7), "BC5 (3DC, ATI2)");
    // The format numbers have gaps: 5 lies between known ones and must still give the unknown
    // text.
    EXPECT_EQ(NSStringFromDDSFormat(5), "<Unknown>");
    EXPECT_EQ(PXDDSImageRep::defaultFormat(), 1u);
}

// 24- and 32-bit layouts into BGRA.
TEST(PXBGRAData, ConvertsEveryAcceptedLayout) {
    struct Case {
        const char* name;
        QByteArray in;
        quint32 bits;
        // Says where the fourth byte sits: 1, 3 and 5 put it last, 2, 4 and 6 first, and 0 goes
        // with 24-bit texels that have none.
        qint32 alphaInfo;
        // Colour bytes are reordered but not rescaled, even for premultiplied input. A padding
        // byte is carried over as it is, 07 staying 07, and 24-bit input gets FF.
        QByteArray out;
    } cases[] = {
        {"24-bit RGB", QByteArray("\x10\x20\x30", 3), 24, 0, QByteArray("\x30\x20\x10\xFF", 4)},
        {"premultiplied last", QByteArray("\x10\x20\x30\x40", 4), 32, 1, QByteArray("\x30\x20\x10\x40", 4)},
        {"alpha last", QByteArray("\x10\x20\x30\x40", 4), 32, 3, QByteArray("\x30\x20\x10\x40", 4)},
        {"padding last", QByteArray("\x10\x20\x30\x07", 4), 32, 5, QByteArray("\x30\x20\x10\x07", 4)},
        {"premultiplied first", QByteArray("\x40\x10\x20\x30", 4), 32, 2, QByteArray("\x30\x20\x10\x40", 4)},
        {"alpha first", QByteArray("\x40\x10\x20\x30", 4), 32, 4, QByteArray("\x30\x20\x10\x40", 4)},
        {"padding first", QByteArray("\x07\x10\x20\x30", 4), 32, 6, QByteArray("\x30\x20\x10\x07", 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PXBGRADataFromImageData(c.in.repeated(3), 3, c.bits, c.alphaInfo), c.out.repeated(3)) << c.name;
        // Only the colour bytes are compared, since the fourth differs between the layouts.
        EXPECT_EQ(PXImageDataFromNSData(c.in, 1, c.bits, c.alphaInfo, PXImageDataTargetRGBA).mid(0, 3),
                  QByteArray("\x10\x20\x30", 3))
            << c.name;
    }
    TWLogCapture log;
    // 16 bytes are exactly two 64-bit texels, so it is the depth that is refused here, not the
    // amount of data.
    EXPECT_TRUE(PXBGRADataFromImageData(QByteArray(16, 0), 2, 64, 1).isNull());
    EXPECT_TRUE(PXBGRADataFromImageData(QByteArray(16, 0), 2, 16, 0).isNull());
    // Two 24-bit texels need 6 bytes and 5 are given.
    EXPECT_TRUE(PXBGRADataFromImageData(QByteArray(5, 0), 2, 24, 0).isNull()); // too little data
    EXPECT_TRUE(log.contains(QStringLiteral("PXImageDataFromNSData() invalid parameters!")));
}

TEST(PXDDSImageRep, WritingRefusesWhatItCannotConvert) {
    EXPECT_TRUE(PXDDSImageRep::DDSRepresentationOfImageRepsInArray({}).isEmpty());
    // Sixteen bits per channel: the writer must return nothing for such a picture.
    const auto deep = std::make_shared<PXImageRep>(patternImage(8, 8, true, QImage::Format_RGBA64));
    EXPECT_TRUE(PXDDSImageRep::DDSRepresentationOfImageRepsInArray({deep}).isEmpty());
    // A format the compressor does not know would give a bare header.
    TWLogCapture log;
    // An ordinary picture, so the format number is the only reason left to refuse.
    const auto rep = std::make_shared<PXImageRep>(patternImage(8, 8, true));
    EXPECT_TRUE(PXDDSImageRep::DDSRepresentationOfImageRepsInArray({rep}, 12, PXDXTCompressionLowQuality, false).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("format 12 (RGBE) is not supported by the compressor!")));
}

TEST(PXDDSImageRep, WrittenFilesReadBack) {
    const QImage picture = patternImage(32, 16, true);
    // What to write and what to expect back: tolerance is the largest channel difference allowed,
    // and levels the length of the mipmap chain.
    struct Case {
        quint64 format;
        bool mipmaps;
        int tolerance;
        uint32_t levels;
    } cases[] = {{0, true, 0, 6}, {1, true, 40, 6}, {4, false, 40, 1}, {3, true, 40, 6}};
    for (const Case& c : cases) {
        const auto source = std::make_shared<PXImageRep>(picture);
        testing::internal::CaptureStdout();
        const QByteArray dds =
            PXDDSImageRep::DDSRepresentationOfImageRepsInArray({source}, c.format, PXDXTCompressionLowQuality, c.mipmaps);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "");
        // The header is checked by itself first, so a fault in the written file is told apart from
        // one in the pictures read from it.
        const DDS::Surface surface(dds);
        ASSERT_TRUE(surface.isSupported()) << c.format << surface.problem().toStdString();
        EXPECT_EQ(surface.mipmapCount(), c.levels) << c.format;
        const PXImageRepArray reps = PXDDSImageRep::imageRepsWithData(dds);
        ASSERT_EQ(reps.size(), c.levels) << c.format;
        EXPECT_EQ(reps[0]->size(), QSize(32, 16));
        QImage expected = picture;
        if (c.format == 1) { // no alpha in plain DXT1
            expected = picture.convertToFormat(QImage::Format_RGBX8888);
        }
        const QImage got = reps[0]->image().convertToFormat(QImage::Format_RGBA8888);
        if (c.format == 1) {
            // The picture read back is put through the same conversion as the expected one, which
            // leaves alpha out of the comparison.
            EXPECT_LE(maxChannelDifference(got.convertToFormat(QImage::Format_RGBX8888), expected), c.tolerance);
        } else {
            EXPECT_LE(maxChannelDifference(got, expected), c.tolerance) << c.format;
        }
    }
}

} // namespace

namespace {

// Damaged headers and cut files never crash the reader or make it read outside the file.
TEST(PXDDSImageRep, DamagedFilesAreRefusedSafely) {
    DDSHeaderSpec spec;
    spec.width = spec.height = 16;
    spec.mipmapCount = 5;
    spec.caps2 = 0xFE00;
    spec.pixelFormatFlags = 0x4;
    spec.fourCC = DDSFourCC('D', 'X', 'T', '5');
    // A 16 x 16 DXT5 chain takes 256 + 64 + 16 + 16 + 16 = 368 bytes, as the last three levels
    // each need one whole block; six faces make 2208.
    const std::vector<uint8_t> good = DDSFile(spec, TestSupport::DDSNoise(6 * (256 + 64 + 16 + 16 + 16), 7));
    // Proves that the undamaged file is readable, 6 faces x 5 levels, since otherwise the rounds
    // below would test nothing.
    ASSERT_EQ(PXDDSImageRep::imageRepsWithData(bytesOf(good)).size(), 30u);
    const std::vector<uint8_t> noise = TestSupport::DDSNoise(4096, 99);
    for (size_t round = 0; round < 300; ++round) {
        std::vector<uint8_t> file = good;
        // Overwrite one header word (offsets 8..127) with a noisy value, sometimes an extreme one.
        const size_t offset = 8 + 4 * (noise[round] % 30);
        // The last value joins two noise bytes into a number up to 65535, for plausible but wrong
        // sizes beside the extremes.
        const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x10000, uint32_t(noise[round * 3] | noise[round * 3 + 1] << 8)};
        const uint32_t value = values[noise[round + 1] % 5];
        std::memcpy(&file[offset], &value, 4);
        // Every seventh round also cuts up to 255 x 8 = 2040 bytes off the end, less than the 2208
        // bytes of surface, so the header remains.
        if (round % 7 == 0) file.erase(file.end() - std::ptrdiff_t(noise[round + 2]) * 8, file.end());
        const PXImageRepArray reps = PXDDSImageRep::imageRepsWithData(bytesOf(file));
        // A changed word may leave the file readable, so no count is expected, only that each
        // representation returned holds a picture.
        for (const PXImageRepPtr& rep : reps) EXPECT_FALSE(rep->image().isNull());
    }
}

} // namespace
