// Compression in bands on the worker threads gives exactly the bytes of one compressor run
// over the whole image, for every block format, quality, filter and size.

#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"
#include "texturecodec/src/BandCompression.h"
#include "texturecodec/src/NVTTPipeline.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace Texcodex;

namespace {

// Smooth colour with noise and every kind of alpha (opaque, clear, ramps), so that every
// block mode and the alpha quantisation are used.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height, uint32_t seed) {
    // The generator starts from the given seed, so a picture depends on its size and seed alone
    // and a failing case can be repeated exactly.
    std::mt19937 random(seed);
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
            // One draw per pixel, from -12 to 11, serves three channels: added to red, taken from
            // green and halved for blue, so the channels do not move together.
            const int noise = static_cast<int>(random() % 24) - 12;
            // Clamping comes before the narrowing cast, which would wrap. At width 128 and x 127
            // the ramp gives 253; noise of 11 makes 264, stored as 255 and not as 8.
            p[0] = static_cast<uint8_t>(std::clamp(int(x * 255 / width) + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(int((x ^ y) & 0xFF) - noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(int(y * 255 / height) + noise / 2, 0, 255));
            // Alpha goes by 16 by 16 tiles in diagonal bands. Pixel (40, 16) is in tile (2, 1), so
            // region 0 and opaque. Sixteen is a multiple of the 4 pixel block side, so blocks of
            // the full picture lie within one region; mixed blocks come from the smaller filtered
            // levels.
            const uint32_t region = (x / 16 + y / 16) % 3;
            p[3] = region == 0 ? 255 : region == 1 ? 0 : static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
        }
    return rgba;
}

std::vector<uint8_t> ImageData(const CVTFFile& texture) {
    // The call sets size to the length of the image resource, which holds all levels, faces and
    // frames. The bytes are copied, so the result stays valid when the texture is changed later.
    uint32_t size = 0;
    const auto* bytes = static_cast<const uint8_t*>(texture.GetResourceData(VTF_RSRC_IMAGE, size));
    return {bytes, bytes + size};
}

// Takes a copy of the library options when made and puts it back when the scope ends, also when a
// failed ASSERT leaves the test early. It must be made before the options are changed.
struct QualityGuard {
    SLibraryOptions saved = GetLibraryOptions();
    ~QualityGuard() { SetLibraryOptions(saved); }
};

const char* NameOf(tagVTFImageFormat format) {
    return CVTFFile::GetImageFormatInfo(format).lpName;
}

// The reference of banded compression: the compressor's own run over the whole chain, except
// above the fastest quality for the formats with colour blocks (DXT1, DXT3, DXT5), whose indices
// are chosen again after the compressor (its own run leaves some unset): there each filtered
// level is compressed whole.
bool OneRunPerLevel(CVTFFile& texture, const uint8_t* picture, tagVTFMipmapFilter filter,
                    const SLibraryOptions& options, uint32_t frame = 0, uint32_t face = 0) {
    const tagVTFImageFormat format = texture.GetFormat();
    const bool colourBlocks = format == IMAGE_FORMAT_DXT1 || format == IMAGE_FORMAT_DXT1_ONEBITALPHA ||
                              format == IMAGE_FORMAT_DXT3 || format == IMAGE_FORMAT_DXT5;
    // The formats passed in by these tests all have colour blocks, so the quality decides here: 0
    // takes the single run, 1 to 3 go on to the level by level path.
    if (!colourBlocks || options.uiDXTQuality == 0)
        return NVTT::GenerateMipmapChainInOnePass(texture, picture, frame, face, 0, filter, options);
    std::vector<NVTT::SLevel> levels;
    if (!NVTT::FilteredLevels(picture, texture.GetWidth(), texture.GetHeight(), filter, format,
                              options.uiDXTQuality, levels))
        return false;
    // The levels are indexed by the mipmap count of the texture, so FilteredLevels must give at
    // least that many. Each is written straight to its place in the texture, for the given frame
    // and face.
    for (uint32_t level = 0; level < texture.GetMipmapCount(); ++level)
        if (!NVTT::CompressImage(levels[level].rgba.data(), texture.GetData(frame, face, 0, level),
                                 levels[level].width, levels[level].height, format, options.uiDXTQuality))
            return false;
    return true;
}

constexpr tagVTFImageFormat BlockFormats[] = {IMAGE_FORMAT_DXT1, IMAGE_FORMAT_DXT1_ONEBITALPHA,
                                              IMAGE_FORMAT_DXT3, IMAGE_FORMAT_DXT5};

} // namespace

