#pragma once

// One VTF texture (versions 7.0 to 7.5): its header, resource directory, image data of every
// mipmap, frame, face and slice, and its low-resolution thumbnail. Failures return false
// (or none) and record a message as the library's last error.

#include "texturecodec/Error.h"
#include "texturecodec/Options.h"
#include "texturecodec/VTFCreateOptions.h"
#include "texturecodec/VTFFormat.h"

#include <cstddef>
#include <cstdint>

namespace Texcodex {

namespace IO::Readers {
class IReader;
}
namespace IO::Writers {
class IWriter;
}

// The header fields as stored in the file: little-endian, packed.
#pragma pack(push, 1)
struct SVTFFileHeader {
    char TypeString[4];  // "VTF\0"
    uint32_t Version[2]; // major, minor
    uint32_t HeaderSize;
    uint16_t Width;
    uint16_t Height;
    uint32_t Flags;
    uint16_t Frames;
    uint16_t StartFrame; // 0xFFFF on an environment map without sphere map
    uint8_t Padding0[4];
    float Reflectivity[3];
    uint8_t Padding1[4];
    float BumpScale;
    int32_t ImageFormat; // -1: no image
    uint8_t MipCount;
    int32_t LowResImageFormat; // -1: no thumbnail
    uint8_t LowResImageWidth;
    uint8_t LowResImageHeight;
    uint16_t Depth; // 7.2 and later
    uint8_t Padding2[3];
    uint32_t ResourceCount; // 7.3 and later
    uint8_t Padding3[8];
};

struct SVTFResource {
    uint32_t Type;
    uint32_t Data; // the value itself (no data chunk) or the file offset of the data
};
#pragma pack(pop)

static_assert(sizeof(SVTFFileHeader) == 80);
static_assert(offsetof(SVTFFileHeader, LowResImageFormat) == 57);
static_assert(offsetof(SVTFFileHeader, Depth) == 63);
static_assert(sizeof(SVTFResource) == 8);

// The data of one directory entry that has a data chunk (other than the two images).
struct SVTFResourceData {
    uint32_t Size = 0;
    uint8_t* Data = nullptr; // owned
};

// The header record: the file's header fields and directory, and in memory only one data
// record per directory entry.
struct SVTFHeader {
    SVTFFileHeader File{};
    SVTFResource Resources[VTF_RSRC_MAX_DICTIONARY_ENTRIES]{};
    SVTFResourceData Data[VTF_RSRC_MAX_DICTIONARY_ENTRIES]{};
};

class CVTFFile {
public:
    CVTFFile();
    // An exact copy: header, resources, image data and thumbnail.
    CVTFFile(const CVTFFile& other);
    // A copy with all image data converted to `format`; places that fail to convert are
    // left unconverted.
    CVTFFile(const CVTFFile& other, tagVTFImageFormat format);
    // The same with the settings of this one conversion (such as its DXT quality) instead of
    // the library's.
    CVTFFile(const CVTFFile& other, tagVTFImageFormat format, const SLibraryOptions& options);
    // The same with every level below the first made again from the first by `filter` (no
    // sharpening): the bytes of GenerateMipmaps on `other` then the copy, sooner for block
    // formats, whose first level is compressed while the others are filtered. Volume textures
    // are copied as they are.
    CVTFFile(const CVTFFile& other, tagVTFImageFormat format, const SLibraryOptions& options,
             tagVTFMipmapFilter filter);
    CVTFFile& operator=(const CVTFFile&) = delete;
    ~CVTFFile();

    // Creation (an empty texture of version 7.4, or one made from RGBA8888 images).
    bool Create(uint32_t width, uint32_t height, uint32_t frames, uint32_t faces, uint32_t slices,
                tagVTFImageFormat format, bool thumbnail, bool mipmaps, bool clear);
    bool Create(uint32_t width, uint32_t height, uint32_t frames, uint32_t faces, uint32_t slices,
                uint8_t** imagesRGBA8888, const tagSVTFCreateOptions& options);
    bool Create(uint32_t width, uint32_t height, uint8_t* imageRGBA8888, const tagSVTFCreateOptions& options);
    // Releases everything; the object is empty afterwards.
    void Destroy();

    bool IsLoaded() const { return Header != nullptr; }
    bool GetHasImage() const { return Header != nullptr && lpImageData != nullptr; }

