// Thumbnails and previews through the generator's interface table, as a host calls them.

#include "TexpeekTestFiles.h"
#include "platform/TWLog.h"
#include "thumbnails/host/TWCGImageQt.h"
#include "thumbnails/plugin/Texpeek.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <limits>

using namespace TexpeekTest;

namespace {

// The content types handed to the generator. The loops below also compare these pointers to pick a
// file name, which works because they pass these very constants.
const char* const kVTF = "com.valvesoftware.source.vtf";
const char* const kDDS = "com.microsoft.dds";

// Gives each test its own folder, generator instance and log capture. The generator is reached
// through its interface table alone. The capture is a member, so it is in place before SetUp
// creates the instance.
class TexpeekGeneration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // The factory hands over one reference and QueryInterface adds another. Releasing the
        // first leaves the fixture with exactly one, which TearDown gives back.
        void* instance = QuickLookGeneratorPluginFactory(nullptr, kTWQLGeneratorTypeID);
        ASSERT_NE(instance, nullptr);
        void* queried = nullptr;
        auto* base = static_cast<TWQLGeneratorInterfaceStruct**>(instance);
        ASSERT_EQ((*base)->QueryInterface(instance, kTWQLGeneratorCallbacksInterfaceID, &queried), TW_S_OK);
        (*base)->Release(instance);
        interface_ = static_cast<TWQLGeneratorInterfaceStruct**>(queried);
    }
    // Runs even when an assertion in SetUp has failed, hence the null check. The expected count of
    // 0 shows that neither SetUp nor the test's calls left a reference behind.
    void TearDown() override {
        if (interface_ != nullptr) {
            EXPECT_EQ((*interface_)->Release(interface_), 0u);
        }
    }

    // Writes a file into the test's folder and returns its full path. The same name may be used
    // again, and the new bytes then replace the old ones.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder_.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // The image the generator gives for a thumbnail within `maximum`, as a Qt copy (null for none).
    QImage thumbnail(const QString& path, const char* type, TWCGSize maximum) {
        // The URL is built from a pointer into these bytes, so they need a name and must live
        // until the call is over.
        const QByteArray pathBytes = path.toUtf8();
        const TWURL url{pathBytes.constData()};
        TWQLThumbnailRequest request{maximum, nullptr};
        // The status is expected to be TW_noErr even when no image comes back. A refused file
        // therefore shows only as a null image and a line in the log, and that is what the tests
        // look at.
        EXPECT_EQ((*interface_)->GenerateThumbnailForURL(interface_, &request, &url, type, nullptr, maximum),
                  TW_noErr);
        // The copy gets pixels of its own before the request, and the image in it, is disposed of.
        const QImage image = TWCGImageQtView(request.image).copy();
        TWQLThumbnailRequestDispose(&request);
        return image;
    }

    // Works like thumbnail, with a request that carries no maximum size.
    QImage preview(const QString& path, const char* type) {
        const QByteArray pathBytes = path.toUtf8();
        const TWURL url{pathBytes.constData()};
        TWQLPreviewRequest request{nullptr};
        EXPECT_EQ((*interface_)->GeneratePreviewForURL(interface_, &request, &url, type, nullptr), TW_noErr);
        const QImage image = TWCGImageQtView(request.image).copy();
        TWQLPreviewRequestDispose(&request);
        return image;
    }

    QTemporaryDir folder_;
    // Stays null until SetUp has succeeded; TearDown relies on this.
    TWQLGeneratorInterfaceStruct** interface_ = nullptr;
    TWLogCapture log_;
};

} // namespace

