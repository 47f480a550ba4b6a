/*
 * Rewrites packed 24 or 32 bit pixels as four-byte pixels in RGBA or BGRA order.
 * PXImageDataFromNSData takes the channel positions from the depth and alpha info, checks them
 * against the data's length, and then fills a new buffer pixel by pixel; PXBGRADataFromImageData
 * is the same call with BGRA as the target.
 */
#include "../PXImageData.h"

#include "../PXPixelFormat.h"
#include "PXLog.h"

namespace Pixmora {

QByteArray PXImageDataFromNSData(const QByteArray& data, quint64 pixelCount, quint32 bitsPerPixel, qint32 alphaInfo,
                                 PXImageDataTarget target) {
    const bool alphaLast = alphaInfo == PXAlphaInfoPremultipliedLast || alphaInfo == PXAlphaInfoLast ||
                           alphaInfo == PXAlphaInfoNoneSkipLast;
    const bool alphaFirst = alphaInfo == PXAlphaInfoPremultipliedFirst || alphaInfo == PXAlphaInfoFirst ||
                            alphaInfo == PXAlphaInfoNoneSkipFirst;
    const bool layoutOK = (bitsPerPixel == 24 && alphaInfo == PXAlphaInfoNone) ||
                          (bitsPerPixel == 32 && (alphaLast || alphaFirst));
    // Dividing the length avoids the overflow that multiplying a huge pixelCount could cause: 100
    // bytes at 24 bits allow 33 pixels. The layout test comes first, so the divisor is 3 or 4 and
    // never 0.
    if (!layoutOK || pixelCount == 0 || pixelCount > quint64(data.size()) / (bitsPerPixel / 8)) {
        PXLog(QStringLiteral("PXImageDataFromNSData() invalid parameters!"));
        return {};
    }
    QByteArray result(qsizetype(pixelCount * 4), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(data.constData());
    auto* out = reinterpret_cast<uchar*>(result.data());
    // Channel order of the target: blue first for BGRA, red first for RGBA.
    const int first = target == PXImageDataTargetBGRA ? 2 : 0, third = 2 - first;
    for (quint64 i = 0; i < pixelCount; ++i, out += 4) {
        uchar r, g, b, a;
        if (bitsPerPixel == 24) {
            // There is no alpha byte in this layout, so the pixel is made opaque.
            r = in[0], g = in[1], b = in[2], a = 0xFF;
            in += 3;
        } else if (alphaLast) {
            r = in[0], g = in[1], b = in[2], a = in[3];
            in += 4;
        } else {
            a = in[0], r = in[1], g = in[2], b = in[3];
            in += 4;
        }
        // For BGRA, first is 2 and third is 0, so red lands in byte 2 and blue in byte 0; for RGBA
        // it is the other way round.
        out[first] = r;
        out[1] = g;
        out[third] = b;
        out[3] = a;
    }
    return result;
}

QByteArray PXBGRADataFromImageData(const QByteArray& data, quint64 pixelCount, quint32 bitsPerPixel,
                                   qint32 alphaInfo) {
    return PXImageDataFromNSData(data, pixelCount, bitsPerPixel, alphaInfo, PXImageDataTargetBGRA);
}

} // namespace Pixmora
