/*
 * Changes one pixel at a time, in place, on four 16-bit channels. The functions come in pairs for
 * luminance, blue-screen and HDR formats, and share one signature so they can be used
 * interchangeably. Settings come from the context and not from the global options, so a conversion
 * sees one consistent set. In the HDR pair the 16-bit values on one side are half-float bit
 * patterns, not integers.
 */
#include "Convert.h"
#include "FormatTables.h"
#include "HalfFloat.h"

#include <cmath>

namespace Texcodex::Formats {

void ToLuminance(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& /*a*/, const STransformContext& context) {
    const SLibraryOptions& options = context.options;
    const float luminance = static_cast<float>(r) * options.sLuminanceWeightR +
                            static_cast<float>(g) * options.sLuminanceWeightG +
                            static_cast<float>(b) * options.sLuminanceWeightB;
    // Weights may add up to more than 1: keep the result a channel value.
    const float clamped = luminance < 0.0f ? 0.0f : (luminance > 65535.0f ? 65535.0f : luminance);
    // With weights of 0.5 each, a white pixel sums to 98302.5 and is stored as 65535. Alpha is
    // left alone.
    r = g = b = static_cast<uint16_t>(clamped);
}

void FromLuminance(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& /*a*/,
                   const STransformContext& /*context*/) {
    g = b = r;
}

// Only an alpha of exactly 0 selects the mask colour; partly transparent pixels keep their colour
// and become opaque.
void ToBlueScreen(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context) {
    if (a == 0) {
        const SLibraryOptions& options = context.options;
        r = options.uiBlueScreenMaskR;
        g = options.uiBlueScreenMaskG;
        b = options.uiBlueScreenMaskB;
    }
    a = 0xFFFF;
}

void FromBlueScreen(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context) {
    const SLibraryOptions& options = context.options;
    // The match is exact on all 16 bits, so a pixel that merely had the mask colour turns
    // transparent too. The original colour of masked pixels is replaced by the clear colour.
    if (r == options.uiBlueScreenMaskR && g == options.uiBlueScreenMaskG && b == options.uiBlueScreenMaskB) {
        r = options.uiBlueScreenClearR;
        g = options.uiBlueScreenClearG;
        b = options.uiBlueScreenClearB;
        a = 0;
    } else {
        a = 0xFFFF;
    }
}

namespace {

uint16_t HalfOfChannel(uint16_t value) {
    return HalfFloat::FromFloat(static_cast<float>(value) / 65535.0f);
}

// A float channel value of 0..1 as a 16-bit channel value; NaN becomes 0.
uint16_t ChannelOf(double value) {
    // Written as a negated test because comparisons with NaN are false.
    if (!(value > 0.0)) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<uint16_t>(value);
}

} // namespace

void ToHDR(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& /*context*/) {
    r = HalfOfChannel(r);
    g = HalfOfChannel(g);
    b = HalfOfChannel(b);
    a = HalfOfChannel(a);
}

void FromHDR(uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& a, const STransformContext& context) {
    const SLibraryOptions& options = context.options;
    const double red = HalfFloat::ToFloat(r);
    const double green = HalfFloat::ToFloat(g);
    const double blue = HalfFloat::ToFloat(b);

    const double luminance = 0.299 * red + 0.587 * green + 0.114 * blue;
    const double cr = (red - luminance) * 0.713;
    const double cb = (blue - luminance) * 0.565;
    // Scales luminance by the image's average, then k / (k + 1) squeezes it below 1. With k = 1
    // and a luminance of 1 a grey pixel maps to 0.5 before the shift.
    const double k = luminance * options.sFP16HDRKey / context.logAverageLuminance;
    // For black this is 0 / 0, and the NaN ends as channel value 0 in ChannelOf unless the gamma
    // is 0.
    const double scale = k / (k + 1.0) / luminance;
    const double shift = options.sFP16HDRShift;
    const double mapped[3] = {(luminance + 1.403 * cr) * scale + shift,
                              (luminance - 0.344 * cb - 0.714 * cr) * scale + shift,
                              (luminance + 1.770 * cb) * scale + shift};
    uint16_t* out[3] = {&r, &g, &b};
    // A negative mapped value with a fractional gamma gives NaN, which ChannelOf also turns into
    // 0.
    for (int c = 0; c < 3; ++c)
        *out[c] = ChannelOf(std::pow(mapped[c], double{options.sFP16HDRGamma}) * 65535.0);

    const double alpha = HalfFloat::ToFloat(a);
    // Alpha skips the tone mapping and is rounded: 0.5 becomes 32768.
    a = ChannelOf(alpha >= 1.0 ? 65535.0 : alpha * 65535.0 + 0.5);
}

} // namespace Texcodex::Formats
