#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>

namespace Pixmora::DDS {

// How a surface's texels are stored.
enum class Encoding { Unknown, Masks, DXT1, DXT3, DXT5, ATI1, ATI2 };

// A reader over the published DirectDraw surface layout. It checks everything before it
// decodes: the header sizes, the dimensions, the mipmap count against the dimensions and
// every level's bytes against the file's length, in 64-bit arithmetic.
class Surface {
public:
    explicit Surface(const QByteArray& data);
    // A surface judged by the first bytes of a file of `fileSize` bytes (the header is enough to
    // describe it); it decodes only when `data` holds the whole file.
    Surface(const QByteArray& data, quint64 fileSize);

    // The header is complete and consistent and the file holds every level's bytes.
    bool isValid() const { return valid_; }
    // The texels are in a layout this reader decodes (2D textures and complete cube maps).
    bool isSupported() const { return valid_ && supported_; }
    QString problem() const { return problem_; }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t depth() const { return depth_; }
    // Levels read: the header's count, cut to the full chain the dimensions allow.
    uint32_t mipmapCount() const { return mipmapCount_; }
    // The count as the header gives it (0 and 1 both mean one level).
    uint32_t headerMipmapCount() const { return headerMipmapCount_; }
    bool isTextureCube() const { return cube_; }
    bool isVolume() const { return volume_; }
    bool hasAlpha() const { return hasAlpha_; }
    Encoding encoding() const { return encoding_; }
    // "DXT1", "A8R8G8B8", "BC5 (ATI2)", ...
    QString formatName() const;

    // Decodes one face at one level as RGBA8888 into the caller's buffer of levelWidth ×
    // levelHeight × 4 bytes (alpha 255 when the surface has none); false when the surface is
    // not supported or the face or level does not exist.
    bool decode(uint8_t* rgba, uint32_t face, uint32_t level) const;
    uint32_t levelWidth(uint32_t level) const { return level < 32 ? std::max(1u, width_ >> level) : 1u; }
    uint32_t levelHeight(uint32_t level) const { return level < 32 ? std::max(1u, height_ >> level) : 1u; }

    // The header, field by field, one per line.
    QString info() const;

private:
    uint32_t u32(size_t offset) const;
    void parse();
    uint64_t levelSize(uint32_t level) const;
    uint64_t faceSize() const;
    bool holdsEveryLevel() const;

    QByteArray data_;
    quint64 fileSize_ = 0;
    bool valid_ = false;
    bool supported_ = false;
    QString problem_;
    uint32_t width_ = 0, height_ = 0, depth_ = 1, mipmapCount_ = 1, headerMipmapCount_ = 1;
    bool cube_ = false, volume_ = false, hasAlpha_ = false, dx10_ = false;
    uint32_t faces_ = 1;
    Encoding encoding_ = Encoding::Unknown;
    uint32_t blockBytes_ = 0;
    uint32_t bitCount_ = 0;
    uint32_t masks_[4] = {0, 0, 0, 0};
    bool luminance_ = false;
    size_t dataOffset_ = 128;
};

} // namespace Pixmora::DDS