    bool Load(const char* path, bool headerOnly = false);
    bool Load(const void* data, uint32_t size, bool headerOnly = false);
    // Byte buffers, which would otherwise be ambiguous between the two forms around them.
    bool Load(const uint8_t* data, uint32_t size, bool headerOnly = false) {
        return Load(static_cast<const void*>(data), size, headerOnly);
    }
    // Reads through the application's reading procedures, handing them `userData`.
    bool Load(void* userData, bool headerOnly = false);
    // Everything a full load checks and records (header, directory, every size against the
    // file, the lengths of the resource chunks) without reading any image, thumbnail or
    // resource bytes, and without the decoding limit: for describing a file. The texture then
    // has no image; `GetResourceData` gives each size with no data.
    bool LoadDescription(const char* path);

    bool Save(const char* path) const;
    // `written` is 0 at first and the number of bytes written at the end, success or not.
    bool Save(void* buffer, uint32_t capacity, uint32_t& written) const;
    bool Save(void* userData) const;

    // The number of bytes Save writes.
    uint32_t GetSize() const;

    // Header values; 0 (GetFormat: none) when nothing is loaded.
    uint32_t GetMajorVersion() const;
    uint32_t GetMinorVersion() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetDepth() const;
    uint32_t GetFrameCount() const;
    uint32_t GetFaceCount() const;
    uint32_t GetMipmapCount() const;
    uint32_t GetStartFrame() const;
    void SetStartFrame(uint32_t frame);
    uint32_t GetFlags() const;
    void SetFlags(uint32_t flags);
    bool GetFlag(tagVTFImageFlag flag) const;
    void SetFlag(tagVTFImageFlag flag, bool state);
    float GetBumpmapScale() const;
    void SetBumpmapScale(float scale);
    void GetReflectivity(float& red, float& green, float& blue) const;
    void SetReflectivity(float red, float green, float blue);
    tagVTFImageFormat GetFormat() const;

    // Pointer to one slice of one mipmap of one face of one frame; none without an image.
    uint8_t* GetData(uint32_t frame, uint32_t face, uint32_t slice, uint32_t mipmapLevel) const;
    // Copies one depth-1 image of that level into place.
    void SetData(uint32_t frame, uint32_t face, uint32_t slice, uint32_t mipmapLevel, const uint8_t* data);

    bool GetHasThumbnail() const;
    uint32_t GetThumbnailWidth() const;
    uint32_t GetThumbnailHeight() const;
    tagVTFImageFormat GetThumbnailFormat() const;
    uint8_t* GetThumbnailData() const;
    void SetThumbnailData(const uint8_t* data);

    // Resources (version 7.3 and later).
    bool GetSupportsResources() const;
    uint32_t GetResourceCount() const;
    uint32_t GetResourceType(uint32_t index) const;
    bool GetHasResource(uint32_t type) const;
    void* GetResourceData(uint32_t type, uint32_t& size) const;
    // Adds, replaces (size > 0) or removes (size 0) a resource; `data` may be none (zeros).
    void* SetResourceData(uint32_t type, uint32_t size, const void* data);

    // Derived data.
    bool GenerateMipmaps(tagVTFMipmapFilter filter, tagVTFSharpenFilter sharpenFilter);
    bool GenerateMipmaps(uint32_t frame, uint32_t face, tagVTFMipmapFilter filter,
                         tagVTFSharpenFilter sharpenFilter);
    bool GenerateThumbnail();
    bool GenerateNormalMap(tagVTFKernelFilter kernelFilter, tagVTFHeightConversionMethod heightConversion,
                           tagVTFNormalAlphaResult alphaResult);
    bool GenerateNormalMap(uint32_t frame, tagVTFKernelFilter kernelFilter,
                           tagVTFHeightConversionMethod heightConversion,
                           tagVTFNormalAlphaResult alphaResult);
    bool GenerateSphereMap();
    bool ComputeReflectivity();

    // Byte offset of a place in the image data, for the texture's size and `format`.
    uint32_t ComputeDataOffset(uint32_t frame, uint32_t face, uint32_t slice, uint32_t mipmapLevel,
                               tagVTFImageFormat format) const;