// Checks the size first and then the pixels, for both formats, wide, tall and square pictures, and
// pictures that already fit.
TEST_F(TexpeekGeneration, ThumbnailsNeverExceedTheMaximumAndKeepTheAspect) {
    struct Case {
        int width, height;
        TWCGSize maximum;
        int expectedWidth, expectedHeight;
        bool dds, threeBytes;
    };
    // The side that overflows its limit more sets the scale for both. 1024x512 within 128x128
    // scales by 128/1024 = 0.125 to 128x64; 200x200 within 128x64 scales by 64/200 = 0.32 to
    // 64x64. For 2048x2 the scale is 1/16, which makes the height 0.125, and that is raised to 1.
    const Case cases[] = {
        {1024, 512, {128, 128}, 128, 64, false, false},
        {512, 1024, {128, 128}, 64, 128, false, false}, // the height overflows more, so it decides
        {512, 1024, {128, 128}, 64, 128, true, false},
        {1024, 512, {128, 128}, 128, 64, true, false},
        {64, 64, {128, 128}, 64, 64, false, false}, // fits: unscaled
        {128, 128, {128, 128}, 128, 128, true, false},
        {300, 100, {128, 128}, 128, 42, false, false}, // 42.67 truncated
        {200, 200, {128, 64}, 64, 64, false, false},   // a maximum that is not square
        {256, 64, {128, 128}, 128, 32, false, true},   // three bytes per pixel
        {2048, 2, {128, 128}, 128, 1, false, false},   // never thinner than a pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 %3 within %4x%5")
                         .arg(c.width)
                         .arg(c.height)
                         .arg(c.dds ? "DDS" : "VTF")
                         .arg(c.maximum.width)
                         .arg(c.maximum.height)
                         .toStdString());
        const QImage source = gradient(c.width, c.height);
        const QString path = c.dds ? file(QStringLiteral("t.dds"), ddsFile(source))
                                   : file(QStringLiteral("t.vtf"), vtfFile(source, true, c.threeBytes));
        const QImage image = thumbnail(path, c.dds ? kDDS : kVTF, c.maximum);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), c.expectedWidth);
        EXPECT_EQ(image.height(), c.expectedHeight);
        // The largest mipmap, scaled the ordinary way: a smaller level would be magenta.
        const QImage expected =
            source.scaled(c.expectedWidth, c.expectedHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // An unscaled picture must match exactly, while a scaled one may differ by 12 because two
        // smooth scalers need not round alike. The tolerance still exposes a wrong level: the
        // gradient's blue is 96 everywhere and the smaller levels' is 255, a difference of 159.
        EXPECT_LE(maxChannelDifference(image, expected), c.expectedWidth == c.width ? 0 : 12);
    }
}

TEST_F(TexpeekGeneration, AnHTMLPageNamedAsATextureIsRefused) {
    // Long enough to get past the check for fewer than four bytes, so the page is refused for what
    // it contains.
    const QByteArray page =
        "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head><title>404 Not "
        "Found</title></head><body>Not Found</body></html>\n";
    for (const char* type : {kVTF, kDDS}) {
        const QString path =
            file(type == kVTF ? QStringLiteral("missing.vtf") : QStringLiteral("missing.dds"), page);
        // Drops the previous round's line, since the whole log is compared below.
        log_.clear();
        EXPECT_TRUE(thumbnail(path, type, {128, 128}).isNull());
        // Comparing the full list shows that the page gives this one message and nothing from
        // later steps. The text says VTF for both types.
        EXPECT_EQ(log_.lines(),
                  QStringList{
                      QStringLiteral("GenerateThumbnailForURL(): file at path \"%1\" appears to be an ERROR "
                                     "404 HTML file rather than a valid VTF")
                          .arg(path)});
    }
}

TEST_F(TexpeekGeneration, ShortMissingAndUnreadableFilesGiveNoThumbnail) {
    // Three bytes, one short of the minimum, though they match the start of a VTF signature.
    const QString shortFile = file(QStringLiteral("short.vtf"), QByteArray("VTF", 3));
    EXPECT_TRUE(thumbnail(shortFile, kVTF, {128, 128}).isNull());
    EXPECT_TRUE(log_.contains(
        QStringLiteral("GenerateThumbnailForURL(): data length < 4 for file == %1").arg(shortFile)));

    // An empty file can be read, so it is reported as too short and not as missing data.
    const QString empty = file(QStringLiteral("empty.dds"), QByteArray());
    log_.clear();
    EXPECT_TRUE(thumbnail(empty, kDDS, {128, 128}).isNull());
    EXPECT_TRUE(log_.contains(
        QStringLiteral("GenerateThumbnailForURL(): data length < 4 for file == %1").arg(empty)));

    const QString missing = folder_.filePath(QStringLiteral("absent.vtf"));
    log_.clear();
    EXPECT_TRUE(thumbnail(missing, kVTF, {128, 128}).isNull());
    EXPECT_TRUE(
        log_.contains(QStringLiteral("GenerateThumbnailForURL(): data == nil for file == %1").arg(missing)));

    // A folder exists but cannot be read as a file, and it ends in the same message as an absent
    // one.
    log_.clear();
    EXPECT_TRUE(thumbnail(folder_.path(), kVTF, {128, 128}).isNull());
    EXPECT_TRUE(log_.contains(
        QStringLiteral("GenerateThumbnailForURL(): data == nil for file == %1").arg(folder_.path())));
}

