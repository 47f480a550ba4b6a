/*
 * Parses a DDS header once, in the constructor, and keeps what it learns in members that the other
 * methods only read. parse() settles the encoding first, then the block size and the faces,
 * because the check of the file's length depends on all of them. decode() finds a level with the
 * same size functions as that check, so both agree on the layout: each face with its whole mipmap
 * chain, one after another. info() goes back to the raw fields and works for refused files too.
 */
#include "DDSSurface.h"

#include "DDSBlockDecoder.h"

#include <algorithm>
#include <cstring>

namespace Pixmora::DDS {

namespace {

constexpr uint32_t kMagic = 0x20534444; // "DDS "
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_YUV = 0x200;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Bytes outside printable ASCII become dots, so a code of 0 reads "....".
QString fourCCText(uint32_t code) {
    QString text;
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QLatin1Char('.');
    }
    return text;
}

// A mask of 0 returns early because the loop would never find a set bit. 0xFF00 gives 8.
int shiftOf(uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Counts up to the highest set bit, so gaps in a mask count as well: 0x5 is 3 bits wide. A mask of
// 0 gives 0.
int widthOf(uint32_t mask, int shift) {
    int bits = 0;
    for (uint32_t m = mask >> shift; m; m >>= 1) ++bits;
    return bits;
}

// A channel of `mask` taken from `value` and widened to 8 bits by bit replication (or cut to
// its high 8 bits when wider).
uint8_t channel(uint32_t value, uint32_t mask, int shift, int bits) {
    return widenTo8Bits((value & mask) >> shift, uint32_t(bits));
}

// Rounds down: 256 and 300 both give 8. 0 gives 0.
uint32_t log2Floor(uint32_t v) {
    uint32_t r = 0;
    while (v >>= 1) ++r;
    return r;
}

} // namespace

Surface::Surface(const QByteArray& data) : Surface(data, quint64(data.size())) {}

// The file is taken to be at least as long as the bytes at hand, so a fileSize that is too small
// cannot fail a complete file.
Surface::Surface(const QByteArray& data, quint64 fileSize)
    : data_(data), fileSize_(std::max(fileSize, quint64(data.size()))) {
    parse();
}

// A read past the end gives 0 instead of failing; callers that must tell a missing field from a
// zero one check the length first. The copy avoids an unaligned read.
uint32_t Surface::u32(size_t offset) const {
    if (offset + 4 > size_t(data_.size())) return 0;
    uint32_t v;
    std::memcpy(&v, data_.constData() + offset, 4);
    return v; // little-endian hosts only, as the whole suite
}

// An early return leaves valid_ false with the reason in problem_. A layout that is merely unknown
// does not stop the parse: such a surface ends up valid but not supported.
void Surface::parse() {
    if (data_.size() < 128 || u32(0) != kMagic) {
        problem_ = QStringLiteral("not a DDS file (no 'DDS ' header of 128 bytes)");
        return;
    }
    if (u32(4) != kHeaderSize || u32(76) != kPixelFormatSize) {
        problem_ = QStringLiteral("header size %1 or pixel format size %2 is wrong").arg(u32(4)).arg(u32(76));
        return;
    }
    height_ = u32(12);
    width_ = u32(16);
    if (width_ == 0 || height_ == 0) {
        problem_ = QStringLiteral("width or height is 0");
        return;
    }
    const uint32_t caps2 = u32(112);
    const uint32_t pfFlags = u32(80);
    const uint32_t code = u32(84);
    volume_ = (caps2 & DDSCAPS2_VOLUME) != 0;
    // The depth field counts only when the volume flag is set; otherwise the surface has one slice
    // whatever the field says.
    depth_ = volume_ ? std::max(1u, u32(24)) : 1u;
    cube_ = (caps2 & DDSCAPS2_CUBEMAP) != 0;
    const uint32_t headerMips = u32(28);
    headerMipmapCount_ = std::max(1u, headerMips);
    mipmapCount_ = headerMipmapCount_;
    // The full chain runs down to 1 x 1: 256 x 64 allows 8 + 1 = 9 levels. The cut also keeps
    // every level number below 32, which the shifts in levelSize() need.
    const uint32_t maxLevels = log2Floor(std::max({width_, height_, depth_})) + 1;
    mipmapCount_ = std::min(mipmapCount_, maxLevels);

    bool alphaMode = false;
    if ((pfFlags & DDPF_FOURCC) && code == fourCC('D', 'X', '1', '0')) {
        dx10_ = true;
        // The DX10 header adds 20 bytes, so the texels start at 128 + 20 = 148.
        dataOffset_ = 148;
        if (data_.size() < 148) {
            problem_ = QStringLiteral("the DX10 header is missing");
            return;
        }
        const uint32_t dxgi = u32(128);
        const uint32_t misc = u32(136);
        const uint32_t arraySize = u32(140);
        // Only the DXT1 cases below use this mode; the other formats have or lack alpha by their
        // kind.
        const uint32_t alpha = u32(144) & 7;
        alphaMode = alpha == 1 || alpha == 2;
        if (misc & 0x4) cube_ = true;
        if (arraySize > 1) supported_ = false;
        switch (dxgi) {
        case 70: case 71: case 72: encoding_ = Encoding::DXT1; hasAlpha_ = alphaMode; break;
        case 73: case 74: case 75: encoding_ = Encoding::DXT3; hasAlpha_ = true; break;
        case 76: case 77: case 78: encoding_ = Encoding::DXT5; hasAlpha_ = true; break;
        case 79: case 80: encoding_ = Encoding::ATI1; break;
        case 82: case 83: encoding_ = Encoding::ATI2; break;
        // Red is in the lowest byte. Describing these formats by masks lets decode() treat them
        // like older headers with the same layout.
        case 27: case 28: case 29:
            encoding_ = Encoding::Masks; bitCount_ = 32;
            masks_[0] = 0xFF; masks_[1] = 0xFF00; masks_[2] = 0xFF0000; masks_[3] = 0xFF000000;
            hasAlpha_ = true;
            break;
        case 87: case 90: case 91:
            encoding_ = Encoding::Masks; bitCount_ = 32;
            masks_[0] = 0xFF0000; masks_[1] = 0xFF00; masks_[2] = 0xFF; masks_[3] = 0xFF000000;
            hasAlpha_ = true;
            break;
        // No alpha mask is set, so the fourth byte is ignored and the decoded alpha is 255.
        case 88: case 92: case 93:
            encoding_ = Encoding::Masks; bitCount_ = 32;
            masks_[0] = 0xFF0000; masks_[1] = 0xFF00; masks_[2] = 0xFF;
            break;
        default: break;
        }
        // An array size of 0 or 1 passes as a single texture; larger arrays are refused.
        supported_ = encoding_ != Encoding::Unknown && arraySize <= 1;
    } else if (pfFlags & DDPF_FOURCC) {
        switch (code) {
        case fourCC('D', 'X', 'T', '1'): encoding_ = Encoding::DXT1; hasAlpha_ = (pfFlags & DDPF_ALPHAPIXELS) != 0; break;
        // DXT2 shares the block layout of DXT3, as DXT4 does that of DXT5; the colours are given
        // out as stored.
        case fourCC('D', 'X', 'T', '2'):
        case fourCC('D', 'X', 'T', '3'): encoding_ = Encoding::DXT3; hasAlpha_ = true; break;
        case fourCC('D', 'X', 'T', '4'):
        case fourCC('D', 'X', 'T', '5'): encoding_ = Encoding::DXT5; hasAlpha_ = true; break;
        case fourCC('A', 'T', 'I', '1'):
        case fourCC('B', 'C', '4', 'U'): encoding_ = Encoding::ATI1; break;
        case fourCC('A', 'T', 'I', '2'):
        case fourCC('B', 'C', '5', 'U'): encoding_ = Encoding::ATI2; break;
        default: break;
        }
        supported_ = encoding_ != Encoding::Unknown;
    } else if (pfFlags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)) {
        bitCount_ = u32(88);
        masks_[0] = u32(92);
        masks_[1] = u32(96);
        masks_[2] = u32(100);
        // The mask field is ignored unless a flag announces alpha, so leftover bytes there do not
        // turn into transparency.
        masks_[3] = (pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? u32(104) : 0;
        luminance_ = (pfFlags & DDPF_LUMINANCE) != 0 && !(pfFlags & DDPF_RGB);
        // An alpha-only surface has no colour, so its colour masks are dropped and it decodes as
        // black with alpha.
        if (pfFlags & DDPF_ALPHA && !(pfFlags & (DDPF_RGB | DDPF_LUMINANCE))) masks_[0] = masks_[1] = masks_[2] = 0;
        hasAlpha_ = masks_[3] != 0;
        const bool depthOK = bitCount_ == 8 || bitCount_ == 16 || bitCount_ == 24 || bitCount_ == 32;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case. A 16-bit pixel
        // gives 0xFFFF.
        const uint32_t limit = bitCount_ >= 32 ? 0xFFFFFFFFu : ((1u << bitCount_) - 1);
        bool masksOK = depthOK && (masks_[0] | masks_[1] | masks_[2] | masks_[3]) != 0;
        // Each mask must lie within the pixel: 0xFF0000 is refused at 16 bits. At least one mask
        // must be set, or there would be nothing to decode.
        for (uint32_t mask : masks_) masksOK = masksOK && (mask & ~limit) == 0;
        if (masksOK) encoding_ = Encoding::Masks;
        supported_ = masksOK;
    } else if (pfFlags & DDPF_YUV) {
        supported_ = false;
    }
    // This has to come before any call of faceSize(), since levelSize() chooses between blocks and
    // pixel rows by blockBytes_.
    switch (encoding_) {
    case Encoding::DXT1:
    case Encoding::ATI1: blockBytes_ = 8; break;
    case Encoding::DXT3:
    case Encoding::DXT5:
    case Encoding::ATI2: blockBytes_ = 16; break;
    default: blockBytes_ = 0; break;
    }
    if (cube_) {
        const uint32_t faceBits = caps2 & DDSCAPS2_CUBEMAP_ALLFACES;
        // Older headers flag each face on its own, while a DX10 header marks only the whole cube,
        // so the face bits are not asked for there.
        if (!dx10_ && faceBits != DDSCAPS2_CUBEMAP_ALLFACES) {
            if (faceBits == 0) {
                problem_ = QStringLiteral("cube map without faces");
                return;
            }
            supported_ = false; // partial cube maps are not shown
        }
        // A partial cube map is sized by the faces it has, so its length can still be checked
        // although it will not be decoded.
        faces_ = dx10_ ? 6u : uint32_t(__builtin_popcount(faceBits));
        if (width_ != height_) {
            problem_ = QStringLiteral("cube map faces are not square");
            return;
        }
    }
    // A volume of a single slice is laid out like a flat texture and stays supported.
    if (volume_ && depth_ > 1) supported_ = false;
    // Every face, level and slice must lie within the file; unknown layouts cannot be sized.
    if (encoding_ != Encoding::Unknown) {
        // The length compared is the file's, not that of the bytes in memory, so a header alone
        // can be judged. A 4 x 4 DXT1 texture with 3 levels needs 128 + 3 x 8 = 152 bytes.
        const uint64_t needed = uint64_t(dataOffset_) + faceSize() * faces_;
        if (needed > fileSize_) {
            problem_ = QStringLiteral("the file holds %1 bytes, its %2 mipmap level(s) need %3")
                           .arg(fileSize_)
                           .arg(mipmapCount_)
                           .arg(needed);
            return;
        }
    }
    valid_ = true;
    if (!supported_ && problem_.isEmpty()) problem_ = QStringLiteral("the pixel format is not supported");
    // Writers rarely set the alpha flag for DXT1, so a surface whose blocks hold transparent
    // texels has alpha whatever its flags say.
    if (encoding_ == Encoding::DXT1 && !hasAlpha_ && holdsEveryLevel())
        hasAlpha_ = anyTransparentDXT1Texel(reinterpret_cast<const uint8_t*>(data_.constData()) + dataOffset_,
                                            faceSize() * faces_ / 8);
}

// Sides stop at 1, and blocks are rounded up: a 5 x 5 DXT5 level takes 2 x 2 x 16 = 64 bytes, and
// a 1 x 1 level still a whole block. Uncompressed rows are padded to whole bytes only, so 3 pixels
// of 24 bits take 9 bytes, not 12.
uint64_t Surface::levelSize(uint32_t level) const {
    const uint64_t w = std::max(1u, width_ >> level), h = std::max(1u, height_ >> level);
    const uint64_t slices = volume_ ? std::max(1u, depth_ >> level) : 1u;
    if (blockBytes_) return ((w + 3) / 4) * ((h + 3) / 4) * blockBytes_ * slices;
    return ((w * bitCount_ + 7) / 8) * h * slices;
}

uint64_t Surface::faceSize() const {
    uint64_t total = 0;
    for (uint32_t level = 0; level < mipmapCount_; ++level) total += levelSize(level);
    return total;
}

QString Surface::formatName() const {
    switch (encoding_) {
    case Encoding::DXT1: return QStringLiteral("DXT1");
    case Encoding::DXT3: return QStringLiteral("DXT3");
    case Encoding::DXT5: return QStringLiteral("DXT5");
    case Encoding::ATI1: return QStringLiteral("BC4 (ATI1)");
    case Encoding::ATI2: return QStringLiteral("BC5 (ATI2)");
    case Encoding::Masks:
        return QStringLiteral("%1-bit RGBA masks 0x%2 0x%3 0x%4 0x%5%6")
            .arg(bitCount_)
            .arg(masks_[0], 8, 16, QLatin1Char('0'))
            .arg(masks_[1], 8, 16, QLatin1Char('0'))
            .arg(masks_[2], 8, 16, QLatin1Char('0'))
            .arg(masks_[3], 8, 16, QLatin1Char('0'))
            .arg(luminance_ ? QStringLiteral(" (luminance)") : QString());
    case Encoding::Unknown: break;
    }
    return QStringLiteral("unknown");
}

// Asks for the bytes in memory, where parse() asks for the file's length; the two differ when only
// the first bytes were given.
bool Surface::holdsEveryLevel() const {
    return uint64_t(data_.size()) >= uint64_t(dataOffset_) + faceSize() * faces_;
}

// Every refusal comes before the first write, so false from these checks leaves the buffer
// untouched.
bool Surface::decode(uint8_t* rgba, uint32_t face, uint32_t level) const {
    if (!isSupported() || face >= faces_ || level >= mipmapCount_ || !holdsEveryLevel()) return false;
    uint64_t offset = dataOffset_ + faceSize() * face;
    // Skips the larger levels of the same face: level 2 of a 4 x 4 DXT1 texture starts 16 bytes
    // into its face.
    for (uint32_t l = 0; l < level; ++l) offset += levelSize(l);
    const auto* src = reinterpret_cast<const uint8_t*>(data_.constData()) + offset;
    const uint32_t width = levelWidth(level), height = levelHeight(level);
    const size_t pixels = size_t(width) * height;
    uint8_t* out = rgba;
    if (blockBytes_) {
        if (!decodeBlocks(encoding_, src, out, width, height)) return false;
    } else {
        const uint32_t bytesPerPixel = bitCount_ / 8;
        int shifts[4], bits[4];
        for (int c = 0; c < 4; ++c) {
            shifts[c] = shiftOf(masks_[c]);
            bits[c] = widthOf(masks_[c], shifts[c]);
        }
        // For this common layout plain shifts give what channel() would, because 8-bit channels
        // need no widening.
        const bool fastBGRA = bitCount_ == 32 && masks_[0] == 0xFF0000 && masks_[1] == 0xFF00 && masks_[2] == 0xFF;
        for (size_t i = 0; i < pixels; ++i, src += bytesPerPixel, out += 4) {
            uint32_t value = 0;
            // Copies just the pixel's own bytes: a 24-bit pixel leaves the top byte 0, and the
            // last pixel does not read beyond the level.
            std::memcpy(&value, src, bytesPerPixel);
            if (fastBGRA) {
                out[0] = uint8_t(value >> 16);
                out[1] = uint8_t(value >> 8);
                out[2] = uint8_t(value);
            } else if (luminance_) {
                // Grey comes from the first mask alone; the other two colour masks are not looked
                // at.
                out[0] = out[1] = out[2] = masks_[0] ? channel(value, masks_[0], shifts[0], bits[0]) : 0;
            } else {
                for (int c = 0; c < 3; ++c) out[c] = masks_[c] ? channel(value, masks_[c], shifts[c], bits[c]) : 0;
            }
            out[3] = masks_[3] ? channel(value, masks_[3], shifts[3], bits[3]) : 255;
        }
    }
    // Makes alpha 255 hold for every encoding, whatever the steps above put in the fourth byte.
    if (!hasAlpha_)
        for (size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = 255;
    return true;
}

// Shows the fields as stored, before any cut or default: a mipmap count of 0 appears as 0, though
// mipmapCount() says 1.
QString Surface::info() const {
    QString text;
    auto line = [&text](const QString& s) { text += s + QLatin1Char('\n'); };
    auto hex = [](uint32_t v) {
        return QStringLiteral("0x") + QString::number(v, 16).rightJustified(8, QLatin1Char('0')).toUpper();
    };
    if (data_.size() < 128 || u32(0) != kMagic) {
        line(QStringLiteral("Not a DDS file: %1 bytes").arg(data_.size()));
        return text;
    }
    line(QStringLiteral("Flags: %1").arg(hex(u32(8))));
    line(QStringLiteral("Height: %1").arg(u32(12)));
    line(QStringLiteral("Width: %1").arg(u32(16)));
    line(QStringLiteral("Depth: %1").arg(u32(24)));
    line(QStringLiteral("Pitch or linear size: %1").arg(u32(20)));
    line(QStringLiteral("Mipmap count: %1").arg(u32(28)));
    line(QStringLiteral("Pixel format:"));
    line(QStringLiteral("\tSize: %1").arg(u32(76)));
    line(QStringLiteral("\tFlags: %1").arg(hex(u32(80))));
    line(QStringLiteral("\tFourCC: '%1' (%2)").arg(fourCCText(u32(84)), hex(u32(84))));
    line(QStringLiteral("\tBit count: %1").arg(u32(88)));
    line(QStringLiteral("\tRed mask: %1").arg(hex(u32(92))));
    line(QStringLiteral("\tGreen mask: %1").arg(hex(u32(96))));
    line(QStringLiteral("\tBlue mask: %1").arg(hex(u32(100))));
    line(QStringLiteral("\tAlpha mask: %1").arg(hex(u32(104))));
    line(QStringLiteral("Caps:"));
    line(QStringLiteral("\tCaps 1: %1").arg(hex(u32(108))));
    line(QStringLiteral("\tCaps 2: %1").arg(hex(u32(112))));
    // dx10_ is set before parse() checks the length, so the length is asked again here.
    if (dx10_ && data_.size() >= 148) {
        line(QStringLiteral("DX10 header:"));
        line(QStringLiteral("\tDXGI format: %1").arg(u32(128)));
        line(QStringLiteral("\tResource dimension: %1").arg(u32(132)));
        line(QStringLiteral("\tMisc flag: %1").arg(hex(u32(136))));
        line(QStringLiteral("\tArray size: %1").arg(u32(140)));
        line(QStringLiteral("\tMisc flags 2: %1").arg(hex(u32(144))));
    }
    return text;
}

} // namespace Pixmora::DDS
