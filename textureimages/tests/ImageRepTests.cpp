/*
 * Builds small pictures in memory, wraps them in PXImageRep and checks what comes out: the layout
 * found for each Qt format, the raw and converted bytes, ordering, equality, text, and reading
 * from encoded files. Log messages count as results here, so many tests open a TWLogCapture before
 * the call whose message they look for. The tests stand alone except for the default compression
 * quality, which belongs to the class and has to be put back by the test that changes it.
 */
#include "TestImages.h"

#include "platform/TWLog.h"
#include "textureimages/PXImageRep.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pixmora;
using namespace PixmoraTest;

namespace {

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright because a memory buffer has no file suffix to choose it from.
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

TEST(PXImageRep, StartsWithUnknownLayoutAndZeroIndices) {
    const PXImageRep empty;
    EXPECT_EQ(empty.sliceIndex() + empty.face() + empty.frameIndex() + empty.mipmapIndex(), 0u);
    EXPECT_FALSE(empty.isObserved());
    TWLogCapture log;
    EXPECT_EQ(empty.pixelFormat(), PXPixelFormatUnknown);
    // Zero could not mean unknown here, since it is the real bitmap info of RGB888 in the next
    // test.
    EXPECT_EQ(empty.bitmapInfo(), UINT_MAX);
    EXPECT_TRUE(log.contains(QStringLiteral("pixelFormat == PXPixelFormatUnknown")));
    EXPECT_TRUE(empty.data().isEmpty());
    // Null is stricter than empty: a null QByteArray is also empty, but an empty one need not be
    // null.
    EXPECT_TRUE(empty.RGBAData().isNull());
}

// Qt formats and the table row each one's layout finds (first row matching depth and bitmap info).
TEST(PXImageRep, PixelFormatOfEachPictureLayout) {
    // In these rows the low digit of the bitmap info follows the alpha: 0 for none, 1 for
    // premultiplied, 3 for straight, 5 for a filler component. Floating-point formats add 0x100,
    // so premultiplied floats give 0x101.
    struct Case {
        QImage::Format format;
        quint32 bitmapInfo;
        PXPixelFormat pixelFormat;
    } cases[] = {
        {QImage::Format_RGB888, 0, PXPixelFormatRGB},
        {QImage::Format_RGBX8888, 5, PXPixelFormatRGBX},
        {QImage::Format_RGBA8888_Premultiplied, 1, PXPixelFormatRGBA},
        {QImage::Format_RGBA8888, 3, PXPixelFormatUnknown}, // not premultiplied: no row
        {QImage::Format_RGBA64_Premultiplied, 1, PXPixelFormatRGBA16161616},
        {QImage::Format_RGBX64, 5, PXPixelFormatRGBX16161616},
        {QImage::Format_RGBA32FPx4_Premultiplied, 0x101, PXPixelFormatRGBA32323232F},
        {QImage::Format_RGBX32FPx4, 0x105, PXPixelFormatRGBX32323232F},
        {QImage::Format_RGBA32FPx4, 0x103, PXPixelFormatUnknown},
    };
    for (const Case& c : cases) {
        const PXImageRep rep(solidImage(3, 2, qRgba(1, 2, 3, 255), c.format));
        // The wrapped picture must keep its format, or the two checks after this would describe a
        // converted picture instead of the row under test.
        EXPECT_EQ(rep.image().format(), c.format) << int(c.format);
        EXPECT_EQ(rep.bitmapInfo(), c.bitmapInfo) << int(c.format);
        EXPECT_EQ(rep.pixelFormat(), c.pixelFormat) << int(c.format);
    }
    // Host-word formats become their byte-ordered equivalents.
    EXPECT_EQ(PXImageRep(solidImage(2, 2, qRgba(1, 2, 3, 4), QImage::Format_ARGB32)).image().format(),
              QImage::Format_RGBA8888);
    // The fourth byte of RGB32 carries nothing, so the result has three components rather than a
    // filler one.
    EXPECT_EQ(PXImageRep(solidImage(2, 2, qRgb(1, 2, 3), QImage::Format_RGB32)).image().format(),
              QImage::Format_RGB888);
}

TEST(PXImageRep, DataIsTightlyPackedRawBytes) {
    // 3 pixels of 3 bytes: Qt pads each row to 12 bytes, the data must not.
    const PXImageRep rep(solidImage(3, 2, qRgb(0x10, 0x20, 0x30), QImage::Format_RGB888));
    // Six pixels of 3 bytes make 18 bytes; with Qt's row padding kept there would be 2 rows of 12,
    // or 24.
    const QByteArray expected = QByteArray("\x10\x20\x30", 3).repeated(6);
    EXPECT_EQ(rep.data(), expected);
}

TEST(PXImageRep, RepresentationUsingEveryPixelFormat) {
    const QRgb colour = qRgba(200, 100, 50, 128);
    const PXImageRep rep(solidImage(2, 1, colour, QImage::Format_RGBA8888));
    // Integer division gives 100, 50 and 25, so the expected values are 101, 51 and 25. The
    // tolerance of 1 below leaves room for a different rounding of the product.
    const uchar premultiplied[3] = {uchar(200 * 128 / 255 + 1), uchar(100 * 128 / 255 + 1), uchar(50 * 128 / 255)};

    const QByteArray rgba = rep.RGBAData();
    ASSERT_EQ(rgba.size(), 8);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(uchar(rgba[c]), premultiplied[c], 1) << c;
    EXPECT_EQ(uchar(rgba[3]), 128);

    const QByteArray argb = rep.representationUsingPixelFormat(PXPixelFormatARGB);
    ASSERT_EQ(argb.size(), 8);
    EXPECT_EQ(uchar(argb[0]), 128);
    // Only the place of alpha may differ between the two layouts, so the colour bytes must match
    // exactly, without the tolerance used above.
    EXPECT_EQ(argb.mid(1, 3), rgba.mid(0, 3));

    const QByteArray xrgb = rep.representationUsingPixelFormat(PXPixelFormatXRGB);
    ASSERT_EQ(xrgb.size(), 8);
    // The source alpha is 128, so 0xFF shows that the filler byte is set on its own and does not
    // leak the picture's alpha.
    EXPECT_EQ(uchar(xrgb[0]), 0xFF);

    // Two pixels of four components take 8, 16 or 32 bytes as a component grows from 1 to 2 to 4
    // bytes.
    EXPECT_EQ(rep.representationUsingPixelFormat(PXPixelFormatRGBX).size(), 8);
    EXPECT_EQ(rep.representationUsingPixelFormat(PXPixelFormatRGBA16161616).size(), 16);
    EXPECT_EQ(rep.representationUsingPixelFormat(PXPixelFormatRGBX32323232F).size(), 32);
    // Three components of 8 bits cannot be drawn into a four-component context.
    EXPECT_TRUE(rep.representationUsingPixelFormat(PXPixelFormatRGB).isNull());
}

TEST(PXImageRep, OwnFormatIsRawAndBadFormatsGiveNone) {
    // The source is premultiplied because straight 8-bit RGBA matches no row of the layout table,
    // and so would have no format of its own to ask for.
    const PXImageRep rep(solidImage(2, 2, qRgba(200, 100, 50, 128), QImage::Format_RGBA8888_Premultiplied));
    EXPECT_EQ(rep.representationUsingPixelFormat(PXPixelFormatRGBA), rep.data());
    {
        // Both bad values return null, and only the log tells them apart: 9 is refused without the
        // invalid value message, 12 with it. Each block has its own capture so that one cannot see
        // the other's lines.
        TWLogCapture log;
        EXPECT_TRUE(rep.representationUsingPixelFormat(PXPixelFormat(9)).isNull());
        EXPECT_FALSE(log.contains(QStringLiteral("invalid value passed")));
    }
    {
        TWLogCapture log;
        EXPECT_TRUE(rep.representationUsingPixelFormat(PXPixelFormat(12)).isNull());
        EXPECT_TRUE(log.contains(QStringLiteral(
            "PXPixelFormatInfoForPixelFormat() invalid value passed for pixelFormat")));
    }
}

// Ascending means that the first picture goes ahead, which takes a larger area: 64x20 is 1280
// texels against 1024 for 32x32. Equal areas of different shape give Descending whichever side
// comes first, as 64x32 and 32x64 show, so Descending does not prove that the first picture is
// smaller.
TEST(PXImageRep, OrderingPutsLargerPicturesFirst) {
    struct Case {
        QSize a, b;
        PXComparisonResult result;
    } cases[] = {
        {{64, 32}, {32, 64}, PXOrderedDescending}, {{32, 64}, {64, 32}, PXOrderedDescending},
        {{64, 64}, {64, 32}, PXOrderedAscending},  {{64, 64}, {32, 64}, PXOrderedAscending},
        {{64, 32}, {64, 64}, PXOrderedDescending}, {{8, 8}, {8, 8}, PXOrderedSame},
        {{64, 16}, {32, 32}, PXOrderedDescending}, // equal areas, wider but lower
        {{64, 20}, {32, 32}, PXOrderedAscending},  // wider, lower, larger area
        {{20, 64}, {32, 32}, PXOrderedAscending},  // narrower, higher, larger area
        {{128, 64}, {64, 64}, PXOrderedAscending},
    };
    for (const Case& c : cases) {
        const auto a = rep(c.a.width(), c.a.height()), b = rep(c.b.width(), c.b.height());
        EXPECT_EQ(a->compare(*b), c.result) << c.a.width() << "x" << c.a.height() << " vs " << c.b.width() << "x"
                                            << c.b.height();
    }
}

TEST(PXImageRep, LargestRepresentationOfAList) {
    EXPECT_EQ(PXImageRep::largestRepresentationInArray({}), nullptr);
    const auto small = rep(4, 4), wide = rep(64, 32), tall = rep(32, 64), big = rep(64, 64);
    TWLogCapture log;
    // The largest stands third of four, so neither the first nor the last place would pass by
    // luck. The pointers are compared, so the result must be the very object from the list.
    EXPECT_EQ(PXImageRep::largestRepresentationInArray({small, wide, big, tall}), big);
    EXPECT_TRUE(log.contains(QStringLiteral("elapsed time to sort 4 PXImageReps == ")));
    // Without this the line logged for the four pictures would still be found, and the check that
    // a list of one logs no sort time would fail.
    log.clear();
    EXPECT_EQ(PXImageRep::largestRepresentationInArray({small}), small);
    EXPECT_FALSE(log.contains(QStringLiteral("elapsed time")));
}

TEST(PXImageRep, EqualityNeedsEqualPixelsAndIndices) {
    const QImage picture = patternImage(8, 8, true);
    // The numbers are slice, face, frame and mipmap, in the order that the description test below
    // spells out. Each unequal picture differs from the first in one respect only.
    const PXImageRep a(picture, 0, 0, 0, 0), b(picture, 0, 0, 0, 0), otherMipmap(picture, 0, 0, 0, 1),
        otherFace(picture, 0, 1, 0, 0);
    const PXImageRep otherPixels(patternImage(8, 8, false), 0, 0, 0, 0);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(otherMipmap));
    EXPECT_FALSE(a.isEqual(otherFace));
    EXPECT_FALSE(a.isEqual(otherPixels));
}

