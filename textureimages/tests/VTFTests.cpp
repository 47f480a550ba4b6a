/*
 * Checks how VTF textures become picture representations and how representations are written back
 * as VTF bytes. Most reading tests describe a texture in a VTFSpec, let vtfFile build the bytes
 * with a colour computed from each picture's place, load them through PXVTFImageRep or PXImage,
 * and compare indices, sizes and pixels. Because the colour encodes level, frame, face or slice, a
 * picture filed under the wrong index shows up as a wrong pixel. Writing tests start from QImages
 * and read the result back, either with the same reader or directly with CVTFFile. The encoding
 * quality is a library-wide setting, so the test that changes it saves the old options first and
 * puts them back at the end.
 */
#include "TestImages.h"

#include "platform/TWError.h"
#include "platform/TWLog.h"
#include "testsupport/ByteWriter.h"
#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"
#include "textureimages/PXImage.h"
#include "textureimages/PXVTFImageRep.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <cstring>
#include <functional>

using namespace Pixmora;
using namespace PixmoraTest;
using Texcodex::CVTFFile;
using Texcodex::tagVTFImageFormat;

namespace {

// The header fields a test may vary. The defaults describe one 8x8 RGBA8888 picture without alpha
// flags, so a test sets only what it is about.
struct VTFSpec {
    uint32_t width = 8, height = 8, depth = 1, frames = 1, mipmaps = 1;
    uint32_t flags = 0;
    uint16_t startFrame = 0;
    tagVTFImageFormat format = Texcodex::IMAGE_FORMAT_RGBA8888;
    // Flag 0x4000 marks an environment map. A start frame of 0xFFFF then means six faces; any
    // other value means a seventh, the sphere map, is stored too.
    uint32_t faces() const { return (flags & 0x4000) ? (startFrame == 0xFFFF ? 6 : 7) : 1; }
};

// A version 7.2 file; `fill` writes each place's image (mipmap, frame, face, slice) in file order.
QByteArray vtfFile(const VTFSpec& spec,
                   const std::function<std::vector<uint8_t>(uint32_t m, uint32_t f, uint32_t c, uint32_t s, uint32_t w,
                                                            uint32_t h)>& fill) {
    // The fields must stay in this order and width, since a reader finds them by offset: 16 bytes
    // of signature, version and header size, then width at offset 16, flags at 20, format at 52
    // and depth at 63.
    TestSupport::ByteWriter w;
    w.raw("VTF", 3).u8(0).u32(7).u32(2).u32(80);
    w.u16(uint16_t(spec.width)).u16(uint16_t(spec.height)).u32(spec.flags).u16(uint16_t(spec.frames)).u16(spec.startFrame);
    w.zeros(4).f32(1).f32(1).f32(1).zeros(4).f32(1).i32(spec.format).u8(uint8_t(spec.mipmaps));
    // Format -1 with size 0 x 0 declares no low-resolution picture, so the main picture data
    // follows the header directly.
    w.i32(-1).u8(0).u8(0).u16(uint16_t(spec.depth));
    // The fields end at byte 65; padding brings the header to the 80 bytes it declares.
    w.alignTo(80);
    // Without a format there is no picture size to compute, so the file is the header alone and
    // fill is not called.
    if (spec.format == Texcodex::IMAGE_FORMAT_NONE) return bytesOf(w.bytes());
    // Levels are stored smallest first. The test and decrement in one expression let the unsigned
    // counter run down to 0 without wrapping past it.
    for (uint32_t m = spec.mipmaps; m-- > 0;)
        for (uint32_t f = 0; f < spec.frames; ++f)
            for (uint32_t c = 0; c < spec.faces(); ++c)
                for (uint32_t s = 0; s < std::max(1u, spec.depth >> m); ++s) {
                    // A side never drops below 1, so a 4x1 texture has levels 4x1, 2x1 and 1x1.
                    const uint32_t lw = std::max(1u, spec.width >> m), lh = std::max(1u, spec.height >> m);
                    std::vector<uint8_t> image = fill(m, f, c, s, lw, lh);
                    // Trims or zero-pads the bytes to the exact size of the level. Tests rely on
                    // this: they may return nothing, or RGBA pixels for a block format, and the
                    // next picture still starts at the right offset.
                    image.resize(CVTFFile::ComputeImageSize(lw, lh, 1, spec.format));
                    w.raw(image);
                }
    return bytesOf(w.bytes());
}

// Repeats one pixel's bytes count times; the length of pixel decides the bytes per pixel.
std::vector<uint8_t> solid(uint32_t count, std::initializer_list<uint8_t> pixel) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), pixel);
    return out;
}

