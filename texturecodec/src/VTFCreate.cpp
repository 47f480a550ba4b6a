// Making a new texture: the empty form, and the form that fills it from RGBA8888 images.

#include "Convert.h"
#include "NVTTPipeline.h"
#include "Workers.h"
#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace Texcodex {

namespace {

// The header keeps the sides in 16 bits. As they must also be powers of two, the largest side that
// passes is 32768.
constexpr uint32_t MaxDimension = 0xFFFF;

// Reports a side that is zero, not a power of two, or too large, with the nearest powers.
bool CheckDimension(uint32_t value, const char* name, const char* capital) {
    // Width and height give a name and get their own message for zero. Depth passes a null name,
    // so a zero depth is reported by the general message below.
    if (value == 0 && name) {
        LastError().SetFormatted("Invalid image %s.  %s must be nonzero.", name, capital);
        return false;
    }
    if (value != 0 && CVTFFile::IsPowerOfTwo(value) && value <= MaxDimension) return true;
    // Counted in 64 bits, as the next power above a large 32-bit value can be 2 to the 32nd. A
    // value of 100 ends with 128 above and 64 below.
    uint64_t upper = 1;
    while (upper < value)
        upper <<= 1;
    uint64_t lower = upper / 2;
    if (CVTFFile::IsPowerOfTwo(value)) {
        upper = value;
        lower = value / 2;
    }
    LastError().SetFormatted(
        "Invalid image %s %u.  %s must be a power of two (nearest powers are %u and %u).",
        name ? name : "depth", value, capital, static_cast<uint32_t>(lower), static_cast<uint32_t>(upper));
    return false;
}

// The side after the resize rules of the creation options.
uint32_t ResizedSide(uint32_t value, tagVTFResizeMethod method, uint32_t given, bool clamp,
                     uint32_t clampTo) {
    uint32_t result = value;
    // The method applies only to sides that are not powers of two: 256 stays 256 even with
    // RESIZE_SET, though the clamp below can still lower it.
    if (value != 0 && !CVTFFile::IsPowerOfTwo(value)) {
        uint64_t upper = 1;
        while (upper < value)
            upper <<= 1;
        uint64_t lower = std::max<uint64_t>(upper / 2, 1);
        switch (method) {
        case RESIZE_NEAREST_POWER2:
            // For 300 the distances are 44 to 256 and 212 to 512, so 256 is taken. A tie such as
            // 384 goes up to 512.
            result = static_cast<uint32_t>(value - lower < upper - value ? lower : upper);
            break;
        case RESIZE_BIGGEST_POWER2:
            // Above 0x80000000 the next power no longer fits 32 bits and the cast would turn it
            // into 0, so it is capped.
            result = static_cast<uint32_t>(std::min<uint64_t>(upper, 0x80000000u));
            break;
        case RESIZE_SMALLEST_POWER2:
            result = static_cast<uint32_t>(lower);
            break;
        case RESIZE_SET:
            result = given;
            break;
        default:
            break;
        }
    }
    // The clamp comes last and may give a side that is not a power of two; the caller tests the
    // result.
    if (clamp && result > clampTo) result = clampTo;
    return result;
}

} // namespace

