// `tarnwick info` for VTF textures: the header, the thumbnail and the resource directory.
#include "../Command.h"
#include "texturecodec/VTFFile.h"

#include <QFile>
#include <QFileInfo>

namespace Tarnwick::Cli {
namespace {

// By signature, or by name: a damaged .vtf is still a texture, and the codec says what is
// wrong with it.
bool looksLikeVTF(const QString& path) {
    if (QFileInfo(path).suffix().compare(QLatin1String("vtf"), Qt::CaseInsensitive) == 0) return true;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("VTF\0", 4);
}

QString formatName(Texcodex::tagVTFImageFormat format) {
    if (!Texcodex::IsValidImageFormat(format)) return QStringLiteral("none");
    return QString::fromLatin1(Texcodex::CVTFFile::GetImageFormatInfo(format).lpName);
}

QString hex32(uint32_t value) {
    return QString::asprintf("0x%08X", value);
}

int printVTF(const QString& path) {
    // Only what is printed is read: a texture's pixels can be gigabytes.
    Texcodex::CVTFFile texture;
    if (!texture.LoadDescription(QFile::encodeName(path).constData())) {
        printError(QStringLiteral("tarnwick: %1: %2\n")
                       .arg(printable(path), QString::fromUtf8(Texcodex::LastError().Get())));
        return ExitUsage;
    }
    float red, green, blue;
    texture.GetReflectivity(red, green, blue);

    QString text;
    text += QStringLiteral("version: %1.%2\n").arg(texture.GetMajorVersion()).arg(texture.GetMinorVersion());
    text += QStringLiteral("width: %1\n").arg(texture.GetWidth());
    text += QStringLiteral("height: %1\n").arg(texture.GetHeight());
    text += QStringLiteral("depth: %1\n").arg(texture.GetDepth());
    text += QStringLiteral("frames: %1\n").arg(texture.GetFrameCount());
    text += QStringLiteral("faces: %1\n").arg(texture.GetFaceCount());
    text += QStringLiteral("mipmaps: %1\n").arg(texture.GetMipmapCount());
    text += QStringLiteral("format: %1\n").arg(formatName(texture.GetFormat()));
    text += QStringLiteral("flags: %1\n").arg(hex32(texture.GetFlags()));
    text += QStringLiteral("start frame: %1\n").arg(texture.GetStartFrame());
    text += QStringLiteral("reflectivity: %1 %2 %3\n").arg(red).arg(green).arg(blue);
    text += QStringLiteral("bumpmap scale: %1\n").arg(texture.GetBumpmapScale());
    if (texture.GetHasThumbnail())
        text += QStringLiteral("thumbnail: %1 %2x%3\n")
                    .arg(formatName(texture.GetThumbnailFormat()))
                    .arg(texture.GetThumbnailWidth())
                    .arg(texture.GetThumbnailHeight());
    else
        text += QStringLiteral("thumbnail: none\n");
    const uint32_t count = texture.GetResourceCount();
    text += QStringLiteral("resources: %1\n").arg(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = texture.GetResourceType(i);
        uint32_t size = 0;
        texture.GetResourceData(type, size);
        text += QStringLiteral("resource: %1 %2\n").arg(hex32(type)).arg(size);
    }
    printOut(text);
    return ExitOK;
}

const InfoProviderRegistration vtfProvider({QStringLiteral("vtf"), looksLikeVTF, printVTF});

} // namespace
} // namespace Tarnwick::Cli
