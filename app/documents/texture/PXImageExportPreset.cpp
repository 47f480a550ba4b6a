/*
 * Converts an export preset between its in-memory fields and the forms the program needs: a
 * dictionary, a keyed archive, the encoder's options, and text for display and file names. The
 * dictionary and the archive share one set of five keys, and reading either is lenient, so missing
 * settings come back empty instead of failing. Whether the settings can be used is decided later,
 * when encodingOptions turns the strings into encoder values or gives none. The summary relies on
 * that same conversion to decide which parts it can show.
 */
#include "app/documents/texture/PXImageExportPreset.h"

#include <QCoreApplication>
#include <QMimeDatabase>

#include "app/documents/texture/PXPropertyList.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

// These strings are the stored form in both dictionaries and archives. Changing one makes data
// saved under the old key read back as an empty field, with no error.
const QString PXImageExportNameKey = QStringLiteral("PXImageExportName");
const QString PXImageExportFileTypeKey = QStringLiteral("PXImageExportFileType");
const QString PXImageExportFormatKey = QStringLiteral("PXImageExportFormat");
const QString PXImageExportDXTCompressionQualityKey = QStringLiteral("PXImageExportDXTCompressionQuality");
const QString PXImageExportMipmapsKey = QStringLiteral("PXImageExportMipmaps");

// Values are converted, not type-checked: a mipmaps entry holding the number 1 or the text "true"
// reads as true.
PXImageExportPreset PXImageExportPreset::fromDictionary(const QVariant& value) {
    const QVariantMap dictionary = value.toMap();
    PXImageExportPreset preset;
    preset.name = dictionary.value(PXImageExportNameKey).toString();
    preset.fileType = dictionary.value(PXImageExportFileTypeKey).toString();
    preset.format = dictionary.value(PXImageExportFormatKey).toString();
    preset.compressionQuality = dictionary.value(PXImageExportDXTCompressionQualityKey).toString();
    preset.mipmaps = dictionary.value(PXImageExportMipmapsKey).toBool();
    return preset;
}

namespace {

// The class itself comes first, then its superclass. initWithCoder compares an object's class with
// the first entry, so writing and reading must keep using the same list.
const QStringList PresetClassChain{QStringLiteral("PXImageExportPreset"), QStringLiteral("NSObject")};

// An empty string becomes the null reference, which decodeString turns back into an empty string,
// so a preset survives the round trip equal to itself.
Archive::UID stringObject(Archive::KeyedArchiver& coder, const QString& text) {
    return text.isEmpty() ? Archive::kNullUID : coder.string(text);
}

// A missing key, a null reference and an object that isn't a string all end as an empty string, so
// the caller can't tell them apart.
QString decodeString(const Archive::KeyedUnarchiver& coder, Archive::UID object, const QString& key) {
    const std::optional<Archive::UID> value = coder.decodeObject(object, key);
    if (!value || *value == Archive::kNullUID) return {};
    return coder.stringObject(*value).value_or(QString());
}

} // namespace

// The object must already exist in this coder, as archivedData arranges with newObject; this only
// fills in its five keys.
void PXImageExportPreset::encodeWithCoder(Archive::KeyedArchiver& coder, Archive::UID object) const {
    coder.encodeObject(object, PXImageExportNameKey, stringObject(coder, name));
    coder.encodeObject(object, PXImageExportFileTypeKey, stringObject(coder, fileType));
    coder.encodeObject(object, PXImageExportFormatKey, stringObject(coder, format));
    coder.encodeObject(object, PXImageExportDXTCompressionQualityKey, stringObject(coder, compressionQuality));
    coder.encodeBool(object, PXImageExportMipmapsKey, mipmaps);
}

std::optional<PXImageExportPreset> PXImageExportPreset::initWithCoder(const Archive::KeyedUnarchiver& coder,
                                                                      Archive::UID object) {
    // The class name is the only thing that rejects an object. Past this check, absent fields just
    // take their empty values.
    if (coder.className(object) != PresetClassChain.front()) return std::nullopt;
    PXImageExportPreset preset;
    preset.name = decodeString(coder, object, PXImageExportNameKey);
    preset.fileType = decodeString(coder, object, PXImageExportFileTypeKey);
    preset.format = decodeString(coder, object, PXImageExportFormatKey);
    preset.compressionQuality = decodeString(coder, object, PXImageExportDXTCompressionQualityKey);
    preset.mipmaps = coder.decodeBool(object, PXImageExportMipmapsKey).value_or(false);
    return preset;
}

QByteArray PXImageExportPreset::archivedData() const {
    Archive::KeyedArchiver coder;
    const Archive::UID root = coder.newObject(PresetClassChain);
    encodeWithCoder(coder, root);
    return coder.archivedData(root);
}

// None has two causes: the bytes can't be read as a keyed archive, or the root object is of
// another class.
std::optional<PXImageExportPreset> PXImageExportPreset::unarchivedPreset(const QByteArray& archive) {
    const std::optional<Archive::KeyedUnarchiver> coder = Archive::KeyedUnarchiver::fromData(archive);
    if (!coder) return std::nullopt;
    return initWithCoder(*coder, coder->root());
}