TEST(PXImageRep, QualityNamesAndDefault) {
    EXPECT_EQ(NSStringFromDXTCompressionQuality(PXDXTCompressionQuality(0)), "PXDXTCompressionLowQuality");
    EXPECT_EQ(NSStringFromDXTCompressionQuality(PXDXTCompressionQuality(2)), "PXDXTCompressionHighQuality");
    EXPECT_EQ(NSStringFromDXTCompressionQuality(PXDXTCompressionQuality(3)), "PXDXTCompressionHighestQuality");
    EXPECT_EQ(NSStringFromDXTCompressionQuality(PXDXTCompressionQuality(1000)), "PXDXTCompressionNotApplicable");
    EXPECT_EQ(NSStringFromDXTCompressionQuality(PXDXTCompressionQuality(7)), "<Unknown>");
    // This holds only while nothing earlier in the process has changed the default.
    EXPECT_EQ(PXImageRep::defaultDXTCompressionQuality(), PXDXTCompressionHighQuality);
    PXImageRep::setDefaultDXTCompressionQuality(PXDXTCompressionLowQuality);
    EXPECT_EQ(PXImageRep::defaultDXTCompressionQuality(), PXDXTCompressionLowQuality);
    // The setting outlives this test, so a low quality left behind would reach whatever runs later
    // in the same process.
    PXImageRep::setDefaultDXTCompressionQuality(PXDXTCompressionDefaultQuality);
}

