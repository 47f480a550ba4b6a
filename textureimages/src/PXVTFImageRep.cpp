/*
 * Decodes VTF texture bytes into one picture per mipmap level, frame, face and slice, and encodes
 * arrays of such pictures back into a VTF file. Reading goes from a header-only load, which checks
 * the size, to a full load, a choice of display format from codec format and flags, and a
 * conversion of each slice into a QImage. Writing finds the texture's extent from the pictures'
 * sizes and indices, fills a codec file with straight pixels and saves it directly or after
 * converting it whole. The format table links callers' format numbers to the codec's formats.
 */
#include "../PXVTFImageRep.h"

#include "PXLog.h"
#include "platform/TWError.h"
#include "texturecodec/Error.h"
#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace Pixmora {

using namespace Texcodex;

namespace {

constexpr const char* kClass = "PXVTFImageRep";

// Declared ahead because the public writing methods call it before its definition in the second
// unnamed namespace below.
QByteArray writeVTF(const PXImageRepArray& reps, quint64 format, const SLibraryOptions& settings,
                    bool createMipmaps);
// Tiny pictures cost far more as representations than as file bytes, so a file cannot make
// more than this many (real textures stay far below: frames x faces x slices x levels).
constexpr size_t kMaxRepresentations = 65536;
// Holds a number from the table's format column, not a codec format: 1 is the DXT1 row, whose
// codec format is 13.
std::atomic<quint64> gDefaultFormat{1};
std::mutex gClassLock;

// How a texture is shown: the codec format its pixels are converted to and Qt's format of
// those bytes (alpha last, not premultiplied, where there is alpha).
struct DisplayFormat {
    tagVTFImageFormat codecFormat;
    QImage::Format qtFormat;
    // Must agree with both formats above, since the decoder sizes its rows with it and compares
    // them with QImage's bytesPerLine().
    int bytesPerPixel;
};

// The 16-bit and floating point formats listed here are shown as 32-bit float, so their range is
// not cut to 8 bits. For the rest the texture flags, not the format, decide on alpha: a DXT5
// texture with neither alpha flag is shown as three-byte RGB.
DisplayFormat displayFormatFor(tagVTFImageFormat format, uint32_t flags) {
    switch (format) {
    case IMAGE_FORMAT_RGBA16161616F:
    case IMAGE_FORMAT_RGBA16161616:
    case IMAGE_FORMAT_R32F:
    case IMAGE_FORMAT_RGB323232F:
    case IMAGE_FORMAT_RGBA32323232F: return {IMAGE_FORMAT_RGBA32323232F, QImage::Format_RGBA32FPx4, 16};
    default: break;
    }
    if (flags & (TEXTUREFLAGS_ONEBITALPHA | TEXTUREFLAGS_EIGHTBITALPHA))
        return {IMAGE_FORMAT_RGBA8888, QImage::Format_RGBA8888, 4};
    return {IMAGE_FORMAT_RGB888, QImage::Format_RGB888, 3};
}

// Drops the padding QImage puts at the end of rows, as the codec expects them back to back: an
// RGB888 row 3 pixels wide has 9 bytes of colour in a 12-byte line. A null image gives an empty
// array, which writeVTF then skips.
QByteArray tightBytes(const QImage& image) {
    if (image.isNull()) return {};
    const qsizetype rowBytes = qsizetype(image.width()) * image.depth() / 8;
    QByteArray bytes(rowBytes * image.height(), Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y) std::memcpy(bytes.data() + rowBytes * y, image.constScanLine(y), size_t(rowBytes));
    return bytes;
}

// The pixels handed to the codec in that pixel format. VTF colour is not premultiplied, so they
// are straight whatever the table's layout says (premultiplied ones would darken every
// translucent texel and lose the colour under transparent ones).
QByteArray straightPixels(const PXImageRep& rep, PXPixelFormat pixelFormat) {
    switch (pixelFormat) {
    case PXPixelFormatRGBA: return tightBytes(rep.eightBitImage().convertToFormat(QImage::Format_RGBA8888));
    case PXPixelFormatARGB: {
        QByteArray bytes = tightBytes(rep.eightBitImage().convertToFormat(QImage::Format_RGBA8888));
        auto* p = reinterpret_cast<uchar*>(bytes.data());
        // Moves alpha from last to first in each texel: the bytes 10 20 30 40 become 40 10 20 30.
        for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) std::rotate(p + i, p + i + 3, p + i + 4);
        return bytes;
    }
    // An opaque picture comes back as RGBX64, which has the same 8 bytes per texel with the fourth
    // channel at full value, so the codec reads it as opaque alpha. The float case below works
    // alike.
    case PXPixelFormatRGBA16161616: return tightBytes(rep.sixteenBitImage());
    case PXPixelFormatRGBA32323232F: return tightBytes(rep.floatImage());
    default: return rep.representationUsingPixelFormat(pixelFormat);
    }
}