// Converts first, so pictures of any format compare as the same kind of value. A picture without
// alpha reads as alpha 255.
QRgb pixelAt(const PXImageRep& rep, int x, int y) {
    return rep.image().convertToFormat(QImage::Format_RGBA8888).pixel(x, y);
}

// The nine levels run from 256 down to 1 pixel. The file holds them smallest first, yet the
// representations must come largest first, so reps[m] is level m with red m * 20, from 0 to 160.
TEST(PXVTFImageRep, MipmapChainReadsOneRepresentationPerLevel) {
    VTFSpec spec;
    spec.width = spec.height = 256;
    spec.mipmaps = 9;
    const QByteArray file = vtfFile(spec, [](uint32_t m, uint32_t, uint32_t, uint32_t, uint32_t w, uint32_t h) {
        return solid(w * h, {uint8_t(m * 20), 0, 0, 255});
    });
    const PXImageRepArray reps = PXVTFImageRep::imageRepsWithData(file);
    ASSERT_EQ(reps.size(), 9u);
    for (quint64 m = 0; m < 9; ++m) {
        EXPECT_EQ(reps[m]->mipmapIndex(), m);
        EXPECT_EQ(reps[m]->size(), QSize(256 >> m, 256 >> m));
        EXPECT_EQ(qRed(pixelAt(*reps[m], 0, 0)), int(m) * 20);
        EXPECT_EQ(reps[m]->className(), "PXVTFImageRep");
    }
    // With the second argument true, a single representation is returned although the file holds
    // nine.
    EXPECT_EQ(PXVTFImageRep::imageRepsWithData(file, true).size(), 1u);
}

// The display format follows the alpha flags: RGB without them, RGBA with either.
TEST(PXVTFImageRep, DXTTexturesShowAlphaOnlyWithAlphaFlags) {
    struct Case {
        const char* name;
        tagVTFImageFormat format;
        uint32_t flags;
        // One 4x4 block, which is the whole picture. Its 16-bit colours are little-endian: 00 F8
        // is 0xF800, pure red.
        std::vector<uint8_t> block;
        QImage::Format expected;
        // A five-bit channel is widened by shifting, so 31 becomes 248 and not 255. Where all
        // indices are 3, blue is (0 + 2 * 248) / 3 = 165. In the DXT5 block both alpha end points
        // are 200 and all indices 0, which gives alpha 200.
        QRgb pixel;
    } cases[] = {
        {"DXT1 without alpha flags", Texcodex::IMAGE_FORMAT_DXT1, 0, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0},
         QImage::Format_RGB888, qRgba(248, 0, 0, 255)},
        // three-colour mode, all texels index 3: the transparent colour, its alpha shown only with the flag
        {"DXT1 transparent texels, no flag", Texcodex::IMAGE_FORMAT_DXT1, 0, {0, 0, 0x1F, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         QImage::Format_RGB888, qRgba(0, 0, 165, 255)},
        {"DXT1 with one-bit alpha flag", Texcodex::IMAGE_FORMAT_DXT1, 0x1000, {0, 0, 0x1F, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         QImage::Format_RGBA8888, qRgba(0, 0, 165, 0)},
        {"DXT5 with eight-bit alpha flag", Texcodex::IMAGE_FORMAT_DXT5, 0x2000,
         {200, 200, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0}, QImage::Format_RGBA8888,
         qRgba(0, 0, 248, 200)},
    };
    for (const Case& c : cases) {
        VTFSpec spec;
        spec.width = spec.height = 4;
        spec.format = c.format;
        spec.flags = c.flags;
        const PXImageRepArray reps =
            PXVTFImageRep::imageRepsWithData(vtfFile(spec, [&](auto...) { return c.block; }));
        ASSERT_EQ(reps.size(), 1u) << c.name;
        EXPECT_EQ(reps[0]->image().format(), c.expected) << c.name;
        EXPECT_EQ(reps[0]->hasAlpha(), c.expected == QImage::Format_RGBA8888) << c.name;
        EXPECT_EQ(pixelAt(*reps[0], 2, 2), c.pixel) << c.name;
    }
}

// Asks the container, not the single representation, for alpha. The stored alpha byte is 128 in
// all RGBA cases, so the differing answers can come only from the flags.
TEST(PXImage, TexturesReadFromFilesHaveAlphaWhenTheirPicturesDo) {
    // An RGBA texture with the eight-bit-alpha flag read as a texture without alpha.
    struct Case {
        const char* name;
        tagVTFImageFormat format;
        uint32_t flags;
        bool alpha;
    } cases[] = {
        {"RGBA8888 with eight-bit alpha flag", Texcodex::IMAGE_FORMAT_RGBA8888, 0x2000, true},
        {"RGBA8888 without alpha flags", Texcodex::IMAGE_FORMAT_RGBA8888, 0, false},
        {"DXT5 with eight-bit alpha flag", Texcodex::IMAGE_FORMAT_DXT5, 0x2000, true},
        {"DXT1 with one-bit alpha flag", Texcodex::IMAGE_FORMAT_DXT1, 0x1000, true},
        {"DXT1 without alpha flags", Texcodex::IMAGE_FORMAT_DXT1, 0, false},
    };
    for (const Case& c : cases) {
        VTFSpec spec;
        spec.format = c.format;
        spec.flags = c.flags;
        // Two levels make the two loads below differ: one takes both pictures, the other only the
        // first.
        spec.mipmaps = 2;
        const QByteArray file = vtfFile(spec, [](auto, auto, auto, auto, uint32_t w, uint32_t h) {
            // These are RGBA bytes even for the DXT cases; vtfFile cuts them to size, and the
            // resulting block colours do not matter because only hasAlpha is checked.
            return solid(w * h, {10, 20, 30, 128});
        });
        for (const bool first : {false, true}) {
            const auto image = PXImage::initWithData(file, first);
            ASSERT_NE(image, nullptr) << c.name;
            EXPECT_EQ(image->hasAlpha(), c.alpha) << c.name << (first ? ", first picture only" : "");
        }
    }
    // The same question for a picture that is not a VTF: a PNG saved from RGB888 carries no alpha
    // channel, one saved from RGBA8888 does.
    for (const bool alpha : {false, true}) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        patternImage(8, 8, alpha, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).save(&buffer, "PNG");
        const auto image = PXImage::initWithData(png);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->hasAlpha(), alpha) << "PNG";
    }
}