    // Size arithmetic. Every dimension must be non-zero; the 64-bit forms never overflow for
    // 16-bit dimensions, the 32-bit forms are those values truncated.
    static uint32_t ComputeImageSize(uint32_t width, uint32_t height, uint32_t depth,
                                     tagVTFImageFormat format);
    static uint32_t ComputeImageSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipmaps,
                                     tagVTFImageFormat format);
    static uint64_t ComputeImageSize64(uint64_t width, uint64_t height, uint64_t depth,
                                       tagVTFImageFormat format);
    static uint64_t ComputeImageSize64(uint64_t width, uint64_t height, uint64_t depth, uint32_t mipmaps,
                                       tagVTFImageFormat format);
    static uint32_t ComputeMipmapCount(uint32_t width, uint32_t height, uint32_t depth);
    static void ComputeMipmapDimensions(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipmapLevel,
                                        uint32_t& mipmapWidth, uint32_t& mipmapHeight, uint32_t& mipmapDepth);
    static uint32_t ComputeMipmapSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipmapLevel,
                                      tagVTFImageFormat format);
    static bool IsPowerOfTwo(uint32_t value);
    static uint32_t NextPowerOfTwo(uint32_t value);

    // Formats and conversion. Destinations are sized by ComputeImageSize(width, height, 1,
    // destination format); source and destination never overlap.
    static const SVTFImageFormatInfo& GetImageFormatInfo(tagVTFImageFormat format);
    static bool Convert(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                        tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat);
    static bool ConvertToRGBA8888(const uint8_t* source, uint8_t* destination, uint32_t width,
                                  uint32_t height, tagVTFImageFormat sourceFormat);
    static bool ConvertFromRGBA8888(const uint8_t* source, uint8_t* destination, uint32_t width,
                                    uint32_t height, tagVTFImageFormat destinationFormat);
    static bool DecompressDXT1(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
    static bool DecompressDXT3(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
    static bool DecompressDXT5(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
    // BC4 (red only, shown as grey) and BC5 (red and green; blue reconstructed as a normal's Z).
    static bool DecompressATI1N(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
    static bool DecompressATI2N(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
    static bool CompressDXTn(const uint8_t* sourceRGBA8888, uint8_t* destination, uint32_t width,
                             uint32_t height, tagVTFImageFormat destinationFormat);
    static bool ConvertRGBA8888toBGRA8888(const uint8_t* source, uint8_t* destination, uint32_t pixelCount);

    // RGBA8888 utilities, in place.
    static void FlipImage(uint8_t* imageRGBA8888, uint32_t width, uint32_t height);
    static void MirrorImage(uint8_t* imageRGBA8888, uint32_t width, uint32_t height);
    static void CorrectImageGamma(uint8_t* imageRGBA8888, uint32_t width, uint32_t height, float gamma);

    static bool Resize(const uint8_t* sourceRGBA8888, uint8_t* destinationRGBA8888, uint32_t width,
                       uint32_t height, uint32_t newWidth, uint32_t newHeight, tagVTFMipmapFilter filter,
                       tagVTFSharpenFilter sharpenFilter);
    static void ComputeImageReflectivity(const uint8_t* imageRGBA8888, uint32_t width, uint32_t height,
                                         float& red, float& green, float& blue);
    // `destinationRGBA8888` none converts in place.
    static bool ConvertToNormalMap(uint8_t* sourceRGBA8888, uint8_t* destinationRGBA8888, uint32_t width,
                                   uint32_t height, tagVTFKernelFilter kernelFilter,
                                   tagVTFHeightConversionMethod heightConversion,
                                   tagVTFNormalAlphaResult alphaResult, bool minimumZ, float scale, bool wrap,
                                   bool invertX, bool invertY, bool invertZ);

private:
    enum class LoadDepth { Header, Description, Everything };
    bool LoadFrom(IO::Readers::IReader& reader, LoadDepth depth);
    bool SaveTo(IO::Writers::IWriter& writer) const;

    // Recomputes the header size and the directory offsets from the present contents.
    void ComputeResources();
    // The directory index of `type`, or -1.
    int32_t FindResource(uint32_t type) const;
    // Copies header, resource data and thumbnail of `other` (not the image data).
    bool CopyHeaderFrom(const CVTFFile& other);
    // The conversion copy's work; with `remade`, the levels below the first are made again.
    void ConvertFrom(const CVTFFile& other, tagVTFImageFormat format, const SLibraryOptions& options,
                     const tagVTFMipmapFilter* remade);

    SVTFHeader* Header = nullptr;
    uint32_t uiImageBufferSize = 0;
    uint8_t* lpImageData = nullptr;
    uint32_t uiThumbnailBufferSize = 0;
    uint8_t* lpThumbnailImageData = nullptr;
};

} // namespace Texcodex