// Renders the magic number high byte first, with a dot for each unprintable byte: 0x56544600 gives
// 'VTF.' in quotes.
QString fourCharText(quint32 magic) {
    QString text = QStringLiteral("'");
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((magic >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QLatin1Char('.');
    }
    return text + QLatin1Char('\'');
}

} // namespace

const QString PXVTFType = QStringLiteral("com.valvesoftware.source.vtf");
const QString PXVTFFileType = QStringLiteral("vtf");
const QString PXVTFPboardType = QStringLiteral("PXVTFPboardType");

// The first column is the number callers use, the second the codec's own format and the third the
// pixel layout writeVTF feeds it. The first column is out of order, so rows are found by search
// and not by index. Keep the array size in step with the rows: with too few of them the rest would
// be zeroed without a compile error.
const std::array<PXVTFFormatMapping, 39> PXVTFFormatMappingTable = {{
    {5, 0, PXPixelFormatRGBA, "RGBA"},
    {12, 1, PXPixelFormatRGBA, "ABGR"},
    {0, 2, PXPixelFormatRGBA, "RGB"},
    {9, 3, PXPixelFormatRGBA, "BGR"},
    {8, 4, PXPixelFormatRGBA, "RGB565"},
    {18, 5, PXPixelFormatRGBA, "I"},
    {19, 6, PXPixelFormatRGBA, "IA"},
    {20, 7, PXPixelFormatRGBA, "P"},
    {21, 8, PXPixelFormatRGBA, "A"},
    {7, 9, PXPixelFormatRGBA, "BluescreenRGB"},
    {13, 10, PXPixelFormatRGBA, "BluescreenBGR"},
    {6, 11, PXPixelFormatARGB, "ARGB"},
    {10, 12, PXPixelFormatRGBA, "BGRA"},
    {1, 13, PXPixelFormatRGBA, "DXT1"},
    {3, 14, PXPixelFormatRGBA, "DXT3"},
    {4, 15, PXPixelFormatRGBA, "DXT5"},
    {11, 16, PXPixelFormatRGBA, "BGRX"},
    {14, 17, PXPixelFormatRGBA, "BGR565"},
    {15, 18, PXPixelFormatRGBA, "BGRX5551"},
    {17, 19, PXPixelFormatRGBA, "BGRA4444"},
    {2, 20, PXPixelFormatRGBA, "DXT1a"},
    {16, 21, PXPixelFormatRGBA, "BGRA5551"},
    {27, 22, PXPixelFormatRGBA, "UV"},
    {28, 23, PXPixelFormatRGBA, "UVWQ"},
    {22, 24, PXPixelFormatRGBA, "RGBA16161616F"},
    {23, 25, PXPixelFormatRGBA16161616, "RGBA16161616"},
    {29, 26, PXPixelFormatRGBA, "UVLX"},
    {24, 27, PXPixelFormatRGBA, "R32F"},
    {25, 28, PXPixelFormatRGBA, "RGB323232F"},
    {26, 29, PXPixelFormatRGBA32323232F, "RGBA32323232F"},
    {30, 30, PXPixelFormatRGBA, "NVDST16"},
    {31, 31, PXPixelFormatRGBA, "NVDST24"},
    {32, 32, PXPixelFormatRGBA, "NVINTZ"},
    {33, 33, PXPixelFormatRGBA, "NVRAWZ"},
    {34, 34, PXPixelFormatRGBA, "ATIDST16"},
    {35, 35, PXPixelFormatRGBA, "ATIDST24"},
    {36, 36, PXPixelFormatRGBA, "NVNULL"},
    {37, 37, PXPixelFormatRGBA, "ATI2N"},
    {38, 38, PXPixelFormatRGBA, "ATI1N"},
}};

