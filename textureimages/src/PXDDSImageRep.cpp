/*
 * Connects DDS files to the image representation classes, for reading and writing. Reading parses
 * the surface, refuses what cannot be shown before any pixel memory is taken, then makes one
 * representation for each level and face that decodes. Writing takes the largest representation,
 * converts it to BGRA and passes it to one of the two writers. The default format is shared by the
 * whole process and may be read from any thread.
 */
#include "../PXDDSImageRep.h"

#include "../PXImageData.h"
#include "../dds/DDSSurface.h"
#include "../dds/DDSWriting.h"
#include "PXLog.h"
#include "platform/TWError.h"

#include <QImageWriter>
#include <nvtt/nvtt.h>

#include <atomic>
#include <mutex>

namespace Pixmora {

namespace {

constexpr const char* kClass = "PXDDSImageRep";
// Format 1 is DXT1 in the table below. Being atomic, it can be read without the lock.
std::atomic<quint64> gDefaultFormat{1};
std::mutex gClassLock;

// Keeps the log line, the error code and the reason together, so every refusal is reported in one
// place.
struct DDSRefusal {
    const char* logLine;
    PXErrorCode code;
    QString reason;
};

// Why a surface is not read, checked before anything is decoded.
std::optional<DDSRefusal> refusalOf(const DDS::Surface& surface) {
    // Validity is asked first because isSupported() is false for an invalid surface too, and a
    // broken file would be reported as an unsupported one.
    if (!surface.isValid())
        return DDSRefusal{"dds image is not valid, info follows:", PXUnreadableDataError,
                          QStringLiteral("invalid DDS file: %1").arg(surface.problem())};
    if (!surface.isSupported())
        return DDSRefusal{"dds image format is not supported, info follows:", PXUnreadableDataError,
                          QStringLiteral("unsupported DDS file: %1").arg(surface.problem())};
    // A side of exactly 65535 passes. The bound also keeps the later conversions to int within
    // range.
    if (surface.width() > 65535 || surface.height() > 65535)
        return DDSRefusal{"dds image dimensions are too large, info follows:", PXPictureTooLargeError,
                          QStringLiteral("the picture is %1 x %2 pixels, wider or higher than 65535")
                              .arg(surface.width())
                              .arg(surface.height())};
    if (const QString problem = PXPictureSizeProblem(surface.width(), surface.height()); !problem.isEmpty())
        return DDSRefusal{"dds image dimensions are too large, info follows:", PXPictureTooLargeError, problem};
    return std::nullopt;
}

} // namespace

const QString PXDDSType = QStringLiteral("com.microsoft.dds");
const QString PXDDSFileType = QStringLiteral("dds");
const QString PXDDSPboardType = QStringLiteral("PXDDSPboardType");

// Format 0 has two rows: both names lead to 0, but looking up 0 finds the first, "RGB". The order
// of these rows therefore matters.
const std::array<PXDDSFormatDescription, 9> PXDDSFormatDescriptionTable = {{
    {0, "RGB"},
    {0, "RGBA"},
    {1, "DXT1"},
    {2, "DXT1a"},
    {3, "DXT3"},
    {4, "DXT5"},
    {6, "BC4 (ATI1)"},
    {7, "BC5 (3DC, ATI2)"},
    {12, "RGBE"},
}};

QString NSStringFromDDSFormat(quint64 format) {
    for (const PXDDSFormatDescription& row : PXDDSFormatDescriptionTable)
        if (row.format == format) return QString::fromLatin1(row.name);
    return QStringLiteral("<Unknown>");
}

// Names must match in full, ignoring case: "dxt5" gives 4. The short names are tried separately
// because "BC4" alone does not equal the table's "BC4 (ATI1)". An unknown name gives no value, as
// 0 is a real format.
std::optional<quint64> PXDDSFormatFromString(const QString& name) {
    for (const PXDDSFormatDescription& row : PXDDSFormatDescriptionTable)
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) return row.format;
    if (name.compare(QLatin1String("BC4"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("ATI1"), Qt::CaseInsensitive) == 0)
        return 6;
    if (name.compare(QLatin1String("BC5"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("ATI2"), Qt::CaseInsensitive) == 0)
        return 7;
    return std::nullopt;
}

// ---- class operations

PXImageRepPtr PXDDSImageRep::initWithData(const QByteArray& data) { return imageRepWithData(data); }

// Built on the first call and kept until the program ends, so pointers to it stay good. The lambda
// picks the overload that reports errors.
const PXImageRepClass& PXDDSImageRep::imageRepClass() {
    static const PXImageRepClass cls{kClass, &PXDDSImageRep::canInitWithData,
                                     [](const QByteArray& data, bool first, TWError* error) {
                                         return PXDDSImageRep::imageRepsWithData(data, first, error);
                                     },
                                     &PXDDSImageRep::imageUnfilteredTypes, &PXDDSImageRep::imageUnfilteredFileTypes};
    return cls;
}

// Looks at the four-byte mark only. A cut-off file passes here and is refused once its header is
// parsed.
bool PXDDSImageRep::canInitWithData(const QByteArray& data) { return data.size() >= 4 && data.startsWith("DDS "); }

QStringList PXDDSImageRep::imageUnfilteredTypes() { return {PXDDSType}; }
QStringList PXDDSImageRep::imageUnfilteredFileTypes() { return {PXDDSFileType}; }

QStringList PXDDSImageRep::imageUnfilteredPasteboardTypes() {
    static const QStringList types = PXImageRep::imageUnfilteredPasteboardTypes() + QStringList{PXDDSPboardType};
    return types;
}

// Types other than DDS are passed on to the base class, so this can be asked about any type.
const PXImageRepClass* PXDDSImageRep::imageRepClassForType(const QString& type) {
    return type == PXDDSType ? &imageRepClass() : PXImageRep::imageRepClassForType(type);
}

const PXImageRepClass* PXDDSImageRep::imageRepClassForFileType(const QString& fileType) {
    return fileType.compare(PXDDSFileType, Qt::CaseInsensitive) == 0 ? &imageRepClass()
                                                                      : PXImageRep::imageRepClassForFileType(fileType);
}

PXImageRepArray PXDDSImageRep::imageRepsWithData(const QByteArray& data) { return imageRepsWithData(data, false); }

// Stops at the first picture that decodes, normally the top level of face 0, and so spares the
// work for the rest. Null when there is none.
PXImageRepPtr PXDDSImageRep::imageRepWithData(const QByteArray& data) {
    PXImageRepArray reps = imageRepsWithData(data, true);
    return reps.empty() ? nullptr : reps.front();
}

PXImageRepArray PXDDSImageRep::imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly) {
    return imageRepsWithData(data, firstRepresentationOnly, nullptr);
}

// Fills in `error` when the surface is refused. A single picture that cannot be allocated or
// decoded is logged and skipped, so the array may hold fewer than levels times faces.
PXImageRepArray PXDDSImageRep::imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly,
                                                 TWError* error) {
    const QString prefix = PXMethodPrefix(kClass, "imageRepsWithData:firstRepresentationOnly:");
    const DDS::Surface surface(data);
    if (const std::optional<DDSRefusal> refusal = refusalOf(surface)) {
        PXLog(prefix + QLatin1Char(' ') + QLatin1String(refusal->logLine) + QLatin1Char(' ') + refusal->reason);
        PXDebugLog(surface.info());
        TWSetError(error, PXErrorDomain, refusal->code, {{NSLocalizedDescriptionKey, refusal->reason}});
        return {};
    }
    // Too high a count is reported but does not stop the reading: a 256 x 256 picture whose header
    // says 12 is read with 9 levels.
    if (surface.headerMipmapCount() > surface.mipmapCount())
        PXLog(prefix + QStringLiteral(" the header counts %1 mipmaps, a %2 x %3 picture has %4; reading those")
                           .arg(surface.headerMipmapCount())
                           .arg(surface.width())
                           .arg(surface.height())
                           .arg(surface.mipmapCount()));
    // Incomplete cube maps were refused above, so a cube has all six faces here.
    const uint32_t faces = surface.isTextureCube() ? 6 : 1;
    PXImageRepArray reps;
    // The result is ordered by level, then by face: entries 0 to 5 of a cube map are its top level
    // when all decode. The file is ordered the other way round, which decode() allows for.
    for (uint32_t level = 0; level < surface.mipmapCount(); ++level) {
        for (uint32_t face = 0; face < faces; ++face) {
            // Alpha last and not premultiplied with alpha, the alpha byte ignored without. The
            // rows of a 4-byte format are tightly packed, so the pixels are decoded in place.
            QImage image(int(surface.levelWidth(level)), int(surface.levelHeight(level)),
                         surface.hasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
            if (image.isNull()) {
                PXLog(QStringLiteral("PXCreateRGBADataFromColor32() malloc(%1) failed!")
                          .arg(quint64(surface.levelWidth(level)) * surface.levelHeight(level) * 4));
                continue;
            }
            if (!surface.decode(image.bits(), face, level)) {
                PXLog(QStringLiteral("PXCreateRGBADataFromColor32() invalid parameters!"));
                continue;
            }
            reps.push_back(std::make_shared<PXDDSImageRep>(image, 0, face, 0, level));
            if (firstRepresentationOnly) return reps;
        }
    }
    return reps;
}

// ---- writing

QByteArray PXDDSImageRep::DDSRepresentationOfImageRepsInArray(const PXImageRepArray& reps) {
    // Uses the default format and quality, with mipmaps.
    return DDSRepresentationOfImageRepsInArray(reps, defaultFormat(), PXImageRep::defaultDXTCompressionQuality(),
                                               true);
}

QByteArray PXDDSImageRep::DDSRepresentationOfImageRepsInArray(const PXImageRepArray& reps, quint64 format,
                                                              PXDXTCompressionQuality quality, bool createMipmaps) {
    const QString prefix = PXMethodPrefix(kClass, "DDSRepresentationOfImageRepsInArray:usingFormat:quality:createMipmaps:");
    if (reps.empty()) return {};
    // The compressor (2.0.8) knows formats up to BC5; for others (RGBE) it writes a bare header.
    if (format > nvtt::Format_BC5) {
        PXLog(prefix + QStringLiteral(" format %1 (%2) is not supported by the compressor!")
                           .arg(format)
                           .arg(NSStringFromDDSFormat(format)));
        return {};
    }
    // Only this representation is written. Smaller ones in the array do not serve as mipmaps;
    // those are filtered from the largest.
    const PXImageRepPtr rep = PXImageRep::largestRepresentationInArray(reps);
    if (!rep) return {};
    const qint32 alphaInfo = rep->alphaInfo();
    PXLog(prefix + QStringLiteral(" alphaInfo == %1").arg(alphaInfo));
    // Multiplied in 64 bits, so that a large picture does not overflow.
    const quint64 pixelCount = quint64(rep->pixelsWide()) * quint64(rep->pixelsHigh());
    const QByteArray bgra = PXBGRADataFromImageData(rep->data(), pixelCount, quint32(rep->bitsPerPixel()), alphaInfo);
    if (bgra.isEmpty()) return {};

    const uint32_t width = uint32_t(rep->pixelsWide()), height = uint32_t(rep->pixelsHigh());
    // DXT1 at quality 2 is written in bands. Format 0 has no block format and goes through the
    // compressor's single run.
    return DDS::writesInBands(format, quality) ? DDS::fileInBands(bgra, width, height, format, quality, createMipmaps, prefix)
                                               : DDS::fileInOneRun(bgra, width, height, format, quality, createMipmaps, prefix);
}

quint64 PXDDSImageRep::defaultFormat() { return gDefaultFormat.load(); }

// Takes any number; a format the compressor does not know is turned down only when a file is
// written. The lock puts setters in turn, while readers do not wait for it.
void PXDDSImageRep::setDefaultFormat(quint64 format) {
    const std::lock_guard<std::mutex> lock(gClassLock);
    gDefaultFormat.store(format);
}

// The cast also accepts objects of classes derived from this one.
bool PXDDSImageRep::isKindOfMyClass(const PXImageRep& other) const {
    return dynamic_cast<const PXDDSImageRep*>(&other) != nullptr;
}

PXImageRepPtr PXDDSImageRep::makeEmptyOfMyClass() const { return std::make_shared<PXDDSImageRep>(); }

} // namespace Pixmora