bool CVTFFile::Create(uint32_t width, uint32_t height, uint32_t frames, uint32_t faces, uint32_t depth,
                      tagVTFImageFormat format, bool thumbnail, bool mipmaps, bool clear) {
    // The old texture goes before the checks, so a refused call leaves the object empty.
    Destroy();

    if (!CheckDimension(width, "width", "Width") || !CheckDimension(height, "height", "Height") ||
        !CheckDimension(depth, nullptr, "Depth"))
        return false;
    if (!IsValidImageFormat(format)) {
        LastError().Set("Invalid image format.");
        return false;
    }
    const SVTFImageFormatInfo& info = GetImageFormatInfo(format);
    if (!info.bIsSupported) {
        LastError().Set("Image format not supported.");
        return false;
    }
    if (frames < 1 || frames > 0xFFFF) {
        LastError().SetFormatted("Invalid image frame count %u.", frames);
        return false;
    }
    // One face is a plain image, six are a cube, and seven are a cube with a sphere map as the
    // last face.
    if (faces != 1 && faces != 6 && faces != 7) {
        LastError().SetFormatted("Invalid image face count %u.", faces);
        return false;
    }

    const uint32_t mipmapCount = mipmaps ? ComputeMipmapCount(width, height, depth) : 1;
    // The product is kept in 64 bits so that the limit can be tested: 16384 by 16384 in RGBA8888
    // with 6 faces is 6442450944 bytes, which would wrap in 32 bits.
    const uint64_t imageSize = ComputeImageSize64(width, height, depth, mipmapCount, format) * frames * faces;
    // Sizes are 32-bit in the file and everywhere else.
    if (imageSize > 0xFFFFFFFFu) {
        LastError().SetFormatted("Image data of %llu B exceeds the 4 GB a texture can hold.",
                                 static_cast<unsigned long long>(imageSize));
        return false;
    }

    Header = new SVTFHeader();
    SVTFFileHeader& file = Header->File;
    // The four bytes are the three letters and the closing zero.
    std::memcpy(file.TypeString, "VTF", 4);
    // Version 7.4 is the default; the form that takes images replaces it with the version from its
    // options.
    file.Version[0] = 7;
    file.Version[1] = 4;
    file.Width = static_cast<uint16_t>(width);
    file.Height = static_cast<uint16_t>(height);
    file.Flags = 0;
    if (info.uiAlphaBitsPerPixel == 1)
        file.Flags |= TEXTUREFLAGS_ONEBITALPHA;
    else if (info.uiAlphaBitsPerPixel >= 2)
        file.Flags |= TEXTUREFLAGS_EIGHTBITALPHA;
    if (faces != 1) file.Flags |= TEXTUREFLAGS_ENVMAP;
    if (!mipmaps) file.Flags |= TEXTUREFLAGS_NOMIP | TEXTUREFLAGS_NOLOD;
    file.Frames = static_cast<uint16_t>(frames);
    // Six faces get 0xFFFF and seven get 0. The form that takes images leaves this value alone for
    // environment maps.
    file.StartFrame = faces == 6 ? 0xFFFF : 0;
    file.Reflectivity[0] = file.Reflectivity[1] = file.Reflectivity[2] = 1.0f;
    file.BumpScale = 1.0f;
    file.ImageFormat = format;
    file.MipCount = static_cast<uint8_t>(mipmapCount);
    file.Depth = static_cast<uint16_t>(depth);
    file.ResourceCount = 0;

    if (thumbnail) {
        uint32_t lowWidth = width, lowHeight = height;
        // Both sides are halved together until neither is above 16, so 1024 by 256 gives 16 by 4.
        // The lower bound of 1 keeps a narrow side from reaching zero: 1024 by 16 gives 16 by 1.
        while (lowWidth > 16 || lowHeight > 16) {
            lowWidth = std::max(lowWidth / 2, 1u);
            lowHeight = std::max(lowHeight / 2, 1u);
        }
        file.LowResImageFormat = IMAGE_FORMAT_DXT1;
        file.LowResImageWidth = static_cast<uint8_t>(lowWidth);
        file.LowResImageHeight = static_cast<uint8_t>(lowHeight);
        uiThumbnailBufferSize = ComputeImageSize(lowWidth, lowHeight, 1, IMAGE_FORMAT_DXT1);
        lpThumbnailImageData = new uint8_t[uiThumbnailBufferSize];
        Header->Resources[file.ResourceCount++] = SVTFResource{VTF_RSRC_LOW_RES_IMAGE, 0};
    } else {
        file.LowResImageFormat = IMAGE_FORMAT_NONE;
        file.LowResImageWidth = 0;
        file.LowResImageHeight = 0;
    }

    uiImageBufferSize = static_cast<uint32_t>(imageSize);
    // The image can be close to 4 GB, so running out of memory is reported as an ordinary failure
    // and not thrown.
    lpImageData = new (std::nothrow) uint8_t[uiImageBufferSize];
    if (!lpImageData) {
        // The message comes before Destroy because it still needs the size.
        LastError().SetFormatted("Could not allocate %u B of image data.", uiImageBufferSize);
        Destroy();
        return false;
    }
    Header->Resources[file.ResourceCount++] = SVTFResource{VTF_RSRC_IMAGE, 0};

    // Without clear the buffers hold whatever was in memory, and the caller has to fill them.
    if (clear) {
        if (lpThumbnailImageData) std::memset(lpThumbnailImageData, 0, uiThumbnailBufferSize);
        std::memset(lpImageData, 0, uiImageBufferSize);
    }

    ComputeResources();
    return true;
}

bool CVTFFile::Create(uint32_t width, uint32_t height, uint8_t* imageRGBA8888,
                      const tagSVTFCreateOptions& options) {
    // The address of the parameter serves as a list of one image.
    return Create(width, height, 1, 1, 1, &imageRGBA8888, options);
}