// Returns a pointer into the constant table, or null for a number without a row; callers must
// handle the null.
const PXVTFFormatMapping* PXVTFFormatMappingForFormat(quint64 format) {
    for (const PXVTFFormatMapping& row : PXVTFFormatMappingTable)
        if (row.format == format) return &row;
    return nullptr;
}

QString NSStringFromVTFFormat(quint64 format) {
    const PXVTFFormatMapping* row = PXVTFFormatMappingForFormat(format);
    return row ? QString::fromLatin1(row->name) : QStringLiteral("<Unknown>");
}

// Case does not matter, so "dxt5" gives 4. A name outside the table gives nullopt rather than a
// default, because 0 is a valid format.
std::optional<quint64> PXVTFFormatFromString(const QString& name) {
    for (const PXVTFFormatMapping& row : PXVTFFormatMappingTable)
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) return row.format;
    return std::nullopt;
}

// ---- class operations

PXImageRepPtr PXVTFImageRep::initWithData(const QByteArray& data) { return imageRepWithData(data); }

// The descriptor is built once, and its address stands for the class: the lookups below return
// this same pointer, so it can be compared by identity.
const PXImageRepClass& PXVTFImageRep::imageRepClass() {
    static const PXImageRepClass cls{kClass, &PXVTFImageRep::canInitWithData,
                                     [](const QByteArray& data, bool first, TWError* error) {
                                         return PXVTFImageRep::imageRepsWithData(data, first, error);
                                     },
                                     &PXVTFImageRep::imageUnfilteredTypes, &PXVTFImageRep::imageUnfilteredFileTypes};
    return cls;
}

// Compares the terminating zero as well, so the data must hold at least four bytes. Passing says
// nothing about the rest of the header.
bool PXVTFImageRep::canInitWithData(const QByteArray& data) {
    return data.size() >= 4 && std::memcmp(data.constData(), "VTF\0", 4) == 0;
}

QStringList PXVTFImageRep::imageUnfilteredTypes() { return {PXVTFType}; }
QStringList PXVTFImageRep::imageUnfilteredFileTypes() { return {PXVTFFileType}; }

// The base class's types come first and the VTF type is appended. The list is built on the first
// call and stays the same afterwards.
QStringList PXVTFImageRep::imageUnfilteredPasteboardTypes() {
    static const QStringList types = PXImageRep::imageUnfilteredPasteboardTypes() + QStringList{PXVTFPboardType};
    return types;
}

// Type names must match exactly, while the file type lookup below ignores case. Both leave
// anything that is not VTF to the base class.
const PXImageRepClass* PXVTFImageRep::imageRepClassForType(const QString& type) {
    return type == PXVTFType ? &imageRepClass() : PXImageRep::imageRepClassForType(type);
}

const PXImageRepClass* PXVTFImageRep::imageRepClassForFileType(const QString& fileType) {
    return fileType.compare(PXVTFFileType, Qt::CaseInsensitive) == 0 ? &imageRepClass()
                                                                      : PXImageRep::imageRepClassForFileType(fileType);
}

PXImageRepArray PXVTFImageRep::imageRepsWithData(const QByteArray& data) { return imageRepsWithData(data, false); }

