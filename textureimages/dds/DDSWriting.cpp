/*
 * Turns one BGRA picture into a whole DDS file by one of two routes. fileInBands() has the codec
 * filter and compress the levels and puts its own header in front; fileInOneRun() leaves
 * everything, header included, to the compressor. writesInBands() tells the caller which route
 * fits, and both return an empty array on failure.
 */
#include "DDSWriting.h"

#include "../PXOutputHandler.h"
#include "../src/PXLog.h"
#include "DDSHeaderWriter.h"
#include "texturecodec/BlockCompression.h"
#include "texturecodec/Error.h"

#include <nvtt/nvtt.h>

#include <utility>
#include <vector>

namespace Pixmora::DDS {
namespace {

constexpr quint64 HighestQuality = 3;

// Needs a row for each BlockFormat, since fileInBands() leaves the codec's format at its default
// when no row matches.
constexpr struct {
    BlockFormat format;
    Texcodex::tagVTFImageFormat codecFormat;
} CodecFormats[] = {
    {BlockFormat::DXT1, Texcodex::IMAGE_FORMAT_DXT1},  {BlockFormat::DXT1a, Texcodex::IMAGE_FORMAT_DXT1_ONEBITALPHA},
    {BlockFormat::DXT3, Texcodex::IMAGE_FORMAT_DXT3},  {BlockFormat::DXT5, Texcodex::IMAGE_FORMAT_DXT5},
    {BlockFormat::BC4, Texcodex::IMAGE_FORMAT_ATI1N},  {BlockFormat::BC5, Texcodex::IMAGE_FORMAT_ATI2N},
};

} // namespace

// Both conditions must hold: format 1 at quality 3 goes in bands, while format 0, or quality 4,
// takes the single run.
bool writesInBands(quint64 format, quint64 quality) {
    return blockFormatOf(format).has_value() && quality <= HighestQuality;
}

QByteArray fileInBands(const QByteArray& bgra, uint32_t width, uint32_t height, quint64 format, quint64 quality,
                       bool createMipmaps, const QString& prefix) {
    const std::optional<BlockFormat> blockFormat = blockFormatOf(format);
    if (!blockFormat) return {};
    // As the compressor's own run makes them: sides rounded to powers of two, levels filtered
    // by the box, no alpha quantisation.
    Texcodex::SBlockCompressionOptions options;
    for (const auto& row : CodecFormats)
        if (row.format == *blockFormat) options.ImageFormat = row.codecFormat;
    options.uiDXTQuality = uint32_t(quality);
    options.bMipmaps = createMipmaps;
    options.MipmapFilter = Texcodex::MIPMAP_FILTER_BOX;
    options.bRoundToPowerOfTwo = true;
    options.bQuantiseAlpha = false;

    QByteArray rgba = bgra;
    char* texels = rgba.data();
    // The codec is handed red first, so blue and red change places. This happens in a copy; the
    // caller's picture keeps its order.
    for (qsizetype i = 0; i + 3 < rgba.size(); i += 4) std::swap(texels[i], texels[i + 2]);
    std::vector<Texcodex::SCompressedLevel> levels;
    if (!Texcodex::CompressLevels(reinterpret_cast<const uint8_t*>(rgba.constData()), width, height, options,
                                  levels) ||
        levels.empty()) {
        PXLog(prefix + QStringLiteral(" CompressLevels() failed: %1")
                           .arg(QString::fromUtf8(Texcodex::LastError().Get())));
        return {};
    }
    // The size comes from the first level, not from the arguments, because rounding may have
    // changed it: a side of 300 does not stay 300. The header must describe the levels that follow
    // it.
    QByteArray bytes = blockFileHeader(levels[0].uiWidth, levels[0].uiHeight, uint32_t(levels.size()), *blockFormat);
    // The levels follow each other without padding, as readers work out their offsets from the
    // sizes alone.
    for (const Texcodex::SCompressedLevel& level : levels)
        bytes.append(reinterpret_cast<const char*>(level.Data.data()), qsizetype(level.Data.size()));
    PXLog(prefix + QStringLiteral(" ddsData length == %1").arg(bytes.size()));
    return bytes;
}

QByteArray fileInOneRun(const QByteArray& bgra, uint32_t width, uint32_t height, quint64 format, quint64 quality,
                        bool createMipmaps, const QString& prefix) {
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, int(width), int(height), 1);
    input.setFormat(nvtt::InputFormat_BGRA_8UB);
    // Only level 0 is handed over; the compressor makes the others from it when mipmaps are asked
    // for.
    input.setMipmapData(bgra.constData(), int(width), int(height), 1, 0, 0);
    input.setWrapMode(nvtt::WrapMode_Clamp);
    input.setRoundMode(nvtt::RoundMode_ToNearestPowerOfTwo);
    input.setNormalMap(false);
    input.setConvertToNormalMap(false);
    input.setGamma(2.2f, 2.2f);
    // A limit of -1 lets the chain run down to the smallest level.
    input.setMipmapGeneration(createMipmaps, -1);

    nvtt::CompressionOptions compression;
    // A plain cast without a check, so the caller must pass a number the compressor knows.
    compression.setFormat(nvtt::Format(format));
    compression.setQuality(nvtt::Quality(quality));

    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(false);
    // Collects the output during process(), so it must live until the run is over and its bytes
    // have been taken.
    PXOutputHandler handler;
    nvtt::OutputOptions output;
    output.setOutputHandler(&handler);

    const bool processed = compressor.process(input, compression, output);
    if (!processed) PXLog(prefix + QStringLiteral(" context.process() returned false!"));
    PXLog(prefix + QStringLiteral(" ddsData length == %1").arg(handler.data().size()));
    // What a failed run leaves is a header without its surface; handing it on would pass a
    // broken file off as a written one.
    return processed ? handler.data() : QByteArray();
}

} // namespace Pixmora::DDS
