#include "BandCompression.h"

#include "FormatTables.h"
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

// Formats whose dithering spreads over the whole image.
bool IsQuantised(const SBlockRecipe& recipe) {
    return recipe.quantiseAlpha && (recipe.format == nvtt::Format_DXT1a || recipe.format == nvtt::Format_DXT3);
}

bool WorthBands(uint32_t width, uint32_t height) {
    return uint64_t{(width + 3) / 4} * ((height + 3) / 4) >= BandedBlocks;
}

uint32_t BandCount(uint32_t height) {
    return ((height + 3) / 4 + BandBlockRows - 1) / BandBlockRows;
}

// Band `band` of an image: its rows and its blocks' place.
bool CompressBand(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height, uint32_t band,
                  const SBlockRecipe& recipe) {
    const uint32_t firstRow = band * BandBlockRows * 4;
    const uint32_t rows = std::min(height - firstRow, BandBlockRows * 4);
    const size_t blocksWide = (width + 3) / 4;
    return CompressBlocks(rgba + size_t{firstRow} * width * 4,
                          destination + size_t{band} * BandBlockRows * blocksWide * BlockBytesOf(recipe.format),
                          width, rows, recipe);
}

bool CompressBands(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                   const SBlockRecipe& recipe) {
    return Workers::RunAll(BandCount(height), [&](uint32_t band) {
        return CompressBand(rgba, destination, width, height, band, recipe);
    });
}

bool CompressLevel(const SLevel& level, uint8_t* destination, const SBlockRecipe& recipe) {
    return WorthBands(level.width, level.height)
               ? CompressBands(level.rgba.data(), destination, level.width, level.height, recipe)
               : CompressBlocks(level.rgba.data(), destination, level.width, level.height, recipe);
}

} // namespace

bool GivesTheSameBytesInBands(tagVTFImageFormat format, uint32_t /*dxtQuality*/) {
    // Colour indices are chosen again after the compressor, so every quality is reproducible.
    return Formats::IsDXT(format);
}

bool FilteredLevels(const uint8_t* rgba, uint32_t width, uint32_t height, const SLevelRecipe& levelRecipe,
                    const SBlockRecipe& recipe, std::vector<SLevel>& levels) {
    nvtt::CompressionOptions compression;
    compression.setQuality(recipe.quality);
    // The block format's quantisation (applied to each whole level before it is compressed),
    // then plain RGBA8888 output.
    SetBlockFormat(compression, recipe);
    compression.setFormat(nvtt::Format_RGBA);
    // DXT3 keeps four bits of alpha, to which the compressor dithers each level: ask for that
    // many, so the dithering is done once over the level, across band borders.
    const bool fourBitAlpha = recipe.quantiseAlpha && recipe.format == nvtt::Format_DXT3;
    compression.setPixelFormat(32, 0x000000FF, 0x0000FF00, 0x00FF0000, fourBitAlpha ? 0xF0000000 : 0xFF000000);
    levels.clear();
    LevelCollector collector(levels);
    if (!RunCompressor(rgba, width, height, levelRecipe.mipmaps, levelRecipe.filter, compression, collector,
                       levelRecipe.roundToPowerOfTwo))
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

bool FilteredLevels(const uint8_t* rgba, uint32_t width, uint32_t height, tagVTFMipmapFilter filter,
                    tagVTFImageFormat format, uint32_t dxtQuality, std::vector<SLevel>& levels) {
    SBlockRecipe recipe;
    if (!RecipeFor(format, dxtQuality, true, recipe)) return false;
    return FilteredLevels(rgba, width, height, {true, static_cast<nvtt::MipmapFilter>(filter), false}, recipe,
                          levels);
}

bool CompressLevelsInBands(const uint8_t* rgba, uint32_t width, uint32_t height, const SLevelRecipe& levelRecipe,
                           const SBlockRecipe& recipe, const LevelPlace& place) {
    // The filtering is one long run of the compressor. Without quantisation or a change of size
    // the first level is the image itself, so its bands are compressed meanwhile (and checked
    // against the level once it is made).
    const bool keepsSize =
        !levelRecipe.roundToPowerOfTwo || (CVTFFile::IsPowerOfTwo(width) && CVTFFile::IsPowerOfTwo(height));
    uint8_t* first = nullptr;
    if (!IsQuantised(recipe) && keepsSize && WorthBands(width, height)) first = place(0, width, height);
    std::vector<SLevel> levels;
    if (first) {
        const bool done = Workers::RunAll(1 + BandCount(height), [&](uint32_t task) {
            if (task == 0) return FilteredLevels(rgba, width, height, levelRecipe, recipe, levels);
            return CompressBand(rgba, first, width, height, task - 1, recipe);
        });
        if (!done) return false;
    } else if (!FilteredLevels(rgba, width, height, levelRecipe, recipe, levels)) {
        return false;
    }

    for (uint32_t level = 0; level < levels.size(); ++level) {
        const SLevel& made = levels[level];
        if (level == 0 && first) {
            if (made.width == width && made.height == height &&
                std::memcmp(made.rgba.data(), rgba, made.rgba.size()) == 0)
                continue;
        }
        uint8_t* destination = level == 0 && first ? first : place(level, made.width, made.height);
        if (!destination) continue;
        if (!CompressLevel(made, destination, recipe)) return false;
    }
    return true;
}

bool CompressInBands(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                     tagVTFImageFormat format, uint32_t dxtQuality) {
    SBlockRecipe recipe;
    if (!GivesTheSameBytesInBands(format, dxtQuality) || !RecipeFor(format, dxtQuality, true, recipe) ||
        !WorthBands(width, height))
        return CompressImage(rgba, destination, width, height, format, dxtQuality);
    if (!IsQuantised(recipe)) return CompressBands(rgba, destination, width, height, recipe);
    std::vector<SLevel> prepared;
    if (!FilteredLevels(rgba, width, height, {false, nvtt::MipmapFilter_Box, false}, recipe, prepared)) return false;
    if (prepared.size() != 1 || prepared[0].width != width || prepared[0].height != height) {
        LastError().SetFormatted("The compressor made an image of another size than %ux%u.", width, height);
        return false;
    }
    return CompressBands(prepared[0].rgba.data(), destination, width, height, recipe);
}

bool CompressMipmapChainInBands(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                                uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options) {
    const uint32_t width = texture.GetWidth(), height = texture.GetHeight();
    SBlockRecipe recipe;
    if (!RecipeFor(texture.GetFormat(), options.uiDXTQuality, true, recipe)) {
        LastError().Set("Destination image format not supported.");
        return false;
    }
    bool misfit = false;
    const bool done = CompressLevelsInBands(
        rgba, width, height, {true, static_cast<nvtt::MipmapFilter>(filter), false}, recipe,
        [&](uint32_t level, uint32_t levelWidth, uint32_t levelHeight) -> uint8_t* {
            // The compressor makes every level down to 1x1; a texture with fewer levels keeps its own.
            if (level >= texture.GetMipmapCount()) return nullptr;
            if (levelWidth != std::max(width >> level, 1u) || levelHeight != std::max(height >> level, 1u)) {
                misfit = true;
                return nullptr;
            }
            return texture.GetData(frame, face, slice, level);
        });
    if (misfit) {
        LastError().SetFormatted("The compressor made an image of another size than %ux%u.", width, height);
        return false;
    }
    return done;
}

} // namespace Texcodex::NVTT