TEST(ParallelCompression, MipmapChainsMatchOneCompressorRun) {
    // Square, wide and tall shapes. In 64x512 the width reaches 1 at level 6 while the height
    // still goes on to level 9. Only 512x512, with 262144 pixels, is over the limit that skips
    // quality 3.
    const struct { uint32_t width, height; } sizes[] = {{128, 128}, {256, 64}, {64, 512}, {512, 512}};
    for (const auto& size : sizes)
        for (tagVTFImageFormat format : BlockFormats)
            for (uint32_t quality = 0; quality <= 3; ++quality) {
                // The slowest combinations on the largest size are left to the smaller ones.
                if (quality == 3 && size.width * size.height > 65536) continue;
                // The library's own answer on whether bands are allowed for this pair is checked
                // first, as the byte comparison below has a meaning only where it says yes.
                ASSERT_TRUE(NVTT::GivesTheSameBytesInBands(format, quality));
                // The filter shifts with quality and width, which spreads the filters over the
                // runs without a further loop.
                const auto filter =
                    static_cast<tagVTFMipmapFilter>((size.width + quality) % MIPMAP_FILTER_COUNT);
                // The byte comparison reports just true or false, so this trace is what names the
                // failing combination.
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                             NameOf(format) + " quality " + std::to_string(quality) + " filter " +
                             std::to_string(filter));
                // A local copy carries the quality to both paths as an argument. The library
                // options stay as they are, so no QualityGuard is needed.
                SLibraryOptions options = GetLibraryOptions();
                options.uiDXTQuality = quality;
                const std::vector<uint8_t> picture = Picture(size.width, size.height, quality * 31 + format);
                CVTFFile whole, banded;
                // Both textures are created with the same arguments, so their image data have the
                // same size and layout and can be compared as a whole.
                ASSERT_TRUE(whole.Create(size.width, size.height, 1, 1, 1, format, false, true, true));
                ASSERT_TRUE(banded.Create(size.width, size.height, 1, 1, 1, format, false, true, true));
                ASSERT_TRUE(OneRunPerLevel(whole, picture.data(), filter, options)) << LastError().Get();
                ASSERT_TRUE(
                    NVTT::CompressMipmapChainInBands(banded, picture.data(), 0, 0, 0, filter, options))
                    << LastError().Get();
                EXPECT_TRUE(ImageData(whole) == ImageData(banded));
            }
}

TEST(ParallelCompression, SingleImagesOfAnySizeMatchOneCompressorRun) {
    // Sides that are not powers of two, and a last band of part of a block row.
    const struct { uint32_t width, height; } sizes[] = {{300, 150}, {130, 257}, {1024, 18}};
    for (const auto& size : sizes)
        for (tagVTFImageFormat format : BlockFormats)
            for (uint32_t quality : {0u, 2u}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                             NameOf(format) + " quality " + std::to_string(quality));
                const std::vector<uint8_t> picture = Picture(size.width, size.height, 7 + quality);
                const size_t bytes = CVTFFile::ComputeImageSize(size.width, size.height, 1, format);
                // The two buffers start with different fill bytes, so a byte that neither run
                // writes shows up as a difference instead of passing as equal.
                std::vector<uint8_t> whole(bytes, 0xCD), banded(bytes, 0xAB);
                ASSERT_TRUE(NVTT::CompressImage(picture.data(), whole.data(), size.width, size.height, format,
                                                quality));
                ASSERT_TRUE(NVTT::CompressInBands(picture.data(), banded.data(), size.width, size.height,
                                                  format, quality));
                EXPECT_TRUE(whole == banded);
            }
}

