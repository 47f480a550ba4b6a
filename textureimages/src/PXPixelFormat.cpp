/*
 * Translates between named pixel formats, layouts given as depth plus bitmap info, and QImage
 * formats by searching constant tables. PXPixelFormatInfoTable describes the named formats, while
 * kCanonical pairs Qt formats with layouts and is searched in both directions. PXCanonicalImage
 * converts other pictures to a format listed in kCanonical, so that later look-ups of their layout
 * find a row.
 */
#include "../PXPixelFormat.h"

#include "PXLog.h"

namespace Pixmora {

// Each row holds the format, bits per pixel, bitmap info, Qt format and name. Format_Invalid marks
// the two alpha-first formats, whose bytes PXImageRep rearranges itself. No pair of depth and
// bitmap info occurs twice, which lets PXPixelFormatForLayout stop at the first match; a new row
// must keep that true.
const std::array<PXPixelFormatInfo, 9> PXPixelFormatInfoTable = {{
    {PXPixelFormatRGB, 24, 0, QImage::Format_RGB888, "PXPixelFormatRGB"},
    {PXPixelFormatXRGB, 32, 6, QImage::Format_Invalid, "PXPixelFormatXRGB"},
    {PXPixelFormatRGBX, 32, 5, QImage::Format_RGBX8888, "PXPixelFormatRGBX"},
    {PXPixelFormatARGB, 32, 2, QImage::Format_Invalid, "PXPixelFormatARGB"},
    {PXPixelFormatRGBA, 32, 1, QImage::Format_RGBA8888_Premultiplied, "PXPixelFormatRGBA"},
    {PXPixelFormatRGBA16161616, 64, 1, QImage::Format_RGBA64_Premultiplied, "PXPixelFormatRGBA16161616"},
    {PXPixelFormatRGBX16161616, 64, 5, QImage::Format_RGBX64, "PXPixelFormatRGBX16161616"},
    {PXPixelFormatRGBA32323232F, 128, 0x101, QImage::Format_RGBA32FPx4_Premultiplied, "PXPixelFormatRGBA32323232F"},
    {PXPixelFormatRGBX32323232F, 128, 0x105, QImage::Format_RGBX32FPx4, "PXPixelFormatRGBX32323232F"},
}};

// The result points into the constant table, so the caller does not own it. Values from 10 up are
// logged and give null; a smaller value without a row gives null without a log line.
const PXPixelFormatInfo* PXPixelFormatInfoForPixelFormat(PXPixelFormat pixelFormat) {
    if (pixelFormat >= 10) {
        PXLog(QStringLiteral("PXPixelFormatInfoForPixelFormat() invalid value passed for pixelFormat"));
        return nullptr;
    }
    for (const PXPixelFormatInfo& row : PXPixelFormatInfoTable)
        if (row.pixelFormat == pixelFormat) return &row;
    return nullptr;
}

// Both numbers must match, since bitmap info alone is ambiguous: 1 means PXPixelFormatRGBA at 32
// bits and PXPixelFormatRGBA16161616 at 64.
PXPixelFormat PXPixelFormatForLayout(quint32 bitsPerPixel, quint32 bitmapInfo) {
    for (const PXPixelFormatInfo& row : PXPixelFormatInfoTable)
        if (row.bitsPerPixel == bitsPerPixel && row.bitmapInfo == bitmapInfo) return row.pixelFormat;
    return PXPixelFormatUnknown;
}

QString NSStringFromPixelFormat(PXPixelFormat pixelFormat) {
    for (const PXPixelFormatInfo& row : PXPixelFormatInfoTable)
        if (row.pixelFormat == pixelFormat) return QString::fromLatin1(row.name);
    return QStringLiteral("PXPixelFormatUnknown");
}

namespace {

// One row of kCanonical: PXBitmapLayoutForImageFormat searches by the format,
// PXImageFormatForLayout by the layout.
struct QtLayout {
    QImage::Format format;
    PXBitmapLayout layout;
};

// The canonical formats: byte-ordered layouts whose bytes do not depend on the host.
constexpr QtLayout kCanonical[] = {
    {QImage::Format_RGB888, {24, 0, PXAlphaInfoNone}},
    {QImage::Format_RGBX8888, {32, 5, PXAlphaInfoNoneSkipLast}},
    {QImage::Format_RGBA8888, {32, 3, PXAlphaInfoLast}},
    {QImage::Format_RGBA8888_Premultiplied, {32, 1, PXAlphaInfoPremultipliedLast}},
    {QImage::Format_RGBX64, {64, 5, PXAlphaInfoNoneSkipLast}},
    {QImage::Format_RGBA64, {64, 3, PXAlphaInfoLast}},
    {QImage::Format_RGBA64_Premultiplied, {64, 1, PXAlphaInfoPremultipliedLast}},
    {QImage::Format_RGBX16FPx4, {64, 0x105, PXAlphaInfoNoneSkipLast}},
    {QImage::Format_RGBA16FPx4, {64, 0x103, PXAlphaInfoLast}},
    {QImage::Format_RGBA16FPx4_Premultiplied, {64, 0x101, PXAlphaInfoPremultipliedLast}},
    {QImage::Format_RGBX32FPx4, {128, 0x105, PXAlphaInfoNoneSkipLast}},
    {QImage::Format_RGBA32FPx4, {128, 0x103, PXAlphaInfoLast}},
    {QImage::Format_RGBA32FPx4_Premultiplied, {128, 0x101, PXAlphaInfoPremultipliedLast}},
};

} // namespace

// Tries the canonical rows first, then the formats listed below. What remains is described by its
// depth alone, with bitmap info 0 and no alpha.
PXBitmapLayout PXBitmapLayoutForImageFormat(QImage::Format format) {
    for (const QtLayout& row : kCanonical)
        if (row.format == format) return row.layout;
    // Host-word formats: 0xAARRGGBB words, stored little-endian on every host we build for.
    switch (format) {
    // The byte-order flag records that the bytes lie reversed in memory: the word 0xFF102030 is
    // stored as 30 20 10 FF, so blue comes first and alpha last.
    case QImage::Format_RGB32: return {32, 6 | PXBitmapInfoByteOrder32Little, PXAlphaInfoNoneSkipFirst};
    case QImage::Format_ARGB32: return {32, 4 | PXBitmapInfoByteOrder32Little, PXAlphaInfoFirst};
    case QImage::Format_ARGB32_Premultiplied:
        return {32, 2 | PXBitmapInfoByteOrder32Little, PXAlphaInfoPremultipliedFirst};
    case QImage::Format_Grayscale8: return {8, 0, PXAlphaInfoNone};
    case QImage::Format_Grayscale16: return {16, 0, PXAlphaInfoNone};
    case QImage::Format_Alpha8: return {8, 7, PXAlphaInfoOnly};
    default: break;
    }
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return {static_cast<quint32>(depth), 0, PXAlphaInfoNone};
}

bool PXIsCanonicalImageFormat(QImage::Format format) {
    for (const QtLayout& row : kCanonical)
        if (row.format == format) return true;
    return false;
}

// Null and canonical images come back as they are. Others are converted according to alpha and
// channel depth: Format_ARGB32_Premultiplied becomes Format_RGBA8888_Premultiplied, and
// Format_Grayscale8 becomes Format_RGB888.
QImage PXCanonicalImage(const QImage& image) {
    if (image.isNull() || PXIsCanonicalImageFormat(image.format())) return image;
    const QPixelFormat pf = image.pixelFormat();
    // More than 8 bits in one colour channel is enough to choose a 64-bit format, so the 10-bit
    // channels of Format_RGB30 are not cut down to 8.
    const bool deep = pf.redSize() > 8 || pf.greenSize() > 8 || pf.blueSize() > 8 ||
                      image.format() == QImage::Format_Grayscale16;
    if (image.hasAlphaChannel()) {
        // The alpha state is carried over, because converting between premultiplied and straight
        // alpha rounds the colours.
        const bool premultiplied = pf.premultiplied() == QPixelFormat::Premultiplied;
        if (deep)
            return image.convertToFormat(premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64);
        return image.convertToFormat(premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
    }
    return image.convertToFormat(deep ? QImage::Format_RGBX64 : QImage::Format_RGB888);
}

// The reverse of the canonical table, used when an archive is read. The host-word layouts have no
// row there and give Format_Invalid, so a caller has to test for that before it creates an image.
QImage::Format PXImageFormatForLayout(quint32 bitsPerPixel, quint32 bitmapInfo) {
    for (const QtLayout& row : kCanonical)
        if (row.layout.bitsPerPixel == bitsPerPixel && row.layout.bitmapInfo == bitmapInfo) return row.format;
    return QImage::Format_Invalid;
}

const std::array<PXDXTCompressionQualityDescription, 6> PXDXTCompressionQualityDescriptionTable = {{
    {PXDXTCompressionLowQuality, "PXDXTCompressionLowQuality"},
    {PXDXTCompressionMediumQuality, "PXDXTCompressionMediumQuality"},
    {PXDXTCompressionHighQuality, "PXDXTCompressionHighQuality"},
    {PXDXTCompressionHighestQuality, "PXDXTCompressionHighestQuality"},
    {PXDXTCompressionDefaultQuality, "PXDXTCompressionDefaultQuality"},
    {PXDXTCompressionNotApplicable, "PXDXTCompressionNotApplicable"},
}};

// A quality without a row gives "<Unknown>" and not an empty string, so the text can be shown as
// it is.
QString NSStringFromDXTCompressionQuality(PXDXTCompressionQuality quality) {
    for (const PXDXTCompressionQualityDescription& row : PXDXTCompressionQualityDescriptionTable)
        if (row.quality == quality) return QString::fromLatin1(row.name);
    return QStringLiteral("<Unknown>");
}

} // namespace Pixmora
