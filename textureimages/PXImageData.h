#pragma once

#include <QByteArray>

namespace Pixmora {

enum PXImageDataTarget { PXImageDataTargetRGBA, PXImageDataTargetBGRA };

// 24- or 32-bit pixels (rows tightly packed, in the layout the alpha info names) as 4 bytes per
// pixel in the target order; a null array for any other depth or too little data. Premultiplied
// colour stays premultiplied, and a padding byte is passed on as alpha.
QByteArray PXImageDataFromNSData(const QByteArray& data, quint64 pixelCount, quint32 bitsPerPixel, qint32 alphaInfo,
                                 PXImageDataTarget target);
QByteArray PXBGRADataFromImageData(const QByteArray& data, quint64 pixelCount, quint32 bitsPerPixel,
                                   qint32 alphaInfo);

} // namespace Pixmora
