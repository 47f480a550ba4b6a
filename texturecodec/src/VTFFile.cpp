/*
 * Loads, holds, edits and saves one VTF texture: a header with a resource directory, an optional
 * thumbnail, and an image buffer covering mip levels, frames, faces and slices. The load overloads
 * each wrap their source in a reader and meet in LoadFrom, which validates the header, locates the
 * data and fills the buffers; the save overloads wrap a writer in the same way and meet in SaveTo.
 * ComputeResources ties the two together by recalculating the header size and directory offsets,
 * so it must run after a change to entries or chunk sizes and before saving. The getters and
 * setters work on the shared Header and buffers, and the static size functions supply the
 * arithmetic for loading and addressing.
 */
#include "texturecodec/VTFFile.h"

#include "FormatTables.h"
#include "texturecodec/Readers.h"
#include "texturecodec/Writers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

// Header fields, directory entries and chunk lengths pass between memory and stream as raw bytes
// with no swapping, so a big-endian build would misread each of them.
static_assert(std::endian::native == std::endian::little, "the header record is read as stored");

namespace Texcodex {

namespace {

// The terminating zero is part of the signature, so four bytes are compared.
constexpr char kSignature[4] = {'V', 'T', 'F', '\0'};

// The bytes of these two types live in the thumbnail and image buffers of the class, so their
// slots in Header->Data stay empty.
bool IsImageResource(uint32_t type) {
    return type == VTF_RSRC_LOW_RES_IMAGE || type == VTF_RSRC_IMAGE;
}
// With this flag set, the entry's Data field is the value itself rather than an offset to a chunk.
bool HasNoDataChunk(uint32_t type) {
    return (type & VTF_RSRC_FLAG_NO_DATA_CHUNK) != 0;
}

// Resource data records own their bytes.
void FreeResourceData(SVTFHeader& header) {
    // Walks the whole array rather than stopping at ResourceCount. Deleting a null pointer does
    // nothing, so unused slots cost nothing, but a pointer left in two slots would be freed twice.
    for (auto& record : header.Data) {
        delete[] record.Data;
        record = {};
    }
}

// Removes every directory entry of `type` (which has no data record).
void DropResourceEntries(SVTFHeader& header, uint32_t type) {
    uint32_t kept = 0;
    // Compacts in place. Resources and Data are parallel arrays matched by index, so both halves
    // of an entry have to move together.
    for (uint32_t i = 0; i < header.File.ResourceCount; ++i) {
        if (header.Resources[i].Type == type) continue;
        header.Resources[kept] = header.Resources[i];
        header.Data[kept] = header.Data[i];
        ++kept;
    }
    // The slots after the kept entries still hold copies of moved records; clearing them leaves
    // one owner for each data pointer.
    for (uint32_t i = kept; i < header.File.ResourceCount; ++i) {
        header.Resources[i] = {};
        header.Data[i] = {};
    }
    header.File.ResourceCount = kept;
}

// Returns null for sizes that do not fit in 32 bits and when memory runs out. A size of zero still
// allocates one byte, so callers can treat null purely as failure.
uint8_t* AllocateBytes(uint64_t size) {
    if (size > 0xFFFFFFFFull) return nullptr;
    return new (std::nothrow) uint8_t[size == 0 ? 1 : size];
}

} // namespace

CVTFFile::CVTFFile() = default;

CVTFFile::~CVTFFile() {
    Destroy();
}

// Returns the object to its empty state. Pointers and sizes are reset as well as freed, so it can
// run repeatedly: before a load, after a failed one and in the destructor. Pointers obtained from
// GetData or GetResourceData dangle afterwards.
void CVTFFile::Destroy() {
    if (Header != nullptr) {
        FreeResourceData(*Header);
        delete Header;
        Header = nullptr;
    }
    delete[] lpImageData;
    lpImageData = nullptr;
    uiImageBufferSize = 0;
    delete[] lpThumbnailImageData;
    lpThumbnailImageData = nullptr;
    uiThumbnailBufferSize = 0;
}

// ---------------------------------------------------------------- loading

bool CVTFFile::Load(const char* path, bool headerOnly) {
    IO::Readers::CFileReader reader(path);
    return LoadFrom(reader, headerOnly ? LoadDepth::Header : LoadDepth::Everything);
}

bool CVTFFile::Load(const void* data, uint32_t size, bool headerOnly) {
    IO::Readers::CMemoryReader reader(data, size);
    return LoadFrom(reader, headerOnly ? LoadDepth::Header : LoadDepth::Everything);
}

bool CVTFFile::Load(void* userData, bool headerOnly) {
    IO::Readers::CProcReader reader(userData);
    return LoadFrom(reader, headerOnly ? LoadDepth::Header : LoadDepth::Everything);
}

// Leaves the pixel and resource bytes unread but records their sizes, so GetSize works while
// GetData returns null.
bool CVTFFile::LoadDescription(const char* path) {
    IO::Readers::CFileReader reader(path);
    return LoadFrom(reader, LoadDepth::Description);
}

namespace {

// Refuses a header whose image data cannot be sized; the message names the reason.
bool CheckSizable(SVTFFileHeader& file) {
    if (file.ImageFormat != IMAGE_FORMAT_NONE && !IsValidImageFormat(file.ImageFormat)) {
        LastError().SetFormatted("File may be corrupt; unknown image format %d.", file.ImageFormat);
        return false;
    }
    if (file.LowResImageFormat != IMAGE_FORMAT_NONE && !IsValidImageFormat(file.LowResImageFormat)) {
        LastError().SetFormatted("File may be corrupt; unknown low resolution image format %d.",
                                 file.LowResImageFormat);
        return false;
    }
    // A thumbnail with a zero dimension is dropped rather than refused, since the main image can
    // still be used.
    if (file.LowResImageFormat != IMAGE_FORMAT_NONE &&
        (file.LowResImageWidth == 0 || file.LowResImageHeight == 0))
        file.LowResImageFormat = IMAGE_FORMAT_NONE;
    // Without a main image there is nothing to size, so the dimensions, frames and mip count are
    // left unchecked.
    if (file.ImageFormat == IMAGE_FORMAT_NONE) return true;
    if (file.Width == 0 || file.Height == 0 || file.Depth == 0) {
        LastError().SetFormatted("File may be corrupt; image size %ux%ux%u has a zero dimension.",
                                 unsigned{file.Width}, unsigned{file.Height}, unsigned{file.Depth});
        return false;
    }
    if (file.Frames == 0) {
        LastError().Set("File may be corrupt; frame count is zero.");
        return false;
    }
    // The mip count is bounded by how often the largest dimension can be halved, which also bounds
    // the loops that later walk the levels.
    const uint32_t levels = CVTFFile::ComputeMipmapCount(file.Width, file.Height, file.Depth);
    if (file.MipCount == 0 || file.MipCount > levels) {
        LastError().SetFormatted(
            "File may be corrupt; mipmap count %u is not within 1 to %u for a %ux%ux%u image.",
            unsigned{file.MipCount}, levels, unsigned{file.Width}, unsigned{file.Height},
            unsigned{file.Depth});
        return false;
    }
    return true;
}

} // namespace

// Discards the current texture first, so a failed load leaves the object empty rather than
// unchanged. Header depth stops once the header is validated, Description depth also checks the
// layout and records sizes, and Everything reads the bytes too.
bool CVTFFile::LoadFrom(IO::Readers::IReader& reader, LoadDepth depth) {
    Destroy();
    if (!reader.Open()) return false;

    // Each failure after opening goes through here. Buffers are stored in members before they are
    // filled, so Destroy also releases those that were only partly read.
    auto fail = [&]() {
        reader.Close();
        Destroy();
        return false;
    };

    const uint64_t streamSize = reader.GetStreamSize();
    // Sixteen bytes cover the signature (4), the two version numbers (8) and the header size (4),
    // which are all that is needed to decide how much more to read.
    if (streamSize < 16) {
        LastError().Set("File is corrupt; file too small for its header.");
        return fail();
    }

    uint8_t start[16];
    if (reader.Read(start, 16) != 16) return fail();
    uint32_t version[2];
    uint32_t headerSize;
    std::memcpy(version, start + 4, 8);
    std::memcpy(&headerSize, start + 12, 4);
    if (std::memcmp(start, kSignature, 4) != 0) {
        LastError().Set("File signature does not match 'VTF'.");
        return fail();
    }
    if (version[0] != VTF_MAJOR_VERSION || version[1] > VTF_MINOR_VERSION_MAX) {
        LastError().SetFormatted("File version %u.%u does not match 7.0 to 7.5.", version[0], version[1]);
        return fail();
    }
    // This bound has to hold before the next read, which places headerSize bytes into a fixed
    // array of VTF_MAX_HEADER_SIZE.
    if (headerSize > VTF_MAX_HEADER_SIZE) {
        LastError().SetFormatted("File header size %d B is larger than the %d B maximum expected.",
                                 static_cast<int>(headerSize), static_cast<int>(VTF_MAX_HEADER_SIZE));
        return fail();
    }

    // The record's stored part: fixed fields and the full directory.
    uint8_t stored[VTF_MAX_HEADER_SIZE] = {};
    // The first 16 bytes were already consumed, so the stream is rewound to read the header as one
    // block.
    reader.Seek(0, IO::SeekMode::Begin);
    if (reader.Read(stored, headerSize) != headerSize) return fail();

    Header = new (std::nothrow) SVTFHeader();
    if (Header == nullptr) return fail();
    // The array was zeroed, so fields beyond a short header, such as the 64 bytes of version 7.0,
    // come out as zero instead of garbage.
    std::memcpy(&Header->File, stored, sizeof(SVTFFileHeader));
    std::memcpy(Header->Resources, stored + sizeof(SVTFFileHeader), sizeof(Header->Resources));
    SVTFFileHeader& file = Header->File;

    // The depth field exists from 7.2 on. Older files are flat images, and a depth of zero would
    // be refused by CheckSizable.
    if (file.Version[1] < 2) file.Depth = 1;
    // The directory exists from 7.3 on; a zero count sends older files to the fixed layout below.
    if (file.Version[1] < 3) file.ResourceCount = 0;

    // A thumbnail of no pixels holds nothing; its directory entry, if any, is passed over.
    const bool emptyThumbnail = file.LowResImageFormat != IMAGE_FORMAT_NONE &&
                                (file.LowResImageWidth == 0 || file.LowResImageHeight == 0);
    // Has to follow the emptyThumbnail test, because it resets LowResImageFormat to NONE for such
    // a thumbnail and the test would then come out false.
    if (!CheckSizable(file)) return fail();

    // At this depth the buffer sizes are still zero and the header size and directory offsets are
    // still those of the file.
    if (depth == LoadDepth::Header) {
        reader.Close();
        return true;
    }
    const bool readBytes = depth == LoadDepth::Everything;

    const auto imageFormat = static_cast<tagVTFImageFormat>(file.ImageFormat);
    const auto lowFormat = static_cast<tagVTFImageFormat>(file.LowResImageFormat);
    // A chain larger than the stream fails below anyway; capping it keeps the product exact
    // whenever it matters and free of overflow otherwise.
    const uint64_t chainSize =
        imageFormat == IMAGE_FORMAT_NONE
            ? 0
            : std::min(ComputeImageSize64(file.Width, file.Height, file.Depth, file.MipCount, imageFormat),
                       streamSize + 1);
    // With an image present, faces and frames are both at least 1, so a chain capped at streamSize
    // + 1 still exceeds the stream and is caught by the size check.
    const uint64_t imageSize = chainSize * GetFaceCount() * file.Frames;
    const uint64_t thumbnailSize =
        lowFormat == IMAGE_FORMAT_NONE
            ? 0
            : ComputeImageSize64(file.LowResImageWidth, file.LowResImageHeight, 1, lowFormat);

    uint64_t thumbnailOffset = 0;
    uint64_t imageOffset = 0;
    // An offset left at zero means that the directory did not list that image. A 7.3 or later file
    // with an empty directory takes the fixed layout.
    if (file.ResourceCount != 0) {
        // Checked before the loop, which uses the count to index fixed arrays.
        if (file.ResourceCount > VTF_RSRC_MAX_DICTIONARY_ENTRIES) {
            LastError().SetFormatted(
                "File may be corrupt; directory length %u exceeds maximum dictionary length of %u.",
                file.ResourceCount, VTF_RSRC_MAX_DICTIONARY_ENTRIES);
            return fail();
        }
        for (uint32_t i = 0; i < file.ResourceCount; ++i) {
            const SVTFResource& entry = Header->Resources[i];
            if (entry.Type == VTF_RSRC_LOW_RES_IMAGE) {
                if (emptyThumbnail) continue;
                if (lowFormat == IMAGE_FORMAT_NONE) {
                    LastError().Set("File may be corrupt; unexpected low resolution image directory entry.");
                    return fail();
                }
                if (thumbnailOffset != 0) {
                    LastError().Set("File may be corrupt; multiple low resolution image directory entries.");
                    return fail();
                }
                thumbnailOffset = entry.Data;
            } else if (entry.Type == VTF_RSRC_IMAGE) {
                if (imageOffset != 0) {
                    LastError().Set("File may be corrupt; multiple image directory entries.");
                    return fail();
                }
                imageOffset = entry.Data;
            } else if (!HasNoDataChunk(entry.Type)) {
                // Widened to 64 bits so that adding to an offset near 0xFFFFFFFF cannot wrap round
                // and pass the check.
                const uint64_t offset = entry.Data;
                if (offset + 4 > streamSize) {
                    LastError().Set("File may be corrupt; file too small for its resource data.");
                    return fail();
                }
                uint32_t length = 0;
                reader.Seek(static_cast<int64_t>(offset), IO::SeekMode::Begin);
                if (reader.Read(&length, 4) != 4) return fail();
                // A chunk is a 4-byte length followed by that many bytes. At offset 200 with
                // length 10 it ends at 214, so the stream must hold at least 214 bytes.
                if (offset + 4 + length > streamSize) {
                    LastError().Set("File may be corrupt; file too small for its resource data.");
                    return fail();
                }
                SVTFResourceData& record = Header->Data[i];
                record.Size = length;
                // The size without the bytes is enough for GetSize and ComputeResources; Data
                // stays null.
                if (!readBytes) continue;
                record.Data = AllocateBytes(length);
                if (record.Data == nullptr) return fail();
                if (reader.Read(record.Data, length) != length) return fail();
            }
        }
    } else {
        // The fixed layout is header, thumbnail, image. With an 80-byte header and a 16x16
        // thumbnail of 8-byte blocks (4 x 4 x 8 = 128 bytes), the image starts at 208.
        thumbnailOffset = headerSize;
        imageOffset = headerSize + thumbnailSize;
    }

    if (streamSize < headerSize || streamSize < thumbnailOffset + thumbnailSize ||
        streamSize < imageOffset + imageSize) {
        LastError().Set("File may be corrupt; file too small for its image data.");
        return fail();
    }

    // The pixels are read to be decoded: a file holding an enormous picture must not make the
    // reader (or whoever decodes after it) exhaust memory.
    if (readBytes && file.ImageFormat != IMAGE_FORMAT_NONE &&
        !FitsDecodedPixelLimit(file.Width, file.Height, file.Depth)) {
        // Description loads skip this limit, so the properties of a larger picture can still be
        // queried.
        LastError().SetFormatted("Image size %ux%ux%u is larger than the decoding limit of %llu pixels.",
                                 unsigned{file.Width}, unsigned{file.Height}, unsigned{file.Depth},
                                 static_cast<unsigned long long>(MaxDecodedPixels()));
        return fail();
    }

    bool hasThumbnail = false;
    if (thumbnailOffset == 0) {
        file.LowResImageFormat = IMAGE_FORMAT_NONE;
        // A thumbnail entry left behind would make the saved file unreadable.
        DropResourceEntries(*Header, VTF_RSRC_LOW_RES_IMAGE);
    } else if (lowFormat != IMAGE_FORMAT_NONE) {
        hasThumbnail = true;
        uiThumbnailBufferSize = static_cast<uint32_t>(thumbnailSize);
        if (readBytes) {
            lpThumbnailImageData = AllocateBytes(thumbnailSize);
            if (lpThumbnailImageData == nullptr) return fail();
            reader.Seek(static_cast<int64_t>(thumbnailOffset), IO::SeekMode::Begin);
            if (reader.Read(lpThumbnailImageData, uiThumbnailBufferSize) != uiThumbnailBufferSize)
                return fail();
        }
    }

    bool hasImage = false;
    // The directory named no image, so the format is cleared to keep the getters from reporting
    // pixels that do not exist.
    if (imageOffset == 0) {
        file.ImageFormat = IMAGE_FORMAT_NONE;
    } else if (imageFormat != IMAGE_FORMAT_NONE) {
        hasImage = true;
        uiImageBufferSize = static_cast<uint32_t>(imageSize);
        if (readBytes) {
            lpImageData = AllocateBytes(imageSize);
            if (lpImageData == nullptr) return fail();
            reader.Seek(static_cast<int64_t>(imageOffset), IO::SeekMode::Begin);
            if (reader.Read(lpImageData, uiImageBufferSize) != uiImageBufferSize) return fail();
        }
    }

    // A version with a directory but none in the file: list the images that were read, or
    // saving would drop them.
    if (GetSupportsResources() && file.ResourceCount == 0) {
        // The zero offsets are placeholders that ComputeResources fills in below. The thumbnail
        // goes first, which keeps the order of the fixed layout.
        if (hasThumbnail) Header->Resources[file.ResourceCount++] = {VTF_RSRC_LOW_RES_IMAGE, 0};
        if (hasImage) Header->Resources[file.ResourceCount++] = {VTF_RSRC_IMAGE, 0};
    }

    // Needs the final entry list and buffer sizes. From here on, the offsets describe the file
    // that saving would write, not the one just read.
    ComputeResources();
    reader.Close();
    return true;
}

// ---------------------------------------------------------------- saving

bool CVTFFile::Save(const char* path) const {
    IO::Writers::CFileWriter writer(path);
    return SaveTo(writer);
}

// The byte count is taken from the writer even when saving fails, so the return value, not the
// count, tells whether the output is complete.
bool CVTFFile::Save(void* buffer, uint32_t capacity, uint32_t& written) const {
    written = 0;
    IO::Writers::CMemoryWriter writer(buffer, capacity);
    const bool saved = SaveTo(writer);
    written = writer.GetStreamSize();
    return saved;
}

bool CVTFFile::Save(void* userData) const {
    IO::Writers::CProcWriter writer(userData);
    return SaveTo(writer);
}

// Needs the pixels in memory, so a texture loaded only as a header or description is refused
// before the writer is opened.
bool CVTFFile::SaveTo(IO::Writers::IWriter& writer) const {
    if (Header == nullptr || lpImageData == nullptr) {
        LastError().Set("No image to save.");
        return false;
    }
    if (!writer.Open()) return false;

    // Zero bytes count as written, so an empty chunk succeeds, while a null pointer with a nonzero
    // size fails the save.
    auto put = [&](const void* data, uint32_t size) {
        return size == 0 || (data != nullptr && writer.Write(data, size) == size);
    };

    uint8_t stored[sizeof(SVTFFileHeader) + sizeof(Header->Resources)];
    std::memcpy(stored, &Header->File, sizeof(SVTFFileHeader));
    std::memcpy(stored + sizeof(SVTFFileHeader), Header->Resources, sizeof(Header->Resources));
    // Only the used part of the directory is written: with two entries the header size is 80 + 2 x
    // 8 = 96, and the remaining slots are left out.
    const uint32_t headerSize = std::min<uint32_t>(Header->File.HeaderSize, sizeof(stored));
    bool ok = put(stored, headerSize);

    if (ok && GetSupportsResources()) {
        // Writes the data in directory order without seeking, so the stored offsets are right only
        // because ComputeResources added up the sizes in this same order.
        for (uint32_t i = 0; ok && i < Header->File.ResourceCount; ++i) {
            const uint32_t type = Header->Resources[i].Type;
            if (type == VTF_RSRC_LOW_RES_IMAGE) {
                ok = put(lpThumbnailImageData, uiThumbnailBufferSize);
            } else if (type == VTF_RSRC_IMAGE) {
                ok = put(lpImageData, uiImageBufferSize);
            } else if (!HasNoDataChunk(type)) {
                const SVTFResourceData& record = Header->Data[i];
                // The length prefix accounts for the 4 extra bytes per chunk in ComputeResources
                // and GetSize.
                ok = put(&record.Size, 4) && put(record.Data, record.Size);
            }
        }
    } else if (ok) {
        if (Header->File.LowResImageFormat != IMAGE_FORMAT_NONE)
            ok = put(lpThumbnailImageData, uiThumbnailBufferSize);
        if (ok && Header->File.ImageFormat != IMAGE_FORMAT_NONE) ok = put(lpImageData, uiImageBufferSize);
    }

    writer.Close();
    return ok;
}

// Predicts the size of a saved file from recorded sizes, so it also works after LoadDescription.
// After a header-only load those sizes are zero and the pixels are not counted. Totals beyond 32
// bits are reported as 0xFFFFFFFF.
uint32_t CVTFFile::GetSize() const {
    if (Header == nullptr) return 0;
    uint64_t size = uint64_t{Header->File.HeaderSize} + uiThumbnailBufferSize + uiImageBufferSize;
    if (GetSupportsResources()) {
        for (uint32_t i = 0; i < Header->File.ResourceCount; ++i) {
            const uint32_t type = Header->Resources[i].Type;
            // Image entries are already counted through the buffer sizes, and flagged entries keep
            // their value inside the directory, which HeaderSize covers.
            if (!IsImageResource(type) && !HasNoDataChunk(type)) size += uint64_t{Header->Data[i].Size} + 4;
        }
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFull));
}

