/*
 * Feeds RGBA8888 pixels to the compressor and puts what it writes where the caller wants it. Block
 * compression of DXT images goes through CompressBlocks, which collects the blocks directly and
 * may then choose their colour indices anew. Other single images and one-pass mipmap chains go
 * through Process, whose output handler gathers each level and places it in plain bytes or in a
 * texture. The compressor reports through callbacks, so a failed placement is noted in the shared
 * target and must be checked after the run.
 */
#include "NVTTPipeline.h"

#include "BandCompression.h"
#include "ColourIndices.h"
#include "Convert.h"
#include "FormatTables.h"
#include "texturecodec/Log.h"

#include <algorithm>
#include <cstring>

namespace Texcodex {

// Starts a new level, dropping the previous one's bytes. The announced size fixes the buffer,
// whose filling later triggers delivery; a size of zero or less leaves it empty and the level is
// ignored.
void NVOutputHandler::beginImage(int size, int width, int height, int /*depth*/, int /*face*/, int miplevel) {
    buffer.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
    uiWritten = 0;
    uiWidth = static_cast<uint32_t>(std::max(width, 1));
    uiHeight = static_cast<uint32_t>(std::max(height, 1));
    uiLevel = static_cast<uint32_t>(std::max(miplevel, 0));
}

bool NVOutputHandler::writeData(const void* data, int size) {
    if (size <= 0 || buffer.empty()) return true;
    // A write past the announced size is dropped but accepted, so the compressor goes on.
    if (uiWritten + static_cast<size_t>(size) > buffer.size()) return true;
    std::memcpy(buffer.data() + uiWritten, data, static_cast<size_t>(size));
    uiWritten += static_cast<size_t>(size);
    // The data may come in several pieces; the level is placed only when the last announced byte
    // has arrived.
    if (uiWritten == buffer.size()) Deliver();
    return true;
}

void NVOutputHandler::Deliver() {
    // The compressor rounds sizes to powers of two; an image of another size than asked for
    // cannot be placed where the caller expects it.
    uint32_t expectedWidth = std::max(target.uiWidth >> uiLevel, 1u);
    // Halving stops at 1: for a 64x16 image, level 5 is expected to be 2x1.
    uint32_t expectedHeight = std::max(target.uiHeight >> uiLevel, 1u);
    if (uiWidth != expectedWidth || uiHeight != expectedHeight) {
        target.bFailed = true;
        return;
    }
    if (!target.pVTFFile) {
        // The copy is held to the smallest of the image's size, the bytes received and the room at
        // the destination, so neither buffer is overrun.
        size_t size = CVTFFile::ComputeImageSize(uiWidth, uiHeight, 1, target.ImageFormat);
        std::memcpy(target.lpDestination, buffer.data(),
                    std::min({size, buffer.size(), target.uiDestinationSize}));
        return;
    }
    CVTFFile& texture = *target.pVTFFile;
    // The compressor makes every level down to 1x1; a texture with fewer levels keeps its own.
    if (uiLevel >= texture.GetMipmapCount()) return;
    // The bytes are already in the texture's own format and are stored as they are. Level 0 comes
    // this way too, so the base picture is replaced by its recompressed form.
    if (texture.GetFormat() == target.ImageFormat) {
        if (buffer.size() >= CVTFFile::ComputeImageSize(uiWidth, uiHeight, 1, target.ImageFormat))
            texture.SetData(target.uiFrame, target.uiFace, target.uiSlice, uiLevel, buffer.data());
        else
            target.bFailed = true;
        return;
    }
    // An uncompressed texture: the compressor wrote RGBA8888.
    uint8_t* place = texture.GetData(target.uiFrame, target.uiFace, target.uiSlice, uiLevel);
    // The size and the place are tested before the conversion, which would otherwise read past the
    // buffer or write through null.
    if (buffer.size() < static_cast<size_t>(uiWidth) * uiHeight * 4 || !place ||
        !Conversion::Convert(buffer.data(), place, uiWidth, uiHeight, IMAGE_FORMAT_RGBA8888,
                             texture.GetFormat(), target.Options))
        target.bFailed = true;
}

// Errors are only logged here; callers learn of a failure from the result of the compressor's run.
void NVErrorHandler::error(nvtt::Error e) {
    Log::Debug("[NVErrorHandler error] Error: '%s'", nvtt::errorString(e));
}

namespace NVTT {

// Uncompressed output in the byte order R, G, B, A, so that it can be taken as RGBA8888.
static void SetRGBA8888Output(nvtt::CompressionOptions& options) {
    // The masks apply to a 32-bit little-endian pixel, so the lowest byte, red, comes first in
    // memory.
    options.setPixelFormat(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
}

bool RecipeFor(tagVTFImageFormat format, uint32_t dxtQuality, bool quantiseAlpha, SBlockRecipe& recipe) {
    static constexpr struct {
        tagVTFImageFormat format;
        nvtt::Format compressorFormat;
    } Rows[] = {
        {IMAGE_FORMAT_DXT1, nvtt::Format_DXT1},   {IMAGE_FORMAT_DXT1_ONEBITALPHA, nvtt::Format_DXT1a},
        {IMAGE_FORMAT_DXT3, nvtt::Format_DXT3},   {IMAGE_FORMAT_DXT5, nvtt::Format_DXT5},
        {IMAGE_FORMAT_ATI1N, nvtt::Format_BC4},   {IMAGE_FORMAT_ATI2N, nvtt::Format_BC5},
    };
    for (const auto& row : Rows)
        if (row.format == format) {
            // The recipe is written only on a match; after a false result it still holds what the
            // caller put there.
            recipe = {row.compressorFormat, QualityFor(dxtQuality), quantiseAlpha};
            return true;
        }
    return false;
}

void SetBlockFormat(nvtt::CompressionOptions& options, const SBlockRecipe& recipe) {
    options.setFormat(recipe.format);
    if (!recipe.quantiseAlpha) return;
    // The arguments are colour dithering, alpha dithering, binary alpha and the alpha threshold.
    // Both formats dither alpha, and DXT1a also reduces it to two values because its blocks store
    // just one bit of it.
    if (recipe.format == nvtt::Format_DXT1a) options.setQuantization(false, true, true, 127);
    if (recipe.format == nvtt::Format_DXT3) options.setQuantization(false, true, false, 127);
}

bool SetCompressionFormat(nvtt::CompressionOptions& options, tagVTFImageFormat destination) {
    if (destination == IMAGE_FORMAT_RGBA8888) {
        options.setFormat(nvtt::Format_RGBA);
        SetRGBA8888Output(options);
        return true;
    }
    SBlockRecipe recipe;
    // RecipeFor would also accept the ATI formats, so IsDXT keeps them out. The quality of 0 has
    // no effect, as SetBlockFormat does not read it; the caller sets the quality itself.
    if (!Formats::IsDXT(destination) || !RecipeFor(destination, 0, true, recipe)) return false;
    SetBlockFormat(options, recipe);
    return true;
}

// Setting 2 and everything above 3 give production quality, so an out-of-range setting is not an
// error.
nvtt::Quality QualityFor(uint32_t dxtQuality) {
    switch (dxtQuality) {
    case 0:
        return nvtt::Quality_Fastest;
    case 1:
        return nvtt::Quality_Normal;
    case 3:
        return nvtt::Quality_Highest;
    default:
        return nvtt::Quality_Production;
    }
}

bool RunCompressor(const uint8_t* rgba, uint32_t width, uint32_t height, bool mipmaps,
                   nvtt::MipmapFilter filter, const nvtt::CompressionOptions& compression,
                   nvtt::OutputHandler& output, bool roundToPowerOfTwo) {
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, static_cast<int>(width), static_cast<int>(height), 1);
    input.setFormat(nvtt::InputFormat_BGRA_8UB);
    // The compressor's 8-bit input is BGRA, so red and blue are swapped in a copy and the caller's
    // pixels stay unchanged.
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    if (!CVTFFile::ConvertRGBA8888toBGRA8888(rgba, bgra.data(), width * height)) {
        Log::Debug("[NVTT Process] ConvertRGBA8888toBGRA8888() failed!");
        return false;
    }
    input.setMipmapData(bgra.data(), static_cast<int>(width), static_cast<int>(height), 1, 0, 0);
    input.setWrapMode(nvtt::WrapMode_Clamp);
    // Rounding would hand back an image of another size than the caller made room for, so an
    // image whose sides are not powers of two keeps its own size.
    const bool powers = CVTFFile::IsPowerOfTwo(width) && CVTFFile::IsPowerOfTwo(height);
    // For powers of two rounding changes nothing. A 100x60 image would become 128x64, which
    // happens only when the caller asks for it.
    input.setRoundMode(powers || roundToPowerOfTwo ? nvtt::RoundMode_ToNearestPowerOfTwo : nvtt::RoundMode_None);
    input.setNormalMap(false);
    input.setConvertToNormalMap(false);
    // Mipmaps are averaged in linear light: the input is taken out of gamma 2.2 before filtering
    // and put back afterwards.
    input.setGamma(2.2f, 2.2f);
    input.setNormalizeMipmaps(true);
    if (mipmaps) {
        // A limit of -1 lets the chain run down to 1x1.
        input.setMipmapGeneration(true, -1);
        input.setMipmapFilter(filter);
    } else {
        input.setMipmapGeneration(false);
    }

    // The handlers are passed by address, so they must outlive the call to process.
    NVErrorHandler errors;
    nvtt::OutputOptions outputOptions;
    outputOptions.setOutputHandler(&output);
    outputOptions.setErrorHandler(&errors);
    outputOptions.setOutputHeader(false);
    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(false);
    return compressor.process(input, compression, outputOptions);
}

bool Process(const uint8_t* rgba, uint32_t width, uint32_t height, bool mipmaps, nvtt::MipmapFilter filter,
             SNVCompressionUserData& target) {
    nvtt::CompressionOptions compression;
    compression.setQuality(QualityFor(target.Options.uiDXTQuality));
    if (!SetCompressionFormat(compression, target.ImageFormat)) return false;
    // Deliver compares every level with this size, so it must be set before the run. Clearing the
    // flag keeps an earlier failure of a reused target from counting again.
    target.uiWidth = width;
    target.uiHeight = height;
    target.bFailed = false;
    NVOutputHandler output(target);
    // writeData accepts data even when a level could not be placed, so the compressor's success
    // alone does not prove that the output arrived.
    return RunCompressor(rgba, width, height, mipmaps, filter, compression, output) && !target.bFailed;
}

namespace {

// Takes the one image a compressor run writes, refusing one of another size.
class BlockCollector final : public nvtt::OutputHandler {
public:
    BlockCollector(uint8_t* destination, size_t size) : destination(destination), size(size) {}

