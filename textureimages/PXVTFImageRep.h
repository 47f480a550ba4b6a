#pragma once

#include "PXImageRep.h"

#include <array>
#include <optional>

namespace Pixmora {

extern const QString PXVTFType;       // "com.valvesoftware.source.vtf"
extern const QString PXVTFFileType;   // "vtf"
extern const QString PXVTFPboardType; // "PXVTFPboardType"

// The library's VTF formats: its own value, the codec's format (-1 for none), the pixel format
// in which pixels are handed to the codec, and the name.
struct PXVTFFormatMapping {
    quint64 format;
    int codecFormat;
    PXPixelFormat pixelFormat;
    const char* name;
};
extern const std::array<PXVTFFormatMapping, 39> PXVTFFormatMappingTable;
const PXVTFFormatMapping* PXVTFFormatMappingForFormat(quint64 format);
QString NSStringFromVTFFormat(quint64 format);
// The library value of a name as NSStringFromVTFFormat gives it (ignoring case), or none.
std::optional<quint64> PXVTFFormatFromString(const QString& name);

// One picture of a VTF texture.
class PXVTFImageRep : public PXImageRep {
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

    // VTF file bytes of the representations, or an empty array.
    static QByteArray VTFRepresentationOfImageRepsInArray(const PXImageRepArray& reps, quint64 format,
                                                          PXDXTCompressionQuality quality, bool createMipmaps);
    static QByteArray VTFRepresentationOfImageRepsInArray(const PXImageRepArray& reps);
    // The same compressed at `quality` itself, where the form above takes the codec's
    // library-wide quality; the library setting is left alone, so encodings at different
    // qualities run side by side.
    static QByteArray VTFRepresentationOfImageRepsInArrayAtQuality(const PXImageRepArray& reps, quint64 format,
                                                                   PXDXTCompressionQuality quality,
                                                                   bool createMipmaps);

    static quint64 defaultFormat();
    static void setDefaultFormat(quint64 format);

    QString className() const override { return QStringLiteral("PXVTFImageRep"); }

protected:
    bool isKindOfMyClass(const PXImageRep& other) const override;
    PXImageRepPtr makeEmptyOfMyClass() const override;
};

} // namespace Pixmora
