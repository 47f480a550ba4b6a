// Our DDS files against tools we did not write: ImageMagick and NVIDIA's texture tools.
#include "TestImages.h"

#include "testsupport/textures/DDSWriter.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImage.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace Pixmora;
using namespace PixmoraTest;

namespace {

// An empty result means that the tool is missing, and the tests then skip instead of failing.
QString need(const char* program) { return findProgram(QString::fromLatin1(program)); }

// Encodes in memory first, so nothing is written to disk if encoding fails. False means that
// either step failed.
bool writePNG(const QString& path, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return QImageWriter(&buffer, "png").write(image) && writeFile(path, bytes);
}

// Returns the first number that follows the field's name and a colon, so "Mipmap count: 7" gives
// 7. If there is no match it returns -1, which no expected value equals. The name goes into the
// pattern unescaped and must hold no special characters.
int headerNumber(const QByteArray& text, const char* field) {
    const QRegularExpression pattern(QStringLiteral("%1:\\s*(\\d+)").arg(QLatin1String(field)));
    const auto match = pattern.match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The format is the number handed to the DDS writer, and the tolerance is the largest channel
// difference allowed after decoding.
struct Written {
    const char* name;
    quint64 format;
    int tolerance;
};

const Written kWritten[] = {{"RGBA", 0, 2}, {"DXT1", 1, 40}, {"DXT3", 3, 40}, {"DXT5", 4, 40}};

TEST(PixmoraInterop, DDSWeWriteIsReadByImageMagickAndNvddsinfo) {
    const QString identify = need("identify"), convert = need("convert"), nvddsinfo = need("nvddsinfo");
    if (identify.isEmpty() || convert.isEmpty() || nvddsinfo.isEmpty())
        GTEST_SKIP() << "needs ImageMagick (identify, convert) and nvddsinfo (libnvtt-bin)";
    QTemporaryDir dir;
    // Width and height differ, so a header with the two swapped would be noticed.
    const QImage picture = patternImage(64, 32, true);
    for (const Written& w : kWritten) {
        const QByteArray dds = PXDDSImageRep::DDSRepresentationOfImageRepsInArray(
            {std::make_shared<PXImageRep>(picture)}, w.format, PXDXTCompressionHighQuality, true);
        const QString path = dir.filePath(QStringLiteral("%1.dds").arg(QLatin1String(w.name)));
        ASSERT_TRUE(writeFile(path, dds)) << w.name;

        int status = 0;
        const QByteArray size = run(identify, {QStringLiteral("-format"), QStringLiteral("%w %h\n"), path}, &status);
        EXPECT_EQ(status, 0) << w.name;
        // The tool can print one line for each picture it finds in the file, so only the first
        // line, for level 0, is compared.
        EXPECT_EQ(size.split('\n').value(0), "64 32") << w.name << ": " << size.toStdString();

        const QByteArray info = run(nvddsinfo, {path}, &status);
        EXPECT_EQ(status, 0) << w.name;
        EXPECT_EQ(headerNumber(info, "Width"), 64) << w.name;
        EXPECT_EQ(headerNumber(info, "Height"), 32) << w.name;
        // The longer side decides: 64, 32, 16, 8, 4, 2, 1 are seven levels. The height reaches 1
        // one level earlier and stays there.
        EXPECT_EQ(headerNumber(info, "Mipmap count"), 7) << w.name;

        // ImageMagick's decoding of level 0 matches the picture within the format's tolerance.
        const QString png = dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(w.name)));
        // The PNG32 prefix forces an alpha channel in the output, even if the tool would choose a
        // smaller format for this picture.
        run(convert, {path, QStringLiteral("PNG32:") + png}, &status);
        ASSERT_EQ(status, 0) << w.name;
        QImage decoded(png);
        ASSERT_FALSE(decoded.isNull()) << w.name;
        QImage expected = picture;
        // Both sides are made opaque, so that only colour is compared.
        if (w.format == 1) { // no alpha in DXT1
            decoded = decoded.convertToFormat(QImage::Format_RGBX8888);
            expected = picture.convertToFormat(QImage::Format_RGBX8888);
        }
        // Premultiplied values are compared, so a colour error counts for less the more
        // transparent its texel is.
        EXPECT_LE(maxPremultipliedDifference(decoded, expected), w.tolerance) << w.name;
    }
}

