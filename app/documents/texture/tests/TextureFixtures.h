#pragma once
// Small textures of every kind the document opens, written into a folder.
#include <QImage>
#include <QString>

namespace TextureFixtures {

// A picture with a gradient, noise and a varying alpha, so encoders have real work.
QImage pattern(int width, int height, int seed);
// 3 frames of 64 x 64 in RGBA8888 with every mipmap (7 levels).
QString vtfWithFramesAndMipmaps(const QString& folder);
// A complete cube map of six 8 x 8 faces, uncompressed, one level.
QString ddsCubeMap(const QString& folder);
// A texture-image archive of 2 frames with 2 mipmaps each (32 x 32 and 16 x 16).
QString textureArchive(const QString& folder);
// A 16 x 8 PNG under the name "picture.jpg".
QString pngNamedJpeg(const QString& folder);
bool write(const QString& path, const QByteArray& bytes);

} // namespace TextureFixtures
