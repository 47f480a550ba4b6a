/*
 * Builds texture files for tests from computed pixels, so the same arguments feed the same pixels
 * to the encoders. The functions that make a file share one path: fill the pixels, encode them in
 * memory, pass the bytes to write, and return the file's path, or an empty string when writing
 * failed. The folder must exist already, since nothing here creates it.
 */
#include "TextureFixtures.h"

#include <QBuffer>
#include <QFile>

#include "testsupport/textures/DDSWriter.h"
#include "textureimages/PXImage.h"

using namespace Pixmora;

namespace TextureFixtures {

QImage pattern(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGBA8888);
    // Unsigned arithmetic wraps at 32 bits, so the noise repeats exactly for a given seed and
    // size.
    quint32 noise = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // Each max(1, ...) avoids a division by zero in a picture one pixel wide or high. The
            // remainder keeps red within a byte: in a 16-pixel row, x = 15 with seed 1 gives 255 +
            // 40 = 295, so 39.
            image.setPixelColor(x, y, QColor((x * 255 / std::max(1, width - 1) + seed * 40) % 256,
                                             (y * 255 / std::max(1, height - 1)) % 256, int(noise >> 24),
                                             (x + y) * 255 / std::max(1, width + height - 2)));
        }
    return image;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString vtfWithFramesAndMipmaps(const QString& folder) {
    PXImage image(QSize(64, 64));
    for (quint64 frame = 0; frame < 3; ++frame)
        image.addRepresentation(std::make_shared<PXImageRep>(pattern(64, 64, int(frame)), 0, 0, frame, 0));
    const QString path = folder + QStringLiteral("/frames.vtf");
    return write(path, image.VTFRepresentationUsingFormat(5, PXDXTCompressionHighQuality, true)) ? path : QString();
}

QString ddsCubeMap(const QString& folder) {
    TestSupport::DDSHeaderSpec spec;
    spec.width = 8;
    spec.height = 8;
    spec.caps2 = 0xFE00;
    std::vector<uint8_t> rgba;
    for (int face = 0; face < 6; ++face)
        for (int texel = 0; texel < 64; ++texel) {
            // Red and blue tell the face and green the texel: face 5 gives 200 and 55, texel 63
            // gives 252, so every value fits a byte.
            rgba.push_back(uint8_t(face * 40));
            rgba.push_back(uint8_t(texel * 4));
            rgba.push_back(uint8_t(255 - face * 40));
            rgba.push_back(255);
        }
    const std::vector<uint8_t> file = TestSupport::DDSFile(spec, TestSupport::DDSPackPixels(spec, rgba));
    const QString path = folder + QStringLiteral("/cube.dds");
    return write(path, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()))) ? path : QString();
}

QString textureArchive(const QString& folder) {
    PXImage image(QSize(32, 32));
    for (quint64 frame = 0; frame < 2; ++frame)
        for (quint64 mipmap = 0; mipmap < 2; ++mipmap) {
            // The side halves per level: 32 >> 0 is 32 and 32 >> 1 is 16.
            const int side = 32 >> mipmap;
            image.addRepresentation(std::make_shared<PXImageRep>(pattern(side, side, int(frame)), 0, 0, frame, mipmap));
        }
    const QString path = folder + QStringLiteral("/archive.stti");
    return write(path, image.encodeWithCoder()) ? path : QString();
}

QString pngNamedJpeg(const QString& folder) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright because the buffer has no file name to take it from.
    pattern(16, 8, 1).save(&buffer, "PNG");
    const QString path = folder + QStringLiteral("/picture.jpg");
    return write(path, bytes) ? path : QString();
}

} // namespace TextureFixtures
