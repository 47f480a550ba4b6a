#pragma once

// What both callbacks share: recognising the content type, reading the file and turning its
// first representation into an image.

#include "thumbnails/host/TWQuickLook.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace Texpeek {

enum class TextureKind { VTF, DDS };

// The kind for the content type, or none when it is neither VTF nor DDS.
std::optional<TextureKind> textureKindForContentType(const char* contentTypeUTI);
QString contentTypeDescription(const char* contentTypeUTI);

QString pathOfURL(TWURLRef url);
// The whole file, or none when it cannot be read.
std::optional<QByteArray> readFile(TWURLRef url);

// The first representation of the data as the kind's image representation makes it, or NULL.
TWCGImageRef createImageWithData(const QByteArray& data, TextureKind kind);

// The size of the thumbnail of an image within a maximum: the image's own size when it fits,
// else both sides scaled by the factor of the side that overflows more, so neither exceeds
// the maximum (and neither goes below one pixel).
TWCGSize thumbnailSize(size_t width, size_t height, TWCGSize maximum, bool* needsScaling);

} // namespace Texpeek
