/*
 * Makes a new texture from an existing one, either as an exact copy or converted to another image
 * format. Both ways start with CopyHeaderFrom, which copies the header, its resource data and the
 * thumbnail into memory of the new object's own. ConvertFrom then allocates an image buffer for
 * the new format and fills it place by place, converting the source's levels or making the smaller
 * ones anew with a filter. Constructors return nothing, so a copy that cannot be set up ends in
 * Destroy and leaves an empty texture.
 */
#include "texturecodec/VTFFile.h"

#include "Convert.h"
#include "NVTTPipeline.h"
#include "Workers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace Texcodex {

namespace {

uint8_t* Duplicate(const uint8_t* data, uint32_t size) {
    if (data == nullptr) return nullptr;
    // An empty block still gets one byte, so for a source that is not null a null result means
    // that memory ran out.
    auto* copy = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (copy != nullptr) std::memcpy(copy, data, size);
    return copy;
}

// The levels of one frame and face of `texture` made from the first level of `source`, as
// GenerateMipmaps on the source would make them; the source's own levels where that fails.
template <typename ConvertPlace>
void RemakeLevels(CVTFFile& texture, const CVTFFile& source, uint32_t frame, uint32_t face, tagVTFMipmapFilter filter,
                  const SLibraryOptions& options, const ConvertPlace& convert) {
    const uint32_t width = texture.GetWidth(), height = texture.GetHeight();
    std::vector<uint8_t> converted;
    // An RGBA8888 source is used in place; other formats are first converted into the local
    // buffer.
    const uint8_t* rgba = source.GetData(frame, face, 0, 0);
    if (source.GetFormat() != IMAGE_FORMAT_RGBA8888) {
        // The product is taken in size_t because width times height times 4 can pass 32 bits.
        converted.resize(size_t{width} * height * 4);
        rgba = Conversion::Convert(rgba, converted.data(), width, height, source.GetFormat(), IMAGE_FORMAT_RGBA8888,
                                   options)
                   ? converted.data()
                   : nullptr;
    }
    // A null rgba means that the conversion above failed, and it leads to the same fallback as a
    // failed chain.
    if (rgba && NVTT::GenerateMipmapChain(texture, rgba, frame, face, 0, filter, options)) return;
    for (uint32_t level = 0; level < texture.GetMipmapCount(); ++level) {
        uint32_t w, h, d;
        // The depth is 1 because ConvertFrom comes here only for textures with a single slice.
        CVTFFile::ComputeMipmapDimensions(width, height, 1, level, w, h, d);
        convert(frame, face, 0, level, w, h);
    }
}

} // namespace

bool CVTFFile::CopyHeaderFrom(const CVTFFile& other) {
    // A source without a header counts as a success and leaves Header null; the copy constructor
    // accepts that, while ConvertFrom treats it as a failure.
    if (other.Header == nullptr) return true;
    Header = new (std::nothrow) SVTFHeader(*other.Header);
    if (Header == nullptr) return false;
    // The copy owns its own resource data.
    for (auto& record : Header->Data)
        record.Data = nullptr;
    for (uint32_t i = 0; i < VTF_RSRC_MAX_DICTIONARY_ENTRIES; ++i) {
        const SVTFResourceData& source = other.Header->Data[i];
        if (source.Data == nullptr) continue;
        Header->Data[i] = {source.Size, Duplicate(source.Data, source.Size)};
        if (Header->Data[i].Data == nullptr) return false;
    }
    if (other.lpThumbnailImageData != nullptr) {
        lpThumbnailImageData = Duplicate(other.lpThumbnailImageData, other.uiThumbnailBufferSize);
        if (lpThumbnailImageData == nullptr) return false;
        // Set only once the block exists, so size and pointer agree after a failure.
        uiThumbnailBufferSize = other.uiThumbnailBufferSize;
    }
    return true;
}

CVTFFile::CVTFFile(const CVTFFile& other) {
    if (!CopyHeaderFrom(other)) {
        Destroy();
        return;
    }
    if (other.lpImageData != nullptr) {
        lpImageData = Duplicate(other.lpImageData, other.uiImageBufferSize);
        if (lpImageData == nullptr) {
            Destroy();
            return;
        }
        uiImageBufferSize = other.uiImageBufferSize;
    }
}

CVTFFile::CVTFFile(const CVTFFile& other, tagVTFImageFormat format)
    : CVTFFile(other, format, GetLibraryOptions()) {}

CVTFFile::CVTFFile(const CVTFFile& other, tagVTFImageFormat format, const SLibraryOptions& options) {
    // The null filter asks for the source's own levels to be converted as they are.
    ConvertFrom(other, format, options, nullptr);
}