// VTFRepresentationUsingFormat follows the library's quality setting, while
// VTFRepresentationAtQuality must use its own argument and leave that setting as it was. The first
// is used to make reference encodings for the second.
TEST(PXVTFImageRep, WritingAtAQualityLeavesTheLibrarySettingAlone) {
    // The options outlive this test, so they are kept here and set again on the last line;
    // otherwise later encodings in the same process would run at quality 2.
    const Texcodex::SLibraryOptions saved = Texcodex::GetLibraryOptions();
    // The picture needs enough detail for the two qualities to give different bytes. With x and y
    // below 128, x ^ y is below 128 too, so doubling stays within 254.
    QImage picture(128, 128, QImage::Format_RGBA8888);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) picture.setPixel(x, y, qRgba(x * 2, (x ^ y) * 2, y * 2, 255));
    PXImage image(picture.size());
    image.addRepresentation(std::make_shared<PXImageRep>(picture));
    const quint64 dxt1 = 1;
    // Encodes after setting only the library's quality. The quality argument is the same in both
    // calls, so any difference between the results comes from the setting.
    auto atLibraryQuality = [&](uint32_t quality) {
        Texcodex::ChangeLibraryOptions([&](Texcodex::SLibraryOptions& o) { o.uiDXTQuality = quality; });
        return image.VTFRepresentationUsingFormat(dxt1, PXDXTCompressionHighestQuality, true);
    };
    // The order matters: the second call leaves the library at quality 2, which the checks below
    // take as their starting point.
    const QByteArray fastest = atLibraryQuality(0), production = atLibraryQuality(2);
    ASSERT_FALSE(fastest.isEmpty());
    // If both encodings were equal, the comparisons below would pass whatever quality was used.
    ASSERT_TRUE(fastest != production);
    // The library now says production; each encoding takes its own quality.
    EXPECT_TRUE(image.VTFRepresentationAtQuality(dxt1, PXDXTCompressionLowQuality, true) == fastest);
    EXPECT_TRUE(image.VTFRepresentationAtQuality(dxt1, PXDXTCompressionHighQuality, true) == production);
    // Still the 2 left by the second reference encoding, although a low-quality encoding has run
    // since.
    EXPECT_EQ(Texcodex::GetLibraryOptions().uiDXTQuality, 2u);
    Texcodex::SetLibraryOptions(saved);
}