TEST(PixmoraInterop, DDSWrittenByNvcompressReadsBackWithinTolerance) {
    const QString nvcompress = need("nvcompress");
    if (nvcompress.isEmpty()) GTEST_SKIP() << "nvcompress (libnvtt-bin) is not installed";
    QTemporaryDir dir;
    const QImage picture = patternImage(64, 64, true);
    const QString source = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(writePNG(source, picture));
    struct Case {
        const char* option;
        int tolerance;
        bool alpha;
        int channels; // compared channels: 1 red, 2 red and green, 4 all
    } cases[] = {{"-rgb", 0, true, 4}, {"-bc1", 40, false, 4}, {"-bc2", 40, true, 4}, {"-bc3", 40, true, 4},
                 {"-bc4", 4, false, 1}, {"-bc5", 4, false, 2}};
    for (const Case& c : cases) {
        const QString out = dir.filePath(QStringLiteral("out%1.dds").arg(QLatin1String(c.option)));
        int status = 0;
        // Compresses on the processor, so the test needs no graphics card. The next option tells
        // the tool whether the alpha channel is meaningful.
        run(nvcompress, {QStringLiteral("-nocuda"), c.alpha ? QStringLiteral("-alpha") : QStringLiteral("-color"),
                         QLatin1String(c.option), source, out},
            &status);
        ASSERT_EQ(status, 0) << c.option;
        const auto image = PXImage::initWithContentsOfFile(out);
        ASSERT_NE(image, nullptr) << c.option;
        EXPECT_EQ(image->type(), PXDDSImageType);
        // A 64 by 64 source gives levels down to 1 by 1: seven.
        EXPECT_EQ(image->mipmapCount(), 7u) << c.option;
        const PXImageRepPtr level0 = image->representationForMipmapIndex(0);
        ASSERT_NE(level0, nullptr);
        // Stops here on a wrong size, because the loops below address texels up to (63, 63).
        ASSERT_EQ(level0->size(), QSize(64, 64));
        const QImage got = level0->image().convertToFormat(QImage::Format_RGBA8888);
        int worst = 0;
        if (c.channels == 4) {
            worst = c.alpha ? maxPremultipliedDifference(got, picture)
                            : maxChannelDifference(got.convertToFormat(QImage::Format_RGBX8888),
                                                   picture.convertToFormat(QImage::Format_RGBX8888));
        } else {
            // This compressor puts the alpha channel into BC4, and red and green into BC5.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const QRgb a = got.pixel(x, y), b = picture.pixel(x, y);
                    // With one channel, the decoded red is compared with the source's alpha. With
                    // two, red is compared with red. A source alpha of 200 read back as 197
                    // differs by 3, within the tolerance of 4.
                    worst = std::max(worst, std::abs(qRed(a) - (c.channels == 1 ? qAlpha(b) : qRed(b))));
                    if (c.channels == 2) worst = std::max(worst, std::abs(qGreen(a) - qGreen(b)));
                }
        }
        EXPECT_LE(worst, c.tolerance) << c.option;
    }
}

// An uncompressed TGA (types 2, 24 or 32 bits) as nvdecompress writes it, as RGBA8888.
QImage readTGA(const QByteArray& bytes) {
    // The fixed TGA header has 18 bytes, and the byte at 2 is the picture type. Anything else
    // gives a null image, which the callers check.
    if (bytes.size() < 18 || bytes[2] != 2) return {};
    // The conversion to unsigned matters: where char is signed, a byte of 0x80 or more would
    // become negative and spoil the sums below.
    const auto u8 = [&](int i) { return uint8_t(bytes[i]); };
    // Sizes are stored low byte first, and the shift binds tighter than the bitwise or: bytes 0x06
    // and 0x04 give 1030. The depth is turned from bits into bytes.
    const int width = u8(12) | u8(13) << 8, height = u8(14) | u8(15) << 8, depth = u8(16) / 8;
    const bool topDown = (u8(17) & 0x20) != 0;
    // The first header byte is the length of an optional identification field that lies between
    // the header and the pixels.
    const int offset = 18 + u8(0);
    // The product is widened before multiplying, so a large size cannot overflow an int. A file
    // shorter than its header promises is refused, which keeps the row pointers below inside the
    // data.
    if ((depth != 3 && depth != 4) || bytes.size() < offset + qsizetype(width) * height * depth) return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        // Rows run from the bottom up unless the flag says otherwise, so y = 0 then reads the last
        // stored row.
        const char* row = bytes.constData() + offset + qsizetype(topDown ? y : height - 1 - y) * width * depth;
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(row + x * depth);
            // Pixels are stored as blue, green, red and, at 32 bits, alpha. 24-bit pixels count as
            // opaque.
            image.setPixel(x, y, qRgba(p[2], p[1], p[0], depth == 4 ? p[3] : 255));
        }
    }
    return image;
}

// Where two pictures differ first, for the failure message.
QString firstDifference(const QImage& a, const QImage& b) {
    // Sizes are compared first, because the loops use the first picture's size to address both.
    if (a.size() != b.size()) return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): ours %3, theirs %4")
                    .arg(x).arg(y).arg(a.pixel(x, y), 8, 16, QLatin1Char('0')).arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
    // An empty string means that the pictures are equal, so callers compare the result with an
    // empty QString and a failure prints the texel.
    return {};
}