TEST(PXImageRep, DescriptionTitleAndCopy) {
    // Four different indices make any swap visible, both in the text and in the copy.
    const PXImageRep original(patternImage(16, 8, false), 1, 2, 3, 4);
    EXPECT_EQ(original.description(), "<PXImageRep> sliceIndex == 1\tface == 2\t\tframeIndex == 3\tmipmapIndex == 4");
    EXPECT_EQ(original.imageTitle(), "16px x 8px");
    TWLogCapture log;
    const PXImageRepPtr copy = original.copy();
    EXPECT_TRUE(copy->isEqual(original));
    EXPECT_EQ(copy->className(), "PXImageRep");
    EXPECT_TRUE(log.contains(QStringLiteral("copy == <PXImageRep> sliceIndex == 1")));
}

TEST(PXImageRep, ReadsOrdinaryImagesAndRefusesOthers) {
    const QImage picture = patternImage(5, 3, true);
    const PXImageRepArray reps = PXImageRep::imageRepsWithData(pngBytes(picture));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0]->size(), QSize(5, 3));
    // PNG is lossless, so no channel may differ at all.
    EXPECT_EQ(maxChannelDifference(reps[0]->image(), picture), 0);
    TWLogCapture log;
    EXPECT_TRUE(PXImageRep::imageRepsWithData(QByteArray("not an image at all")).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("[PXImageRep imageRepsWithData:firstRepresentationOnly:]")));
    EXPECT_TRUE(PXImageRep::imageRepClassForFileType(QStringLiteral("png")) != nullptr);
    EXPECT_TRUE(PXImageRep::imageRepClassForFileType(QStringLiteral("vtf")) == nullptr);
}

