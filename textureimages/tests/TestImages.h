#pragma once

#include "textureimages/PXImageRep.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

// Small pictures and file helpers shared by the Pixmora tests.
namespace PixmoraTest {

// A deterministic picture: each pixel's colour depends on its place, alpha varies when asked.
QImage patternImage(int width, int height, bool withAlpha, QImage::Format format = QImage::Format_RGBA8888);
QImage solidImage(int width, int height, QRgb colour, QImage::Format format = QImage::Format_RGBA8888);
// A representation of a solid picture at the given indices.
Pixmora::PXImageRepPtr rep(int width, int height, quint64 slice = 0, quint64 face = 0, quint64 frame = 0,
                           quint64 mipmap = 0);
QByteArray bytesOf(const std::vector<uint8_t>& bytes);
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// The largest difference of any channel between two pictures of equal size, compared as RGBA8888.
int maxChannelDifference(const QImage& a, const QImage& b);
// The same with colour weighted by alpha (premultiplied), so colour under transparent pixels,
// which block compressors are free to choose, does not count.
int maxPremultipliedDifference(const QImage& a, const QImage& b);
// The program's full path when it is on PATH, else empty.
QString findProgram(const QString& name);
// Runs a program and gives its standard output; exit status in *status.
QByteArray run(const QString& program, const QStringList& arguments, int* status, QByteArray* errors = nullptr);

} // namespace PixmoraTest
