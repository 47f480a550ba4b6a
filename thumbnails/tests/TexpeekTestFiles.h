#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Texture files for the generator's tests: the largest mipmap holds the picture given, every
// smaller one a solid colour far from it, so a thumbnail made from the wrong level shows.
namespace TexpeekTest {

// An opaque picture whose colours change smoothly, so scaling methods agree closely.
QImage gradient(int width, int height);
// The smaller levels' colour.
constexpr QRgb kSmallerLevelColour = 0xFFFF00FF;

// VTF 7.2 with a full mipmap chain, in RGBA8888 (or RGB888 when `threeBytes`).
QByteArray vtfFile(const QImage& picture, bool withMipmaps = true, bool threeBytes = false);
// DDS with uncompressed 32-bit pixels and a full mipmap chain.
QByteArray ddsFile(const QImage& picture, bool withMipmaps = true);
QByteArray pngFile(const QImage& picture);

bool writeFile(const QString& path, const QByteArray& bytes);
// The largest difference of any channel, compared as RGBA8888; 256 when the sizes differ.
int maxChannelDifference(const QImage& a, const QImage& b);

} // namespace TexpeekTest