// ---------------------------------------------------------------- header values

uint32_t CVTFFile::GetMajorVersion() const {
    return Header ? Header->File.Version[0] : 0;
}
uint32_t CVTFFile::GetMinorVersion() const {
    return Header ? Header->File.Version[1] : 0;
}
uint32_t CVTFFile::GetWidth() const {
    return Header ? Header->File.Width : 0;
}
uint32_t CVTFFile::GetHeight() const {
    return Header ? Header->File.Height : 0;
}
uint32_t CVTFFile::GetDepth() const {
    return Header ? Header->File.Depth : 0;
}
uint32_t CVTFFile::GetFrameCount() const {
    return Header ? Header->File.Frames : 0;
}
uint32_t CVTFFile::GetMipmapCount() const {
    return Header ? Header->File.MipCount : 0;
}
uint32_t CVTFFile::GetStartFrame() const {
    return Header ? Header->File.StartFrame : 0;
}
uint32_t CVTFFile::GetFlags() const {
    return Header ? Header->File.Flags : 0;
}
float CVTFFile::GetBumpmapScale() const {
    return Header ? Header->File.BumpScale : 0.0f;
}

uint32_t CVTFFile::GetFaceCount() const {
    if (Header == nullptr) return 0;
    if ((Header->File.Flags & TEXTUREFLAGS_ENVMAP) == 0) return 1;
    // For environment maps StartFrame doubles as a marker: 0xFFFF means six faces, any other value
    // means a seventh is stored.
    return Header->File.StartFrame != 0xFFFF ? 7 : 6;
}