    void beginImage(int bytes, int /*width*/, int /*height*/, int /*depth*/, int /*face*/, int /*miplevel*/) override {
        ++images;
        announced = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    }
    bool writeData(const void* data, int bytes) override {
        if (bytes <= 0 || images != 1) return true;
        // Copies no more than fits but counts every byte offered: with size 16, 12 written and 8
        // more offered, 4 are copied and the count becomes 20, so Complete returns false.
        const size_t count = std::min(static_cast<size_t>(bytes), size - std::min(size, written));
        std::memcpy(destination + written, data, count);
        written += static_cast<size_t>(bytes);
        return true;
    }
    bool Complete() const { return images == 1 && announced == size && written == size; }

private:
    uint8_t* destination;
    size_t size;
    size_t announced = 0;
    size_t written = 0;
    int images = 0;
};

// The formats with colour blocks, whose indices the compressor may leave unset.
bool ColourBlocksOf(nvtt::Format format, EColourBlocks& kind) {
    static constexpr struct {
        nvtt::Format format;
        EColourBlocks kind;
    } Rows[] = {
        {nvtt::Format_DXT1, EColourBlocks::DXT1},
        {nvtt::Format_DXT1a, EColourBlocks::DXT1OneBitAlpha},
        {nvtt::Format_DXT3, EColourBlocks::AfterAlpha},
        {nvtt::Format_DXT5, EColourBlocks::AfterAlpha},
    };
    for (const auto& row : Rows)
        if (row.format == format) {
            kind = row.kind;
            return true;
        }
    return false;
}

} // namespace

size_t BlockBytesOf(nvtt::Format format) {
    // Everything not listed counts as 16 bytes, so the answer means something for block formats
    // only.
    return format == nvtt::Format_DXT1 || format == nvtt::Format_DXT1a || format == nvtt::Format_BC4 ? 8 : 16;
}

bool CompressBlocks(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                    const SBlockRecipe& recipe) {
    EColourBlocks colourBlocks = EColourBlocks::DXT1;
    // At the fastest quality the compressor's own indices are kept.
    const bool chooseIndices = recipe.quality != nvtt::Quality_Fastest && ColourBlocksOf(recipe.format, colourBlocks);
    // The indices follow the texels' alpha as the compressor dithers it, not as given.
    std::vector<SLevel> quantised;
    if (chooseIndices && recipe.quantiseAlpha && recipe.format == nvtt::Format_DXT1a) {
        if (!FilteredLevels(rgba, width, height, {false, nvtt::MipmapFilter_Box, false}, recipe, quantised))
            return false;
        if (quantised.size() != 1 || quantised[0].width != width || quantised[0].height != height) {
            LastError().SetFormatted("The compressor made an image of another size than %ux%u.", width, height);
            return false;
        }
        // From here both the compressor and the index choice read the dithered pixels. The pointer
        // leads into quantised, which therefore has to live until the end of the function.
        rgba = quantised[0].rgba.data();
    }
    nvtt::CompressionOptions compression;
    compression.setQuality(recipe.quality);
    SetBlockFormat(compression, recipe);
    // Partial blocks at the edges count as whole ones: a 10x6 DXT1 image takes 3 * 2 * 8 = 48
    // bytes.
    const size_t size = size_t{(width + 3) / 4} * ((height + 3) / 4) * BlockBytesOf(recipe.format);
    BlockCollector collector(destination, size);
    if (!RunCompressor(rgba, width, height, false, nvtt::MipmapFilter_Box, compression, collector)) return false;
    if (!collector.Complete()) {
        LastError().SetFormatted("The compressor made an image of another size than %ux%u.", width, height);
        return false;
    }
    // Works in place on the finished blocks, so it must follow the check that all of them arrived.
    if (chooseIndices)
        ChooseColourIndices(rgba, width, height, destination, colourBlocks);
    return true;
}

bool CompressImage(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height,
                   tagVTFImageFormat format, uint32_t dxtQuality) {
    SBlockRecipe recipe;
    if (Formats::IsDXT(format) && RecipeFor(format, dxtQuality, true, recipe))
        return CompressBlocks(rgba, destination, width, height, recipe);
    // Formats other than DXT end up here, and of these Process accepts RGBA8888 alone. For the
    // rest it returns false before setting bFailed, so no message about the size is recorded.
    SNVCompressionUserData target;
    target.lpDestination = destination;
    target.uiDestinationSize = CVTFFile::ComputeImageSize(width, height, 1, format);
    target.ImageFormat = format;
    target.Options.uiDXTQuality = dxtQuality;
    if (!Process(rgba, width, height, false, nvtt::MipmapFilter_Box, target)) {
        if (target.bFailed)
            LastError().SetFormatted("The compressor made an image of another size than %ux%u.", width,
                                     height);
        return false;
    }
    return true;
}

bool GenerateMipmapChain(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                         uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options) {
    // The path depends on the format and the DXT quality, not on the picture's size or the filter.
    if (GivesTheSameBytesInBands(texture.GetFormat(), options.uiDXTQuality))
        return CompressMipmapChainInBands(texture, rgba, frame, face, slice, filter, options);
    return GenerateMipmapChainInOnePass(texture, rgba, frame, face, slice, filter, options);
}

bool GenerateMipmapChainInOnePass(CVTFFile& texture, const uint8_t* rgba, uint32_t frame, uint32_t face,
                                  uint32_t slice, tagVTFMipmapFilter filter, const SLibraryOptions& options) {
    SNVCompressionUserData target;
    target.Options = options;
    target.pVTFFile = &texture;
    target.uiFrame = frame;
    target.uiFace = face;
    target.uiSlice = slice;
    const tagVTFImageFormat format = texture.GetFormat();
    // A texture in any other format gets its levels as RGBA8888, and Deliver converts each one
    // with the options stored above.
    target.ImageFormat = Formats::IsDXT(format) ? format : IMAGE_FORMAT_RGBA8888;
    return Process(rgba, texture.GetWidth(), texture.GetHeight(), true,
                   static_cast<nvtt::MipmapFilter>(filter), target);
}

bool HeightToNormal(const uint8_t* rgba, uint8_t* destination, uint32_t width, uint32_t height) {
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, static_cast<int>(width), static_cast<int>(height), 1);
    input.setFormat(nvtt::InputFormat_BGRA_8UB);
    input.setMipmapData(rgba, static_cast<int>(width), static_cast<int>(height), 1, 0, 0);
    input.setNormalMap(false);
    input.setConvertToNormalMap(true);
    // Red, green and blue weigh the same, so the height does not depend on their order and the
    // pixels can go in without the swap RunCompressor makes.
    input.setHeightEvaluation(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 4.0f);
    // Heights are not colours, so a gamma of 1 leaves their values as they are.
    input.setGamma(1.0f, 1.0f);
    input.setMipmapGeneration(false);
    input.setNormalizeMipmaps(true);
    // Slopes at a border are taken from the opposite edge, so the normal map tiles without a seam
    // when the height map does.
    input.setWrapMode(nvtt::WrapMode_Repeat);
    input.setAlphaMode(nvtt::AlphaMode_None);

    nvtt::CompressionOptions compression;
    compression.setFormat(nvtt::Format_RGBA);
    SetRGBA8888Output(compression);
    compression.setQuality(nvtt::Quality_Highest);

    SNVCompressionUserData target;
    target.lpDestination = destination;
    target.uiDestinationSize = static_cast<size_t>(width) * height * 4;
    // This path bypasses Process, so the size is filled in here; left at zero, Deliver would
    // expect a 1x1 image and refuse larger ones.
    target.uiWidth = width;
    target.uiHeight = height;
    target.ImageFormat = IMAGE_FORMAT_RGBA8888;
    NVOutputHandler output(target);
    NVErrorHandler errors;
    nvtt::OutputOptions outputOptions;
    outputOptions.setOutputHandler(&output);
    outputOptions.setErrorHandler(&errors);
    outputOptions.setOutputHeader(false);

    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(false);
    return compressor.process(input, compression, outputOptions) && !target.bFailed;
}

} // namespace NVTT
} // namespace Texcodex
