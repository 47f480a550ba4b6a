// DDS files of block formats: the levels compressed in bands on the codec's workers give the
// bytes of the compressor's own single run, header included; DXT1, DXT3 and DXT5 above the
// fastest quality, which that run does not reproduce, decode at least as close to the source.

#include "TestImages.h"

#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImageData.h"
#include "textureimages/dds/DDSHeaderWriter.h"
#include "textureimages/dds/DDSWriting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>

using namespace Pixmora;
using namespace PixmoraTest;

namespace {

// Gradients with noise, alpha in ramps and holes, so every block mode and alpha kind is used.
QImage noisyPicture(int width, int height) {
    std::mt19937 random(uint32_t(width * 7 + height));
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = int(random() % 20) - 10;
            line[4 * x] = uchar(std::clamp(x * 255 / width + noise, 0, 255));
            line[4 * x + 1] = uchar(std::clamp(((x ^ y) & 0xFF) - noise, 0, 255));
            line[4 * x + 2] = uchar(std::clamp(y * 255 / height + noise / 2, 0, 255));
            const int region = (x / 8 + y / 8) % 3;
            line[4 * x + 3] = region == 0 ? 255 : region == 1 ? 0 : uchar((x * 5 + y * 3) & 0xFF);
        }
    }
    return image;
}

QByteArray bgraOf(const PXImageRep& rep) {
    return PXBGRADataFromImageData(rep.data(), quint64(rep.pixelsWide()) * quint64(rep.pixelsHigh()),
                                   quint32(rep.bitsPerPixel()), rep.alphaInfo());
}

// Root mean square colour error of a file's first picture against the source where the source
// is opaque enough to show colour; -1 when the file does not read.
double colourError(const QByteArray& dds, const QImage& source) {
    const PXImageRepPtr rep = PXDDSImageRep::imageRepWithData(dds);
    if (!rep) return -1;
    const QImage decoded = rep->image().convertToFormat(QImage::Format_RGBA8888);
    const QImage expected = source.convertToFormat(QImage::Format_RGBA8888);
    if (decoded.size() != expected.size()) return -1;
    double sum = 0;
    qint64 count = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const uchar* a = expected.constScanLine(y) + 4 * x;
            const uchar* b = decoded.constScanLine(y) + 4 * x;
            if (a[3] < 128) continue;
            for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
            count += 3;
        }
    return std::sqrt(sum / double(count));
}

// Texels opaque in the source (alpha 128 and up) shown clear, and clear ones shown opaque.
std::pair<int, int> alphaMistakes(const QByteArray& dds, const QImage& source) {
    const PXImageRepPtr rep = PXDDSImageRep::imageRepWithData(dds);
    if (!rep) return {-1, -1};
    const QImage decoded = rep->image().convertToFormat(QImage::Format_RGBA8888);
    int opaqueHidden = 0, clearShown = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const bool opaque = qAlpha(source.pixel(x, y)) >= 128, shown = qAlpha(decoded.pixel(x, y)) == 255;
            opaqueHidden += opaque && !shown;
            clearShown += !opaque && shown;
        }
    return {opaqueHidden, clearShown};
}

} // namespace

TEST(DDSWriting, BandsGiveTheBytesOfOneCompressorRun) {
    const struct {
        int width, height;
        bool mipmaps;
    } sizes[] = {{256, 256, true}, {300, 150, true}, {128, 512, false}, {64, 32, true}};
    const quint64 formats[] = {1, 2, 3, 4, 6, 7};
    for (const auto& size : sizes)
        for (const quint64 format : formats)
            for (quint64 quality = 0; quality <= 3; ++quality) {
                const std::string trace = std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                                          NSStringFromDDSFormat(format).toStdString() + " quality " +
                                          std::to_string(quality) + (size.mipmaps ? " with mipmaps" : "");
                SCOPED_TRACE(trace);
                const QImage picture = noisyPicture(size.width, size.height);
                const PXImageRepPtr source = std::make_shared<PXImageRep>(picture);
                ASSERT_TRUE(DDS::writesInBands(format, quality));
                const QByteArray banded = PXDDSImageRep::DDSRepresentationOfImageRepsInArray(
                    {source}, format, PXDXTCompressionQuality(quality), size.mipmaps);
                const QByteArray oneRun = DDS::fileInOneRun(bgraOf(*source), uint32_t(size.width),
                                                            uint32_t(size.height), format, quality, size.mipmaps,
                                                            QString());
                ASSERT_FALSE(oneRun.isEmpty());
                const bool colourBlocks = format >= 1 && format <= 4;
                if (!colourBlocks || quality == 0) {
                    EXPECT_TRUE(banded == oneRun);
                    continue;
                }
                // The run leaves some indices unset; the file keeps the run's header and layout.
                ASSERT_EQ(banded.size(), oneRun.size());
                EXPECT_TRUE(banded.left(128) == oneRun.left(128));
                if (size.width != 256 || size.height != 256) continue;
                EXPECT_LE(colourError(banded, picture), colourError(oneRun, picture) + 0.25);
                if (format == 2) {
                    // An unset index of 3 hid opaque texels; clear texels the run put in
                    // four-colour blocks stay as it chose.
                    const auto [opaqueHidden, clearShown] = alphaMistakes(banded, picture);
                    EXPECT_EQ(opaqueHidden, 0);
                    EXPECT_LE(clearShown, alphaMistakes(oneRun, picture).second);
                }
            }
}

TEST(DDSWriting, OtherFormatsAndQualitiesStayInOneRun) {
    EXPECT_FALSE(DDS::writesInBands(0, 0));    // uncompressed
    EXPECT_FALSE(DDS::writesInBands(5, 0));    // DXT5 for normal maps
    EXPECT_FALSE(DDS::writesInBands(12, 0));   // not the compressor's
    EXPECT_FALSE(DDS::writesInBands(4, PXDXTCompressionNotApplicable));
    const PXImageRepPtr source = std::make_shared<PXImageRep>(noisyPicture(64, 64));
    const QByteArray uncompressed = PXDDSImageRep::DDSRepresentationOfImageRepsInArray({source}, 0,
                                                                                      PXDXTCompressionLowQuality, true);
    EXPECT_TRUE(uncompressed ==
                DDS::fileInOneRun(bgraOf(*source), 64, 64, 0, PXDXTCompressionLowQuality, true, QString()));
}
