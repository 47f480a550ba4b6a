#pragma once
// An export preset: a named file type, pixel format, DXT quality and mipmaps choice, with its
// dictionary form (the same keys in the shipped files and in the defaults) and its keyed-archive
// form (the same keys again).
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "app/documents/texture/PXImageEncoding.h"
#include "textureimages/archive/KeyedArchive.h"

extern const QString PXImageExportNameKey;
extern const QString PXImageExportFileTypeKey;
extern const QString PXImageExportFormatKey;
extern const QString PXImageExportDXTCompressionQualityKey;
extern const QString PXImageExportMipmapsKey;

struct PXImageExportPreset {
    QString name;
    QString fileType;
    QString format;
    QString compressionQuality;
    bool mipmaps = false;

    // A missing key reads as an empty string or false; a value that is not a dictionary
    // gives a preset with every field empty.
    static PXImageExportPreset fromDictionary(const QVariant& dictionary);
    QVariantMap dictionaryRepresentation() const;
    bool operator==(const PXImageExportPreset&) const = default;

    // The keyed-archive form: an empty string is archived as nil; a missing or mistyped key
    // reads as an empty string or false. None when the object is not a preset.
    void encodeWithCoder(Pixmora::Archive::KeyedArchiver& coder, Pixmora::Archive::UID object) const;
    static std::optional<PXImageExportPreset> initWithCoder(const Pixmora::Archive::KeyedUnarchiver& coder,
                                                            Pixmora::Archive::UID object);
    // A whole archive with the preset as its root, and back.
    QByteArray archivedData() const;
    static std::optional<PXImageExportPreset> unarchivedPreset(const QByteArray& archive);

    // What the encoder is given, or none when the type or format is not known.
    std::optional<PXImageEncoding::Options> encodingOptions() const;
    // One line of the settings: "VTF, DXT5, high quality, mipmaps".
    QString summary() const;
    // The extension of files of the preset's type ("vtf", "dds", "png").
    QString fileExtension() const;

    static QVariantList dictionaryRepresentationsOfImageExportPresets(const QList<PXImageExportPreset>& presets);
    // The presets of an array file; an unreadable file gives none.
    static QList<PXImageExportPreset> imageExportPresetsWithContentsOfArrayAtPath(const QString& path);
};