bool CVTFFile::Create(uint32_t width, uint32_t height, uint32_t frames, uint32_t faces, uint32_t slices,
                      uint8_t** imagesRGBA8888, const tagSVTFCreateOptions& options) {
    Destroy();
    // One copy of the library settings for the whole creation.
    const SLibraryOptions settings = GetLibraryOptions();

    // Each comparison counts as 0 or 1, so at most one of the three may be above 1. This is what
    // lets a single index name an image's place later on.
    if ((frames > 1) + (faces > 1) + (slices > 1) > 1) {
        LastError().Set("Invalid image frame, face and slice count combination.  Function does not support "
                        "images with any combination of multiple frames or faces or slices.");
        return false;
    }
    // With a count of 0 at least one pointer is still checked; the zero itself is refused later by
    // the other Create.
    const uint32_t imageCount = std::max({frames, faces, slices, 1u});
    if (!imagesRGBA8888 ||
        std::any_of(imagesRGBA8888, imagesRGBA8888 + imageCount, [](uint8_t* p) { return !p; })) {
        LastError().Set("Invalid image data.");
        return false;
    }
    const uint32_t major = options.uiVersion[0], minor = options.uiVersion[1];
    if (major != 7 || minor > 5) {
        LastError().SetFormatted("File version %u.%u does not match 7.0 to 7.5.", major, minor);
        return false;
    }
    if (minor < 2 && slices > 1) {
        LastError().Set("Volume textures are only supported in version 7.2 and up.");
        return false;
    }
    if (minor < 1 && faces == 7) {
        LastError().Set("Sphere maps are only supported in version 7.1 and up.");
        return false;
    }
    if (slices > 1 && options.bMipmaps) {
        LastError().Set("Mipmap generation for depth textures is not supported.");
        return false;
    }
    // The filters are checked here, before the resize and mipmap steps use them.
    if (options.MipmapFilter >= MIPMAP_FILTER_COUNT || options.ResizeFilter >= MIPMAP_FILTER_COUNT ||
        options.MipmapSharpenFilter >= SHARPEN_FILTER_COUNT ||
        options.ResizeSharpenFilter >= SHARPEN_FILTER_COUNT) {
        LastError().Set("Invalid mipmap filter.");
        return false;
    }

    // Sources: the caller's images, or resized copies of them.
    std::vector<uint8_t*> images(imagesRGBA8888, imagesRGBA8888 + imageCount);
    // The entries of images point into these buffers, so they have to live until the last step
    // that reads an image.
    std::vector<std::vector<uint8_t>> resized;
    if (options.bResize) {
        uint32_t newWidth = ResizedSide(width, options.ResizeMethod, options.uiResizeWidth,
                                        options.bResizeClamp, options.uiResizeClampWidth);
        uint32_t newHeight = ResizedSide(height, options.ResizeMethod, options.uiResizeHeight,
                                         options.bResizeClamp, options.uiResizeClampHeight);
        if (newWidth != width || newHeight != height) {
            // RESIZE_SET and the clamp can give any number, so the rule for sides is tested before
            // memory is taken for the copies.
            if (!IsPowerOfTwo(newWidth) || !IsPowerOfTwo(newHeight) || newWidth > MaxDimension ||
                newHeight > MaxDimension) {
                LastError().SetFormatted(
                    "Invalid resize size %ux%u.  Resized width and height must be powers of two up to 32768.",
                    newWidth, newHeight);
                return false;
            }
            resized.resize(imageCount);
            for (uint32_t i = 0; i < imageCount; ++i) {
                // The cast widens the product: 32768 by 32768 by 4 is exactly 2 to the 32nd and
                // would become 0 in 32 bits.
                resized[i].resize(static_cast<size_t>(newWidth) * newHeight * 4);
                if (!Resize(images[i], resized[i].data(), width, height, newWidth, newHeight,
                            options.ResizeFilter, options.ResizeSharpenFilter))
                    return false;
                images[i] = resized[i].data();
            }
            // From here on the sides are those of the resized copies, which the steps below rely
            // on.
            width = newWidth;
            height = newHeight;
        }
    }

    // The sphere map is drawn from the cube's six faces, so it is added only when the caller gives
    // exactly six.
    const bool addSphereMap = faces == 6 && options.bSphereMap;
    // Cleared, so that no byte of the file is left as unwritten memory.
    if (!Create(width, height, frames, faces + (addSphereMap ? 1 : 0), slices, options.ImageFormat,
                options.bThumbnail, options.bMipmaps, true))
        return false;
    Header->File.Version[0] = major;
    Header->File.Version[1] = minor;
    // Needed again because the first run, inside Create, saw version 7.4.
    ComputeResources();

    // From here on the texture has its header and buffers, so a failure has to take them down
    // again. The earlier ones return with the object still empty.
    auto fail = [this] {
        Destroy();
        return false;
    };

    // Gamma is corrected before the normal map, the levels and the reflectivity are made, so they
    // start from the corrected pixels. The work is done in the images themselves, which are the
    // caller's own when nothing was resized.
    if (options.bGammaCorrection)
        for (uint8_t* image : images)
            CorrectImageGamma(image, width, height, options.sGammaCorrection);

    // Images of a cube are left as they are; frames and slices are converted one by one.
    if (options.bNormalMap && faces == 1) {
        Header->File.Flags |= TEXTUREFLAGS_NORMAL;
        for (uint8_t* image : images)
            if (!ConvertToNormalMap(image, nullptr, width, height, options.KernelFilter,
                                    options.HeightConversionMethod, options.NormalAlphaResult,
                                    options.bNormalMinimumZ, options.sNormalScale, options.bNormalWrap,
                                    options.bNormalInvertX, options.bNormalInvertY, options.bNormalInvertZ))
                return fail();
    }

    // The place of image i: whichever of frames, faces and slices is counted.
    auto place = [&](uint32_t i, uint32_t& frame, uint32_t& face, uint32_t& slice) {
        // With 4 frames, image 2 goes to frame 2, face 0, slice 0.
        frame = frames > 1 ? i : 0;
        face = faces > 1 ? i : 0;
        slice = slices > 1 ? i : 0;
    };

    // Every image goes to a place of its own, so the images are made side by side.
    const bool made = Workers::RunAll(imageCount, [&](uint32_t i) {
        uint32_t frame, face, slice;
        place(i, frame, face, slice);
        // The chain has to fill the full-size level too, as nothing else writes it on this path. A
        // texture with a single level takes the plain conversion below.
        if (options.bMipmaps && GetMipmapCount() > 1)
            return NVTT::GenerateMipmapChain(*this, images[i], frame, face, slice, options.MipmapFilter,
                                             settings);
        return Conversion::Convert(images[i], GetData(frame, face, slice, 0), width, height,
                                   IMAGE_FORMAT_RGBA8888, GetFormat(), settings);
    });
    if (!made) return fail();

    // Waits until the images are in place, because it is given none and has only the texture to
    // work from.
    if (options.bThumbnail && !GenerateThumbnail()) return fail();
    if (addSphereMap) {
        // The new face has index 6, after the cube's own 0 to 5, and these must be filled first.
        // The frame is 0 because a cube here has a single frame.
        if (!GenerateSphereMap()) return fail();
        // The sphere map is drawn at full size only; its smaller levels follow from it.
        if (options.bMipmaps && GetMipmapCount() > 1 &&
            !GenerateMipmaps(0, 6, options.MipmapFilter, options.MipmapSharpenFilter))
            return fail();
    }

    if (options.bReflectivity) {
        float sum[3] = {0, 0, 0};
        for (uint8_t* image : images) {
            float r, g, b;
            ComputeImageReflectivity(image, width, height, r, g, b);
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
        }
        // A plain average in which the images count alike; the added sphere map is not part of it.
        // The divisor is at least 1.
        SetReflectivity(sum[0] / imageCount, sum[1] / imageCount, sum[2] / imageCount);
    } else {
        SetReflectivity(options.sReflectivity[0], options.sReflectivity[1], options.sReflectivity[2]);
    }

    // Alpha and environment-map flags follow the format and the faces, never the caller.
    const uint32_t reserved = TEXTUREFLAGS_ONEBITALPHA | TEXTUREFLAGS_EIGHTBITALPHA | TEXTUREFLAGS_ENVMAP;
    // The caller's flags are only added, so those set by Create, such as the ones for a texture
    // without mipmaps, cannot be cleared from here.
    Header->File.Flags |= options.uiFlags & 0x3FFFFFFFu & ~reserved;

    // The start frame is held to the last frame, so 9 with 4 frames becomes 3. Create has refused
    // a count of 0, so the subtraction cannot wrap.
    if (!GetFlag(TEXTUREFLAGS_ENVMAP))
        Header->File.StartFrame = static_cast<uint16_t>(std::min(options.uiStartFrame, frames - 1));
    Header->File.BumpScale = options.sBumpScale;
    return true;
}

} // namespace Texcodex
