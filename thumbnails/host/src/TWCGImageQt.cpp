/*
 * Translates between the drawing layer's pixel layouts and Qt image formats through one constant
 * table, read in both directions. On the way to Qt, an image's layout fields select a row and the
 * QImage borrows the image's pixels. On the way back, the Qt format selects the row and
 * TWCGImageCreate copies the pixels. The same table decides which layouts TWCoreGraphics.cpp
 * accepts and which of them a context may draw into.
 */
#include "thumbnails/host/TWCGImageQt.h"

#include <array>

namespace {

struct Layout {
    size_t bitsPerComponent;
    size_t bitsPerPixel;
    TWCGBitmapInfo bitmapInfo;
    QImage::Format format;
    bool drawable; // premultiplied or padded alpha, as bitmap contexts require
};

constexpr TWCGBitmapInfo kFloat = kTWCGBitmapFloatComponents;

// Both lookups return the first match, so a layout or Qt format should appear in one row only. The
// array size must equal the number of rows: a spare slot would be all zero and would match
// Format_Invalid, whose value is 0.
constexpr std::array<Layout, 13> kLayouts{{
    {8, 24, kTWCGImageAlphaNone, QImage::Format_RGB888, false},
    {8, 32, kTWCGImageAlphaNoneSkipLast, QImage::Format_RGBX8888, true},
    {8, 32, kTWCGImageAlphaLast, QImage::Format_RGBA8888, false},
    {8, 32, kTWCGImageAlphaPremultipliedLast, QImage::Format_RGBA8888_Premultiplied, true},
    {16, 64, kTWCGImageAlphaNoneSkipLast, QImage::Format_RGBX64, true},
    {16, 64, kTWCGImageAlphaLast, QImage::Format_RGBA64, false},
    {16, 64, kTWCGImageAlphaPremultipliedLast, QImage::Format_RGBA64_Premultiplied, true},
    {16, 64, kFloat | kTWCGImageAlphaNoneSkipLast, QImage::Format_RGBX16FPx4, true},
    {16, 64, kFloat | kTWCGImageAlphaLast, QImage::Format_RGBA16FPx4, false},
    {16, 64, kFloat | kTWCGImageAlphaPremultipliedLast, QImage::Format_RGBA16FPx4_Premultiplied, true},
    {32, 128, kFloat | kTWCGImageAlphaNoneSkipLast, QImage::Format_RGBX32FPx4, true},
    {32, 128, kFloat | kTWCGImageAlphaLast, QImage::Format_RGBA32FPx4, false},
    {32, 128, kFloat | kTWCGImageAlphaPremultipliedLast, QImage::Format_RGBA32FPx4_Premultiplied, true},
}};

const Layout* layoutForFormat(QImage::Format format) {
    for (const Layout& layout : kLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

} // namespace

QImage::Format TWCGImageQtFormat(size_t bitsPerComponent, size_t bitsPerPixel, TWCGColorSpace colorSpace,
                                 TWCGBitmapInfo bitmapInfo) {
    if (colorSpace != kTWCGColorSpaceDeviceRGB) return QImage::Format_Invalid;
    // The bitmap info is compared whole, so a single extra bit makes the layout unsupported.
    for (const Layout& layout : kLayouts)
        if (layout.bitsPerComponent == bitsPerComponent && layout.bitsPerPixel == bitsPerPixel &&
            layout.bitmapInfo == bitmapInfo)
            return layout.format;
    return QImage::Format_Invalid;
}

bool TWCGImageQtFormatIsDrawable(QImage::Format format) {
    const Layout* layout = layoutForFormat(format);
    return layout != nullptr && layout->drawable;
}

QImage TWCGImageQtView(TWCGImageRef image) {
    if (image == nullptr) return {};
    const QImage::Format format =
        TWCGImageQtFormat(image->bitsPerComponent, image->bitsPerPixel, image->colorSpace, image->bitmapInfo);
    if (format == QImage::Format_Invalid) return {};
    // Built from const bytes, the view makes Qt copy the pixels before any write, so the image
    // itself stays unchanged.
    return QImage(static_cast<const uchar*>(image->data), int(image->width), int(image->height),
                  qsizetype(image->bytesPerRow), format);
}

TWCGImageRef TWCGImageCreateWithQImage(const QImage& picture) {
    if (picture.isNull()) return nullptr;
    QImage image = picture;
    if (layoutForFormat(image.format()) == nullptr) {
        // Depth counts the whole pixel: ARGB32 has 32 bits and becomes RGBA8888, while Grayscale8
        // has no alpha and becomes RGB888.
        const bool deep = image.depth() > 32;
        if (image.hasAlphaChannel())
            image = image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
        else
            image = image.convertToFormat(deep ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    }
    // A failed conversion leaves a null picture, whose format is Format_Invalid, so this second
    // lookup turns it into NULL.
    const Layout* layout = layoutForFormat(image.format());
    if (layout == nullptr) return nullptr;
    return TWCGImageCreate(size_t(image.width()), size_t(image.height()), layout->bitsPerComponent,
                           layout->bitsPerPixel, size_t(image.bytesPerLine()), kTWCGColorSpaceDeviceRGB,
                           layout->bitmapInfo, image.constBits(), size_t(image.sizeInBytes()));
}
