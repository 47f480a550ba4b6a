// Our DDS files against tools we did not write: ImageMagick and NVIDIA's texture tools.
#include "TestImages.h"

#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImage.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pixmora;
using namespace PixmoraTest;

namespace {

QString need(const char* program) { return findProgram(QString::fromLatin1(program)); }

bool writePNG(const QString& path, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return QImageWriter(&buffer, "png").write(image) && writeFile(path, bytes);
}

int headerNumber(const QByteArray& text, const char* field) {
    const QRegularExpression pattern(QStringLiteral("%1:\\s*(\\d+)").arg(QLatin1String(field)));
    const auto match = pattern.match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

struct Written {
    const char* name;
    quint64 format;
    int tolerance;
};

const Written kWritten[] = {{"RGBA", 0, 2}, {"DXT1", 1, 40}, {"DXT3", 3, 40}, {"DXT5", 4, 40}};

TEST(PixmoraInterop, DDSWeWriteIsReadByImageMagickAndNvddsinfo) {
    const QString identify = need("identify"), convert = need("convert"), nvddsinfo = need("nvddsinfo");
    if (identify.isEmpty() || convert.isEmpty() || nvddsinfo.isEmpty())
        GTEST_SKIP() << "needs ImageMagick (identify, convert) and nvddsinfo (libnvtt-bin)";
    QTemporaryDir dir;
    const QImage picture = patternImage(64, 32, true);
    for (const Written& w : kWritten) {
        testing::internal::CaptureStdout();
        const QByteArray dds = PXDDSImageRep::DDSRepresentationOfImageRepsInArray(
            {std::make_shared<PXImageRep>(picture)}, w.format, PXDXTCompressionHighQuality, true);
        testing::internal::GetCapturedStdout();
        const QString path = dir.filePath(QStringLiteral("%1.dds").arg(QLatin1String(w.name)));
        ASSERT_TRUE(writeFile(path, dds)) << w.name;

        int status = 0;
        const QByteArray size = run(identify, {QStringLiteral("-format"), QStringLiteral("%w %h\n"), path}, &status);
        EXPECT_EQ(status, 0) << w.name;
        EXPECT_EQ(size.split('\n').value(0), "64 32") << w.name << ": " << size.toStdString();

        const QByteArray info = run(nvddsinfo, {path}, &status);
        EXPECT_EQ(status, 0) << w.name;
        EXPECT_EQ(headerNumber(info, "Width"), 64) << w.name;
        EXPECT_EQ(headerNumber(info, "Height"), 32) << w.name;
        EXPECT_EQ(headerNumber(info, "Mipmap count"), 7) << w.name;

        // ImageMagick's decoding of level 0 matches the picture within the format's tolerance.
        const QString png = dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(w.name)));
        run(convert, {path, QStringLiteral("PNG32:") + png}, &status);
        ASSERT_EQ(status, 0) << w.name;
        QImage decoded(png);
        ASSERT_FALSE(decoded.isNull()) << w.name;
        QImage expected = picture;
        if (w.format == 1) { // no alpha in DXT1
            decoded = decoded.convertToFormat(QImage::Format_RGBX8888);
            expected = picture.convertToFormat(QImage::Format_RGBX8888);
        }
        EXPECT_LE(maxPremultipliedDifference(decoded, expected), w.tolerance) << w.name;
    }
}

TEST(PixmoraInterop, DDSWrittenByNvcompressReadsBackWithinTolerance) {
    const QString nvcompress = need("nvcompress");
    if (nvcompress.isEmpty()) GTEST_SKIP() << "nvcompress (libnvtt-bin) is not installed";
    QTemporaryDir dir;
    const QImage picture = patternImage(64, 64, true);
    const QString source = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(writePNG(source, picture));
    struct Case {
        const char* option;
        int tolerance;
        bool alpha;
        int channels; // compared channels: 1 red, 2 red and green, 4 all
    } cases[] = {{"-rgb", 0, true, 4}, {"-bc1", 40, false, 4}, {"-bc2", 40, true, 4}, {"-bc3", 40, true, 4},
                 {"-bc4", 4, false, 1}, {"-bc5", 4, false, 2}};
    for (const Case& c : cases) {
        const QString out = dir.filePath(QStringLiteral("out%1.dds").arg(QLatin1String(c.option)));
        int status = 0;
        run(nvcompress, {QStringLiteral("-nocuda"), c.alpha ? QStringLiteral("-alpha") : QStringLiteral("-color"),
                         QLatin1String(c.option), source, out},
            &status);
        ASSERT_EQ(status, 0) << c.option;
        const auto image = PXImage::initWithContentsOfFile(out);
        ASSERT_NE(image, nullptr) << c.option;
        EXPECT_EQ(image->type(), PXDDSImageType);
        EXPECT_EQ(image->mipmapCount(), 7u) << c.option;
        const PXImageRepPtr level0 = image->representationForMipmapIndex(0);
        ASSERT_NE(level0, nullptr);
        ASSERT_EQ(level0->size(), QSize(64, 64));
        const QImage got = level0->image().convertToFormat(QImage::Format_RGBA8888);
        int worst = 0;
        if (c.channels == 4) {
            worst = c.alpha ? maxPremultipliedDifference(got, picture)
                            : maxChannelDifference(got.convertToFormat(QImage::Format_RGBX8888),
                                                   picture.convertToFormat(QImage::Format_RGBX8888));
        } else {
            // This compressor puts the alpha channel into BC4, and red and green into BC5.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const QRgb a = got.pixel(x, y), b = picture.pixel(x, y);
                    worst = std::max(worst, std::abs(qRed(a) - (c.channels == 1 ? qAlpha(b) : qRed(b))));
                    if (c.channels == 2) worst = std::max(worst, std::abs(qGreen(a) - qGreen(b)));
                }
        }
        EXPECT_LE(worst, c.tolerance) << c.option;
    }
}

// A cube map assembled by the texture tools reads as six faces in their order.
TEST(PixmoraInterop, CubeMapAssembledByNvassemble) {
    const QString nvassemble = need("nvassemble");
    if (nvassemble.isEmpty()) GTEST_SKIP() << "nvassemble (libnvtt-bin) is not installed";
    QTemporaryDir dir;
    const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    QStringList arguments{QStringLiteral("-cube")};
    for (int face = 0; face < 6; ++face) {
        const QString file = dir.filePath(QStringLiteral("face%1.png").arg(face));
        ASSERT_TRUE(writePNG(file, solidImage(16, 16, colours[face])));
        arguments << file;
    }
    const QString cube = dir.filePath(QStringLiteral("cube.dds"));
    arguments << QStringLiteral("-o") << cube;
    int status = 0;
    run(nvassemble, arguments, &status);
    ASSERT_EQ(status, 0);
    const auto image = PXImage::initWithContentsOfFile(cube);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->faceCount(), 6u);
    EXPECT_TRUE(image->isCubemap());
    for (quint64 face = 0; face < 6; ++face) {
        const PXImageRepPtr rep = image->representationForFace(face);
        ASSERT_NE(rep, nullptr) << face;
        EXPECT_EQ(rep->image().convertToFormat(QImage::Format_RGBA8888).pixel(5, 5), colours[face]) << face;
    }
}

} // namespace