tagVTFImageFormat CVTFFile::GetFormat() const {
    return Header ? static_cast<tagVTFImageFormat>(Header->File.ImageFormat) : IMAGE_FORMAT_NONE;
}

void CVTFFile::GetReflectivity(float& red, float& green, float& blue) const {
    red = Header ? Header->File.Reflectivity[0] : 0.0f;
    green = Header ? Header->File.Reflectivity[1] : 0.0f;
    blue = Header ? Header->File.Reflectivity[2] : 0.0f;
}

void CVTFFile::SetReflectivity(float red, float green, float blue) {
    if (Header == nullptr) return;
    Header->File.Reflectivity[0] = red;
    Header->File.Reflectivity[1] = green;
    Header->File.Reflectivity[2] = blue;
}

void CVTFFile::SetBumpmapScale(float scale) {
    if (Header != nullptr) Header->File.BumpScale = scale;
}

void CVTFFile::SetStartFrame(uint32_t frame) {
    // Environment maps are left alone because changing StartFrame could switch GetFaceCount
    // between 6 and 7 and shift the offsets into the image buffer.
    if (Header == nullptr || (Header->File.Flags & TEXTUREFLAGS_ENVMAP) != 0) return;
    const uint32_t last = Header->File.Frames == 0 ? 0 : Header->File.Frames - 1u;
    // Clamped to the last frame: with 4 frames, a request for 9 stores 3.
    Header->File.StartFrame = static_cast<uint16_t>(std::min(frame, last));
}

