/*
 * Makes test pictures with known pixels, moves bytes to and from disk, measures how far two
 * pictures differ and runs outside programs. The functions share no state. The two difference
 * functions boil a comparison down to one number that a test can hold against its tolerance. File
 * and program failures come back as values (an empty array, false or -1).
 */
#include "TestImages.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

namespace PixmoraTest {

// Red grows with x, green with y and blue with x + y. Alpha, when asked for, runs from 64 at the
// top right to 255 at the bottom left, so no pixel is fully transparent. Each max(1, ...) keeps a
// picture one pixel wide or high from dividing by zero.
QImage patternImage(int width, int height, bool withAlpha, QImage::Format format) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1),
                                       ((x + y) * 255) / std::max(1, width + height - 2),
                                       withAlpha ? 64 + ((width - 1 - x + y) * 191) / std::max(1, width + height - 2)
                                                 : 0xFF));
    return image.convertToFormat(format);
}

QImage solidImage(int width, int height, QRgb colour, QImage::Format format) {
    QImage image(width, height, format);
    image.fill(QColor::fromRgba(colour));
    return image;
}

Pixmora::PXImageRepPtr rep(int width, int height, quint64 slice, quint64 face, quint64 frame, quint64 mipmap) {
    return std::make_shared<Pixmora::PXImageRep>(solidImage(width, height, qRgba(10, 20, 30, 255)), slice, face,
                                                 frame, mipmap);
}

QByteArray bytesOf(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// An unreadable file and an empty one give the same empty array.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int maxChannelDifference(const QImage& a, const QImage& b) {
    // 256 is one above the largest real difference, so unequal sizes fail every tolerance up to
    // 255.
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888), y = b.convertToFormat(QImage::Format_RGBA8888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i) worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

int maxPremultipliedDifference(const QImage& a, const QImage& b) {
    return maxChannelDifference(a.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                                b.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
}

QString findProgram(const QString& name) { return QStandardPaths::findExecutable(name); }

QByteArray run(const QString& program, const QStringList& arguments, int* status, QByteArray* errors) {
    QProcess process;
    process.start(program, arguments);
    // This is also false when the program could not start. A program still running after 120
    // seconds is killed and waited for, so it has ended before QProcess is destroyed; *errors is
    // left untouched on this path.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        if (status) *status = -1;
        return {};
    }
    // A crash has no exit code of its own, so it reports -1 as a timeout does.
    if (status) *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (errors) *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

} // namespace PixmoraTest
