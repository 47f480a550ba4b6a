/*
 * Builds VTF, DDS and PNG files in memory from a picture, writes them to disk and measures how far
 * two images differ. Both texture writers take the number of levels from levelCount and the pixels
 * of each level from levelBytes, which puts the picture in level 0 and the flat colour in the
 * others. They differ in the order in which they lay the levels down. No state is kept between
 * calls.
 */
#include "TexpeekTestFiles.h"

#include "testsupport/texcodex/VTFFixture.h"
#include "testsupport/textures/DDSWriter.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cstdlib>

namespace TexpeekTest {

namespace {

// Halves the longer side until it reaches 1 and counts the steps: 1024x512 gives 11 levels,
// 300x100 gives 9 (300, 150, 75, 37, 18, 9, 4, 2, 1).
int levelCount(const QImage& picture, bool withMipmaps) {
    if (!withMipmaps) return 1;
    int levels = 1;
    for (int side = std::max(picture.width(), picture.height()); side > 1; side /= 2)
        ++levels;
    return levels;
}

// The pixels of one level as RGBA bytes (or RGB), row by row from the top.
std::vector<uint8_t> levelBytes(const QImage& picture, int level, bool threeBytes) {
    // The shorter side would shift down to 0 before the longer one is done, so both are held at 1:
    // 2048x2 at level 2 is 512x1.
    const int w = std::max(1, picture.width() >> level), h = std::max(1, picture.height() >> level);
    QImage image = level == 0 ? picture : QImage(w, h, QImage::Format_RGBA8888);
    if (level != 0) image.fill(QColor::fromRgba(kSmallerLevelColour));
    image = image.convertToFormat(threeBytes ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    const int rowBytes = w * (threeBytes ? 3 : 4);
    std::vector<uint8_t> bytes;
    // Rows are copied one by one because QImage pads each line to a multiple of four bytes: an
    // RGB888 row 3 pixels wide has 9 bytes of pixels in a line of 12.
    for (int y = 0; y < h; ++y)
        bytes.insert(bytes.end(), image.constScanLine(y), image.constScanLine(y) + rowBytes);
    return bytes;
}

} // namespace

QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    // Dividing by the side less one lets the last column and row reach 255; a side of one pixel
    // would divide by zero without the max.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y, qRgba(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 96, 255));
    return image;
}

QByteArray vtfFile(const QImage& picture, bool withMipmaps, bool threeBytes) {
    TestSupport::Vtf::Spec spec;
    spec.width = uint16_t(picture.width());
    spec.height = uint16_t(picture.height());
    spec.format = threeBytes ? 2 : 0; // RGB888, RGBA8888
    const int levels = levelCount(picture, withMipmaps);
    spec.mipCount = uint8_t(levels);
    // Smallest level first.
    for (int level = levels - 1; level >= 0; --level) {
        const std::vector<uint8_t> bytes = levelBytes(picture, level, threeBytes);
        spec.image.insert(spec.image.end(), bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> file = TestSupport::Vtf::build(spec);
    return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

QByteArray ddsFile(const QImage& picture, bool withMipmaps) {
    TestSupport::DDSHeaderSpec spec;
    spec.width = uint32_t(picture.width());
    spec.height = uint32_t(picture.height());
    const int levels = levelCount(picture, withMipmaps);
    spec.mipmapCount = uint32_t(levels);
    std::vector<uint8_t> surface;
    // Largest level first, the reverse of the order in vtfFile.
    for (int level = 0; level < levels; ++level) {
        const std::vector<uint8_t> packed =
            TestSupport::DDSPackPixels(spec, levelBytes(picture, level, false));
        surface.insert(surface.end(), packed.begin(), packed.end());
    }
    const std::vector<uint8_t> file = TestSupport::DDSFile(spec, surface);
    return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

QByteArray pngFile(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Opening for writing empties an existing file, so a test can reuse a name. A short write counts
// as failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int maxChannelDifference(const QImage& a, const QImage& b) {
    // 256 is one more than two 8-bit channels can differ by, so a wrong size fails whatever
    // tolerance the caller allows. Two null images have equal sizes and no rows and give 0, so a
    // caller has to rule out null itself.
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888),
                 y = b.convertToFormat(QImage::Format_RGBA8888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

} // namespace TexpeekTest