// DXT3 and DXT5 colour is four-colour whatever the end points' order, as Direct3D and the
// graphics cards decode it; nvtt 2.0 alone also uses the three-colour mode there, so for the
// comparison the noise keeps c0 > c1.
std::vector<uint8_t> orderedColourEndPoints(std::vector<uint8_t> blocks) {
    // A block has 16 bytes: eight for alpha, then eight for colour. Starting at 8 with steps of 16
    // visits only the colour halves, whose first four bytes are the two end points.
    for (size_t at = 8; at + 8 <= blocks.size(); at += 16) {
        uint16_t c0, c1;
        std::memcpy(&c0, &blocks[at], 2);
        std::memcpy(&c1, &blocks[at + 2], 2);
        // Equal end points also select the three-colour mode, so they are moved apart: 0x1234
        // twice becomes 0x1235 and 0x1234. At 0xFFFF an increment would wrap to 0, so the second
        // is lowered to 0xFFFE instead.
        if (c0 == c1) c0 == 0xFFFF ? --c1 : ++c0;
        // Swapping keeps both colours. The index bits are left alone, which is harmless here
        // because the blocks are noise.
        if (c0 < c1) std::swap(c0, c1);
        std::memcpy(&blocks[at], &c0, 2);
        std::memcpy(&blocks[at + 2], &c1, 2);
    }
    return blocks;
}