TEST(ParallelCompression, CreationOfFacesAndFramesMatchesOneRunPerImage) {
    // The guard comes before the change because it saves the options it finds. Quality 1 has to be
    // set in the library itself, since Create and GenerateMipmaps below are not passed any library
    // options.
    QualityGuard guard;
    ChangeLibraryOptions([](SLibraryOptions& o) { o.uiDXTQuality = 1; });
    constexpr uint32_t Side = 128;
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t i = 0; i < 6; ++i)
        pictures.push_back(Picture(Side, Side, 100 + i));
    // These are bare pointers into pictures, which keeps the bytes and must outlive each Create
    // call that reads them.
    std::vector<uint8_t*> sources;
    for (auto& picture : pictures)
        sources.push_back(picture.data());

    // The same six images are laid out once as six faces of one frame and once as six frames of
    // one face; image i becomes face i or frame i.
    for (const bool asFaces : {true, false}) {
        SCOPED_TRACE(asFaces ? "faces" : "frames");
        SVTFCreateOptions options;
        // Format and filter must be the ones used for the reference below, otherwise the bytes
        // would differ for reasons that have nothing to do with how the work is split.
        options.ImageFormat = IMAGE_FORMAT_DXT5;
        options.bThumbnail = false;
        options.bSphereMap = false;
        options.bReflectivity = false;
        options.MipmapFilter = MIPMAP_FILTER_TRIANGLE;
        CVTFFile made;
        ASSERT_TRUE(made.Create(Side, Side, asFaces ? 1 : 6, asFaces ? 6 : 1, 1, sources.data(), options))
            << LastError().Get();

        CVTFFile reference;
        ASSERT_TRUE(reference.Create(Side, Side, asFaces ? 1 : 6, asFaces ? 6 : 1, 1, IMAGE_FORMAT_DXT5,
                                     false, true, true));
        for (uint32_t i = 0; i < 6; ++i)
            ASSERT_TRUE(OneRunPerLevel(reference, pictures[i].data(), MIPMAP_FILTER_TRIANGLE, GetLibraryOptions(),
                                       asFaces ? 0 : i, asFaces ? i : 0));
        EXPECT_TRUE(ImageData(made) == ImageData(reference));

        // Regenerating every frame and face side by side from their first levels.
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t frame = asFaces ? 0 : i, face = asFaces ? i : 0;
            std::vector<uint8_t> first(size_t{Side} * Side * 4);
            // DXT5 loses detail, so the source for the second round is the decoded first level and
            // not the original picture, which the texture no longer holds.
            ASSERT_TRUE(CVTFFile::ConvertToRGBA8888(reference.GetData(frame, face, 0, 0), first.data(), Side,
                                                    Side, IMAGE_FORMAT_DXT5));
            // This also writes level 0 again, from the decoded pixels. The made texture must
            // therefore end up with the same recompressed first level, not just the same smaller
            // ones.
            ASSERT_TRUE(OneRunPerLevel(reference, first.data(), MIPMAP_FILTER_TRIANGLE, GetLibraryOptions(), frame,
                                       face));
        }
        ASSERT_TRUE(made.GenerateMipmaps(MIPMAP_FILTER_TRIANGLE, SHARPEN_FILTER_NONE)) << LastError().Get();
        EXPECT_TRUE(ImageData(made) == ImageData(reference));
    }
}

TEST(ParallelCompression, ConversionWithRemadeMipmapsMatchesMipmapsThenConversion) {
    // The levels below the first are filtered while the first is compressed; the file must
    // be the one of making the mipmaps first and converting after.
    const struct { uint32_t width, height, frames, faces; } sizes[] = {{512, 512, 1, 1}, {256, 64, 2, 1}, {64, 64, 1, 6}};
    // Besides the four formats of BlockFormats this covers ATI2N and the uncompressed BGRA8888.
    constexpr tagVTFImageFormat formats[] = {IMAGE_FORMAT_DXT1, IMAGE_FORMAT_DXT1_ONEBITALPHA, IMAGE_FORMAT_DXT3,
                                             IMAGE_FORMAT_DXT5, IMAGE_FORMAT_ATI2N, IMAGE_FORMAT_BGRA8888};
    for (const auto& size : sizes)
        for (const tagVTFImageFormat format : formats)
            for (uint32_t quality : {0u, 2u}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + NameOf(format) +
                             " quality " + std::to_string(quality));
                CVTFFile source;
                ASSERT_TRUE(source.Create(size.width, size.height, size.frames, size.faces, 1, IMAGE_FORMAT_RGBA8888,
                                          false, true, true));
                // Only level 0 is filled in. The seed differs between the images of one texture:
                // two frames give 0 and 7, six faces 0 to 5, each plus the quality.
                for (uint32_t frame = 0; frame < size.frames; ++frame)
                    for (uint32_t face = 0; face < size.faces; ++face)
                        source.SetData(frame, face, 0, 0,
                                       Picture(size.width, size.height, frame * 7 + face + quality).data());
                SLibraryOptions options = GetLibraryOptions();
                options.uiDXTQuality = quality;
                // This must come before GenerateMipmaps changes the source: here the smaller
                // levels have to come from the constructor's filter argument, as the test has not
                // made them yet.
                const CVTFFile remade(source, format, options, MIPMAP_FILTER_BOX);
                ASSERT_TRUE(source.GenerateMipmaps(MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE)) << LastError().Get();
                // No filter is given this time, so the levels just made in the source are the ones
                // converted.
                const CVTFFile converted(source, format, options);
                // A constructor cannot return failure, so a conversion that failed has to be
                // noticed by the absence of an image.
                ASSERT_TRUE(remade.GetHasImage());
                ASSERT_EQ(remade.GetSize(), converted.GetSize());
                // Whole saved files are compared, so the header counts as well as the image data.
                // The sizes were checked first.
                std::vector<uint8_t> remadeBytes(remade.GetSize()), convertedBytes(converted.GetSize());
                uint32_t written = 0;
                ASSERT_TRUE(remade.Save(remadeBytes.data(), uint32_t(remadeBytes.size()), written));
                ASSERT_TRUE(converted.Save(convertedBytes.data(), uint32_t(convertedBytes.size()), written));
                EXPECT_TRUE(remadeBytes == convertedBytes);
            }
}
