#include "BandCompression.h"

#include "FormatTables.h"
#include "NVTTPipeline.h"
#include "Workers.h"

#include <algorithm>
#include <cstring>

namespace Texcodex::NVTT {
namespace {

// Block rows per band: enough work per compressor to outweigh its setting up, and enough
// bands for every worker even on the smaller levels.
constexpr uint32_t BandBlockRows = 4;
// Below this many blocks one compressor does the whole image.
constexpr uint64_t BandedBlocks = 1024;

// Collects every image the compressor writes, as it writes them.
class LevelCollector final : public nvtt::OutputHandler {
public:
    explicit LevelCollector(std::vector<SLevel>& levels) : levels(levels) {}

    void beginImage(int size, int width, int height, int /*depth*/, int /*face*/, int /*miplevel*/) override {
        levels.push_back({static_cast<uint32_t>(std::max(width, 1)),
                          static_cast<uint32_t>(std::max(height, 1)),
                          std::vector<uint8_t>(size > 0 ? static_cast<size_t>(size) : 0)});
        written = 0;
    }

    bool writeData(const void* data, int size) override {
        if (levels.empty() || size <= 0) return true;
        std::vector<uint8_t>& bytes = levels.back().rgba;
        const size_t count = std::min(static_cast<size_t>(size), bytes.size() - written);
        std::memcpy(bytes.data() + written, data, count);
        written += count;
        return true;
    }

private:
    std::vector<SLevel>& levels;
    size_t written = 0;
};

} // namespace

namespace {

// The compressor's output for `format` up to the block compression: the filtered levels (or,
// without mipmaps, the image itself) after the format's quantisation, as RGBA8888.
bool Prepared(const uint8_t* rgba, uint32_t width, uint32_t height, bool mipmaps, tagVTFMipmapFilter filter,
              tagVTFImageFormat format, uint32_t dxtQuality, std::vector<SLevel>& levels) {
    nvtt::CompressionOptions compression;
    compression.setQuality(QualityFor(dxtQuality));
    // The block format's quantisation (applied to each whole level before it is compressed),
    // then plain RGBA8888 output.
    if (!SetCompressionFormat(compression, format)) return false;
    compression.setFormat(nvtt::Format_RGBA);
    // DXT3 keeps four bits of alpha, to which the compressor dithers each level: ask for that
    // many, so the dithering is done once over the level, across band borders.
    const bool fourBitAlpha = format == IMAGE_FORMAT_DXT3;
    compression.setPixelFormat(32, 0x000000FF, 0x0000FF00, 0x00FF0000,
                               fourBitAlpha ? 0xF0000000 : 0xFF000000);
    levels.clear();
    LevelCollector collector(levels);
    if (!RunCompressor(rgba, width, height, mipmaps, static_cast<nvtt::MipmapFilter>(filter), compression,
                       collector))
        return false;
    for (SLevel& level : levels) {
        if (level.rgba.size() != size_t{level.width} * level.height * 4) {
            LastError().SetFormatted("The compressor made a %ux%u level of %zu B.", level.width, level.height,
                                     level.rgba.size());
            return false;
        }
        if (fourBitAlpha)
            for (size_t i = 3; i < level.rgba.size(); i += 4)
                level.rgba[i] = static_cast<uint8_t>((level.rgba[i] >> 4) * 17);
    }
    return true;
}

// Formats whose dithering spreads over the whole image.
bool IsQuantised(tagVTFImageFormat format) {
    return format == IMAGE_FORMAT_DXT1_ONEBITALPHA || format == IMAGE_FORMAT_DXT3;
}

bool CompressBands(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                   tagVTFImageFormat format, uint32_t dxtQuality) {
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    const uint32_t blockBytes = Formats::BlockBytes(format);
    const uint32_t bands = (blocksHigh + BandBlockRows - 1) / BandBlockRows;
    return Workers::RunAll(bands, [&](uint32_t band) {
        const uint32_t firstRow = band * BandBlockRows * 4;
        const uint32_t rows = std::min(height - firstRow, BandBlockRows * 4);
        return CompressImage(rgba + size_t{firstRow} * width * 4,
                             destination + size_t{band} * BandBlockRows * blocksWide * blockBytes, width,
                             rows, format, dxtQuality);
    });
}

bool WorthBands(uint32_t width, uint32_t height) {
    return uint64_t{(width + 3) / 4} * ((height + 3) / 4) >= BandedBlocks;
}

} // namespace

bool GivesTheSameBytesInBands(tagVTFImageFormat format, uint32_t dxtQuality) {
    // The compressor's DXT1 encoder above the fastest quality reads a value it never set: its
    // output varies from process to process, so there is no one result to reproduce.
    if (format == IMAGE_FORMAT_DXT1 || format == IMAGE_FORMAT_DXT1_ONEBITALPHA) return dxtQuality == 0;
    return format == IMAGE_FORMAT_DXT3 || format == IMAGE_FORMAT_DXT5;
}

bool FilteredLevels(const uint8_t* rgba, uint32_t width, uint32_t height, tagVTFMipmapFilter filter,
                    tagVTFImageFormat format, uint32_t dxtQuality, std::vector<SLevel>& levels) {
    return Prepared(rgba, width, height, true, filter, format, dxtQuality, levels);
}

bool CompressInBands(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                     tagVTFImageFormat format, uint32_t dxtQuality) {
    if (!GivesTheSameBytesInBands(format, dxtQuality) || !WorthBands(width, height))
        return CompressImage(rgba, destination, width, height, format, dxtQuality);
    if (!IsQuantised(format)) return CompressBands(rgba, destination, width, height, format, dxtQuality);
    std::vector<SLevel> prepared;
    if (!Prepared(rgba, width, height, false, MIPMAP_FILTER_BOX, format, dxtQuality, prepared)) return false;
    if (prepared.size() != 1 || prepared[0].width != width || prepared[0].height != height) {
        LastError().SetFormatted("The compressor made an image of another size than %ux%u.", width, height);
        return false;
    }
    return CompressBands(prepared[0].rgba.data(), destination, width, height, format, dxtQuality);
}

bool CompressMipmapChainInBands(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                                uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options) {
    const tagVTFImageFormat format = texture.GetFormat();
    const uint32_t width = texture.GetWidth(), height = texture.GetHeight();
    const uint32_t quality = options.uiDXTQuality;

    // The filtering is one long run of the compressor. Without quantisation the first level is
    // the image itself, so its bands are compressed meanwhile (and checked against the level
    // once it is made).
    const bool early = !IsQuantised(format) && WorthBands(width, height);
    std::vector<SLevel> levels;
    uint8_t* first = texture.GetData(frame, face, slice, 0);
    if (early) {
        const uint32_t blocksWide = (width + 3) / 4;
        const uint32_t bands = ((height + 3) / 4 + BandBlockRows - 1) / BandBlockRows;
        const uint32_t blockBytes = Formats::BlockBytes(format);
        const bool done = Workers::RunAll(1 + bands, [&](uint32_t task) {
            if (task == 0) return FilteredLevels(rgba, width, height, filter, format, quality, levels);
            const uint32_t band = task - 1;
            const uint32_t firstRow = band * BandBlockRows * 4;
            return CompressImage(rgba + size_t{firstRow} * width * 4,
                                 first + size_t{band} * BandBlockRows * blocksWide * blockBytes, width,
                                 std::min(height - firstRow, BandBlockRows * 4), format, quality);
        });
        if (!done) return false;
    } else if (!FilteredLevels(rgba, width, height, filter, format, quality, levels)) {
        return false;
    }

    // The compressor makes every level down to 1x1; a texture with fewer levels keeps its own.
    const uint32_t count = std::min<uint32_t>(texture.GetMipmapCount(), static_cast<uint32_t>(levels.size()));
    for (uint32_t level = 0; level < count; ++level) {
        const SLevel& made = levels[level];
        if (made.width != std::max(width >> level, 1u) || made.height != std::max(height >> level, 1u)) {
            LastError().SetFormatted("The compressor made an image of another size than %ux%u.", width,
                                     height);
            return false;
        }
        if (level == 0 && early && std::memcmp(made.rgba.data(), rgba, made.rgba.size()) == 0) continue;
        // Levels are quantised already.
        uint8_t* place = texture.GetData(frame, face, slice, level);
        const bool compressed =
            WorthBands(made.width, made.height)
                ? CompressBands(made.rgba.data(), place, made.width, made.height, format, quality)
                : CompressImage(made.rgba.data(), place, made.width, made.height, format, quality);
        if (!compressed) return false;
    }
    return true;
}

} // namespace Texcodex::NVTT