bool CVTFFile::GetFlag(tagVTFImageFlag flag) const {
    return Header && (Header->File.Flags & flag) != 0;
}

void CVTFFile::SetFlag(tagVTFImageFlag flag, bool state) {
    // The alpha and environment-map flags follow the contents, never a request.
    constexpr uint32_t derived = TEXTUREFLAGS_ONEBITALPHA | TEXTUREFLAGS_EIGHTBITALPHA | TEXTUREFLAGS_ENVMAP;
    // A mask that contains even one derived bit is ignored as a whole.
    if (Header == nullptr || (flag & derived) != 0) return;
    if (state)
        Header->File.Flags |= flag;
    else
        Header->File.Flags &= ~static_cast<uint32_t>(flag);
}

void CVTFFile::SetFlags(uint32_t flags) {
    if (Header == nullptr) return;
    // The environment-map bit has to survive, since GetFaceCount reads it and the layout of the
    // existing buffer depends on the face count.
    constexpr uint32_t kept = TEXTUREFLAGS_EIGHTBITALPHA | TEXTUREFLAGS_ENVMAP;
    Header->File.Flags = (flags & ~kept) | (Header->File.Flags & kept);
}

// ---------------------------------------------------------------- image data

uint8_t* CVTFFile::GetData(uint32_t frame, uint32_t face, uint32_t slice, uint32_t mipmapLevel) const {
    if (Header == nullptr || lpImageData == nullptr) return nullptr;
    // Out-of-range indices are clamped by ComputeDataOffset rather than rejected, so the result
    // can point at a neighbouring image. The buffer stays owned by this object.
    return lpImageData + ComputeDataOffset(frame, face, slice, mipmapLevel, GetFormat());
}