TEST_F(TexpeekGeneration, DataTheRepresentationRefusesGivesNoThumbnail) {
    // The PNG is neither short nor an HTML page, so it passes the earlier checks and is turned
    // down only when the image is created.
    const QString png = file(QStringLiteral("picture.vtf"), pngFile(gradient(32, 32)));
    EXPECT_TRUE(thumbnail(png, kVTF, {128, 128}).isNull());
    EXPECT_TRUE(log_.contains(QStringLiteral("Texpeek.qlgenerator; GenerateThumbnailForURL(): "
                                             "TWCGImageCreateWithData() returned NULL for file %1")
                                  .arg(png)));

    // A VTF announced as DDS is read by the DDS representation, which refuses it too.
    const QString vtf = file(QStringLiteral("texture.dds"), vtfFile(gradient(16, 16)));
    log_.clear();
    EXPECT_TRUE(thumbnail(vtf, kDDS, {128, 128}).isNull());
    EXPECT_TRUE(
        log_.contains(QStringLiteral("TWCGImageCreateWithData() returned NULL for file %1").arg(vtf)));

    // The seven levels take 21844 bytes, stored smallest first, and the last 16384 of them are the
    // 64x64 level. Cutting off the second half of the file therefore leaves the largest level
    // incomplete, and no smaller level may stand in for it.
    QByteArray truncated = vtfFile(gradient(64, 64));
    truncated.truncate(truncated.size() / 2);
    const QString damaged = file(QStringLiteral("damaged.vtf"), truncated);
    log_.clear();
    EXPECT_TRUE(thumbnail(damaged, kVTF, {128, 128}).isNull());
    EXPECT_TRUE(log_.contains(QStringLiteral("returned NULL for file %1").arg(damaged)));
}

TEST_F(TexpeekGeneration, OtherContentTypesAreNotHandled) {
    // The file is a proper VTF, so the content type is the only reason for a refusal.
    const QString vtf = file(QStringLiteral("texture.vtf"), vtfFile(gradient(16, 16)));
    EXPECT_TRUE(thumbnail(vtf, "public.png", {128, 128}).isNull());
    EXPECT_EQ(log_.lines(),
              QStringList{QStringLiteral("Texpeek.qlgenerator; GenerateThumbnailForURL(): contentTypeUTI "
                                         "!= VTF or DDS; (contentTypeUTI == public.png)")});
    log_.clear();
    // A MIME name for the same format is not accepted either; the type has to be one of the two
    // identifiers.
    EXPECT_TRUE(preview(vtf, "image/vnd.valve.source.texture").isNull());
    EXPECT_EQ(log_.lines(),
              QStringList{QStringLiteral("Texpeek.qlgenerator; GeneratePreviewForURL(): contentTypeUTI "
                                         "!= VTF or DDS; (contentTypeUTI == "
                                         "image/vnd.valve.source.texture)")});
    log_.clear();
    // A null type must not crash the generator and is logged as (null).
    EXPECT_TRUE(thumbnail(vtf, nullptr, {128, 128}).isNull());
    EXPECT_TRUE(log_.contains(QStringLiteral("(contentTypeUTI == (null))")));
}

// A preview has no size limit, so 300x150 comes back as it is and every channel has to match. The
// sides are not powers of two, so a size rounded to one would show.
TEST_F(TexpeekGeneration, PreviewsAreTheLargestMipmapAtFullSize) {
    const QImage source = gradient(300, 150);
    for (const bool dds : {false, true}) {
        const QString path = dds ? file(QStringLiteral("p.dds"), ddsFile(source))
                                 : file(QStringLiteral("p.vtf"), vtfFile(source));
        const QImage image = preview(path, dds ? kDDS : kVTF);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), source.size());
        EXPECT_EQ(maxChannelDifference(image, source), 0);
    }
}

TEST_F(TexpeekGeneration, PreviewProblemsAreLogged) {
    // The preview message names the URL, where the thumbnail message names the path, so the
    // expected text is built with QUrl. The space in the name puts a character that URLs treat
    // specially through that conversion.
    const QString missing = folder_.filePath(QStringLiteral("absent file.dds"));
    EXPECT_TRUE(preview(missing, kDDS).isNull());
    EXPECT_TRUE(log_.contains(
        QStringLiteral("Texpeek.qlgenerator; GeneratePreviewForURL(): fileData == nil for url == %1")
            .arg(QUrl::fromLocalFile(missing).toString())));

    const QString png = file(QStringLiteral("picture.dds"), pngFile(gradient(8, 8)));
    log_.clear();
    // Previews load through a function that takes a path, so the name in this message differs from
    // the one logged for thumbnails.
    EXPECT_TRUE(preview(png, kDDS).isNull());
    EXPECT_TRUE(log_.contains(QStringLiteral("Texpeek.qlgenerator; GeneratePreviewForURL(): "
                                             "TWCGImageCreateWithContentsOfFile() returned NULL for file %1")
                                  .arg(png)));
}