// Two levels of seven faces give 14 representations, with the face changing fastest. Number 9, for
// example, is level 9 / 7 = 1 and face 9 % 7 = 2, so its colour must be (60, 100, 0).
TEST(PXVTFImageRep, EnvironmentMapOrderIsLevelThenFace) {
    VTFSpec spec;
    spec.flags = 0x4000;
    spec.startFrame = 0; // six faces and the sphere map
    spec.mipmaps = 2;
    const QByteArray file = vtfFile(spec, [](uint32_t m, uint32_t, uint32_t c, uint32_t, uint32_t w, uint32_t h) {
        return solid(w * h, {uint8_t(c * 30), uint8_t(m * 100), 0, 255});
    });
    const PXImageRepArray reps = PXVTFImageRep::imageRepsWithData(file);
    ASSERT_EQ(reps.size(), 14u);
    for (size_t i = 0; i < reps.size(); ++i) {
        EXPECT_EQ(reps[i]->mipmapIndex(), i / 7) << i;
        EXPECT_EQ(reps[i]->face(), i % 7) << i;
        EXPECT_EQ(pixelAt(*reps[i], 0, 0), qRgb(int(i % 7) * 30, int(i / 7) * 100, 0)) << i;
    }
}

// Start frame 0xFFFF leaves out the sphere map, so the container must count six faces and call
// itself a cube map, not a sphere map. The four levels are 8, 4, 2 and 1 pixels wide.
TEST(PXVTFImageRep, CubeMapInTheContainer) {
    VTFSpec spec;
    spec.flags = 0x4000;
    spec.startFrame = 0xFFFF;
    spec.mipmaps = 4;
    const auto image = PXImage::initWithData(
        vtfFile(spec, [](auto, auto, auto, auto, uint32_t w, uint32_t h) { return solid(w * h, {1, 2, 3, 4}); }));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type(), PXVTFImageType);
    EXPECT_EQ(image->faceCount(), 6u);
    EXPECT_TRUE(image->isCubemap());
    EXPECT_FALSE(image->isSpheremap());
    EXPECT_EQ(image->mipmapCount(), 4u);
    EXPECT_TRUE(image->hasMipmaps());
    EXPECT_EQ(image->size(), QSize(8, 8));
}

// Three frames of two slices give six representations, with the slice changing fastest: number 3
// is frame 1, slice 1, coloured (50, 50, 0). The container must then find the same pictures by
// index.
TEST(PXVTFImageRep, AnimationAndVolumeIndices) {
    VTFSpec spec;
    spec.frames = 3;
    spec.depth = 2;
    const QByteArray file = vtfFile(spec, [](uint32_t, uint32_t f, uint32_t, uint32_t s, uint32_t w, uint32_t h) {
        return solid(w * h, {uint8_t(f * 50), uint8_t(s * 50), 0, 255});
    });
    const PXImageRepArray reps = PXVTFImageRep::imageRepsWithData(file);
    ASSERT_EQ(reps.size(), 6u);
    for (size_t i = 0; i < reps.size(); ++i) {
        EXPECT_EQ(reps[i]->frameIndex(), i / 2);
        EXPECT_EQ(reps[i]->sliceIndex(), i % 2);
        EXPECT_EQ(pixelAt(*reps[i], 1, 1), qRgb(int(i / 2) * 50, int(i % 2) * 50, 0));
    }
    const auto image = PXImage::initWithData(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->frameCount(), 3u);
    EXPECT_TRUE(image->isAnimated());
    EXPECT_EQ(image->sliceCount(), 2u);
    EXPECT_TRUE(image->isDepthTexture());
    for (quint64 f = 0; f < 3; ++f)
        for (quint64 s = 0; s < 2; ++s) {
            // The arguments are slice, face, frame, level. Frame and slice have different colour
            // channels, so swapping them would be noticed.
            const PXImageRepPtr picture = image->representationForSliceIndex(s, 0, f, 0);
            ASSERT_NE(picture, nullptr) << f << s;
            EXPECT_EQ(pixelAt(*picture, 0, 0), qRgb(int(f) * 50, int(s) * 50, 0)) << f << s;
        }
}

