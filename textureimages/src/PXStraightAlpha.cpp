// Pictures moved between depths by hand: Qt's own conversions between these formats pass
// through premultiplied values, which wipes the colour under transparent texels and moves low
// alphas, where VTF and image files hold straight colour.
#include "../PXImageRep.h"

#include <QtCore/qfloat16.h>

#include <algorithm>
#include <cmath>

namespace Pixmora {

namespace {

struct Straight {
    float r, g, b, a;
};

// Reads pixel x of a row of a straight (not premultiplied) format.
using RowReader = Straight (*)(const uchar* row, int x);

// Max is the stored value that means 1.0; 0 marks floating point channels, which are taken as they
// are, so values above 1.0 survive. With uchar and 255, a stored 51 reads as 0.2.
template <typename Channel, int Max>
Straight readRGBA(const uchar* row, int x) {
    const auto* p = reinterpret_cast<const Channel*>(row) + 4 * x;
    constexpr float scale = Max ? 1.0f / float(Max) : 1.0f;
    return {float(p[0]) * scale, float(p[1]) * scale, float(p[2]) * scale, float(p[3]) * scale};
}

// The fourth channel is padding here, so whatever the row holds there is replaced by full opacity.
template <typename Channel, int Max>
Straight readRGBX(const uchar* row, int x) {
    Straight s = readRGBA<Channel, Max>(row, x);
    s.a = 1.0f;
    return s;
}

struct SourceFormat {
    QImage::Format format;
    RowReader read;
    // False makes straightAt pick the RGBX target, so an opaque picture stays opaque at the new
    // depth.
    bool alpha;
};

constexpr SourceFormat kSources[] = {
    {QImage::Format_RGBA32FPx4, readRGBA<float, 0>, true},    {QImage::Format_RGBX32FPx4, readRGBX<float, 0>, false},
    {QImage::Format_RGBA16FPx4, readRGBA<qfloat16, 0>, true}, {QImage::Format_RGBX16FPx4, readRGBX<qfloat16, 0>, false},
    {QImage::Format_RGBA64, readRGBA<quint16, 65535>, true},  {QImage::Format_RGBX64, readRGBX<quint16, 65535>, false},
    {QImage::Format_RGBA8888, readRGBA<uchar, 255>, true},    {QImage::Format_RGBX8888, readRGBX<uchar, 255>, false},
};

enum class Depth { Eight, Sixteen, Float };

// Clamps to 0..1 and rounds to the nearest step: with max 255, 0.5 gives 127.5 and so 128, while
// 3.0 gives 255.
uint32_t quantise(float value, uint32_t max) {
    if (!(value > 0.0f)) return 0; // NaN too
    return uint32_t(std::lround(std::min(value, 1.0f) * float(max)));
}

template <typename Channel>
void store(Channel* out, const Straight& s, uint32_t max) {
    out[0] = Channel(quantise(s.r, max));
    out[1] = Channel(quantise(s.g, max));
    out[2] = Channel(quantise(s.b, max));
    out[3] = Channel(quantise(s.a, max));
}

// `picture` at that depth with its straight colour kept; other layouts (premultiplied, packed,
// grey) are first made straight RGBA8888 by Qt, which is exact for them.
QImage straightAt(const QImage& picture, Depth depth) {
    const SourceFormat* source = nullptr;
    for (const SourceFormat& f : kSources)
        if (f.format == picture.format()) source = &f;
    // Both fallback formats are in kSources, so the recursion goes one level deep at most. A
    // failed conversion ends in a null image.
    if (!source) {
        const QImage straight =
            picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        return straight.isNull() ? QImage() : straightAt(straight, depth);
    }
    static constexpr QImage::Format kTargets[3][2] = {{QImage::Format_RGBX8888, QImage::Format_RGBA8888},
                                                      {QImage::Format_RGBX64, QImage::Format_RGBA64},
                                                      {QImage::Format_RGBX32FPx4, QImage::Format_RGBA32FPx4}};
    const QImage::Format target = kTargets[int(depth)][source->alpha ? 1 : 0];
    // Nothing to convert: the result shares its pixels with the argument through Qt's implicit
    // sharing.
    if (target == picture.format()) return picture;
    QImage out(picture.size(), target);
    if (out.isNull()) return {};
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        uchar* line = out.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const Straight s = source->read(row, x);
            switch (depth) {
            case Depth::Eight: store(line + 4 * x, s, 255); break;
            case Depth::Sixteen: store(reinterpret_cast<quint16*>(line) + 4 * x, s, 65535); break;
            // Float targets take the values without quantise(), so colour above 1.0 is kept where
            // the integer depths cut it.
            case Depth::Float: {
                float* o = reinterpret_cast<float*>(line) + 4 * x;
                o[0] = s.r, o[1] = s.g, o[2] = s.b, o[3] = s.a;
                break;
            }
            }
        }
    }
    return out;
}

} // namespace

// Straight float pictures become 16-bit ones, which cuts values outside 0..1. Premultiplied float
// pictures stay premultiplied, and every other format is returned unchanged.
QImage PXImageRep::imageForImageWriters() const {
    switch (image_.format()) {
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBX16FPx4: return straightAt(image_, Depth::Sixteen);
    case QImage::Format_RGBA32FPx4_Premultiplied:
    case QImage::Format_RGBA16FPx4_Premultiplied: return image_.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    default: return image_;
    }
}

// A picture of up to 32 bits per pixel comes back in whatever layout it has, premultiplied
// included, so a caller that needs RGBA8888 must still convert the result, as straightPixels does.
QImage PXImageRep::eightBitImage() const {
    return image_.depth() <= 32 ? image_ : straightAt(image_, Depth::Eight);
}

// An 8-bit channel spreads over the full range: 128 becomes 128 x 257 = 32896.
QImage PXImageRep::sixteenBitImage() const { return straightAt(image_, Depth::Sixteen); }

QImage PXImageRep::floatImage() const { return straightAt(image_, Depth::Float); }

} // namespace Pixmora