// Scales one picture held at 8, 16 and 32 bits per component and checks the layout of the copy as
// well as its pixels.
TEST(TexpeekCopyWithSize, CopiesKeepTheDepthAndGetRowsForFourComponents) {
    struct Case {
        QImage::Format format;
        size_t bitsPerComponent;
        TWCGBitmapInfo bitmapInfo;
    };
    // The RGB888 source has no alpha, yet its copy is expected to have the same bitmap information
    // as the RGBA8888 one. The 32-bit case must also keep its float flag.
    const Case cases[] = {
        {QImage::Format_RGB888, 8, kTWCGImageAlphaPremultipliedLast},
        {QImage::Format_RGBA8888, 8, kTWCGImageAlphaPremultipliedLast},
        {QImage::Format_RGBA64, 16, kTWCGImageAlphaPremultipliedLast},
        {QImage::Format_RGBX32FPx4, 32, kTWCGImageAlphaPremultipliedLast | kTWCGBitmapFloatComponents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        const QImage source = gradient(100, 50).convertToFormat(c.format);
        TWCGImageRef image = TWCGImageCreateWithQImage(source);
        ASSERT_NE(image, nullptr);
        TWCGImageRef copy = TWCGImageCreateCopyWithSize(image, 40.0, 20.0);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(TWCGImageGetWidth(copy), 40u);
        EXPECT_EQ(TWCGImageGetHeight(copy), 20u);
        EXPECT_EQ(TWCGImageGetBitsPerComponent(copy), c.bitsPerComponent);
        EXPECT_EQ(TWCGImageGetBitmapInfo(copy), c.bitmapInfo);
        // Rows are padded to a multiple of 16 bytes. The lower bound below is 40 pixels of 4
        // components at bits / 8 bytes each, or 40 * bits / 2: 160 bytes at 8 bits, 320 at 16 and
        // 640 at 32. Three components would fit in fewer bytes, so the bound shows there is room
        // for four.
        EXPECT_EQ(TWCGImageGetBytesPerRow(copy) % 16, 0u);
        EXPECT_GE(TWCGImageGetBytesPerRow(copy), 40 * c.bitsPerComponent / 2);
        const QImage expected =
            gradient(100, 50).scaled(40, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The comparison converts both sides to 8 bits, so one tolerance serves all depths.
        EXPECT_LE(maxChannelDifference(TWCGImageQtView(copy), expected), 12);
        // The copy and its source are separate references, and the test has to release both.
        TWCGImageRelease(copy);
        TWCGImageRelease(image);
    }
}

TEST(TexpeekCopyWithSize, ImpossibleSizesGiveNoImage) {
    TWCGImageRef image = TWCGImageCreateWithQImage(gradient(8, 8));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(TWCGImageCreateCopyWithSize(nullptr, 4, 4), nullptr);
    EXPECT_EQ(TWCGImageCreateCopyWithSize(image, 0, 4), nullptr);
    EXPECT_EQ(TWCGImageCreateCopyWithSize(image, 4, -1), nullptr);
    // NaN needs a case of its own because it compares false with everything, so a plain test for a
    // side below 1 would let it through.
    EXPECT_EQ(TWCGImageCreateCopyWithSize(image, 4, std::numeric_limits<double>::quiet_NaN()), nullptr);
    // Created only now, so the message looked for below cannot come from the calls above.
    TWLogCapture log;
    // At four bytes per pixel this asks for about 4e18 bytes. A 64-bit size can hold that number,
    // but no allocation can meet it, so the failure has to come from the allocation and be logged.
    EXPECT_EQ(TWCGImageCreateCopyWithSize(image, 1e9, 1e9), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("TWCGImageCreateCopyWithSize(): malloc() failed!")));
    // The truncated size equals the source's, and the result is still a reference that the test
    // releases apart from the source.
    TWCGImageRef same = TWCGImageCreateCopyWithSize(image, 8.9, 8.2); // sides are truncated
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(TWCGImageGetWidth(same), 8u);
    EXPECT_EQ(TWCGImageGetHeight(same), 8u);
    TWCGImageRelease(same);
    TWCGImageRelease(image);
}