// A volume's levels hold fewer slices as they shrink (8x8x4, 4x4x2, 2x2x1): one picture per
// slice that exists, each filed under its own slice.
TEST(PXVTFImageRep, VolumeWithMipmapsKeepsEverySliceOfEachLevel) {
    VTFSpec spec;
    spec.depth = 4;
    spec.mipmaps = 3;
    const QByteArray file = vtfFile(spec, [](uint32_t m, uint32_t, uint32_t, uint32_t s, uint32_t w, uint32_t h) {
        // The constant blue of 9 tells level 0, slice 0 apart from a picture left black.
        return solid(w * h, {uint8_t(m * 80), uint8_t(s * 60), 9, 255});
    });
    const PXImageRepArray reps = PXVTFImageRep::imageRepsWithData(file);
    // 4 + 2 + 1 slices over the three levels.
    ASSERT_EQ(reps.size(), 7u);
    const auto image = PXImage::initWithData(file);
    ASSERT_NE(image, nullptr);
    // The container reports the slices of the largest level, so a lookup within that count can
    // still find nothing at a smaller level.
    EXPECT_EQ(image->sliceCount(), 4u);
    EXPECT_EQ(image->mipmapCount(), 3u);
    const quint64 slicesOfLevel[] = {4, 2, 1};
    for (quint64 m = 0; m < 3; ++m)
        for (quint64 s = 0; s < 4; ++s) {
            const PXImageRepPtr picture = image->representationForSliceIndex(s, 0, 0, m);
            // A slice the level does not have must give null, not a neighbouring slice or a blank
            // picture.
            if (s >= slicesOfLevel[m]) {
                EXPECT_EQ(picture, nullptr) << m << s;
                continue;
            }
            ASSERT_NE(picture, nullptr) << m << s;
            EXPECT_EQ(picture->size(), QSize(8 >> m, 8 >> m));
            EXPECT_EQ(pixelAt(*picture, 0, 0), qRgb(int(m) * 80, int(s) * 60, 9)) << m << s;
        }
}

// A texture whose picture passes the pixel limit is refused with the reason before any picture
// is made (its data is all there, so only the limit stops it).
TEST(PXVTFImageRep, PicturesPastThePixelLimitAreRefused) {
    VTFSpec spec;
    // 16400 * 16400 is 268960000, just above the limit of 268435456, which is 16384 squared. DXT1
    // takes half a byte per pixel, which keeps the file near 134 MB.
    spec.width = spec.height = 16400;
    spec.format = Texcodex::IMAGE_FORMAT_DXT1;
    const QByteArray file = vtfFile(spec, [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
        // vtfFile fills the missing bytes with zeros, so the data has its full length without
        // being computed here.
        return std::vector<uint8_t>();
    });
    TWLogCapture log;
    TWError error;
    EXPECT_TRUE(PXVTFImageRep::imageRepsWithData(file, false, &error).empty());
    EXPECT_EQ(error.domain, PXErrorDomain);
    EXPECT_EQ(error.code, PXPictureTooLargeError);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("the picture is 16400 x 16400 pixels, more than the 268435456 pixels tarnwick decodes"));
}

// The floats must arrive unchanged, neither scaled nor rounded to eight bits. The second row is
// read, so a wrong row length would show as well.
TEST(PXVTFImageRep, FloatTexturesShowThroughFloatPixels) {
    VTFSpec spec;
    spec.width = spec.height = 2;
    spec.format = Texcodex::IMAGE_FORMAT_RGBA32323232F;
    const QByteArray file = vtfFile(spec, [](auto, auto, auto, auto, uint32_t w, uint32_t h) {
        std::vector<uint8_t> bytes;
        const float pixel[4] = {0.25f, 0.5f, 1.0f, 1.0f};
        for (uint32_t i = 0; i < w * h; ++i)
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(pixel), reinterpret_cast<const uint8_t*>(pixel) + 16);
        return bytes;
    });
    const PXImageRepArray reps = PXVTFImageRep::imageRepsWithData(file);
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0]->image().format(), QImage::Format_RGBA32FPx4);
    EXPECT_EQ(reps[0]->bitmapInfo(), 0x103u);
    const auto* p = reinterpret_cast<const float*>(reps[0]->image().constScanLine(1));
    EXPECT_FLOAT_EQ(p[0], 0.25f);
    EXPECT_FLOAT_EQ(p[1], 0.5f);
    EXPECT_FLOAT_EQ(p[2], 1.0f);
}