// Replaces one slice of one mip level. The caller's data must be in the stored format and hold at
// least that slice's size, because no length is passed.
void CVTFFile::SetData(uint32_t frame, uint32_t face, uint32_t slice, uint32_t mipmapLevel,
                       const uint8_t* data) {
    if (Header == nullptr || lpImageData == nullptr || data == nullptr) return;
    // Uses the same clamp as ComputeDataOffset, so that size and offset refer to the same level.
    const uint32_t level = std::min<uint32_t>(mipmapLevel, GetMipmapCount() - 1u);
    const uint32_t size = ComputeMipmapSize(GetWidth(), GetHeight(), 1, level, GetFormat());
    const uint32_t offset = ComputeDataOffset(frame, face, slice, level, GetFormat());
    // Widened so the sum cannot wrap; a slice that would run past the buffer is ignored.
    if (uint64_t{offset} + size <= uiImageBufferSize) std::memcpy(lpImageData + offset, data, size);
}

bool CVTFFile::GetHasThumbnail() const {
    return Header != nullptr && Header->File.LowResImageFormat != IMAGE_FORMAT_NONE;
}
uint32_t CVTFFile::GetThumbnailWidth() const {
    return Header ? Header->File.LowResImageWidth : 0;
}
uint32_t CVTFFile::GetThumbnailHeight() const {
    return Header ? Header->File.LowResImageHeight : 0;
}
tagVTFImageFormat CVTFFile::GetThumbnailFormat() const {
    return Header ? static_cast<tagVTFImageFormat>(Header->File.LowResImageFormat) : IMAGE_FORMAT_NONE;
}
uint8_t* CVTFFile::GetThumbnailData() const {
    return Header ? lpThumbnailImageData : nullptr;
}

