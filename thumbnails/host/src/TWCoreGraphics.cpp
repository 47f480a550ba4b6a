/*
 * Implements the reference-counted images and the bitmap contexts on C heap memory, with Qt's
 * painter doing the drawing. Both creation functions check the layout against the table in
 * TWCGImageQt.cpp and the extent with bitmapExtent before they allocate, so later code can cast
 * the sides to int and wrap the pixels in a QImage without checking again. Drawing wraps the
 * context's buffer for one call, and TWCGBitmapContextCreateImage copies that buffer into an
 * independent image. Counts are plain integers without locking, so threads that share an image
 * must order their own calls.
 */
#include "thumbnails/host/TWCoreGraphics.h"

#include "thumbnails/host/TWCGImageQt.h"

#include <QPainter>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

struct TWCGContext {
    size_t width;
    size_t height;
    size_t bitsPerComponent;
    size_t bitsPerPixel;
    size_t bytesPerRow;
    TWCGColorSpace colorSpace;
    TWCGBitmapInfo bitmapInfo;
    unsigned char* data;
    // Decides whether TWCGContextRelease frees the pixels or leaves them to the caller who
    // supplied them.
    bool ownsData;
    // The layer keeps no drawing state beyond the bitmap, so saving only tracks the nesting.
    int savedStates;
};

namespace {

// Bytes in one row of pixels and in the whole bitmap, or false when either overflows or
// the sides are beyond what a Qt image can address.
bool bitmapExtent(size_t width, size_t height, size_t bitsPerPixel, size_t bytesPerRow, size_t* total) {
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) return false;
    size_t rowBits = 0;
    if (__builtin_mul_overflow(width, bitsPerPixel, &rowBits)) return false;
    // Partial bytes round up: 5 pixels of 24 bits are 120 bits, so a row needs 15 bytes; 14 is
    // refused and 16 leaves one byte of padding.
    if (bytesPerRow < (rowBits + 7) / 8) return false;
    return !__builtin_mul_overflow(bytesPerRow, height, total);
}

} // namespace

extern "C" {

int TWCGImageLayoutIsSupported(size_t bitsPerComponent, size_t bitsPerPixel, TWCGColorSpace colorSpace,
                               TWCGBitmapInfo bitmapInfo) {
    return TWCGImageQtFormat(bitsPerComponent, bitsPerPixel, colorSpace, bitmapInfo) !=
           QImage::Format_Invalid;
}

TWCGImageRef TWCGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, TWCGColorSpace colorSpace, TWCGBitmapInfo bitmapInfo,
                             const void* bytes, size_t length) {
    if (bytes == nullptr ||
        !TWCGImageLayoutIsSupported(bitsPerComponent, bitsPerPixel, colorSpace, bitmapInfo))
        return nullptr;
    size_t total = 0;
    // The total counts the padding of the last row too, so 4 rows of 16 bytes need a length of 64
    // even if the pixels end earlier.
    if (!bitmapExtent(width, height, bitsPerPixel, bytesPerRow, &total) || length < total) return nullptr;
    auto* image = static_cast<TWCGImage*>(std::calloc(1, sizeof(TWCGImage)));
    if (image == nullptr) return nullptr;
    image->data = static_cast<unsigned char*>(std::malloc(total));
    // The struct is already allocated here and must be freed, or a failed pixel allocation would
    // leak it.
    if (image->data == nullptr) {
        std::free(image);
        return nullptr;
    }
    std::memcpy(image->data, bytes, total);
    // The new image starts with one reference, which belongs to the caller.
    image->retainCount = 1;
    image->width = width;
    image->height = height;
    image->bitsPerComponent = bitsPerComponent;
    image->bitsPerPixel = bitsPerPixel;
    image->bytesPerRow = bytesPerRow;
    image->colorSpace = colorSpace;
    image->bitmapInfo = bitmapInfo;
    return image;
}

TWCGImageRef TWCGImageRetain(TWCGImageRef image) {
    // NULL passes straight through, which lets TWQLThumbnailRequestSetImage clear its image by the
    // same path that sets one.
    if (image != nullptr) ++image->retainCount;
    return image;
}

void TWCGImageRelease(TWCGImageRef image) {
    // Only the call that takes the count from 1 to 0 goes on to free the pixels and then the
    // struct that points to them.
    if (image == nullptr || --image->retainCount != 0) return;
    std::free(image->data);
    std::free(image);
}

// This getter and those below answer a null image with a zero value. A width of 0 therefore means
// no image, since creation refuses empty sides.
size_t TWCGImageGetWidth(TWCGImageRef image) {
    return image != nullptr ? image->width : 0;
}
size_t TWCGImageGetHeight(TWCGImageRef image) {
    return image != nullptr ? image->height : 0;
}
size_t TWCGImageGetBitsPerComponent(TWCGImageRef image) {
    return image != nullptr ? image->bitsPerComponent : 0;
}
size_t TWCGImageGetBitsPerPixel(TWCGImageRef image) {
    return image != nullptr ? image->bitsPerPixel : 0;
}
size_t TWCGImageGetBytesPerRow(TWCGImageRef image) {
    return image != nullptr ? image->bytesPerRow : 0;
}
TWCGColorSpace TWCGImageGetColorSpace(TWCGImageRef image) {
    return image != nullptr ? image->colorSpace : kTWCGColorSpaceNone;
}
TWCGBitmapInfo TWCGImageGetBitmapInfo(TWCGImageRef image) {
    return image != nullptr ? image->bitmapInfo : 0;
}

