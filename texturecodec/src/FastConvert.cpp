/*
 * Converts runs of pixels between uncompressed formats with loops written for particular format
 * pairs. ConvertFast covers common 8-bit and 565 pairs, while ConvertWide reads a pixel into four
 * floats and writes them as floats or bytes. Both return false without writing anything when they
 * do not handle the pair, so a caller can try another route. Neither checks buffer sizes: the
 * caller must supply room for the given number of pixels.
 */
#include "Convert.h"
#include "HalfFloat.h"

#include <cmath>
#include <cstring>

namespace Texcodex::Conversion {

namespace {

// Each loop produces exactly what the bit-field converter does for its pair.

void SwapRedBlue(const uint8_t* source, uint8_t* destination, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, source + i * 4, 4);
        // Green and alpha stay put while the outer two colour bytes trade places: 0x44332211
        // becomes 0x44112233. Applying it twice restores the input, so one loop serves both
        // directions.
        p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        std::memcpy(destination + i * 4, &p, 4);
    }
}

void RGBA8888ToRGB565(const uint8_t* source, uint8_t* destination, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = source + i * 4;
        // Red lands in the low five bits and blue in the top five. The low bits are dropped
        // without rounding: (255, 128, 0) gives 31 | (32 << 5) = 0x041F.
        const auto v = static_cast<uint16_t>((p[0] >> 3) | ((p[1] >> 2) << 5) | ((p[2] >> 3) << 11));
        std::memcpy(destination + i * 2, &v, 2);
    }
}

void RGB565ToRGBA8888(const uint8_t* source, uint8_t* destination, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i) {
        uint16_t v;
        std::memcpy(&v, source + i * 2, 2);
        const uint32_t r = v & 0x1Fu, g = (v >> 5) & 0x3Fu, b = (v >> 11) & 0x1Fu;
        uint8_t* q = destination + i * 4;
        // The top bits are repeated in the gap left by the shift, so the full range is reached: 31
        // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
        q[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
        q[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
        q[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
        q[3] = 0xFF;
    }
}

void RGB888ToRGBA8888(const uint8_t* source, uint8_t* destination, uint64_t pixels, bool swap) {
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = source + i * 3;
        uint8_t* q = destination + i * 4;
        // With swap set, the first and third source bytes change places, which is how BGR input
        // shares this loop.
        q[0] = p[swap ? 2 : 0];
        q[1] = p[1];
        q[2] = p[swap ? 0 : 2];
        q[3] = 0xFF;
    }
}

void RGBA8888ToRGB888(const uint8_t* source, uint8_t* destination, uint64_t pixels, bool swap) {
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = source + i * 4;
        uint8_t* q = destination + i * 3;
        q[0] = p[swap ? 2 : 0];
        q[1] = p[1];
        q[2] = p[swap ? 0 : 2];
    }
}

void BGRX8888ToRGBA8888(const uint8_t* source, uint8_t* destination, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, source + i * 4, 4);
        // The fourth source byte is discarded and alpha is forced to 255, unlike in SwapRedBlue,
        // which carries it over.
        p = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        std::memcpy(destination + i * 4, &p, 4);
    }
}

