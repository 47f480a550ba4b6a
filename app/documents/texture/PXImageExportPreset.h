#pragma once
// An export preset: a named file type, pixel format, DXT quality and mipmaps choice, with its
// dictionary form (the same keys in the shipped files and in the defaults).
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "app/documents/texture/PXImageEncoding.h"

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

    // What the encoder is given, or none when the type or format is not known.
    std::optional<PXImageEncoding::Options> encodingOptions() const;
    // The extension of files of the preset's type ("vtf", "dds", "png").
    QString fileExtension() const;

    static QVariantList dictionaryRepresentationsOfImageExportPresets(const QList<PXImageExportPreset>& presets);
    // The presets of an array file; an unreadable file gives none.
    static QList<PXImageExportPreset> imageExportPresetsWithContentsOfArrayAtPath(const QString& path);
};