QVariantMap PXImageExportPreset::dictionaryRepresentation() const {
    return {{PXImageExportNameKey, name},
            {PXImageExportFileTypeKey, fileType},
            {PXImageExportFormatKey, format},
            {PXImageExportDXTCompressionQualityKey, compressionQuality},
            {PXImageExportMipmapsKey, mipmaps}};
}

// An unknown quality name is tolerated and leaves the default quality, while an unknown pixel
// format gives none, but only for VTF and DDS, the two kinds whose format is looked up here.
std::optional<PXImageEncoding::Options> PXImageExportPreset::encodingOptions() const {
    PXImageEncoding::Options options;
    options.type = fileType;
    options.mipmaps = mipmaps;
    options.quality = PXDXTCompressionDefaultQuality;
    // The match is exact, including case. The not-applicable row is passed over, so a preset
    // carrying that row's name keeps the default quality set above.
    for (const PXDXTCompressionQualityDescription& row : PXDXTCompressionQualityDescriptionTable)
        if (compressionQuality == QLatin1String(row.name) && row.quality != PXDXTCompressionNotApplicable) {
            options.quality = row.quality;
            break;
        }
    std::optional<quint64> value;
    switch (PXImageEncoding::kindForType(fileType)) {
    case PXImageEncoding::Kind::VTF: value = PXVTFFormatFromString(format); break;
    case PXImageEncoding::Kind::DDS: value = PXDDSFormatFromString(format); break;
    // The format string isn't consulted for this kind, so options.format stays as constructed.
    case PXImageEncoding::Kind::TextureArchive: return options;
    case PXImageEncoding::Kind::Other:
        // Any type that isn't empty is passed on as it is; this code doesn't check that an encoder
        // exists for it.
        if (fileType.isEmpty()) return std::nullopt;
        return options;
    }
    if (!value) return std::nullopt;
    options.format = *value;
    return options;
}

// The format text is shown as stored, even when it isn't recognised, but the quality and mipmaps
// parts need valid options. A DDS preset with an unknown format "abc" therefore reads "DDS, abc".
QString PXImageExportPreset::summary() const {
    auto tr = [](const char* text) { return QCoreApplication::translate("PXImageExportPreset", text); };
    QStringList parts;
    switch (PXImageEncoding::kindForType(fileType)) {
    case PXImageEncoding::Kind::VTF: parts << tr("VTF"); break;
    case PXImageEncoding::Kind::DDS: parts << tr("DDS"); break;
    case PXImageEncoding::Kind::TextureArchive: parts << tr("Texture archive"); break;
    case PXImageEncoding::Kind::Other: parts << fileExtension().toUpper(); break;
    }
    if (!format.isEmpty()) parts << format;
    const std::optional<PXImageEncoding::Options> options = encodingOptions();
    if (options && PXImageEncoding::usesDXTQuality(*options)) {
        // Indexed by the numeric quality value, so the order must follow the quality constants: 0
        // gives "low quality", 2 gives "high quality". The bound below keeps larger values from
        // reading past the array.
        const char* qualities[] = {QT_TRANSLATE_NOOP("PXImageExportPreset", "low quality"),
                                   QT_TRANSLATE_NOOP("PXImageExportPreset", "medium quality"),
                                   QT_TRANSLATE_NOOP("PXImageExportPreset", "high quality"),
                                   QT_TRANSLATE_NOOP("PXImageExportPreset", "highest quality")};
        if (options->quality <= PXDXTCompressionHighestQuality) parts << tr(qualities[options->quality]);
    }
    if (options && PXImageEncoding::hasMipmapChoice(*options)) parts << (mipmaps ? tr("mipmaps") : tr("no mipmaps"));
    return parts.join(QStringLiteral(", "));
}

QString PXImageExportPreset::fileExtension() const {
    switch (PXImageEncoding::kindForType(fileType)) {
    case PXImageEncoding::Kind::VTF: return PXVTFFileType;
    case PXImageEncoding::Kind::DDS: return PXDDSFileType;
    case PXImageEncoding::Kind::TextureArchive: return PXSTTextureImageFileType;
    case PXImageEncoding::Kind::Other: break;
    }
    // Type identifiers of ordinary images ("public.png") name their extension last.
    QMimeDatabase database;
    // A MIME name such as "image/png" is resolved by the database. Other names fall through to the
    // text after the last dot, so "public.png" gives "png" and a name without a dot is returned
    // whole.
    const QMimeType type = database.mimeTypeForName(fileType);
    if (type.isValid()) return type.preferredSuffix();
    return fileType.section(QLatin1Char('.'), -1);
}

QVariantList PXImageExportPreset::dictionaryRepresentationsOfImageExportPresets(const QList<PXImageExportPreset>& presets) {
    QVariantList list;
    for (const PXImageExportPreset& preset : presets) list << preset.dictionaryRepresentation();
    return list;
}

QList<PXImageExportPreset> PXImageExportPreset::imageExportPresetsWithContentsOfArrayAtPath(const QString& path) {
    QList<PXImageExportPreset> presets;
    const std::optional<QVariant> array = PXPropertyList::readFile(path);
    if (!array) return presets;
    // An element that isn't a dictionary still adds a preset, with all fields empty, so positions
    // in the result match those in the array.
    for (const QVariant& element : array->toList()) presets << fromDictionary(element);
    return presets;
}
