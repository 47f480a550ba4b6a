#include "platform/TWLog.h"
#include "thumbnails/plugin/Texpeek.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

extern "C" TWCGImageRef TWCGImageCreateCopyWithSize(TWCGImageRef image, TWCGFloat newWidth,
                                                    TWCGFloat newHeight) {
    if (image == nullptr || image->width == 0 || !(newWidth >= 1 && newHeight >= 1) || newWidth > INT_MAX ||
        newHeight > INT_MAX)
        return nullptr;
    const size_t width = size_t(newWidth), height = size_t(newHeight);
    const size_t bitsPerComponent = image->bitsPerComponent;
    // The source's row length scaled to the new width; a 24-bit source would leave that too
    // short for the context's four components, so the row is at least one of those.
    size_t bytesPerRow = size_t(double(image->bytesPerRow) * newWidth / double(image->width));
    bytesPerRow = std::max(bytesPerRow, width * bitsPerComponent * 4 / 8);
    bytesPerRow = (bytesPerRow + 15) / 16 * 16;
    // A copy beyond any sensible picture is refused like an allocation that failed, rather
    // than left to the allocator.
    constexpr size_t kLargestBitmap = size_t(1) << 30;
    size_t length = 0;
    const bool tooLarge = __builtin_mul_overflow(bytesPerRow, height, &length) || length > kLargestBitmap;
    void* bitmapData = tooLarge ? nullptr : std::malloc(length);
    if (bitmapData == nullptr) {
        TWLog::message(QStringLiteral("TWCGImageCreateCopyWithSize(): malloc() failed!"));
        return nullptr;
    }
    const TWCGBitmapInfo bitmapInfo =
        kTWCGImageAlphaPremultipliedLast | (image->bitmapInfo & kTWCGBitmapFloatComponents);
    TWCGContextRef context = TWCGBitmapContextCreate(bitmapData, width, height, bitsPerComponent, bytesPerRow,
                                                     image->colorSpace, bitmapInfo);
    TWCGImageRef copy = nullptr;
    if (context != nullptr) {
        TWCGContextDrawImage(context, TWCGRectMake(0, 0, newWidth, newHeight), image);
        copy = TWCGBitmapContextCreateImage(context);
        TWCGContextRelease(context);
    }
    std::free(bitmapData);
    return copy;
}