// The log must tell a damaged VTF from a file of another kind. The magic number is the first four
// bytes read in file order: V, T, F and a zero byte give 0x56544600.
TEST(PXVTFImageRep, FailedLoadsSayWhetherTheyLookedLikeVTF) {
    TWLogCapture log;
    // The length is passed because the text contains zero bytes, where a plain C string would end.
    EXPECT_TRUE(PXVTFImageRep::imageRepsWithData(QByteArray("VTF\0\7\0\0\0", 8)).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("file->Load() failed! (DOES appear to be a valid VTF; magic == 0x56544600")));
    log.clear();
    EXPECT_TRUE(PXVTFImageRep::imageRepsWithData(QByteArray("\x89PNG\r\n\x1a\n", 8)).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("file->Load() failed! (does not appear to be a valid VTF; magic == 0x89504e47")));
    EXPECT_FALSE(PXVTFImageRep::canInitWithData(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    EXPECT_TRUE(PXVTFImageRep::canInitWithData(QByteArray("VTF\0", 4)));
    // The zero after the letters belongs to the signature, so three bytes are not enough.
    EXPECT_FALSE(PXVTFImageRep::canInitWithData(QByteArray("VTF", 3)));
}

// An unassigned number has a printable name instead of failing, and names are matched whatever
// their case. The class lookup compares addresses, so it must return the very same class object.
TEST(PXVTFImageRep, FormatNamesAndDefault) {
    EXPECT_EQ(NSStringFromVTFFormat(1), "DXT1");
    EXPECT_EQ(NSStringFromVTFFormat(2), "DXT1a");
    EXPECT_EQ(NSStringFromVTFFormat(37), "ATI2N");
    EXPECT_EQ(NSStringFromVTFFormat(39), "<Unknown>");
    EXPECT_EQ(PXVTFFormatFromString(QStringLiteral("dxt5")), 4u);
    EXPECT_EQ(PXVTFImageRep::defaultFormat(), 1u);
    EXPECT_EQ(PXVTFImageRep::imageRepClassForFileType(QStringLiteral("VTF")), &PXVTFImageRep::imageRepClass());
}

// Parses written bytes with the codec itself, so that header fields are checked without the reader
// under test. A failed load is recorded by EXPECT_TRUE, since ASSERT_TRUE cannot be used in a
// function that returns a value; the caller carries on with the file as it is.
CVTFFile loaded(const QByteArray& bytes) {
    CVTFFile file;
    EXPECT_TRUE(file.Load(bytes.constData(), uint32_t(bytes.size()), false));
    return file;
}

// Neither 100 nor 60 is a power of two. The failure comes back as an empty array with a log line,
// and an empty list of representations gives an empty array too.
TEST(PXVTFImageRep, WritingNonPowerOfTwoDXT1Fails) {
    TWLogCapture log;
    const auto rep = std::make_shared<PXImageRep>(patternImage(100, 60, false));
    EXPECT_TRUE(
        PXVTFImageRep::VTFRepresentationOfImageRepsInArray({rep}, 1, PXDXTCompressionHighQuality, true).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("vtfFile->Create() failed!")));
    EXPECT_TRUE(PXVTFImageRep::VTFRepresentationOfImageRepsInArray({}).isEmpty());
}

TEST(PXVTFImageRep, WritingAnAnimationKeepsItsFrames) {
    // Pushed frame by frame, each with levels 8, 4, 2 and 1, whereas reading back goes level by
    // level. The writer must therefore place pictures by their indices and not by their position
    // in the list.
    PXImageRepArray reps;
    for (quint64 f = 0; f < 3; ++f)
        for (quint64 m = 0; m < 4; ++m)
            reps.push_back(std::make_shared<PXImageRep>(solidImage(8 >> m, 8 >> m, qRgb(int(f) * 60, 10, 20)), 0, 0, f, m));
    const QByteArray bytes = PXVTFImageRep::VTFRepresentationOfImageRepsInArray(reps, 5, PXDXTCompressionHighQuality, true);
    const CVTFFile file = loaded(bytes);
    EXPECT_EQ(file.GetFrameCount(), 3u);
    EXPECT_EQ(file.GetMipmapCount(), 4u);
    EXPECT_EQ(file.GetFormat(), Texcodex::IMAGE_FORMAT_RGBA8888);
    EXPECT_EQ(file.GetMajorVersion(), 7u);
    EXPECT_EQ(file.GetMinorVersion(), 4u);
    const PXImageRepArray back = PXVTFImageRep::imageRepsWithData(bytes);
    // Three frames of four levels. The first three entries are level 0 of frames 0, 1 and 2, so
    // back[2] has red 2 * 60 = 120.
    ASSERT_EQ(back.size(), 12u);
    EXPECT_EQ(pixelAt(*back[2], 0, 0), qRgba(120, 10, 20, 255)); // level 0, frame 2
}