PXImageRepPtr PXVTFImageRep::imageRepWithData(const QByteArray& data) {
    // The reader stops early only after level 0, frame 0, face 0, slice 0 has been decoded. If
    // that picture had to be skipped, decoding goes on and the first one that succeeded is
    // returned.
    PXImageRepArray reps = imageRepsWithData(data, true);
    return reps.empty() ? nullptr : reps.front();
}

PXImageRepArray PXVTFImageRep::imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly) {
    return imageRepsWithData(data, firstRepresentationOnly, nullptr);
}

// Returns an empty array and fills in error when nothing can be shown. Single pictures that fail
// are left out of the result without an error, so a caller must use each representation's own
// indices and not its position.
PXImageRepArray PXVTFImageRep::imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly,
                                                 TWError* error) {
    const QString prefix = PXMethodPrefix(kClass, "imageRepsWithData:firstRepresentationOnly:");
    // The header alone tells whether the picture passes the limit, before any pixel is read.
    if (CVTFFile header; data.size() <= qsizetype(UINT32_MAX) &&
                         header.Load(data.constData(), uint32_t(data.size()), true)) {
        // A header that does not load is not reported here; the full load below fails on its own
        // and gives the reason.
        if (const QString tooLarge = PXPictureSizeProblem(header.GetWidth(), header.GetHeight());
            !tooLarge.isEmpty()) {
            PXLog(prefix + QLatin1Char(' ') + tooLarge);
            TWSetError(error, PXErrorDomain, PXPictureTooLargeError, {{NSLocalizedDescriptionKey, tooLarge}});
            return {};
        }
    }
    CVTFFile file;
    // The size is tested before the cast, which would otherwise wrap: a file of 4 GiB and 10 bytes
    // would be handed over as one of 10 bytes.
    if (data.size() > qsizetype(UINT32_MAX) || !file.Load(data.constData(), uint32_t(data.size()), false)) {
        quint32 magic = 0;
        // Puts the first byte highest, so the number reads in file order. Data shorter than four
        // bytes leaves the low bytes zero: "VT" gives 0x56540000.
        for (int i = 0; i < 4 && i < data.size(); ++i) magic |= quint32(uchar(data[i])) << (24 - 8 * i);
        // These are the bytes V, T, F and 0, which tell a damaged VTF from some other kind of file
        // in the log line.
        const bool looksValid = magic == 0x56544600;
        PXLog(prefix + QStringLiteral(" file->Load() failed! (%1 appear to be a valid VTF; magic == 0x%2, %3")
                           .arg(looksValid ? QStringLiteral("DOES") : QStringLiteral("does not"))
                           .arg(magic, 0, 16)
                           .arg(fourCharText(magic)));
        // The codec's message says what is wrong with the file ("File signature does not match ...").
        const QString reason = data.size() > qsizetype(UINT32_MAX)
                                   ? QStringLiteral("the file is larger than 4 GiB")
                                   : QString::fromUtf8(LastError().Get());
        // When the codec left no message, a general text stands in, so the caller is not shown an
        // empty reason.
        TWSetError(error, PXErrorDomain, PXUnreadableDataError,
                   {{NSLocalizedDescriptionKey, reason.isEmpty() ? QStringLiteral("not a VTF texture tarnwick can read") : reason}});
        return {};
    }
    const uint32_t W = file.GetWidth(), H = file.GetHeight(), D = file.GetDepth();
    const tagVTFImageFormat format = file.GetFormat();
    if (!file.GetHasImage() || !IsValidImageFormat(format)) {
        TWSetError(error, PXErrorDomain, PXUnreadableDataError,
                   {{NSLocalizedDescriptionKey, QStringLiteral("the texture holds no picture tarnwick can show")}});
        return {};
    }
    // Repeated on the fully loaded file, because the check above is passed over when the
    // header-only load fails.
    if (const QString tooLarge = PXPictureSizeProblem(W, H); !tooLarge.isEmpty()) {
        PXLog(prefix + QLatin1Char(' ') + tooLarge);
        TWSetError(error, PXErrorDomain, PXPictureTooLargeError, {{NSLocalizedDescriptionKey, tooLarge}});
        return {};
    }
    const DisplayFormat display = displayFormatFor(format, file.GetFlags());
    PXImageRepArray reps;
    // The level is the outermost loop, so all pictures of the largest level come first. A cube map
    // with one frame, one slice and two levels gives faces 0 to 5 of level 0, then faces 0 to 5 of
    // level 1.
    for (uint32_t m = 0; m < file.GetMipmapCount(); ++m) {
        for (uint32_t f = 0; f < file.GetFrameCount(); ++f) {
            for (uint32_t c = 0; c < file.GetFaceCount(); ++c) {
                uint32_t w = 0, h = 0, d = 0;
                CVTFFile::ComputeMipmapDimensions(W, H, D, m, w, h, d);
                // A volume's smaller levels hold fewer slices; asking beyond them repeats the last.
                for (uint32_t s = 0; s < d; ++s) {
                    const uint8_t* source = file.GetData(f, c, s, m);
                    // A missing slice costs only itself; the remaining pictures are still read.
                    if (!source) {
                        PXLog(prefix + QStringLiteral(" failed to get existing data for slice == %1, face == %2, "
                                                      "frame == %3, mipmap == %4")
                                           .arg(s).arg(c).arg(f).arg(m));
                        continue;
                    }
                    // A format whose pixels take no bytes (the depth and null formats) cannot be
                    // shown, and its picture would be sized by the header alone.
                    if (CVTFFile::ComputeImageSize64(w, h, 1, format) == 0) continue;
                    QImage image(int(w), int(h), display.qtFormat);
                    if (image.isNull()) {
                        PXLog(prefix + QStringLiteral(" new [%1] failed! slice == %2, face == %3, frame == %4, mipmap == %5")
                                           .arg(quint64(w) * h * display.bytesPerPixel)
                                           .arg(s).arg(c).arg(f).arg(m));
                        continue;
                    }
                    const size_t rowBytes = size_t(w) * size_t(display.bytesPerPixel);
                    // QImage aligns rows to 4 bytes. Four-byte and float pixels fit that at any
                    // width, but RGB888 only at some: 4 pixels take 12 bytes and go straight in, 5
                    // take 15 in a 16-byte line and go through the buffer below.
                    if (size_t(image.bytesPerLine()) == rowBytes) {
                        // Tightly packed rows: convert straight into the picture.
                        if (!CVTFFile::Convert(source, image.bits(), w, h, format, display.codecFormat)) continue;
                    } else {
                        std::vector<uint8_t> pixels(rowBytes * h);
                        if (!CVTFFile::Convert(source, pixels.data(), w, h, format, display.codecFormat)) continue;
                        // Copied row by row because each scan line starts at an aligned offset,
                        // while the converted rows follow one another directly.
                        for (uint32_t y = 0; y < h; ++y)
                            std::memcpy(image.scanLine(int(y)), pixels.data() + rowBytes * y, rowBytes);
                    }
                    // Tested before adding, so the result never holds more than the limit.
                    // Stopping here is not an error: what was decoded so far is returned.
                    if (reps.size() == kMaxRepresentations) {
                        PXLog(prefix + QStringLiteral(" stopping after %1 representations").arg(reps.size()));
                        return reps;
                    }
                    reps.push_back(std::make_shared<PXVTFImageRep>(image, s, c, f, m));
                    if (firstRepresentationOnly && m == 0 && f == 0 && c == 0 && s == 0) return reps;
                }
            }
        }
    }
    // Only a wholly empty result counts as a failure; when some pictures were decoded, error is
    // left untouched.
    if (reps.empty())
        TWSetError(error, PXErrorDomain, PXUnreadableDataError,
                   {{NSLocalizedDescriptionKey, QStringLiteral("no picture of the texture could be converted for display")}});
    return reps;
}

