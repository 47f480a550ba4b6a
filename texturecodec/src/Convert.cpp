/*
 * Converts pixels between image formats by trying routes in a fixed order. Conversion::Convert
 * hands wide pairs to ConvertWide, sends ATI sources through RGBA8888, copies equal formats, tries
 * ConvertFast, sends DXT formats through RGBA8888 and leaves the rest to the bit-field converter.
 * That converter derives shifts, masks and lookup tables from the format descriptions, then
 * unpacks, rescales and repacks each pixel. The route through RGBA8888 calls Convert again for its
 * uncompressed half, with no block format on the source side, so the detour is not entered twice.
 */
#include "Convert.h"

#include "BandCompression.h"
#include "FormatTables.h"
#include "HalfFloat.h"
#include "NVTTPipeline.h"
#include "texturecodec/VTFFile.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace Texcodex {

namespace Conversion {

namespace {

// Rescales a channel value of `from` bits to `to` bits: narrowing keeps the top bits,
// widening repeats the bit pattern (abcde -> abcdeabc).
constexpr uint32_t Rescale(uint32_t value, uint32_t from, uint32_t to) {
    // Widening 19 (10011) from 5 to 8 bits first builds the ten bits 1001110011, then drops two,
    // giving 10011100 = 156; narrowing 156 again gives 156 >> 3 = 19. A width of zero must leave
    // here, since the loop below would never advance.
    if (from == to || from == 0) return value;
    if (from > to) return value >> (from - to);
    uint32_t result = 0;
    uint32_t filled = 0;
    while (filled < to) {
        result = (result << from) | value;
        filled += from;
    }
    return result >> (filled - to);
}

// The arrays are indexed red, green, blue, alpha, and shifts count from the lowest bit of the
// packed pixel. A channel that is not present has a zero mask but still keeps its width, so users
// must test `present` and not the width.
struct SChannelLayout {
    uint32_t width[4];
    uint32_t shift[4];
    uint32_t mask[4];
    bool present[4];
};

SChannelLayout GetShiftAndMask(const Formats::tagSVTFImageConvertInfo& info) {
    const uint32_t widths[4] = {info.uiRBits, info.uiGBits, info.uiBBits, info.uiABits};
    const int32_t indices[4] = {info.iR, info.iG, info.iB, info.iA};
    SChannelLayout layout{};
    for (int c = 0; c < 4; ++c) {
        layout.width[c] = widths[c];
        if (indices[c] < 0 || widths[c] == 0) continue;
        uint32_t shift = 0;
        // A channel starts above all the channels with a lower index. With blue, green and red at
        // indices 0, 1 and 2 and widths of 5, 6 and 5 bits, the shifts are 0, 5 and 11.
        for (int k = 0; k < 4; ++k)
            if (k != c && indices[k] >= 0 && widths[k] != 0 && indices[k] < indices[c]) shift += widths[k];
        layout.shift[c] = shift;
        // Working channels are 16-bit, so a wider one counts as not present here; this also keeps
        // the shift that builds the mask below 32.
        if (widths[c] <= 16) {
            layout.mask[c] = (1u << widths[c]) - 1u;
            layout.present[c] = true;
        }
    }
    return layout;
}

// Per source channel: the value for each raw value of up to 8 bits, already rescaled.
struct SChannelTable {
    // While this is false the values are uninitialised and must not be read; when true, they are
    // filled up to the channel's mask.
    bool use = false;
    uint16_t values[256];
};

// The two type parameters are unsigned integers that each hold one whole packed pixel. They must
// be at least as wide as the formats' bytes per pixel, because pixels are copied straight into and
// out of them.
template <typename TSource, typename TDestination>
bool ConvertTemplated(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                      tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat,
                      const SLibraryOptions& options) {
    const auto& sourceInfo = Formats::VTFImageConvertInfo[sourceFormat];
    const auto& destinationInfo = Formats::VTFImageConvertInfo[destinationFormat];
    const SChannelLayout in = GetShiftAndMask(sourceInfo);
    const SChannelLayout out = GetShiftAndMask(destinationInfo);
    const uint32_t sourceBytes = sourceInfo.uiBytesPerPixel;
    const uint32_t destinationBytes = destinationInfo.uiBytesPerPixel;
    const Formats::TransformProc fromTransform = sourceInfo.pFromTransform;
    const Formats::TransformProc toTransform = destinationInfo.pToTransform;
    // One transform on either side is enough to switch to 16-bit channels, so that precision is
    // not lost before it runs. Without one, each channel goes to the destination's width in a
    // single step.
    const bool transformed = fromTransform != nullptr || toTransform != nullptr;
    const uint64_t pixels = uint64_t{width} * height;

    // The transforms get the settings and a brightness for the whole image through this context.
    // The brightness stays at 1 except for half-float sources, where it has to be known before the
    // first pixel is converted.
    Formats::STransformContext context{options, 1.0f};
    if (sourceFormat == IMAGE_FORMAT_RGBA16161616F) {
        double sum = 0.0;
        for (uint64_t i = 0; i < pixels; ++i) {
            uint16_t channel[3];
            std::memcpy(channel, source + i * sourceBytes, 6);
            const double luminance = 0.299 * HalfFloat::ToFloat(channel[0]) +
                                     0.587 * HalfFloat::ToFloat(channel[1]) +
                                     0.114 * HalfFloat::ToFloat(channel[2]);
            // Negative or non-finite values would poison the mean.
            sum += std::log((std::isfinite(luminance) && luminance > 0.0 ? luminance : 0.0) + 1e-10);
        }
        // The exponential of the mean logarithm is the geometric mean: luminances 1 and 100 give
        // about 10, not 50.5. The small term added above keeps the logarithm of a black pixel
        // finite. With no pixels the division has no meaning, but then the loop below does not use
        // the result either.
        context.logAverageLuminance = static_cast<float>(std::exp(sum / static_cast<double>(pixels)));
    }

    // What each source channel becomes before composing: its 16-bit form on the transform
    // route, else its value at the destination's width.
    uint32_t targetWidth[4];
    for (int c = 0; c < 4; ++c) {
        if (transformed)
            targetWidth[c] = in.width[c] >= 1 && in.width[c] <= 15 ? 16 : in.width[c];
        else
            targetWidth[c] = out.width[c];
    }
    SChannelTable tables[4];
    for (int c = 0; c < 4; ++c) {
        if (!in.present[c] || in.width[c] > 8) continue;
        // On the direct route a channel the destination lacks is dropped. On the transform route
        // it is kept, as a transform is passed all four channels and may use it for the others.
        if (!transformed && !out.present[c]) continue;
        tables[c].use = true;
        // Rescaling runs once for each possible raw value instead of once per pixel. The bound is
        // inclusive, as the mask is itself the largest raw value.
        for (uint32_t v = 0; v <= in.mask[c]; ++v)
            tables[c].values[v] = static_cast<uint16_t>(Rescale(v, in.width[c], targetWidth[c]));
    }

    for (uint64_t i = 0; i < pixels; ++i) {
        // Zeroed first because a three-byte pixel fills only part of a 32-bit integer. Copying
        // bytes also avoids reading through a pointer that may not be aligned for the type.
        TSource packed = 0;
        std::memcpy(&packed, source + i * sourceBytes, sourceBytes);

        // On the transform route these are also what a transform sees for a channel the source
        // lacks, so a source without alpha enters as opaque.
        uint16_t channel[4] = {0, 0, 0, 0xFFFF};
        bool fromSource[4] = {false, false, false, false};
        for (int c = 0; c < 4; ++c) {
            if (!in.present[c]) continue;
            const auto raw = static_cast<uint32_t>((packed >> in.shift[c]) & in.mask[c]);
            if (transformed || out.present[c]) {
                channel[c] = tables[c].use ? tables[c].values[raw]
                                           : static_cast<uint16_t>(Rescale(raw, in.width[c], targetWidth[c]));
                fromSource[c] = true;
            }
        }

        TDestination composed = 0;
        if (transformed) {
            // Both transforms change the channels in place, so the order matters: the source
            // format's runs first, and the destination's works on its result.
            if (fromTransform != nullptr)
                fromTransform(channel[0], channel[1], channel[2], channel[3], context);
            if (toTransform != nullptr) toTransform(channel[0], channel[1], channel[2], channel[3], context);
            for (int c = 0; c < 4; ++c) {
                if (!out.present[c]) continue;
                const uint32_t w = out.width[c];
                // Undoes the widening by keeping the top bits: 19 in 5 bits became 0x9CE7 in 16,
                // and 0x9CE7 >> 11 is 19 again.
                const uint32_t value = w >= 1 && w <= 15 ? channel[c] >> (16 - w) : channel[c];
                // The cast comes before the shift so that a channel at bit 32 or above of an
                // eight-byte pixel is shifted as a 64-bit value.
                composed |=
                    static_cast<TDestination>(static_cast<TDestination>(value & out.mask[c]) << out.shift[c]);
            }
        } else {
            for (int c = 0; c < 4; ++c) {
                if (!out.present[c]) continue;
                // A channel the source lacks keeps its start value: 0, or all ones for alpha.
                const uint32_t value = fromSource[c] ? channel[c] : (c == 3 ? 0xFFFFu : 0u);
                // The mask cuts the all-ones alpha to the channel's width: 1 for one bit, 255 for
                // eight.
                composed |=
                    static_cast<TDestination>(static_cast<TDestination>(value & out.mask[c]) << out.shift[c]);
            }
        }
        // Copies only the format's own bytes, so a three-byte pixel does not spill into its
        // neighbour or past the end of the buffer.
        std::memcpy(destination + i * destinationBytes, &composed, destinationBytes);
    }
    return true;
}

using ConvertProc = bool (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t, tagVTFImageFormat,
                             tagVTFImageFormat, const SLibraryOptions&);

// 0: 8-bit, 1: 16-bit, 2: 32-bit, 3: 64-bit working integer; -1: too wide.
int WidthClass(uint32_t bytesPerPixel) {
    // Each size gets the smallest integer that holds it, so three bytes work in 32 bits. Zero
    // bytes falls through to -1 as well.
    if (bytesPerPixel == 1) return 0;
    if (bytesPerPixel == 2) return 1;
    if (bytesPerPixel == 3 || bytesPerPixel == 4) return 2;
    if (bytesPerPixel >= 5 && bytesPerPixel <= 8) return 3;
    return -1;
}

// The order of the types must match the numbers WidthClass returns: the source picks the row and
// the destination the column. Three bytes into eight is kConverters[2][3], which reads uint32_t
// and writes uint64_t.
template <typename TSource>
constexpr ConvertProc kRow[4] = {ConvertTemplated<TSource, uint8_t>, ConvertTemplated<TSource, uint16_t>,
                                 ConvertTemplated<TSource, uint32_t>, ConvertTemplated<TSource, uint64_t>};
constexpr const ConvertProc* kConverters[4] = {kRow<uint8_t>, kRow<uint16_t>, kRow<uint32_t>, kRow<uint64_t>};

} // namespace

bool ConvertBitField(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                     tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat,
                     const SLibraryOptions& options) {
    // The formats index the description table, so they are checked before the first lookup.
    if (!IsValidImageFormat(sourceFormat) || !IsValidImageFormat(destinationFormat)) return false;
    const auto& sourceInfo = Formats::VTFImageConvertInfo[sourceFormat];
    const auto& destinationInfo = Formats::VTFImageConvertInfo[destinationFormat];
    if (!sourceInfo.bIsConvertible || !destinationInfo.bIsConvertible || sourceInfo.bIsCompressed ||
        destinationInfo.bIsCompressed)
        return false;
    const int from = WidthClass(sourceInfo.uiBytesPerPixel);
    const int to = WidthClass(destinationInfo.uiBytesPerPixel);
    if (from < 0 || to < 0) return false;
    return kConverters[from][to](source, destination, width, height, sourceFormat, destinationFormat,
                                 options);
}

} // namespace Conversion

