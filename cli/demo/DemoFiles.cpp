/*
 * Builds the demo's sample files in memory, byte by byte or through the texture codec. The picture
 * is drawn first and can then be handed to the texture function, which returns an empty array and
 * a reason when the codec fails. The sound, level and package writers need no codec: they append
 * little-endian fields through two small helpers, and their sizes and offsets have to agree with
 * the bytes that follow.
 */
#include "DemoFiles.h"

#include "texturecodec/Error.h"
#include "texturecodec/VTFFile.h"

#include <QColor>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace Tarnwick::Cli::Demo {
namespace {

void appendLE32(QByteArray& bytes, uint32_t value) {
    char field[4];
    qToLittleEndian(value, field);
    bytes.append(field, 4);
}

void appendLE16(QByteArray& bytes, uint16_t value) {
    char field[2];
    qToLittleEndian(value, field);
    bytes.append(field, 2);
}

} // namespace

QImage floorPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    // At least one pixel, since a width below 8 would give a tile of 0 and a division by zero in
    // the loop.
    const int tile = std::max(1, width / 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Neighbouring tiles differ by one in the sum of their column and row, so odd sums
            // make the dark squares of a chequerboard.
            const bool dark = ((x / tile) + (y / tile)) % 2 == 1;
            const int shade = dark ? 60 : 0;
            // Red grows to the right, green grows downwards and blue fades to the right. At x =
            // 128 of 256, red is 127, or 67 on a dark tile; the clamp keeps the darkening from
            // going below 0.
            picture.setPixelColor(
                x, y,
                QColor(std::max(0, 255 * x / width - shade), std::max(0, 255 * y / height - shade),
                       std::max(0, 255 - 255 * x / width - shade), x < width / 2 ? 255 : 128));
        }
    return picture;
}

QByteArray textureFromPicture(const QImage& picture, QString* reason) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray pixels;
    pixels.reserve(qsizetype(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), qsizetype(rgba.width()) * 4);
    Texcodex::SVTFCreateOptions options;
    options.ImageFormat = Texcodex::IMAGE_FORMAT_DXT5;
    Texcodex::CVTFFile texture;
    if (!texture.Create(uint32_t(rgba.width()), uint32_t(rgba.height()),
                        reinterpret_cast<uint8_t*>(pixels.data()), options)) {
        *reason = QString::fromLocal8Bit(Texcodex::LastError().Get());
        return {};
    }
    // The buffer gets the size the codec announces, Save reports how much it wrote, and the
    // truncation drops any unused tail.
    QByteArray bytes(qsizetype(texture.GetSize()), Qt::Uninitialized);
    uint32_t written = 0;
    if (!texture.Save(bytes.data(), uint32_t(bytes.size()), written)) {
        *reason = QString::fromLocal8Bit(Texcodex::LastError().Get());
        return {};
    }
    bytes.truncate(written);
    return bytes;
}

QByteArray bellSound(double seconds) {
    constexpr uint32_t rate = 22050;
    const auto samples = uint32_t(seconds * rate);
    QByteArray wave;
    wave.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus two
    // bytes a sample. One second has 22050 samples: 44100 data bytes and a size of 44136.
    appendLE32(wave, 36 + samples * 2);
    wave.append("WAVEfmt ");
    appendLE32(wave, 16);
    appendLE16(wave, 1); // PCM
    appendLE16(wave, 1); // mono
    appendLE32(wave, rate);
    // Bytes per second, then bytes per sample frame, then bits per sample; all three follow from
    // 16-bit mono.
    appendLE32(wave, rate * 2);
    appendLE16(wave, 2);
    appendLE16(wave, 16);
    wave.append("data");
    appendLE32(wave, samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double tone =
            std::sin(2 * std::numbers::pi * 880 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1320 * t);
        // The two tones add up to 1.5 at most, so the peak is below 18000 and fits 16 bits. The
        // decay leaves about 2 percent after a second. Going through int16_t keeps the sign bits
        // of negative samples.
        appendLE16(wave, uint16_t(int16_t(std::lround(12000 * tone * std::exp(-4 * t)))));
    }
    return wave;
}

QByteArray emptyLevel(const QByteArray& mapName) {
    // Identifier and version take 8 bytes, the 64 lump entries 16 each and the revision 4, which
    // makes 1036; the entity text starts there.
    constexpr int lumpCount = 64, headerSize = 8 + lumpCount * 16 + 4;
    QByteArray entities =
        "{\n\"classname\" \"worldspawn\"\n\"message\" \"" + mapName + "\"\n\"mapversion\" \"1\"\n}\n";
    // The terminating zero belongs to the lump, so it is added before the length is taken.
    entities.append('\0');
    QByteArray level("VBSP");
    appendLE32(level, 20);
    for (int lump = 0; lump < lumpCount; ++lump) {
        const bool isEntities = lump == 0;
        // Lump 0 holds the entities; the others get offset and length 0, which marks them as
        // empty.
        appendLE32(level, isEntities ? uint32_t(headerSize) : 0);
        appendLE32(level, isEntities ? uint32_t(entities.size()) : 0);
        appendLE32(level, 0);
        appendLE32(level, 0);
    }
    appendLE32(level, 1); // map revision
    level.append(entities);
    return level;
}

// Lays out the header, then the contents, then the directory. With files of 5 and 7 bytes the
// offsets are 12 and 17, the directory starts at 24 and is 128 bytes long.
QByteArray pakPackage(const QList<QPair<QByteArray, QByteArray>>& files) {
    constexpr int headerSize = 12, entrySize = 64, nameSize = 56;
    QByteArray data;
    QByteArray directory;
    for (const auto& [name, contents] : files) {
        // Cutting at 55 leaves room for at least one zero byte in the 56-byte field, so a long
        // name is still terminated. The name is otherwise written as given.
        QByteArray field = name.left(nameSize - 1);
        field.append(QByteArray(nameSize - field.size(), '\0'));
        directory.append(field);
        // Has to be taken before the contents are appended, while the data's size is still this
        // file's start.
        appendLE32(directory, uint32_t(headerSize + data.size()));
        appendLE32(directory, uint32_t(contents.size()));
        data.append(contents);
    }
    QByteArray package("PACK");
    appendLE32(package, uint32_t(headerSize + data.size()));
    appendLE32(package, uint32_t(files.size() * entrySize));
    return package + data + directory;
}

} // namespace Tarnwick::Cli::Demo