// The last argument false must drop level1, which is plain red and so easy to recognise if it
// slipped in. RGB888 is lossless, hence a difference of exactly 0.
TEST(PXVTFImageRep, WithoutMipmapsOnlyLevelZeroIsKept) {
    const QImage big = patternImage(16, 16, false);
    const auto level0 = std::make_shared<PXImageRep>(big, 0, 0, 0, 0);
    const auto level1 = std::make_shared<PXImageRep>(solidImage(8, 8, qRgb(255, 0, 0)), 0, 0, 0, 1);
    const QByteArray bytes =
        PXVTFImageRep::VTFRepresentationOfImageRepsInArray({level0, level1}, 0, PXDXTCompressionHighQuality, false);
    const CVTFFile file = loaded(bytes);
    EXPECT_EQ(file.GetMipmapCount(), 1u);
    EXPECT_EQ(file.GetFormat(), Texcodex::IMAGE_FORMAT_RGB888);
    const PXImageRepArray back = PXVTFImageRep::imageRepsWithData(bytes);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(maxChannelDifference(back[0]->image(), big), 0);
}

// Lossless formats keep the pixels exactly, block formats within the DXT tolerance.
TEST(PXVTFImageRep, WrittenPixelsReadBack) {
    const QImage opaque = patternImage(32, 32, false);
    const QImage translucent = patternImage(32, 32, true);
    struct Case {
        const char* name;
        quint64 format;
        const QImage* picture;
        // The largest allowed difference of any channel, out of 255; 0 demands identical pixels.
        int tolerance;
    } cases[] = {
        {"RGBA", 5, &translucent, 0},  {"BGRA", 10, &translucent, 0}, {"ABGR", 12, &translucent, 0},  {"RGB", 0, &opaque, 0},   {"BGR", 9, &opaque, 0},
        {"DXT1", 1, &opaque, 40},  {"DXT5", 4, &translucent, 40},
        {"DXT3", 3, &translucent, 40},
    };
    for (const Case& c : cases) {
        const auto rep = std::make_shared<PXImageRep>(*c.picture);
        const QByteArray bytes =
            PXVTFImageRep::VTFRepresentationOfImageRepsInArray({rep}, c.format, PXDXTCompressionHighQuality, true);
        ASSERT_FALSE(bytes.isEmpty()) << c.name;
        const PXImageRepArray back = PXVTFImageRep::imageRepsWithData(bytes);
        // Only one 32x32 representation was given, so the writer made the other five levels
        // itself: 16, 8, 4, 2 and 1.
        ASSERT_EQ(back.size(), 6u) << c.name;
        EXPECT_EQ(back[5]->size(), QSize(1, 1)) << c.name;
        // Colour goes in straight, so translucent pixels keep their colour.
        EXPECT_LE(maxChannelDifference(back[0]->image(), *c.picture), c.tolerance)
            << c.name;
    }
}

} // namespace