namespace {

using Formats::IsATI;
using Formats::IsDXT;

bool Decompress(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                tagVTFImageFormat format) {
    switch (format) {
    case IMAGE_FORMAT_DXT1:
    case IMAGE_FORMAT_DXT1_ONEBITALPHA:
        return CVTFFile::DecompressDXT1(source, destination, width, height);
    case IMAGE_FORMAT_DXT3:
        return CVTFFile::DecompressDXT3(source, destination, width, height);
    case IMAGE_FORMAT_DXT5:
        return CVTFFile::DecompressDXT5(source, destination, width, height);
    case IMAGE_FORMAT_ATI1N:
        return CVTFFile::DecompressATI1N(source, destination, width, height);
    case IMAGE_FORMAT_ATI2N:
        return CVTFFile::DecompressATI2N(source, destination, width, height);
    default:
        // No message is set here; the caller sees only the false result.
        return false;
    }
}

// Through RGBA8888: decode or convert the source, then compress or convert into the
// destination.
bool ConvertThroughRGBA8888(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                            tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat,
                            const SLibraryOptions& options) {
    // Points at the source itself or at the temporary below, which owns its memory until the
    // function returns; the caller's source is never written.
    const uint8_t* rgba = source;
    std::unique_ptr<uint8_t[]> temporary;
    if (sourceFormat != IMAGE_FORMAT_RGBA8888) {
        // The decoder's output is already what is wanted, so it writes to the destination without
        // a temporary.
        if (destinationFormat == IMAGE_FORMAT_RGBA8888 && (IsDXT(sourceFormat) || IsATI(sourceFormat)))
            return Decompress(source, destination, width, height, sourceFormat);
        // The product is taken in 64 bits: 32768 x 32768 x 4 is 2^32, which would wrap to zero in
        // 32. A failed allocation becomes a false result instead of an exception.
        temporary.reset(new (std::nothrow) uint8_t[uint64_t{width} * height * 4]);
        if (!temporary) return false;
        const bool ok = IsDXT(sourceFormat) || IsATI(sourceFormat)
                            ? Decompress(source, temporary.get(), width, height, sourceFormat)
                            : Conversion::Convert(source, temporary.get(), width, height, sourceFormat,
                                                  IMAGE_FORMAT_RGBA8888, options);
        if (!ok) return false;
        rgba = temporary.get();
    }
    if (IsDXT(destinationFormat))
        return NVTT::CompressInBands(rgba, destination, width, height, destinationFormat,
                                     options.uiDXTQuality);
    // Reached only after a block format has been decoded, since an RGBA8888 or other uncompressed
    // source comes here only for a DXT destination.
    return Conversion::Convert(rgba, destination, width, height, IMAGE_FORMAT_RGBA8888, destinationFormat,
                               options);
}

} // namespace

