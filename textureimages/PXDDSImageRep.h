#pragma once

#include "PXImageRep.h"

#include <array>
#include <optional>

namespace Pixmora {

extern const QString PXDDSType;       // "com.microsoft.dds"
extern const QString PXDDSFileType;   // "dds"
extern const QString PXDDSPboardType; // "PXDDSPboardType"

// DDS formats: the value is the compressor's format number, handed to it unchanged.
struct PXDDSFormatDescription {
    quint64 format;
    const char* name;
};
extern const std::array<PXDDSFormatDescription, 9> PXDDSFormatDescriptionTable;
QString NSStringFromDDSFormat(quint64 format);
// The value of a name (ignoring case; "BC4" and "BC5" are accepted as short names), or none.
std::optional<quint64> PXDDSFormatFromString(const QString& name);

// One face at one mipmap level of a DDS file.
class PXDDSImageRep : public PXImageRep {
public:
    using PXImageRep::PXImageRep;

    static PXImageRepPtr initWithData(const QByteArray& data);
    static const PXImageRepClass& imageRepClass();
    static bool canInitWithData(const QByteArray& data);
    static QStringList imageUnfilteredTypes();
    static QStringList imageUnfilteredFileTypes();
    static QStringList imageUnfilteredPasteboardTypes();
    static const PXImageRepClass* imageRepClassForType(const QString& type);
    static const PXImageRepClass* imageRepClassForFileType(const QString& fileType);
    static PXImageRepArray imageRepsWithData(const QByteArray& data);
    static PXImageRepArray imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly);
    // The same, with the reason in *error (when given) when it makes no representation.
    static PXImageRepArray imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly, TWError* error);
    static PXImageRepPtr imageRepWithData(const QByteArray& data);

    // DDS file bytes of the largest representation, or an empty array.
    static QByteArray DDSRepresentationOfImageRepsInArray(const PXImageRepArray& reps, quint64 format,
                                                          PXDXTCompressionQuality quality, bool createMipmaps);
    static QByteArray DDSRepresentationOfImageRepsInArray(const PXImageRepArray& reps);

    static quint64 defaultFormat();
    static void setDefaultFormat(quint64 format);

    QString className() const override { return QStringLiteral("PXDDSImageRep"); }

protected:
    bool isKindOfMyClass(const PXImageRep& other) const override;
    PXImageRepPtr makeEmptyOfMyClass() const override;
};

} // namespace Pixmora
