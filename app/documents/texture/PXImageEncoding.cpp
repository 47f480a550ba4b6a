/*
 * Writes one texture as the bytes of a chosen file type, reads such bytes back, and estimates the
 * file size without encoding. Functions that take options first reduce the type string to a Kind
 * and branch on that, so an identifier, a MIME type and an extension lead to the same code. The
 * pixel format number is then resolved per kind: through the codec's mapping for VTF, through the
 * table below for DDS. No changing state is shared between calls.
 */
#include "app/documents/texture/PXImageEncoding.h"

#include <QMimeDatabase>

#include "texturecodec/VTFFile.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

namespace PXImageEncoding {
namespace {

const QString VTFMimeType = QStringLiteral("image/vnd.valve.source.texture");
const QString DDSMimeType = QStringLiteral("image/x-dds");
const QString ArchiveMimeType = QStringLiteral("image/x-quillmere-texture-image");

struct DDSLayout {
    quint64 format;
    Texcodex::tagVTFImageFormat codecFormat;
};
// Several numbers may share a layout: 1 and 2 are both DXT1, 0 and 12 both RGBA8888. A number
// without a row, such as 5, counts as having no DXT quality and gets an estimate of 0.
const DDSLayout DDSLayouts[] = {
    {0, Texcodex::IMAGE_FORMAT_RGBA8888},  {1, Texcodex::IMAGE_FORMAT_DXT1}, {2, Texcodex::IMAGE_FORMAT_DXT1},
    {3, Texcodex::IMAGE_FORMAT_DXT3},      {4, Texcodex::IMAGE_FORMAT_DXT5}, {6, Texcodex::IMAGE_FORMAT_ATI1N},
    {7, Texcodex::IMAGE_FORMAT_ATI2N},     {12, Texcodex::IMAGE_FORMAT_RGBA8888},
};

bool isBlockFormat(quint64 vtfFormat) {
    const PXVTFFormatMapping* row = PXVTFFormatMappingForFormat(vtfFormat);
    if (!row) return false;
    const auto format = Texcodex::tagVTFImageFormat(row->codecFormat);
    return format == Texcodex::IMAGE_FORMAT_DXT1 || format == Texcodex::IMAGE_FORMAT_DXT1_ONEBITALPHA ||
           format == Texcodex::IMAGE_FORMAT_DXT3 || format == Texcodex::IMAGE_FORMAT_DXT5 ||
           format == Texcodex::IMAGE_FORMAT_ATI1N || format == Texcodex::IMAGE_FORMAT_ATI2N;
}

} // namespace

// Only the argument is lowered, so a constant compared here must itself be all lower case to
// match. A type that matches none becomes Other, not an error, and goes to the general image
// writer.
Kind kindForType(const QString& type) {
    const QString lower = type.toLower();
    if (lower == PXVTFType || lower == VTFMimeType || lower == PXVTFFileType) return Kind::VTF;
    if (lower == PXDDSType || lower == DDSMimeType || lower == PXDDSFileType) return Kind::DDS;
    if (lower == PXSTTextureImageType || lower == ArchiveMimeType || lower == PXSTTextureImageFileType)
        return Kind::TextureArchive;
    return Kind::Other;
}

bool usesDXTQuality(const Options& options) {
    switch (kindForType(options.type)) {
    case Kind::VTF: return isBlockFormat(options.format);
    case Kind::DDS:
        for (const DDSLayout& layout : DDSLayouts)
            if (layout.format == options.format)
                return layout.codecFormat != Texcodex::IMAGE_FORMAT_RGBA8888;
        return false;
    default: return false;
    }
}

bool hasMipmapChoice(const Options& options) {
    const Kind kind = kindForType(options.type);
    return kind == Kind::VTF || kind == Kind::DDS;
}

QByteArray encode(const PXImage& image, const Options& options) {
    switch (kindForType(options.type)) {
    case Kind::VTF:
        // At its own quality, so encodings at different qualities run side by side.
        return image.VTFRepresentationAtQuality(options.format, options.quality, options.mipmaps);
    case Kind::DDS:
        return image.DDSRepresentationUsingFormat(options.format, options.quality, options.mipmaps);
    case Kind::TextureArchive:
        return image.encodeWithCoder();
    case Kind::Other:
        return image.dataForType(options.type, options.properties);
    }
    return {};
}

// The kind matters just for the archive, which has its own reader; other bytes go to initWithData
// without being told their type.
std::unique_ptr<PXImage> decode(const QByteArray& bytes, Kind kind) {
    if (bytes.isEmpty()) return nullptr;
    if (kind == Kind::TextureArchive) return PXImage::initWithCoder(bytes);
    return PXImage::initWithData(bytes);
}

quint64 estimatedSize(const PXImage& image, const Options& options) {
    const Kind kind = kindForType(options.type);
    Texcodex::tagVTFImageFormat codecFormat = Texcodex::IMAGE_FORMAT_NONE;
    quint64 header = 0;
    if (kind == Kind::VTF) {
        const PXVTFFormatMapping* row = PXVTFFormatMappingForFormat(options.format);
        if (row) codecFormat = Texcodex::tagVTFImageFormat(row->codecFormat);
        // The thumbnail's 16 blocks of 8 bytes make the 128, so the fixed part is 224 bytes.
        header = 80 + 2 * 8 + 128; // header, two directory entries, the 16 x 16 DXT1 thumbnail
    } else if (kind == Kind::DDS) {
        for (const DDSLayout& layout : DDSLayouts)
            if (layout.format == options.format) codecFormat = layout.codecFormat;
        header = 128;
    }
    // NONE is still set for an unknown format or a kind without a layout, so both give 0 instead
    // of the size of a bare header.
    if (codecFormat == Texcodex::IMAGE_FORMAT_NONE || image.size().isEmpty()) return 0;
    const auto width = uint32_t(image.size().width()), height = uint32_t(image.size().height());
    const uint32_t mipmaps = options.mipmaps ? Texcodex::CVTFFile::ComputeMipmapCount(width, height, 1) : 1;
    // DDS keeps one face of one frame; VTF every frame, face and slice.
    const quint64 copies = kind == Kind::VTF ? std::max<quint64>(1, image.frameCount()) *
                                                   std::max<quint64>(1, image.faceCount()) *
                                                   std::max<quint64>(1, image.sliceCount())
                                             : 1;
    // A 256 x 256 DXT1 image without mipmaps has 64 x 64 blocks of 8 bytes, 32768 in all: 32896 as
    // DDS, 32992 as a VTF with one frame, face and slice.
    return header + copies * Texcodex::CVTFFile::ComputeImageSize64(width, height, 1, mipmaps, codecFormat);
}

} // namespace PXImageEncoding
