#pragma once

/* The small drawing layer the generator and its host share: sizes and rectangles, bitmap
 * images and bitmap drawing contexts. Plain C, so a host in any language can read the images
 * it is given. Coordinates follow the bitmap-context convention: the origin is the bottom-left
 * corner. Images are reference-counted; the one who creates or retains one releases it. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef double TWCGFloat;

typedef struct TWCGSize {
    TWCGFloat width;
    TWCGFloat height;
} TWCGSize;

typedef struct TWCGPoint {
    TWCGFloat x;
    TWCGFloat y;
} TWCGPoint;

typedef struct TWCGRect {
    TWCGPoint origin;
    TWCGSize size;
} TWCGRect;

static inline TWCGSize TWCGSizeMake(TWCGFloat width, TWCGFloat height) {
    TWCGSize size = {width, height};
    return size;
}

static inline TWCGRect TWCGRectMake(TWCGFloat x, TWCGFloat y, TWCGFloat width, TWCGFloat height) {
    TWCGRect rect = {{x, y}, {width, height}};
    return rect;
}

/* Colour spaces: only device RGB is needed by the generator. */
typedef enum TWCGColorSpace { kTWCGColorSpaceNone = 0, kTWCGColorSpaceDeviceRGB = 1 } TWCGColorSpace;

/* The low bits of the bitmap info say where alpha is; 0x100 marks float components. */
typedef enum TWCGImageAlphaInfo {
    kTWCGImageAlphaNone = 0,
    kTWCGImageAlphaPremultipliedLast = 1,
    kTWCGImageAlphaPremultipliedFirst = 2,
    kTWCGImageAlphaLast = 3,
    kTWCGImageAlphaFirst = 4,
    kTWCGImageAlphaNoneSkipLast = 5,
    kTWCGImageAlphaNoneSkipFirst = 6,
    kTWCGImageAlphaOnly = 7
} TWCGImageAlphaInfo;

typedef uint32_t TWCGBitmapInfo;
#define kTWCGBitmapAlphaInfoMask ((TWCGBitmapInfo)0x1F)
#define kTWCGBitmapFloatComponents ((TWCGBitmapInfo)0x100)

/* A bitmap image: RGB components in memory order, optionally followed by alpha or a padding
 * component, rows `bytesPerRow` apart from the top row down. The pixels belong to the image. */
typedef struct TWCGImage {
    uint32_t retainCount;
    size_t width;
    size_t height;
    size_t bitsPerComponent;
    size_t bitsPerPixel;
    size_t bytesPerRow;
    TWCGColorSpace colorSpace;
    TWCGBitmapInfo bitmapInfo;
    unsigned char* data;
} TWCGImage;
typedef TWCGImage* TWCGImageRef;

/* A copy of `bytes` in the described layout, or NULL when the layout is not one the layer
 * draws (see TWCGImageLayoutIsSupported) or the bytes cannot hold it. */
TWCGImageRef TWCGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, TWCGColorSpace colorSpace, TWCGBitmapInfo bitmapInfo,
                             const void* bytes, size_t length);
TWCGImageRef TWCGImageRetain(TWCGImageRef image);
void TWCGImageRelease(TWCGImageRef image);
size_t TWCGImageGetWidth(TWCGImageRef image);
size_t TWCGImageGetHeight(TWCGImageRef image);
size_t TWCGImageGetBitsPerComponent(TWCGImageRef image);
size_t TWCGImageGetBitsPerPixel(TWCGImageRef image);
size_t TWCGImageGetBytesPerRow(TWCGImageRef image);
TWCGColorSpace TWCGImageGetColorSpace(TWCGImageRef image);
TWCGBitmapInfo TWCGImageGetBitmapInfo(TWCGImageRef image);
int TWCGImageLayoutIsSupported(size_t bitsPerComponent, size_t bitsPerPixel, TWCGColorSpace colorSpace,
                               TWCGBitmapInfo bitmapInfo);

/* A bitmap drawing context. Like the classic bitmap context it accepts only premultiplied or
 * padded alpha, 8 or 16 integer bits or 16 or 32 float bits per component, and rows at
 * least as long as its pixels; it starts fully transparent. */
typedef struct TWCGContext TWCGContext;
typedef TWCGContext* TWCGContextRef;

/* `data` NULL: the context allocates (and frees) its own pixels. Otherwise the caller's buffer
 * of bytesPerRow x height bytes is drawn into and must outlive the context. */
TWCGContextRef TWCGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                       size_t bytesPerRow, TWCGColorSpace colorSpace,
                                       TWCGBitmapInfo bitmapInfo);
void TWCGContextRelease(TWCGContextRef context);
size_t TWCGBitmapContextGetWidth(TWCGContextRef context);
size_t TWCGBitmapContextGetHeight(TWCGContextRef context);
size_t TWCGBitmapContextGetBytesPerRow(TWCGContextRef context);
void* TWCGBitmapContextGetData(TWCGContextRef context);
void TWCGContextSaveGState(TWCGContextRef context);
void TWCGContextRestoreGState(TWCGContextRef context);
/* Draws `image` scaled into `rect`, over what the context holds. */
void TWCGContextDrawImage(TWCGContextRef context, TWCGRect rect, TWCGImageRef image);
/* A new image holding a copy of the context's pixels, or NULL. */
TWCGImageRef TWCGBitmapContextCreateImage(TWCGContextRef context);

#ifdef __cplusplus
}
#endif
