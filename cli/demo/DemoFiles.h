// The contents of the demo's sample files, made by the suite's own code: pictures drawn here and
// compressed by the codec, a sound, an empty level and text files.
#pragma once

#include <QByteArray>
#include <QImage>

namespace Tarnwick::Cli::Demo {

// Floor tiles with a gradient, and a translucent half, so conversions have something to show.
QImage floorPicture(int width, int height);
// The picture as a DXT5 texture with mipmaps; empty, with the codec's reason, when it fails.
QByteArray textureFromPicture(const QImage& picture, QString* reason);
// A struck bell: 16-bit mono PCM at 22,050 Hz in a RIFF wave file.
QByteArray bellSound(double seconds);
// A Source level with no geometry: the header and an entity lump naming its world.
QByteArray emptyLevel(const QByteArray& mapName);

} // namespace Tarnwick::Cli::Demo