bool Conversion::Convert(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                         tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat,
                         const SLibraryOptions& options) {
    if (source == nullptr || destination == nullptr || !IsValidImageFormat(sourceFormat) ||
        !IsValidImageFormat(destinationFormat)) {
        LastError().Set("Invalid parameters to CVTFFile::Convert()");
        return false;
    }
    const uint64_t pixels = uint64_t{width} * height;

    // Asked before the convertibility test, so a wide pair does not depend on that flag.
    if (Conversion::IsWidePair(sourceFormat, destinationFormat))
        return Conversion::ConvertWide(source, destination, pixels, sourceFormat, destinationFormat);

    // Block formats the converter only decodes.
    if (IsATI(sourceFormat) && Formats::VTFImageConvertInfo[destinationFormat].bIsConvertible)
        return ConvertThroughRGBA8888(source, destination, width, height, sourceFormat, destinationFormat,
                                      options);

    if (!Formats::VTFImageConvertInfo[sourceFormat].bIsConvertible ||
        !Formats::VTFImageConvertInfo[destinationFormat].bIsConvertible) {
        LastError().Set("Image format conversion not supported.");
        return false;
    }

    // Without this a DXT image would be decoded and compressed again, losing quality. A plain copy
    // also skips any transforms, so the bytes stay as they are. The two buffers must not overlap.
    if (sourceFormat == destinationFormat) {
        std::memcpy(destination, source, CVTFFile::ComputeImageSize64(width, height, 1, destinationFormat));
        return true;
    }

    // False here only means that there is no special loop, so the search goes on. The loops are
    // not given the settings, so a pair whose result depends on them belongs on the bit-field
    // route.
    if (Conversion::ConvertFast(source, destination, pixels, sourceFormat, destinationFormat)) return true;

    if (IsDXT(sourceFormat) || IsDXT(destinationFormat))
        return ConvertThroughRGBA8888(source, destination, width, height, sourceFormat, destinationFormat,
                                      options);

    // A refusal here, as for pixels of more than eight bytes, returns false without setting a
    // message.
    return Conversion::ConvertBitField(source, destination, width, height, sourceFormat, destinationFormat,
                                       options);
}

// The library's settings are fetched once here and passed down, so every step of the conversion is
// handed the same options.
bool CVTFFile::Convert(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                       tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat) {
    return Conversion::Convert(source, destination, width, height, sourceFormat, destinationFormat,
                               GetLibraryOptions());
}

bool CVTFFile::ConvertToRGBA8888(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                                 tagVTFImageFormat sourceFormat) {
    return Convert(source, destination, width, height, sourceFormat, IMAGE_FORMAT_RGBA8888);
}

bool CVTFFile::ConvertFromRGBA8888(const uint8_t* source, uint8_t* destination, uint32_t width,
                                   uint32_t height, tagVTFImageFormat destinationFormat) {
    return Convert(source, destination, width, height, IMAGE_FORMAT_RGBA8888, destinationFormat);
}

} // namespace Texcodex