TEST(PXImageRep, ClassAcceptsOnlyWhatVTFAndDDSRefuse) {
    // The length is given because the text holds a zero byte; without it the array would end after
    // the three letters.
    EXPECT_FALSE(PXImageRep::canInitWithData(QByteArray("VTF\0rest", 8)));
    EXPECT_FALSE(PXImageRep::canInitWithData(QByteArray("DDS rest")));
    EXPECT_TRUE(PXImageRep::canInitWithData(pngBytes(patternImage(2, 2, false))));
}

// A multi-image file reads as a mipmap chain, from readers that jump (TIFF) and readers that
// only go forward (GIF animations).
TEST(PXImageRep, MultiImageFilesReadAsMipmapChains) {
    const QString convert = findProgram(QStringLiteral("convert"));
    if (convert.isEmpty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.png")), b = dir.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(writeFile(a, pngBytes(patternImage(16, 16, false))));
    // Both pictures are 16x16, so the mipmap indices below come from the place in the file and not
    // from shrinking sizes.
    ASSERT_TRUE(writeFile(b, pngBytes(solidImage(16, 16, qRgb(0, 0, 255)))));
    for (const char* name : {"two.tiff", "two.gif"}) {
        const QString file = dir.filePath(QLatin1String(name));
        int status = 0;
        // Given two inputs and one output, convert stores both pictures in a single file and picks
        // its type from the suffix.
        run(convert, {a, b, file}, &status);
        ASSERT_EQ(status, 0) << name;
        const QByteArray data = readFile(file);
        const PXImageRepArray first = PXImageRep::imageRepsWithData(data, true);
        ASSERT_EQ(first.size(), 1u) << name;
        EXPECT_EQ(first[0]->mipmapIndex(), 0u) << name;
        const PXImageRepArray all = PXImageRep::imageRepsWithData(data, false);
        ASSERT_EQ(all.size(), 2u) << name;
        EXPECT_EQ(all[0]->mipmapIndex(), 0u) << name;
        EXPECT_EQ(all[1]->mipmapIndex(), 1u) << name;
        // Blue exists only in the second picture, so this catches a reader that returns the first
        // one twice.
        EXPECT_EQ(all[1]->image().convertToFormat(QImage::Format_RGBA8888).pixel(3, 3), qRgb(0, 0, 255)) << name;
    }
}

} // namespace