TWCGContextRef TWCGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                       size_t bytesPerRow, TWCGColorSpace colorSpace,
                                       TWCGBitmapInfo bitmapInfo) {
    // Contexts have four components per pixel, so 8 bits give 32 per pixel and the 24-bit RGB
    // layout can't be drawn into.
    const size_t bitsPerPixel = bitsPerComponent * 4;
    const QImage::Format format = TWCGImageQtFormat(bitsPerComponent, bitsPerPixel, colorSpace, bitmapInfo);
    // One test covers two refusals: an unknown layout gives Format_Invalid, which has no table
    // row, and a straight-alpha layout has a row that is not drawable.
    if (!TWCGImageQtFormatIsDrawable(format)) return nullptr;
    size_t total = 0;
    if (!bitmapExtent(width, height, bitsPerPixel, bytesPerRow, &total)) return nullptr;
    auto* context = static_cast<TWCGContext*>(std::calloc(1, sizeof(TWCGContext)));
    if (context == nullptr) return nullptr;
    context->ownsData = data == nullptr;
    context->data = static_cast<unsigned char*>(data != nullptr ? data : std::calloc(1, total));
    if (context->data == nullptr) {
        std::free(context);
        return nullptr;
    }
    // The context's own buffer is zeroed by calloc, but a caller's buffer is cleared here, so
    // whatever it held before is lost.
    if (!context->ownsData) std::memset(context->data, 0, total);
    context->width = width;
    context->height = height;
    context->bitsPerComponent = bitsPerComponent;
    context->bitsPerPixel = bitsPerPixel;
    context->bytesPerRow = bytesPerRow;
    context->colorSpace = colorSpace;
    context->bitmapInfo = bitmapInfo;
    return context;
}

// Contexts have no reference count, so a single release ends one and a pointer from
// TWCGBitmapContextGetData to its own pixels.
void TWCGContextRelease(TWCGContextRef context) {
    if (context == nullptr) return;
    if (context->ownsData) std::free(context->data);
    std::free(context);
}

size_t TWCGBitmapContextGetWidth(TWCGContextRef context) {
    return context != nullptr ? context->width : 0;
}
size_t TWCGBitmapContextGetHeight(TWCGContextRef context) {
    return context != nullptr ? context->height : 0;
}
size_t TWCGBitmapContextGetBytesPerRow(TWCGContextRef context) {
    return context != nullptr ? context->bytesPerRow : 0;
}
void* TWCGBitmapContextGetData(TWCGContextRef context) {
    return context != nullptr ? context->data : nullptr;
}

void TWCGContextSaveGState(TWCGContextRef context) {
    if (context != nullptr) ++context->savedStates;
}

void TWCGContextRestoreGState(TWCGContextRef context) {
    // A restore without a matching save is ignored, which keeps the nesting from going below zero.
    // Pixels are not rolled back.
    if (context != nullptr && context->savedStates > 0) --context->savedStates;
}

void TWCGContextDrawImage(TWCGContextRef context, TWCGRect rect, TWCGImageRef image) {
    if (context == nullptr || image == nullptr) return;
    // Writing the size test as a negated comparison also refuses NaN, for which every ordering
    // comparison is false.
    if (!(rect.size.width > 0 && rect.size.height > 0) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height) || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y))
        return;
    QImage source = TWCGImageQtView(image);
    if (source.isNull()) return;
    // Built on a writable buffer, this QImage lets the painter change the context's pixels in
    // place, with nothing to copy back.
    QImage target(context->data, int(context->width), int(context->height), qsizetype(context->bytesPerRow),
                  TWCGImageQtFormat(context->bitsPerComponent, context->bitsPerPixel, context->colorSpace,
                                    context->bitmapInfo));
    // Bitmap-context coordinates grow upwards; Qt's rows grow downwards.
    const QRectF targetRect(rect.origin.x, double(context->height) - rect.origin.y - rect.size.height,
                            rect.size.width, rect.size.height);
    // Sampling alone would skip most source pixels when shrinking a lot, so shrink by area
    // averaging first and let the painter place the result.
    const double pixelsWide = std::ceil(rect.size.width), pixelsHigh = std::ceil(rect.size.height);
    // Each side shrinks on its own and is never enlarged here. A 1024 x 16 source for a 100.5 x 32
    // rectangle becomes 101 x 16, and the painter then stretches the height.
    if (pixelsWide < double(source.width()) || pixelsHigh < double(source.height())) {
        const int w = int(std::min(pixelsWide, double(source.width())));
        const int h = int(std::min(pixelsHigh, double(source.height())));
        source =
            source.scaled(std::max(w, 1), std::max(h, 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Declared after the target, the painter is destroyed first and so finishes before its QImage
    // goes away. Its default mode blends the source over the existing pixels.
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(targetRect, source);
}

TWCGImageRef TWCGBitmapContextCreateImage(TWCGContextRef context) {
    if (context == nullptr) return nullptr;
    // The length passed is exactly the total that TWCGImageCreate demands, and the product was
    // checked for overflow when the context was made. Later drawing does not alter the copy.
    return TWCGImageCreate(context->width, context->height, context->bitsPerComponent, context->bitsPerPixel,
                           context->bytesPerRow, context->colorSpace, context->bitmapInfo, context->data,
                           context->bytesPerRow * context->height);
}

} // extern "C"
