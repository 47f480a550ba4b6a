#include "texturecodec/VTFFile.h"

#include "Convert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Texcodex {

namespace {

uint8_t* Duplicate(const uint8_t* data, uint32_t size) {
    if (data == nullptr) return nullptr;
    auto* copy = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (copy != nullptr) std::memcpy(copy, data, size);
    return copy;
}

} // namespace

bool CVTFFile::CopyHeaderFrom(const CVTFFile& other) {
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
    if (!IsValidImageFormat(format) || !CopyHeaderFrom(other) || Header == nullptr) {
        Destroy();
        return;
    }
    SVTFFileHeader& file = Header->File;
    file.ImageFormat = format;
    const SVTFImageFormatInfo& info = GetImageFormatInfo(format);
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
        lpImageData = size <= 0xFFFFFFFFull ? new (std::nothrow) uint8_t[size == 0 ? 1 : size]() : nullptr;
        if (lpImageData == nullptr) {
            Destroy();
            return;
        }
        uiImageBufferSize = static_cast<uint32_t>(size);
        const auto sourceFormat = other.GetFormat();
        for (uint32_t frame = 0; frame < frames; ++frame)
            for (uint32_t face = 0; face < faces; ++face)
                for (uint32_t level = 0; level < mipmaps; ++level) {
                    uint32_t w, h, d;
                    ComputeMipmapDimensions(GetWidth(), GetHeight(), GetDepth(), level, w, h, d);
                    for (uint32_t slice = 0; slice < d; ++slice) {
                        // A place that fails to convert stays as it is; the rest goes on.
                        Conversion::Convert(other.lpImageData +
                                                other.ComputeDataOffset(frame, face, slice, level, sourceFormat),
                                            lpImageData + ComputeDataOffset(frame, face, slice, level, format), w,
                                            h, sourceFormat, format, options);
                    }
                }
    }
    ComputeResources();
}

} // namespace Texcodex
