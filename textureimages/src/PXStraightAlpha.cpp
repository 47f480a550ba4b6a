// Deep pictures turned into integer ones by hand: Qt's own conversions between these formats
// pass through premultiplied values, which wipes the colour under transparent texels and moves
// low alphas.
#include "../PXImageRep.h"

#include <QtCore/qfloat16.h>

#include <algorithm>
#include <cmath>

namespace Pixmora {

namespace {

struct Straight {
    float r, g, b, a;
};

// Reads pixel x of a row of a straight (not premultiplied) deep format.
using RowReader = Straight (*)(const uchar* row, int x);

Straight readFloat32(const uchar* row, int x) {
    const auto* p = reinterpret_cast<const float*>(row) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}
Straight readFloat32Opaque(const uchar* row, int x) {
    const Straight s = readFloat32(row, x);
    return {s.r, s.g, s.b, 1.0f};
}
Straight readFloat16(const uchar* row, int x) {
    const auto* p = reinterpret_cast<const qfloat16*>(row) + 4 * x;
    return {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}
Straight readFloat16Opaque(const uchar* row, int x) {
    const Straight s = readFloat16(row, x);
    return {s.r, s.g, s.b, 1.0f};
}
Straight readInt16(const uchar* row, int x) {
    const auto* p = reinterpret_cast<const quint16*>(row) + 4 * x;
    return {p[0] / 65535.0f, p[1] / 65535.0f, p[2] / 65535.0f, p[3] / 65535.0f};
}
Straight readInt16Opaque(const uchar* row, int x) {
    const Straight s = readInt16(row, x);
    return {s.r, s.g, s.b, 1.0f};
}

struct DeepFormat {
    QImage::Format format;
    RowReader read;
    bool alpha;
};

constexpr DeepFormat kDeepFormats[] = {
    {QImage::Format_RGBA32FPx4, readFloat32, true},      {QImage::Format_RGBX32FPx4, readFloat32Opaque, false},
    {QImage::Format_RGBA16FPx4, readFloat16, true},      {QImage::Format_RGBX16FPx4, readFloat16Opaque, false},
    {QImage::Format_RGBA64, readInt16, true},            {QImage::Format_RGBX64, readInt16Opaque, false},
};

uint32_t quantise(float value, uint32_t max) {
    if (!(value > 0.0f)) return 0; // NaN too
    return uint32_t(std::lround(std::min(value, 1.0f) * float(max)));
}

// `picture` in an integer format of 8 or 16 bits per channel, or a null image when it is not
// one of the straight deep formats.
QImage straightInteger(const QImage& picture, bool sixteenBits) {
    const DeepFormat* deep = nullptr;
    for (const DeepFormat& f : kDeepFormats)
        if (f.format == picture.format()) deep = &f;
    if (!deep) return {};
    const QImage::Format target = sixteenBits ? (deep->alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                              : (deep->alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    QImage out(picture.size(), target);
    if (out.isNull()) return {};
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        if (sixteenBits) {
            auto* o = reinterpret_cast<quint16*>(out.scanLine(y));
            for (int x = 0; x < picture.width(); ++x, o += 4) {
                const Straight s = deep->read(row, x);
                o[0] = quint16(quantise(s.r, 65535));
                o[1] = quint16(quantise(s.g, 65535));
                o[2] = quint16(quantise(s.b, 65535));
                o[3] = quint16(quantise(s.a, 65535));
            }
        } else {
            uchar* o = out.scanLine(y);
            for (int x = 0; x < picture.width(); ++x, o += 4) {
                const Straight s = deep->read(row, x);
                o[0] = uchar(quantise(s.r, 255));
                o[1] = uchar(quantise(s.g, 255));
                o[2] = uchar(quantise(s.b, 255));
                o[3] = uchar(quantise(s.a, 255));
            }
        }
    }
    return out;
}

} // namespace

QImage PXImageRep::imageForImageWriters() const {
    switch (image_.format()) {
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBX16FPx4: return straightInteger(image_, true);
    case QImage::Format_RGBA32FPx4_Premultiplied:
    case QImage::Format_RGBA16FPx4_Premultiplied: return image_.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    default: return image_;
    }
}

QImage PXImageRep::eightBitImage() const {
    if (image_.depth() <= 32) return image_;
    const QImage straight = straightInteger(image_, false);
    if (!straight.isNull()) return straight;
    return image_.convertToFormat(image_.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied
                                                           : QImage::Format_RGBX8888);
}

} // namespace Pixmora