// Level 0 of DDS files of every layout we read, compared texel for texel with what NVIDIA's
// nvdecompress makes of the same file.
TEST(PixmoraInterop, DDSReadsAsNvdecompressShowsIt) {
    const QString nvdecompress = need("nvdecompress");
    if (nvdecompress.isEmpty()) GTEST_SKIP() << "nvdecompress (libnvtt-bin) is not installed";
    using TestSupport::DDSFourCC;
    using TestSupport::DDSHeaderSpec;
    struct Case {
        const char* name;
        DDSHeaderSpec spec;
        std::vector<uint8_t> surface;
    };
    std::vector<Case> cases;
    // Partial blocks at the right and bottom; the large one is decoded in bands on several threads.
    auto block = [&](const char* name, uint32_t fourCC, uint32_t blockBytes, bool ordered, uint32_t width = 14,
                     uint32_t height = 10) {
        DDSHeaderSpec spec;
        spec.width = width;
        spec.height = height;
        spec.pixelFormatFlags = 0x4;
        spec.fourCC = fourCC;
        // Rounds up to whole 4 by 4 blocks: 14 by 10 texels take 4 * 3 = 12 blocks, or 96 bytes at
        // eight bytes each. The large case takes 258 * 257 = 66306 blocks.
        const size_t count = size_t((width + 3) / 4) * ((height + 3) / 4);
        // The seed depends on how many cases exist already, so each case has its own noise and a
        // failure repeats on the next run. Adding a case in the middle changes the noise of those
        // after it.
        std::vector<uint8_t> blocks = TestSupport::DDSNoise(count * blockBytes, uint32_t(cases.size() + 11));
        cases.push_back({name, spec, ordered ? orderedColourEndPoints(blocks) : blocks});
    };
    // DXT1 keeps its noise unordered, because both colour modes belong to that format. The ATI
    // layouts have no colour block to order.
    block("DXT1", DDSFourCC('D', 'X', 'T', '1'), 8, false);
    block("DXT3", DDSFourCC('D', 'X', 'T', '3'), 16, true);
    block("DXT5", DDSFourCC('D', 'X', 'T', '5'), 16, true);
    block("ATI1", DDSFourCC('A', 'T', 'I', '1'), 8, false);
    block("ATI2", DDSFourCC('A', 'T', 'I', '2'), 16, false);
    block("large DXT1", DDSFourCC('D', 'X', 'T', '1'), 8, false, 1030, 1027);
    struct Masks {
        const char* name;
        uint32_t flags, bits, r, g, b, a;
    } layouts[] = {
        {"R5G6B5", 0x40, 16, 0xF800, 0x7E0, 0x1F, 0},
        {"A1R5G5B5", 0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {"A4R4G4B4", 0x41, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {"R3G3B2", 0x40, 8, 0xE0, 0x1C, 0x3, 0},
        {"A2R10G10B10", 0x41, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
        {"A8R8G8B8", 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    };
    for (const Masks& m : layouts) {
        DDSHeaderSpec spec;
        spec.width = 6;
        spec.height = 5;
        spec.pixelFormatFlags = m.flags;
        spec.bitCount = m.bits;
        spec.masks[0] = m.r, spec.masks[1] = m.g, spec.masks[2] = m.b, spec.masks[3] = m.a;
        // Rows are packed without padding: 30 texels take 60 bytes at 16 bits, 30 at 8 bits and
        // 120 at 32 bits.
        cases.push_back({m.name, spec, TestSupport::DDSNoise(6 * 5 * m.bits / 8, uint32_t(cases.size() + 11))});
    }
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.dds").arg(QLatin1String(c.name)));
        ASSERT_TRUE(writeFile(path, bytesOf(TestSupport::DDSFile(c.spec, c.surface)))) << c.name;
        int status = 0;
        run(nvdecompress, {path}, &status);
        ASSERT_EQ(status, 0) << c.name;
        // The tool gets no output name and writes a .tga next to its input under the same base
        // name, so the path is rebuilt from the case's name.
        const QImage theirs = readTGA(readFile(dir.filePath(QStringLiteral("%1.tga").arg(QLatin1String(c.name)))));
        ASSERT_FALSE(theirs.isNull()) << c.name;
        const PXImageRepPtr ours = PXDDSImageRep::imageRepWithData(readFile(path));
        ASSERT_NE(ours, nullptr) << c.name;
        const QImage mine = ours->image().convertToFormat(QImage::Format_RGBA8888);
        // No tolerance here: both sides decode the same file, so every texel has to match exactly.
        EXPECT_EQ(firstDifference(mine, theirs), QString()) << c.name;
    }
}

// A picture with transparent texels written as DXT1 with one-bit alpha reads back transparent
// (the writer sets no alpha flag), as nvdecompress shows it.
TEST(PixmoraInterop, OneBitAlphaDXT1WeWriteKeepsItsTransparency) {
    const QString nvdecompress = need("nvdecompress");
    if (nvdecompress.isEmpty()) GTEST_SKIP() << "nvdecompress (libnvtt-bin) is not installed";
    QImage picture = patternImage(16, 16, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    // Format 2 selects DXT1 with one-bit alpha, which the table of written formats leaves out.
    const QByteArray dds = PXDDSImageRep::DDSRepresentationOfImageRepsInArray(
        {std::make_shared<PXImageRep>(picture)}, 2, PXDXTCompressionHighQuality, false);
    ASSERT_FALSE(dds.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.dds"));
    ASSERT_TRUE(writeFile(path, dds));
    int status = 0;
    run(nvdecompress, {path}, &status);
    ASSERT_EQ(status, 0);
    const QImage theirs = readTGA(readFile(dir.filePath(QStringLiteral("a.tga"))));
    const PXImageRepPtr ours = PXDDSImageRep::imageRepWithData(dds);
    ASSERT_NE(ours, nullptr);
    // The header does not announce alpha, so the reader has to find it in the blocks themselves.
    EXPECT_TRUE(ours->hasAlpha());
    const QImage mine = ours->image().convertToFormat(QImage::Format_RGBA8888);
    // One sample from inside the cleared quarter and one well outside it. These catch the case
    // where both decoders agree on a picture without transparency.
    EXPECT_EQ(qAlpha(mine.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(mine.pixel(12, 12)), 255);
    EXPECT_EQ(firstDifference(mine, theirs), QString());
}

// A cube map assembled by the texture tools reads as six faces in their order.
TEST(PixmoraInterop, CubeMapAssembledByNvassemble) {
    const QString nvassemble = need("nvassemble");
    if (nvassemble.isEmpty()) GTEST_SKIP() << "nvassemble (libnvtt-bin) is not installed";
    QTemporaryDir dir;
    // Six different colours, so two faces in the wrong order cannot go unnoticed.
    const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    // The order of the arguments sets the order of the faces, so the files are appended from face
    // 0 to face 5 before the output option.
    QStringList arguments{QStringLiteral("-cube")};
    for (int face = 0; face < 6; ++face) {
        const QString file = dir.filePath(QStringLiteral("face%1.png").arg(face));
        ASSERT_TRUE(writePNG(file, solidImage(16, 16, colours[face])));
        arguments << file;
    }
    const QString cube = dir.filePath(QStringLiteral("cube.dds"));
    arguments << QStringLiteral("-o") << cube;
    int status = 0;
    run(nvassemble, arguments, &status);
    ASSERT_EQ(status, 0);
    const auto image = PXImage::initWithContentsOfFile(cube);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->faceCount(), 6u);
    EXPECT_TRUE(image->isCubemap());
    for (quint64 face = 0; face < 6; ++face) {
        const PXImageRepPtr rep = image->representationForFace(face);
        ASSERT_NE(rep, nullptr) << face;
        // Each face is a single colour, so one texel stands for the whole face.
        EXPECT_EQ(rep->image().convertToFormat(QImage::Format_RGBA8888).pixel(5, 5), colours[face]) << face;
    }
}

} // namespace