// ---- writing

QByteArray PXVTFImageRep::VTFRepresentationOfImageRepsInArray(const PXImageRepArray& reps) {
    // Uses the process-wide default format and asks for mipmaps.
    return VTFRepresentationOfImageRepsInArray(reps, defaultFormat(), PXImageRep::defaultDXTCompressionQuality(),
                                               true);
}

QByteArray PXVTFImageRep::VTFRepresentationOfImageRepsInArray(const PXImageRepArray& reps, quint64 format,
                                                              PXDXTCompressionQuality, bool createMipmaps) {
    return writeVTF(reps, format, GetLibraryOptions(), createMipmaps);
}

QByteArray PXVTFImageRep::VTFRepresentationOfImageRepsInArrayAtQuality(const PXImageRepArray& reps, quint64 format,
                                                                      PXDXTCompressionQuality quality,
                                                                      bool createMipmaps) {
    // A local copy, so the quality applies to this one call and the library's own options stay as
    // they are.
    SLibraryOptions settings = GetLibraryOptions();
    settings.uiDXTQuality = uint32_t(quality);
    return writeVTF(reps, format, settings, createMipmaps);
}

namespace {

QByteArray writeVTF(const PXImageRepArray& reps, quint64 format, const SLibraryOptions& settings,
                    bool createMipmaps) {
    const QString prefix =
        PXMethodPrefix(kClass, "VTFRepresentationOfImageRepsInArray:usingFormat:quality:createMipmaps:");
    if (reps.empty()) return {};
    // The extent is derived from the highest index plus one, so a single picture with face 2 makes
    // a texture of three faces.
    uint32_t width = 0, height = 0, frames = 0, faces = 0, slices = 0;
    for (const PXImageRepPtr& rep : reps) {
        if (!rep) {
            PXLog(prefix + QStringLiteral(" imageRep is NOT A PXImageRep!"));
            continue;
        }
        // Width and height are taken separately, so pictures of 64 x 32 and 32 x 64 make a 64 x 64
        // texture. Level 0 pictures are therefore expected to share one size; those that differ
        // are skipped further down.
        width = std::max(width, uint32_t(rep->pixelsWide()));
        height = std::max(height, uint32_t(rep->pixelsHigh()));
        frames = uint32_t(std::max<quint64>(frames, rep->frameIndex() + 1));
        faces = uint32_t(std::max<quint64>(faces, rep->face() + 1));
        slices = uint32_t(std::max<quint64>(slices, rep->sliceIndex() + 1));
    }
    // A number without a row turns into codec format -1 and an unknown pixel format, neither of
    // which occurs in the table.
    const PXVTFFormatMapping* row = PXVTFFormatMappingForFormat(format);
    const auto codecFormat = tagVTFImageFormat(row ? row->codecFormat : -1);
    const PXPixelFormat pixelFormat = row ? row->pixelFormat : PXPixelFormatUnknown;
    const bool viaRGBA = pixelFormat == PXPixelFormatRGBA;
    // Most formats are built as RGBA8888 first and converted as a whole at the end. The rows with
    // another pixel layout (ARGB, RGBA16161616 and RGBA32323232F) are created in their final
    // format and need no conversion.
    const tagVTFImageFormat createFormat = viaRGBA ? IMAGE_FORMAT_RGBA8888 : codecFormat;

    CVTFFile vtfFile;
    if (!vtfFile.Create(width, height, frames, faces, slices, createFormat, false, createMipmaps, true)) {
        PXLog(prefix + QStringLiteral(" vtfFile->Create() failed!"));
        return {};
    }
    for (const PXImageRepPtr& rep : reps) {
        // A picture for a level the texture does not have is dropped without a log line; with a
        // single level, only mipmapIndex 0 passes.
        if (!rep || rep->mipmapIndex() >= vtfFile.GetMipmapCount()) continue;
        uint32_t w = 0, h = 0, d = 0;
        // Gives the size this level must have: for a 64 x 32 texture, level 2 is 16 x 8.
        CVTFFile::ComputeMipmapDimensions(width, height, 1, uint32_t(rep->mipmapIndex()), w, h, d);
        // SetData copies a whole level, so a picture of another size would be read past its end.
        if (uint32_t(rep->pixelsWide()) != w || uint32_t(rep->pixelsHigh()) != h) {
            PXLog(prefix + QStringLiteral(" %1 is %2 x %3, its level is %4 x %5; skipped")
                               .arg(rep->description()).arg(rep->pixelsWide()).arg(rep->pixelsHigh()).arg(w).arg(h));
            continue;
        }
        const QByteArray pixels = straightPixels(*rep, viaRGBA ? PXPixelFormatRGBA : pixelFormat);
        // SetData is given no length, so a short buffer must be stopped here. An empty one, from a
        // picture that could not be converted, ends here too.
        if (quint64(pixels.size()) < CVTFFile::ComputeImageSize64(w, h, 1, createFormat)) continue;
        vtfFile.SetData(uint32_t(rep->frameIndex()), uint32_t(rep->face()), uint32_t(rep->sliceIndex()),
                        uint32_t(rep->mipmapIndex()), reinterpret_cast<const uint8_t*>(pixels.constData()));
    }
    // Levels the conversion makes itself overlap the first level's compression.
    const bool mipmapsInConversion = viaRGBA && createMipmaps && slices == 1;
    // Textures written in their final format, and volumes, get their smaller levels here, before
    // saving or converting. A failure is only logged and the file is still written.
    if (createMipmaps && !mipmapsInConversion && !vtfFile.GenerateMipmaps(MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE))
        PXLog(prefix + QStringLiteral(" vtfFile->GenerateMipmaps() failed!"));

    // Shared by both ways out of this function; failure is the text logged when the codec cannot
    // save.
    auto save = [&](const CVTFFile& texture, const char* failure) -> QByteArray {
        const uint32_t size = texture.GetSize();
        QByteArray bytes;
        bytes.resize(qsizetype(size));
        if (size > 0 && bytes.size() != qsizetype(size)) {
            PXLog(prefix + QStringLiteral(" malloc(%1) failed!").arg(size));
            return {};
        }
        uint32_t written = 0;
        if (!texture.Save(bytes.data(), size, written)) PXLog(prefix + QLatin1Char(' ') + QLatin1String(failure));
        // Cuts the buffer to what the codec reports as written, which is nothing when it stopped
        // before writing.
        bytes.truncate(qsizetype(written));
        return bytes;
    };
    if (!viaRGBA) return save(vtfFile, "vtfFile->Save() failed!");
    const CVTFFile convertedFile = mipmapsInConversion ? CVTFFile(vtfFile, codecFormat, settings, MIPMAP_FILTER_BOX)
                                                       : CVTFFile(vtfFile, codecFormat, settings);
    // A constructor has no result to test, so a failed conversion shows itself as a file without
    // an image.
    if (!convertedFile.GetHasImage()) {
        PXLog(prefix + QStringLiteral(" CVTFFile(copy) failed!"));
        return {};
    }
    return save(convertedFile, "convertedFile->Save() failed!");
}

} // namespace

quint64 PXVTFImageRep::defaultFormat() { return gDefaultFormat.load(); }

// The number is not checked against the table here; an unknown one only shows when a texture is
// written. It applies to every later write that names no format.
void PXVTFImageRep::setDefaultFormat(quint64 format) {
    const std::lock_guard<std::mutex> lock(gClassLock);
    gDefaultFormat.store(format);
}

// Classes derived from this one count as well, since the cast succeeds for them.
bool PXVTFImageRep::isKindOfMyClass(const PXImageRep& other) const {
    return dynamic_cast<const PXVTFImageRep*>(&other) != nullptr;
}

PXImageRepPtr PXVTFImageRep::makeEmptyOfMyClass() const { return std::make_shared<PXVTFImageRep>(); }

} // namespace Pixmora