CVTFFile::CVTFFile(const CVTFFile& other, tagVTFImageFormat format, const SLibraryOptions& options,
                   tagVTFMipmapFilter filter) {
    ConvertFrom(other, format, options, &filter);
}

void CVTFFile::ConvertFrom(const CVTFFile& other, tagVTFImageFormat format, const SLibraryOptions& options,
                           const tagVTFMipmapFilter* remade) {
    // The order matters: the format is checked before anything is copied, and Header is tested
    // after CopyHeaderFrom because that call may succeed without making one.
    if (!IsValidImageFormat(format) || !CopyHeaderFrom(other) || Header == nullptr ||
        (remade && *remade >= MIPMAP_FILTER_COUNT)) {
        Destroy();
        return;
    }
    SVTFFileHeader& file = Header->File;
    file.ImageFormat = format;
    const SVTFImageFormatInfo& info = GetImageFormatInfo(format);
    // The copied flags describe the source's alpha, so both bits are set or cleared again: one
    // alpha bit sets ONEBITALPHA, two or more set EIGHTBITALPHA, and none clears both.
    if (info.uiAlphaBitsPerPixel == 1)
        file.Flags |= TEXTUREFLAGS_ONEBITALPHA;
    else
        file.Flags &= ~uint32_t{TEXTUREFLAGS_ONEBITALPHA};
    if (info.uiAlphaBitsPerPixel >= 2)
        file.Flags |= TEXTUREFLAGS_EIGHTBITALPHA;
    else
        file.Flags &= ~uint32_t{TEXTUREFLAGS_EIGHTBITALPHA};

    if (other.lpImageData != nullptr) {
        const uint32_t frames = GetFrameCount(), faces = GetFaceCount(), mipmaps = GetMipmapCount();
        const uint64_t size =
            ComputeImageSize64(GetWidth(), GetHeight(), GetDepth(), mipmaps, format) * frames * faces;
        // The buffer starts as zeros, so a place that fails to convert reads as zeros and not as
        // stray memory.
        lpImageData = size <= 0xFFFFFFFFull ? new (std::nothrow) uint8_t[size == 0 ? 1 : size]() : nullptr;
        if (lpImageData == nullptr) {
            Destroy();
            return;
        }
        uiImageBufferSize = static_cast<uint32_t>(size);
        const auto sourceFormat = other.GetFormat();
        // Levels are made anew only for a given filter, more than one level and a single slice.
        // Otherwise the loops below convert the levels that are there.
        bool remake = remade && mipmaps > 1 && GetDepth() == 1;
        // The formats whose alpha is dithered per level give other bytes when the levels are
        // made in them, so theirs are made in the source's format first.
        std::optional<CVTFFile> mipmapped;
        const CVTFFile* from = &other;
        if (remake && (format == IMAGE_FORMAT_DXT1_ONEBITALPHA || format == IMAGE_FORMAT_DXT3)) {
            mipmapped.emplace(other);
            mipmapped->GenerateMipmaps(*remade, SHARPEN_FILTER_NONE);
            from = &*mipmapped;
            // The new levels are already in the copy, so the plain loops below only have to
            // convert them.
            remake = false;
        }
        auto convert = [&](uint32_t frame, uint32_t face, uint32_t slice, uint32_t level, uint32_t w, uint32_t h) {
            // A place that fails to convert stays as it is; the rest goes on.
            Conversion::Convert(from->lpImageData + from->ComputeDataOffset(frame, face, slice, level, sourceFormat),
                                lpImageData + ComputeDataOffset(frame, face, slice, level, format), w, h,
                                sourceFormat, format, options);
        };
        if (remake) {
            // Each frame and face has places of its own, so they are made side by side.
            Workers::RunAll(frames * faces, [&](uint32_t i) {
                // The index runs through the faces first: with 6 faces, 13 is frame 2, face 1.
                RemakeLevels(*this, other, i / faces, i % faces, *remade, options, convert);
                return true;
            });
        } else {
            for (uint32_t frame = 0; frame < frames; ++frame)
                for (uint32_t face = 0; face < faces; ++face)
                    for (uint32_t level = 0; level < mipmaps; ++level) {
                        uint32_t w, h, d;
                        ComputeMipmapDimensions(GetWidth(), GetHeight(), GetDepth(), level, w, h, d);
                        // The slice count is that of the level and not of the whole texture, so d
                        // is taken anew for each level.
                        for (uint32_t slice = 0; slice < d; ++slice)
                            convert(frame, face, slice, level, w, h);
                    }
        }
    }
    // Runs last, when the buffer sizes are final; the header was copied from a texture with other
    // sizes.
    ComputeResources();
}

} // namespace Texcodex
