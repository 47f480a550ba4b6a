/*
 * Gathers what the side panel tells about a texture and renders it as HTML. factsOfFile takes the
 * layout from the decoded image, reads the header of a VTF file again from disk for the values the
 * image does not give it, and asks the encoder for a size in each target format. The result is a
 * plain Facts value, which html turns into tables without touching the file or the image. A file
 * that cannot be opened or parsed costs only the header rows, flags and resources.
 */
#include "app/documents/texture/PXTextureFacts.h"

#include <QFile>
#include <QLocale>

#include "app/documents/texture/PXImageEncoding.h"
#include "app/shell/TWFileSizeFormatter.h"
#include "texturecodec/VTFFile.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

namespace PXTextureFacts {
namespace {

struct FlagName {
    quint32 bit;
    const char* name;
};
// vtfFlagNames lists the names in the order of these rows. A bit without a row is not lost: it
// appears in the hexadecimal remainder.
const FlagName FlagNames[] = {
    {0x00000001, "Point sample"},     {0x00000002, "Trilinear"},        {0x00000004, "Clamp S"},
    {0x00000008, "Clamp T"},          {0x00000010, "Anisotropic"},      {0x00000020, "Hint DXT5"},
    {0x00000040, "No compress"},      {0x00000080, "Normal map"},       {0x00000100, "No mipmaps"},
    {0x00000200, "No level of detail"}, {0x00000400, "All mipmaps"},    {0x00000800, "Procedural"},
    {0x00001000, "One-bit alpha"},    {0x00002000, "Eight-bit alpha"},  {0x00004000, "Environment map"},
    {0x00008000, "Render target"},    {0x00010000, "Depth render target"}, {0x00020000, "No debug override"},
    {0x00040000, "Single copy"},      {0x00080000, "Pre-sRGB"},         {0x00800000, "No depth buffer"},
    {0x02000000, "Clamp U"},          {0x04000000, "Vertex texture"},   {0x08000000, "SSBump"},
    {0x20000000, "Border"},
};

struct ResourceName {
    quint32 type;
    const char* name;
};
// Types are matched as whole 32-bit values, not bit by bit as the flags are.
const ResourceName ResourceNames[] = {
    {0x00000001, "Low-resolution image"}, {0x00000030, "Image"},          {0x00000010, "Sheet"},
    {0x02435243, "CRC"},                  {0x02444F4C, "Level of detail"}, {0x024F5354, "Extended flags"},
    {0x0044564B, "Key values"},
};

struct Target {
    const char* title;
    const QString* type;
    quint64 format;
};
// The type is held as an address and read when factsOfFile runs, so building this table does not
// depend on those strings being initialised first. A format number has meaning only together with
// its type.
const Target Targets[] = {
    {"VTF DXT1", &PXVTFType, 1},        {"VTF DXT5", &PXVTFType, 4},  {"VTF BGRA8888", &PXVTFType, 10},
    {"VTF BGR888", &PXVTFType, 9},      {"DDS DXT1", &PXDDSType, 1},  {"DDS DXT5", &PXDDSType, 4},
    {"DDS RGBA", &PXDDSType, 0},
};

QString resourceName(quint32 type) {
    for (const ResourceName& row : ResourceNames)
        if (row.type == type) return QString::fromLatin1(row.name);
    // An unlisted type is padded to eight digits, so 0x31 shows as 0x00000031.
    return QStringLiteral("0x%1").arg(type, 8, 16, QLatin1Char('0'));
}

} // namespace

// The image's own answer comes first; the representations are searched only when it says no, and
// one with alpha is enough.
bool hasAlpha(const PXImage& image) {
    if (image.hasAlpha()) return true;
    for (const PXImageRepPtr& rep : image.representations())
        if (rep->hasAlpha()) return true;
    return false;
}

QStringList vtfFlagNames(quint32 flags) {
    QStringList names;
    quint32 named = 0;
    for (const FlagName& row : FlagNames) {
        // Collects the bits of every row, set or not, so that ~named leaves exactly the bits that
        // have no name. For flags 0x00100005 the list is Point sample, Clamp S and 0x00100000.
        named |= row.bit;
        if (flags & row.bit) names << QString::fromLatin1(row.name);
    }
    if (flags & ~named) names << QStringLiteral("0x%1").arg(flags & ~named, 8, 16, QLatin1Char('0'));
    return names;
}

Facts factsOfFile(const QString& path, const PXImage& image) {
    Facts facts;
    const QLocale locale;
    facts.rows << qMakePair(QStringLiteral("Size"),
                            QStringLiteral("%1 \u00d7 %2").arg(image.size().width()).arg(image.size().height()));
    facts.rows << qMakePair(QStringLiteral("Frames"), locale.toString(qulonglong(image.frameCount())));
    facts.rows << qMakePair(QStringLiteral("Faces"), locale.toString(qulonglong(image.faceCount())));
    facts.rows << qMakePair(QStringLiteral("Slices"), locale.toString(qulonglong(image.sliceCount())));
    facts.rows << qMakePair(QStringLiteral("Mipmaps"), locale.toString(qulonglong(image.mipmapCount())));
    facts.rows << qMakePair(QStringLiteral("Alpha"), hasAlpha(image) ? QStringLiteral("Yes") : QStringLiteral("No"));
    // The row is left out, rather than shown blank, when the image names no compression.
    if (!image.compression().isEmpty()) facts.rows << qMakePair(QStringLiteral("Compression"), image.compression());

    QFile file(path);
    // The type is tested first, so files of other kinds are not opened at all.
    if (image.type() == PXVTFImageType && file.open(QIODevice::ReadOnly)) {
        // The header holds all there is to say; the pictures are not decoded again.
        const QByteArray head = file.read(Texcodex::VTF_MAX_HEADER_SIZE);
        Texcodex::CVTFFile vtf;
        // A file shorter than the largest header gives fewer bytes, so the size passed on is that
        // of the bytes read, not the constant.
        if (vtf.Load(head.constData(), uint32_t(head.size()), true)) {
            facts.rows << qMakePair(QStringLiteral("Version"),
                                    QStringLiteral("%1.%2").arg(vtf.GetMajorVersion()).arg(vtf.GetMinorVersion()));
            // The loop variable is a reference, so the address returned points into the mapping
            // table and stays valid after the lambda ends. The first row with the codec's format
            // wins; without one the panel shows (none).
            const auto* row = [&]() -> const PXVTFFormatMapping* {
                for (const PXVTFFormatMapping& mapping : PXVTFFormatMappingTable)
                    if (mapping.codecFormat == int(vtf.GetFormat())) return &mapping;
                return nullptr;
            }();
            facts.rows << qMakePair(QStringLiteral("Format"),
                                    row ? QString::fromLatin1(row->name) : QStringLiteral("(none)"));
            float red = 0, green = 0, blue = 0;
            vtf.GetReflectivity(red, green, blue);
            facts.rows << qMakePair(QStringLiteral("Reflectivity"),
                                    QStringLiteral("%1, %2, %3").arg(red, 0, 'f', 3).arg(green, 0, 'f', 3).arg(blue, 0, 'f', 3));
            facts.rows << qMakePair(QStringLiteral("Bump scale"), QString::number(vtf.GetBumpmapScale(), 'g', 4));
            facts.rows << qMakePair(QStringLiteral("Start frame"), QString::number(vtf.GetStartFrame()));
            facts.flagNames = vtfFlagNames(vtf.GetFlags());
            for (uint32_t i = 0; i < vtf.GetResourceCount(); ++i) facts.resources << resourceName(vtf.GetResourceType(i));
        }
    }
    // Every target is estimated whatever the type of the file itself, and with mipmaps even if the
    // texture has none, so the sizes can be compared with one another. Options not set here keep
    // their defaults.
    for (const Target& target : Targets) {
        PXImageEncoding::Options options;
        options.type = *target.type;
        options.format = target.format;
        options.mipmaps = true;
        facts.estimatedSizes << qMakePair(QString::fromLatin1(target.title), PXImageEncoding::estimatedSize(image, options));
    }
    return facts;
}

// Labels and values are escaped, because a value such as the compression name comes from outside
// this code and could hold characters that HTML reads as markup.
QString html(const Facts& facts) {
    QString text = QStringLiteral("<table cellspacing=\"2\">");
    for (const auto& row : facts.rows)
        text += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(row.first.toHtmlEscaped(), row.second.toHtmlEscaped());
    text += QStringLiteral("</table>");
    // These names are joined as markup, without escaping. Those that factsOfFile supplies are
    // table names or hexadecimal numbers, which hold no character that needs it; a new source of
    // names would have to keep to that. The heading is dropped when there are none.
    if (!facts.flagNames.isEmpty())
        text += QStringLiteral("<p><b>Flags</b><br>%1</p>").arg(facts.flagNames.join(QStringLiteral("<br>")));
    if (!facts.resources.isEmpty())
        text += QStringLiteral("<p><b>Resources</b><br>%1</p>").arg(facts.resources.join(QStringLiteral("<br>")));
    text += QStringLiteral("<p><b>Estimated file size</b></p><table cellspacing=\"2\">");
    const TWFileSizeFormatter formatter;
    for (const auto& size : facts.estimatedSizes)
        text += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td></tr>")
                    .arg(size.first.toHtmlEscaped(), formatter.stringForObjectValue(qint64(size.second)).toHtmlEscaped());
    text += QStringLiteral("</table>");
    return text;
}

} // namespace PXTextureFacts