// The caller must supply as many bytes as the stored thumbnail holds. Nothing happens when the
// thumbnail was described but not read.
void CVTFFile::SetThumbnailData(const uint8_t* data) {
    if (GetHasThumbnail() && lpThumbnailImageData != nullptr && data != nullptr)
        std::memcpy(lpThumbnailImageData, data, uiThumbnailBufferSize);
}

// ---------------------------------------------------------------- resources

bool CVTFFile::GetSupportsResources() const {
    return Header != nullptr && (Header->File.Version[0] > 7 || Header->File.Version[1] >= 3);
}

uint32_t CVTFFile::GetResourceCount() const {
    // Reporting zero for versions without a directory makes index and type lookups come up empty
    // without their own version checks.
    return GetSupportsResources() ? Header->File.ResourceCount : 0;
}

uint32_t CVTFFile::GetResourceType(uint32_t index) const {
    return index < GetResourceCount() ? Header->Resources[index].Type : 0;
}

bool CVTFFile::GetHasResource(uint32_t type) const {
    return FindResource(type) >= 0;
}

// Returns the first match, or -1 when there is none or the version has no directory.
int32_t CVTFFile::FindResource(uint32_t type) const {
    const uint32_t count = GetResourceCount();
    for (uint32_t i = 0; i < count; ++i)
        if (Header->Resources[i].Type == type) return static_cast<int32_t>(i);
    return -1;
}

// The returned pointer refers to storage owned by this object, and size is zero whenever nothing
// is found.
void* CVTFFile::GetResourceData(uint32_t type, uint32_t& size) const {
    size = 0;
    if (Header == nullptr) return nullptr;
    if (!GetSupportsResources()) {
        LastError().Set("Resources require VTF file version v7.3 and up.");
        return nullptr;
    }
    const int32_t index = FindResource(type);
    if (index < 0) return nullptr;
    if (type == VTF_RSRC_LOW_RES_IMAGE) {
        size = uiThumbnailBufferSize;
        return lpThumbnailImageData;
    }
    if (type == VTF_RSRC_IMAGE) {
        size = uiImageBufferSize;
        return lpImageData;
    }
    if (HasNoDataChunk(type)) {
        size = 4;
        // The value sits in the directory entry itself, so this pointer refers to a different
        // entry once an earlier one is removed.
        return &Header->Resources[index].Data;
    }
    // After LoadDescription the size can be nonzero while the pointer is null.
    size = Header->Data[index].Size;
    return Header->Data[index].Data;
}

