// `tarnwick info` for VTF textures: the header, the thumbnail and the resource directory.
#include "../Command.h"
#include "InfoFields.h"
#include "texturecodec/VTFFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace Tarnwick::Cli {
namespace {

// By signature, or by name: a damaged .vtf is still a texture, and the codec says what is
// wrong with it.
bool looksLikeVTF(const QString& path) {
    // The suffix is tested first and settles the matter without opening the file, in any letter
    // case: "WALL.VTF" passes even when its contents are broken.
    if (QFileInfo(path).suffix().compare(QLatin1String("vtf"), Qt::CaseInsensitive) == 0) return true;
    QFile file(path);
    // The length of 4 is given because the signature ends in a zero byte, which would otherwise be
    // taken for the end of the string. A file shorter than that yields fewer bytes and does not
    // match.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("VTF\0", 4);
}

QString formatName(Texcodex::tagVTFImageFormat format) {
    // The check must come before the table lookup, since a format value outside the table has no
    // description to read.
    if (!Texcodex::IsValidImageFormat(format)) return QStringLiteral("none");
    return QString::fromLatin1(Texcodex::CVTFFile::GetImageFormatInfo(format).lpName);
}

QString hex32(uint32_t value) {
    // Padded to eight digits so that values line up: 0x2300 prints as "0x00002300".
    return QString::asprintf("0x%08X", value);
}

// Gathers the facts once for both kinds of output. Each field carries a label and text for the
// printed form, and a key and value for JSON. A failure returns no facts and puts the path and the
// codec's reason into problem.
InfoFacts vtfFacts(const QString& path, QString* problem) {
    // Only what is described is read: a texture's pixels can be gigabytes.
    Texcodex::CVTFFile texture;
    if (!texture.LoadDescription(QFile::encodeName(path).constData())) {
        *problem = QStringLiteral("%1: %2").arg(printable(path), QString::fromUtf8(Texcodex::LastError().Get()));
        return std::nullopt;
    }
    float red, green, blue;
    texture.GetReflectivity(red, green, blue);

    std::vector<InfoField> f;
    const QString version = QStringLiteral("%1.%2").arg(texture.GetMajorVersion()).arg(texture.GetMinorVersion());
    f.push_back(infoText(QStringLiteral("version"), QStringLiteral("version"), version));
    f.push_back(infoNumber(QStringLiteral("width"), QStringLiteral("width"), texture.GetWidth()));
    f.push_back(infoNumber(QStringLiteral("height"), QStringLiteral("height"), texture.GetHeight()));
    f.push_back(infoNumber(QStringLiteral("depth"), QStringLiteral("depth"), texture.GetDepth()));
    f.push_back(infoNumber(QStringLiteral("frames"), QStringLiteral("frames"), texture.GetFrameCount()));
    f.push_back(infoNumber(QStringLiteral("faces"), QStringLiteral("faces"), texture.GetFaceCount()));
    f.push_back(infoNumber(QStringLiteral("mipmaps"), QStringLiteral("mipmaps"), texture.GetMipmapCount()));
    f.push_back(infoText(QStringLiteral("format"), QStringLiteral("format"), formatName(texture.GetFormat())));
    // JSON gets the flags as a plain number, widened to 64 bits so that the top bit cannot turn it
    // negative; the printed form gets hexadecimal.
    f.push_back({QStringLiteral("flags"), QStringLiteral("flags"), qint64(texture.GetFlags()), hex32(texture.GetFlags())});
    f.push_back(infoNumber(QStringLiteral("start frame"), QStringLiteral("startFrame"), texture.GetStartFrame()));
    // One fact in two shapes: an array of three numbers for JSON, and the same numbers separated
    // by spaces for people.
    f.push_back({QStringLiteral("reflectivity"), QStringLiteral("reflectivity"), QJsonArray{red, green, blue},
                 QStringLiteral("%1 %2 %3").arg(red).arg(green).arg(blue)});
    f.push_back({QStringLiteral("bumpmap scale"), QStringLiteral("bumpmapScale"), texture.GetBumpmapScale(),
                 QString::number(texture.GetBumpmapScale())});
    if (texture.GetHasThumbnail()) {
        const QString format = formatName(texture.GetThumbnailFormat());
        f.push_back({QStringLiteral("thumbnail"), QStringLiteral("thumbnail"),
                     QJsonObject{{QStringLiteral("format"), format},
                                 {QStringLiteral("width"), int(texture.GetThumbnailWidth())},
                                 {QStringLiteral("height"), int(texture.GetThumbnailHeight())}},
                     QStringLiteral("%1 %2x%3").arg(format).arg(texture.GetThumbnailWidth()).arg(texture.GetThumbnailHeight())});
    } else {
        // Without a thumbnail the JSON value is null instead of an object, while the printed line
        // says "none".
        f.push_back({QStringLiteral("thumbnail"), QStringLiteral("thumbnail"), QJsonValue(), QStringLiteral("none")});
    }
    const uint32_t count = texture.GetResourceCount();
    // The printed list and the JSON array differ in shape, so resources use separate fields. This
    // count and the lines in the loop have a label but no JSON key; the array added after the loop
    // has a key but no label.
    f.push_back({QStringLiteral("resources"), QString(), {}, QString::number(count)});
    QJsonArray resources;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = texture.GetResourceType(i);
        // Zero beforehand, so a resource for which the call sets no size is listed with 0 bytes.
        uint32_t size = 0;
        // Called for the size it writes to its second argument; the returned data is not used.
        texture.GetResourceData(type, size);
        // A type of 0x10 with 128 bytes of data prints as "0x00000010 128".
        f.push_back({QStringLiteral("resource"), QString(), {}, QStringLiteral("%1 %2").arg(hex32(type)).arg(size)});
        resources.append(QJsonObject{{QStringLiteral("type"), qint64(type)}, {QStringLiteral("bytes"), qint64(size)}});
    }
    f.push_back({QString(), QStringLiteral("resources"), resources, QString()});
    return f;
}

// Both printers are instantiated with vtfFacts, so a field added there reaches the text and the
// JSON output together.
const InfoProviderRegistration vtfProvider({QStringLiteral("vtf"), looksLikeVTF, printFacts<vtfFacts>, printFactsJson<vtfFacts>});

} // namespace
} // namespace Tarnwick::Cli
