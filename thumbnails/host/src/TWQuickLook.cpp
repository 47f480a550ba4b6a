/*
 * Keeps the resulting picture of a thumbnail or preview request and makes the context a preview is
 * drawn in. A request owns one reference to its image and drops it on replacement or disposal. A
 * preview runs in the order create, draw, flush, release; flushing copies the pixels, so the
 * picture outlives the context.
 */
#include "thumbnails/host/TWQuickLook.h"

#include <cmath>

extern "C" {

TWCGSize TWQLThumbnailRequestGetMaximumSize(TWQLThumbnailRequestRef request) {
    return request != nullptr ? request->maximumSize : TWCGSizeMake(0, 0);
}

void TWQLThumbnailRequestSetImage(TWQLThumbnailRequestRef request, TWCGImageRef image, TWQLOptionsRef) {
    if (request == nullptr) return;
    // Retaining first keeps the image alive when the caller passes the one already held and the
    // request has its last reference.
    TWCGImageRetain(image);
    TWCGImageRelease(request->image);
    request->image = image;
}

void TWQLThumbnailRequestDispose(TWQLThumbnailRequestRef request) {
    TWQLThumbnailRequestSetImage(request, nullptr, nullptr);
}

TWCGContextRef TWQLPreviewRequestCreateContext(TWQLPreviewRequestRef request, TWCGSize size, int isBitmap,
                                               TWQLOptionsRef) {
    if (request == nullptr || !isBitmap) return nullptr;
    if (!(size.width >= 1 && size.height >= 1) || !std::isfinite(size.width) || !std::isfinite(size.height))
        return nullptr;
    const double width = std::floor(size.width), height = std::floor(size.height);
    if (width > double(SIZE_MAX / 4)) return nullptr;
    // Rows round up to a multiple of 16 bytes: a width of 5 needs 20 and gets 32.
    const size_t bytesPerRow = (size_t(width) * 4 + 15) / 16 * 16;
    return TWCGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, bytesPerRow,
                                   kTWCGColorSpaceDeviceRGB, kTWCGImageAlphaPremultipliedLast);
}

void TWQLPreviewRequestFlushContext(TWQLPreviewRequestRef request, TWCGContextRef context) {
    if (request == nullptr || context == nullptr) return;
    TWCGImageRef image = TWCGBitmapContextCreateImage(context);
    TWCGImageRelease(request->image);
    // If the copy failed, the request now holds NULL, not the earlier preview.
    request->image = image;
}

void TWQLPreviewRequestDispose(TWQLPreviewRequestRef request) {
    if (request == nullptr) return;
    TWCGImageRelease(request->image);
    request->image = nullptr;
}

} // extern "C"