// Adds, replaces or, with size zero, removes a resource. Null data stores zeros. The result points
// at the stored bytes; since removal also returns null, null alone does not signal an error.
void* CVTFFile::SetResourceData(uint32_t type, uint32_t size, const void* data) {
    if (Header == nullptr) return nullptr;
    if (!GetSupportsResources()) {
        LastError().Set("Resources require VTF file version v7.3 and up.");
        return nullptr;
    }
    if (type == VTF_RSRC_LOW_RES_IMAGE) {
        LastError().Set("Low resolution image resource cannot be modified through resource interface.");
        return nullptr;
    }
    if (type == VTF_RSRC_IMAGE) {
        LastError().Set("Image resource cannot be modified through resource interface.");
        return nullptr;
    }

    SVTFFileHeader& file = Header->File;
    const int32_t found = FindResource(type);
    if (found < 0) {
        if (size == 0) return nullptr;
        if (file.ResourceCount >= VTF_RSRC_MAX_DICTIONARY_ENTRIES) {
            LastError().SetFormatted("Maximum directory entry count %u reached.",
                                     VTF_RSRC_MAX_DICTIONARY_ENTRIES);
            return nullptr;
        }
        // The new entry goes into the first free slot, and the count is raised only after the size
        // check and allocation have succeeded, so a failure leaves the directory unchanged.
        const uint32_t index = file.ResourceCount;
        if (HasNoDataChunk(type)) {
            if (size != 4) {
                LastError().Set("Resources with no data chunk must have size 4.");
                return nullptr;
            }
            Header->Resources[index] = {type, 0};
            if (data != nullptr) std::memcpy(&Header->Resources[index].Data, data, 4);
            ++file.ResourceCount;
            // Even an entry without a chunk lengthens the header by 8 bytes, which moves the data
            // offsets of the other entries.
            ComputeResources();
            return &Header->Resources[index].Data;
        }
        uint8_t* bytes = AllocateBytes(size);
        if (bytes == nullptr) return nullptr;
        if (data != nullptr)
            std::memcpy(bytes, data, size);
        else
            std::memset(bytes, 0, size);
        Header->Resources[index] = {type, 0};
        Header->Data[index] = {size, bytes};
        ++file.ResourceCount;
        ComputeResources();
        return bytes;
    }

    const auto index = static_cast<uint32_t>(found);
    if (size == 0) {
        // Freed before the shift, which would otherwise overwrite the only pointer to these bytes.
        delete[] Header->Data[index].Data;
        for (uint32_t i = index; i + 1 < file.ResourceCount; ++i) {
            Header->Resources[i] = Header->Resources[i + 1];
            Header->Data[i] = Header->Data[i + 1];
        }
        --file.ResourceCount;
        // After the shift the last slot still repeats a pointer that was moved down or freed;
        // clearing it prevents a second delete in FreeResourceData.
        Header->Resources[file.ResourceCount] = {};
        Header->Data[file.ResourceCount] = {};
        ComputeResources();
        return nullptr;
    }

    if (HasNoDataChunk(type)) {
        if (size != 4) {
            LastError().Set("Resources with no data chunk must have size 4.");
            return nullptr;
        }
        // Going through a local keeps the copy from overlapping when the caller passes the pointer
        // to the entry's own value. No sizes change, so the offsets need no recalculation.
        uint32_t value = 0;
        if (data != nullptr) std::memcpy(&value, data, 4);
        Header->Resources[index].Data = value;
        return &Header->Resources[index].Data;
    }

    SVTFResourceData& record = Header->Data[index];
    // The caller may hand back the stored buffer itself.
    const bool aliased = data != nullptr && data == record.Data;
    // A described texture knows the size of a chunk whose bytes it never read.
    if (record.Size != size || record.Data == nullptr) {
        uint8_t* bytes = AllocateBytes(size);
        if (bytes == nullptr) return nullptr;
        if (aliased) {
            // The old bytes have to be copied before they are deleted below. Growing from 4 to 10
            // bytes keeps the 4 and zeroes the other 6; shrinking cuts off the end.
            std::memcpy(bytes, record.Data, std::min(size, record.Size));
            if (size > record.Size) std::memset(bytes + record.Size, 0, size - record.Size);
        }
        delete[] record.Data;
        record = {size, bytes};
        ComputeResources();
    }
    // For an aliased caller the contents are already in place, and after a reallocation data would
    // point at freed memory.
    if (!aliased) {
        if (data != nullptr)
            std::memcpy(record.Data, data, size);
        else
            std::memset(record.Data, 0, size);
    }
    return record.Data;
}

// Lays the file out from the current entries and sizes: header first, then each chunk in directory
// order. Entries without a chunk are passed over, because their Data field is a value and not an
// offset.
void CVTFFile::ComputeResources() {
    if (Header == nullptr) return;
    SVTFFileHeader& file = Header->File;
    if (!GetSupportsResources()) file.ResourceCount = 0;
    if (file.Version[1] < 2)
        file.HeaderSize = 64;
    else if (file.Version[1] < 3)
        file.HeaderSize = 80;
    else
        file.HeaderSize = 80 + 8 * file.ResourceCount;

    uint64_t offset = file.HeaderSize;
    for (uint32_t i = 0; i < file.ResourceCount; ++i) {
        SVTFResource& entry = Header->Resources[i];
        if (entry.Type == VTF_RSRC_LOW_RES_IMAGE) {
            entry.Data = static_cast<uint32_t>(offset);
            offset += uiThumbnailBufferSize;
        } else if (entry.Type == VTF_RSRC_IMAGE) {
            entry.Data = static_cast<uint32_t>(offset);
            offset += uiImageBufferSize;
        } else if (!HasNoDataChunk(entry.Type)) {
            entry.Data = static_cast<uint32_t>(offset);
            offset += uint64_t{Header->Data[i].Size} + 4;
        }
    }
}

// ---------------------------------------------------------------- size arithmetic

uint64_t CVTFFile::ComputeImageSize64(uint64_t width, uint64_t height, uint64_t depth,
                                      tagVTFImageFormat format) {
    if (!IsValidImageFormat(format)) return 0;
    // Block formats store 4x4 pixel blocks, and partial blocks count in full: 5x3 pixels take 2 x
    // 1 blocks, or 16 bytes at 8 bytes per block.
    if (const uint32_t block = Formats::BlockBytes(format); block != 0)
        return depth * block * ((width + 3) / 4) * ((height + 3) / 4);
    return depth * width * height * Formats::VTFImageFormatInfo[format].info.uiBytesPerPixel;
}

