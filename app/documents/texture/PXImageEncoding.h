#pragma once
// One texture written in a chosen file type and pixel format, and read back: the code that save
// as, the conversion window and the export sheet share.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "textureimages/PXImage.h"

namespace PXImageEncoding {

enum class Kind { VTF, DDS, TextureArchive, Other };

// The kind of a type given as a type identifier, a MIME type or a file extension.
Kind kindForType(const QString& type);

struct Options {
    QString type;   // type identifier, MIME type or extension
    quint64 format = 1; // VTF or DDS pixel format (DXT1 in both numberings)
    Pixmora::PXDXTCompressionQuality quality = Pixmora::PXDXTCompressionHighQuality;
    bool mipmaps = true;
    QVariantMap properties; // for the ordinary image writers: "quality", "compression"
};

// Whether the DXT quality changes the file (a block format of VTF or DDS), and whether the file
// can hold mipmaps at all (VTF and DDS).
bool usesDXTQuality(const Options& options);
bool hasMipmapChoice(const Options& options);

// The file's bytes; empty when the type is unknown or the encoder fails. Safe on any thread:
// the image is only read.
QByteArray encode(const Pixmora::PXImage& image, const Options& options);

// The bytes read back as a texture, or null.
std::unique_ptr<Pixmora::PXImage> decode(const QByteArray& bytes, Kind kind);

// The file's size estimated from its layout, without encoding; 0 when the type has no layout.
quint64 estimatedSize(const Pixmora::PXImage& image, const Options& options);

} // namespace PXImageEncoding