namespace {

// 65535 frames of two slices ask for 131070 pictures of one byte each, from a file of only 131150
// bytes. A limit on pixels would not catch this, so the number of representations is capped at
// 65536 and the cut is logged.
TEST(PXVTFImageRep, TinyPicturesCannotMultiplyWithoutBound) {
    VTFSpec spec;
    spec.width = spec.height = 1;
    spec.frames = 65535;
    spec.depth = 2;
    spec.format = Texcodex::IMAGE_FORMAT_I8;
    const QByteArray file = vtfFile(spec, [](auto, auto, auto, auto, auto, auto) { return std::vector<uint8_t>{7}; });
    ASSERT_LT(file.size(), 200000);
    TWLogCapture log;
    EXPECT_EQ(PXVTFImageRep::imageRepsWithData(file).size(), 65536u);
    EXPECT_TRUE(log.contains(QStringLiteral("stopping after 65536 representations")));
}

// A texture without image data (format none) loads; its pictures must not be made from the
// header's size alone.
TEST(PXVTFImageRep, TextureWithoutImageMakesNoPictures) {
    VTFSpec spec;
    spec.width = 65280;
    spec.height = 65535;
    spec.format = Texcodex::IMAGE_FORMAT_NONE;
    const QByteArray file = vtfFile(spec, [](auto, auto, auto, auto, auto, auto) { return std::vector<uint8_t>{}; });
    CVTFFile probe;
    // The codec must accept the file, or the empty result below could come from a failed load and
    // would prove nothing about the missing image.
    ASSERT_TRUE(probe.Load(file.constData(), uint32_t(file.size()), false));
    ASSERT_FALSE(probe.GetHasImage());
    // The header claims more than four thousand million pixels, yet the file is 80 bytes long; no
    // picture may be allocated from that claim.
    EXPECT_TRUE(PXVTFImageRep::imageRepsWithData(file).empty());
}

// Overwrites one header byte at a time and loads the result. A changed file may still give
// pictures or give none; what is required is that each load returns and that no representation
// holds a null image.
TEST(PXVTFImageRep, DamagedFilesAreRefusedSafely) {
    VTFSpec spec;
    spec.width = spec.height = 16;
    spec.mipmaps = 5;
    spec.frames = 2;
    spec.format = Texcodex::IMAGE_FORMAT_DXT5;
    spec.flags = 0x2000;
    const QByteArray good = vtfFile(spec, [](auto, auto, auto, auto, uint32_t w, uint32_t h) {
        return std::vector<uint8_t>(CVTFFile::ComputeImageSize(w, h, 1, Texcodex::IMAGE_FORMAT_DXT5), 0x5A);
    });
    // Five levels of two frames. This shows the undamaged file loads, so the changes below are
    // what is being tested.
    ASSERT_EQ(PXVTFImageRep::imageRepsWithData(good).size(), 10u);
    // Offset 16 is where the width starts, so signature, version and header size stay intact and
    // loading gets as far as the fields under test. With four values each, this makes 256 files.
    for (int offset = 16; offset < 80; ++offset)
        for (uint8_t value : {uint8_t(0), uint8_t(0xFF), uint8_t(0x7F), uint8_t(3)}) {
            QByteArray file = good;
            file[offset] = char(value);
            const PXImageRepArray reps = PXVTFImageRep::imageRepsWithData(file);
            for (const PXImageRepPtr& rep : reps) EXPECT_FALSE(rep->image().isNull());
            (void)PXImage::initWithData(file.left(offset + 40));
        }
}

} // namespace

namespace {

// 16-bit and float textures are shown through float pixels.
TEST(PXVTFImageRep, DeepTexturesShowThroughFloatPixels) {
    struct Case {
        const char* name;
        tagVTFImageFormat format;
        // One pixel, little-endian. As half floats, 00 38 is 0x3800 = 0.5 and 00 3C is 1.0; as
        // 32-bit floats, 00 00 80 3E is 0.25 and 00 00 80 3F is 1.0. The integer FF FF is the full
        // 65535, shown as 1.0.
        std::vector<uint8_t> pixel;
        float red;
    } cases[] = {
        {"RGBA16161616", Texcodex::IMAGE_FORMAT_RGBA16161616, {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}, 1.0f},
        {"RGBA16161616F", Texcodex::IMAGE_FORMAT_RGBA16161616F, {0x00, 0x38, 0, 0, 0, 0, 0x00, 0x3C}, 0.5f},
        {"R32F", Texcodex::IMAGE_FORMAT_R32F, {0, 0, 0x80, 0x3E}, 0.25f},
        {"RGB323232F", Texcodex::IMAGE_FORMAT_RGB323232F, {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        VTFSpec spec;
        spec.width = spec.height = 2;
        spec.format = c.format;
        const QByteArray file = vtfFile(spec, [&](auto, auto, auto, auto, uint32_t w, uint32_t h) {
            std::vector<uint8_t> bytes;
            for (uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), c.pixel.begin(), c.pixel.end());
            return bytes;
        });
        const PXImageRepArray reps = PXVTFImageRep::imageRepsWithData(file);
        ASSERT_EQ(reps.size(), 1u) << c.name;
        EXPECT_EQ(reps[0]->image().format(), QImage::Format_RGBA32FPx4) << c.name;
        const auto* p = reinterpret_cast<const float*>(reps[0]->image().constScanLine(0));
        // Only red is compared, since it is the one channel that every format here stores.
        EXPECT_NEAR(p[0], c.red, 0.01f) << c.name;
    }
}

} // namespace
