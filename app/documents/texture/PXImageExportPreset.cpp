#include "app/documents/texture/PXImageExportPreset.h"

#include <QMimeDatabase>

#include "app/documents/texture/PXPropertyList.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

const QString PXImageExportNameKey = QStringLiteral("PXImageExportName");
const QString PXImageExportFileTypeKey = QStringLiteral("PXImageExportFileType");
const QString PXImageExportFormatKey = QStringLiteral("PXImageExportFormat");
const QString PXImageExportDXTCompressionQualityKey = QStringLiteral("PXImageExportDXTCompressionQuality");
const QString PXImageExportMipmapsKey = QStringLiteral("PXImageExportMipmaps");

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

QVariantMap PXImageExportPreset::dictionaryRepresentation() const {
    return {{PXImageExportNameKey, name},
            {PXImageExportFileTypeKey, fileType},
            {PXImageExportFormatKey, format},
            {PXImageExportDXTCompressionQualityKey, compressionQuality},
            {PXImageExportMipmapsKey, mipmaps}};
}

std::optional<PXImageEncoding::Options> PXImageExportPreset::encodingOptions() const {
    PXImageEncoding::Options options;
    options.type = fileType;
    options.mipmaps = mipmaps;
    options.quality = PXDXTCompressionDefaultQuality;
    for (const PXDXTCompressionQualityDescription& row : PXDXTCompressionQualityDescriptionTable)
        if (compressionQuality == QLatin1String(row.name) && row.quality != PXDXTCompressionNotApplicable) {
            options.quality = row.quality;
            break;
        }
    std::optional<quint64> value;
    switch (PXImageEncoding::kindForType(fileType)) {
    case PXImageEncoding::Kind::VTF: value = PXVTFFormatFromString(format); break;
    case PXImageEncoding::Kind::DDS: value = PXDDSFormatFromString(format); break;
    case PXImageEncoding::Kind::TextureArchive: return options;
    case PXImageEncoding::Kind::Other:
        if (fileType.isEmpty()) return std::nullopt;
        return options;
    }
    if (!value) return std::nullopt;
    options.format = *value;
    return options;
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
    for (const QVariant& element : array->toList()) presets << fromDictionary(element);
    return presets;
}
