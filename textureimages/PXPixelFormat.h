#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>

namespace Pixmora {

// The pixel layouts the library hands to writers and viewers. Values are part of the archived
// form of a representation, so they never change.
enum PXPixelFormat : quint64 {
    PXPixelFormatRGB = 0,
    PXPixelFormatXRGB = 1,
    PXPixelFormatRGBX = 2,
    PXPixelFormatARGB = 3,
    PXPixelFormatRGBA = 4,
    PXPixelFormatRGBA16161616 = 5,
    PXPixelFormatRGBX16161616 = 6,
    PXPixelFormatRGBA32323232F = 7,
    PXPixelFormatRGBX32323232F = 8,
    PXPixelFormatUnknown = 0x7FFFFFFFFFFFFFFFull,
};

// Bitmap layout flags in the classic bitmap-context vocabulary: the low bits are the alpha
// layout, 0x100 marks float components and 0x1000/0x2000 a little-endian word order.
enum PXAlphaInfo : qint32 {
    PXAlphaInfoNone = 0,
    PXAlphaInfoPremultipliedLast = 1,
    PXAlphaInfoPremultipliedFirst = 2,
    PXAlphaInfoLast = 3,
    PXAlphaInfoFirst = 4,
    PXAlphaInfoNoneSkipLast = 5,
    PXAlphaInfoNoneSkipFirst = 6,
    PXAlphaInfoOnly = 7,
};
constexpr quint32 PXBitmapInfoAlphaMask = 0x1F;
constexpr quint32 PXBitmapInfoFloatComponents = 0x100;
constexpr quint32 PXBitmapInfoByteOrder16Little = 0x1000;
constexpr quint32 PXBitmapInfoByteOrder32Little = 0x2000;

struct PXPixelFormatInfo {
    PXPixelFormat pixelFormat;
    quint32 bitsPerPixel;
    quint32 bitmapInfo;
    // Qt's format with exactly these bytes, or Format_Invalid where Qt has none (the
    // alpha-first layouts); those are produced by reordering the alpha-last bytes.
    QImage::Format qtFormat;
    const char* name;
};

extern const std::array<PXPixelFormatInfo, 9> PXPixelFormatInfoTable;

// The table row of a pixel format; null for a value without a row. Values of 10 and above
// are a caller's mistake and are logged.
const PXPixelFormatInfo* PXPixelFormatInfoForPixelFormat(PXPixelFormat pixelFormat);
// The first row whose bits per pixel and bitmap info both match, else unknown.
PXPixelFormat PXPixelFormatForLayout(quint32 bitsPerPixel, quint32 bitmapInfo);
QString NSStringFromPixelFormat(PXPixelFormat pixelFormat);

// How a Qt image format lays out its pixels, in the bitmap-info vocabulary above.
struct PXBitmapLayout {
    quint32 bitsPerPixel = 0;
    quint32 bitmapInfo = 0;
    qint32 alphaInfo = PXAlphaInfoNone;
};
PXBitmapLayout PXBitmapLayoutForImageFormat(QImage::Format format);
// Formats whose bytes are the same on every host and that the library keeps as they are;
// anything else is converted to one of these when a representation is made.
bool PXIsCanonicalImageFormat(QImage::Format format);
QImage PXCanonicalImage(const QImage& image);
// Qt's format for a layout, or Format_Invalid.
QImage::Format PXImageFormatForLayout(quint32 bitsPerPixel, quint32 bitmapInfo);

// DXT compression qualities; the value is handed to the compressor unchanged.
enum PXDXTCompressionQuality : quint64 {
    PXDXTCompressionLowQuality = 0,
    PXDXTCompressionMediumQuality = 1,
    PXDXTCompressionHighQuality = 2,
    PXDXTCompressionHighestQuality = 3,
    PXDXTCompressionDefaultQuality = 2,
    PXDXTCompressionNotApplicable = 1000,
};

struct PXDXTCompressionQualityDescription {
    PXDXTCompressionQuality quality;
    const char* name;
};
extern const std::array<PXDXTCompressionQualityDescription, 6> PXDXTCompressionQualityDescriptionTable;
QString NSStringFromDXTCompressionQuality(PXDXTCompressionQuality quality);

} // namespace Pixmora
