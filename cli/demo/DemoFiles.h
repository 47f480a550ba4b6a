// The contents of the demo's sample files, made by the suite's own code: pictures drawn here and
// compressed by the codec, a sound, an empty level and text files.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>

namespace Tarnwick::Cli::Demo {

// Floor tiles with a gradient, and a translucent half, so conversions have something to show.
QImage floorPicture(int width, int height);
// The picture as a DXT5 texture with mipmaps; empty, with the codec's reason, when it fails.
QByteArray textureFromPicture(const QImage& picture, QString* reason);
// A struck bell: 16-bit mono PCM at 22,050 Hz in a RIFF wave file.
QByteArray bellSound(double seconds);
// A Source level with no geometry: the header and an entity lump naming its world.
QByteArray emptyLevel(const QByteArray& mapName);
// A Quake package (PAK) of small text files whose names may try to climb out of the folder
// they are extracted to: the demo's example of what extraction refuses. Names are cut at 55
// bytes.
QByteArray pakPackage(const QList<QPair<QByteArray, QByteArray>>& files);

} // namespace Tarnwick::Cli::Demo