uint8_t ByteOf(float value) {
    // Written as a negated comparison so that NaN also gives 0; NaN would pass a plain value <= 0
    // test and reach the cast.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    // Adding a half rounds to nearest, so 0.5 becomes 128. The tests above keep the result within
    // a byte.
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Reads one pixel of a wide source as four floats of 0..1 (or beyond, for float formats).
void ReadWide(const uint8_t* p, tagVTFImageFormat format, float out[4]) {
    // Channels the format lacks keep these defaults, so an R32F pixel reads as (r, 0, 0, 1).
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (format) {
    case IMAGE_FORMAT_R32F:
        std::memcpy(out, p, 4);
        break;
    case IMAGE_FORMAT_RGB323232F:
        std::memcpy(out, p, 12);
        break;
    case IMAGE_FORMAT_RGBA32323232F:
        std::memcpy(out, p, 16);
        break;
    case IMAGE_FORMAT_RGBA16161616: {
        uint16_t c[4];
        std::memcpy(c, p, 8);
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<float>(c[i]) / 65535.0f;
        break;
    }
    case IMAGE_FORMAT_RGBA16161616F: {
        uint16_t c[4];
        std::memcpy(c, p, 8);
        for (int i = 0; i < 4; ++i)
            out[i] = HalfFloat::ToFloat(c[i]);
        break;
    }
    case IMAGE_FORMAT_RGBA8888:
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<float>(p[i]) / 255.0f;
        break;
    default:
        break;
    }
}

// Zero marks a format that ReadWide cannot read. IsWidePair depends on that, so a format added
// here needs a case there too.
uint32_t BytesOf(tagVTFImageFormat format) {
    switch (format) {
    case IMAGE_FORMAT_R32F:
    case IMAGE_FORMAT_RGBA8888:
        return 4;
    case IMAGE_FORMAT_RGB323232F:
        return 12;
    case IMAGE_FORMAT_RGBA32323232F:
        return 16;
    case IMAGE_FORMAT_RGBA16161616:
    case IMAGE_FORMAT_RGBA16161616F:
        return 8;
    default:
        return 0;
    }
}

bool IsFloat(tagVTFImageFormat format) {
    return format == IMAGE_FORMAT_R32F || format == IMAGE_FORMAT_RGB323232F ||
           format == IMAGE_FORMAT_RGBA32323232F;
}

} // namespace

bool IsWidePair(tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat) {
    if (destinationFormat == IMAGE_FORMAT_RGBA32323232F) return BytesOf(sourceFormat) != 0;
    // The two 16-bit-per-channel formats are turned down for a byte destination and accepted for a
    // float one.
    if (destinationFormat == IMAGE_FORMAT_RGBA8888) return IsFloat(sourceFormat);
    return false;
}

bool ConvertWide(const uint8_t* source, uint8_t* destination, uint64_t pixels, tagVTFImageFormat sourceFormat,
                 tagVTFImageFormat destinationFormat) {
    if (!IsWidePair(sourceFormat, destinationFormat)) return false;
    const uint32_t stride = BytesOf(sourceFormat);
    for (uint64_t i = 0; i < pixels; ++i) {
        float value[4];
        ReadWide(source + i * stride, sourceFormat, value);
        if (destinationFormat == IMAGE_FORMAT_RGBA32323232F) {
            // Float output is stored unclamped, so values below 0 or above 1 survive; the byte
            // branch limits them through ByteOf.
            std::memcpy(destination + i * 16, value, 16);
        } else {
            uint8_t* q = destination + i * 4;
            for (int c = 0; c < 4; ++c)
                q[c] = ByteOf(value[c]);
        }
    }
    return true;
}

// The order of the tests does not matter, since no pair appears twice. The swap flag is derived
// from whichever side is the BGR format.
bool ConvertFast(const uint8_t* source, uint8_t* destination, uint64_t pixels, tagVTFImageFormat sourceFormat,
                 tagVTFImageFormat destinationFormat) {
    const auto pair = [&](tagVTFImageFormat from, tagVTFImageFormat to) {
        return sourceFormat == from && destinationFormat == to;
    };
    if (pair(IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_BGRA8888) ||
        pair(IMAGE_FORMAT_BGRA8888, IMAGE_FORMAT_RGBA8888)) {
        SwapRedBlue(source, destination, pixels);
    } else if (pair(IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_RGB565)) {
        RGBA8888ToRGB565(source, destination, pixels);
    } else if (pair(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGBA8888)) {
        RGB565ToRGBA8888(source, destination, pixels);
    } else if (pair(IMAGE_FORMAT_RGB888, IMAGE_FORMAT_RGBA8888) ||
               pair(IMAGE_FORMAT_BGR888, IMAGE_FORMAT_RGBA8888)) {
        RGB888ToRGBA8888(source, destination, pixels, sourceFormat == IMAGE_FORMAT_BGR888);
    } else if (pair(IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_RGB888) ||
               pair(IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_BGR888)) {
        RGBA8888ToRGB888(source, destination, pixels, destinationFormat == IMAGE_FORMAT_BGR888);
    } else if (pair(IMAGE_FORMAT_BGRX8888, IMAGE_FORMAT_RGBA8888)) {
        BGRX8888ToRGBA8888(source, destination, pixels);
    } else {
        return false;
    }
    return true;
}

} // namespace Texcodex::Conversion
