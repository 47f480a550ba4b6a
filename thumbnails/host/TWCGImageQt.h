#pragma once

// Between the drawing layer's images and Qt's: the plug-in makes images from decoded
// textures, the host turns the image it is given into a PNG.

#include "TWCoreGraphics.h"

#include <QImage>

// Qt's format with exactly the bytes of that layout, or Format_Invalid.
QImage::Format TWCGImageQtFormat(size_t bitsPerComponent, size_t bitsPerPixel, TWCGColorSpace colorSpace,
                                 TWCGBitmapInfo bitmapInfo);
// Whether a context may draw into pixels of that Qt format.
bool TWCGImageQtFormatIsDrawable(QImage::Format format);
// A Qt image sharing the image's pixels (valid while the image lives), or a null image.
QImage TWCGImageQtView(TWCGImageRef image);
// A new image with the picture's pixels; pictures in a format without a layout are converted
// to 8-bit or 16-bit RGB(A) first. NULL for a null picture.
TWCGImageRef TWCGImageCreateWithQImage(const QImage& image);