// Adds up one frame and face over its mip levels, halving each dimension but never below 1. At 4
// bytes per pixel, 8x4x1 with 4 levels gives 128 + 32 + 8 + 4 = 172.
uint64_t CVTFFile::ComputeImageSize64(uint64_t width, uint64_t height, uint64_t depth, uint32_t mipmaps,
                                      tagVTFImageFormat format) {
    uint64_t total = 0;
    for (uint32_t level = 0; level < mipmaps; ++level) {
        total += ComputeImageSize64(width, height, depth, format);
        width = std::max<uint64_t>(1, width / 2);
        height = std::max<uint64_t>(1, height / 2);
        depth = std::max<uint64_t>(1, depth / 2);
    }
    return total;
}

uint32_t CVTFFile::ComputeImageSize(uint32_t width, uint32_t height, uint32_t depth,
                                    tagVTFImageFormat format) {
    // Keeps only the low 32 bits, which is why LoadFrom uses the 64-bit form to compare against
    // the stream.
    return static_cast<uint32_t>(ComputeImageSize64(width, height, depth, format));
}

uint32_t CVTFFile::ComputeImageSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipmaps,
                                    tagVTFImageFormat format) {
    return static_cast<uint32_t>(ComputeImageSize64(width, height, depth, mipmaps, format));
}

// Counts the levels down to 1x1x1, the full size included: 16x4x1 passes through 8x2, 4x1 and 2x1
// to 1x1, which makes 5. A zero dimension gives 0.
uint32_t CVTFFile::ComputeMipmapCount(uint32_t width, uint32_t height, uint32_t depth) {
    if (width == 0 || height == 0 || depth == 0) return 0;
    uint32_t count = 1;
    while (width > 1 || height > 1 || depth > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        depth = std::max(1u, depth / 2);
        ++count;
    }
    return count;
}

void CVTFFile::ComputeMipmapDimensions(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipmapLevel,
                                       uint32_t& mipmapWidth, uint32_t& mipmapHeight, uint32_t& mipmapDepth) {
    auto shifted = [mipmapLevel](uint32_t value) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels go straight to
        // 1. The lower bound keeps a narrow side at 1 while the longer one still shrinks.
        return mipmapLevel >= 32 ? 1u : std::max(1u, value >> mipmapLevel);
    };
    mipmapWidth = shifted(width);
    mipmapHeight = shifted(height);
    mipmapDepth = shifted(depth);
}

uint32_t CVTFFile::ComputeMipmapSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipmapLevel,
                                     tagVTFImageFormat format) {
    uint32_t w, h, d;
    ComputeMipmapDimensions(width, height, depth, mipmapLevel, w, h, d);
    return ComputeImageSize(w, h, d, format);
}

bool CVTFFile::IsPowerOfTwo(uint32_t value) {
    // Subtracting 1 and masking clears the lowest set bit, so only a single-bit value gives zero:
    // 16 & 15 is 0, while 12 & 11 is 8.
    return value != 0 && (value & (value - 1)) == 0;
}

// Rounds up and keeps exact powers: 5 gives 8 and 8 stays 8. A result of 0 means that no answer
// fits, a range for which std::bit_ceil is undefined.
uint32_t CVTFFile::NextPowerOfTwo(uint32_t value) {
    if (value <= 1) return 1;
    if (value > 0x80000000u) return 0; // no 32-bit power of two is larger
    return std::bit_ceil(value);
}

// Finds the byte position of one slice. The buffer runs from the smallest mip level to the
// largest, and within a level by frame, then face, then slice. Indices past the end are clamped to
// the last valid one.
uint32_t CVTFFile::ComputeDataOffset(uint32_t frame, uint32_t face, uint32_t slice, uint32_t mipmapLevel,
                                     tagVTFImageFormat format) const {
    if (Header == nullptr) return 0;
    const uint32_t width = GetWidth(), height = GetHeight(), depth = GetDepth();
    // Each count is raised to at least 1 so that subtracting 1 in the clamps below cannot wrap.
    const uint32_t frames = std::max(1u, GetFrameCount());
    const uint32_t faces = std::max(1u, GetFaceCount());
    const uint32_t mipmaps = std::max(1u, GetMipmapCount());

    frame = std::min(frame, frames - 1);
    face = std::min(face, faces - 1);
    mipmapLevel = std::min(mipmapLevel, mipmaps - 1);
    uint32_t levelWidth, levelHeight, levelDepth;
    ComputeMipmapDimensions(width, height, depth, mipmapLevel, levelWidth, levelHeight, levelDepth);
    // Clamped against the depth of the chosen level, because volumes lose slices as they shrink: a
    // depth of 8 has only 2 slices at level 2.
    slice = std::min(slice, levelDepth - 1);

    uint64_t offset = 0;
    // Skips the smaller levels stored in front. For 4x4 pixels at 4 bytes with 3 levels, one frame
    // and one face, level 0 starts after 4 + 16 = 20 bytes.
    for (uint32_t level = mipmaps - 1; level > mipmapLevel; --level)
        offset += uint64_t{ComputeMipmapSize(width, height, depth, level, format)} * frames * faces;
    // Frames are the outer index: with 6 faces, frame 1 and face 2 come after 1 x 6 + 2 = 8 whole
    // images of this level.
    offset += (uint64_t{frame} * faces + face) * ComputeMipmapSize(width, height, depth, mipmapLevel, format);
    offset += uint64_t{slice} * ComputeMipmapSize(width, height, 1, mipmapLevel, format);
    return static_cast<uint32_t>(offset);
}

} // namespace Texcodex
