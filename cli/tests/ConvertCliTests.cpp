// `tarnwick convert` and the image kinds of `tarnwick info`.
#include "testsupport/texcodex/VTFFixture.h"
#include "testsupport/textures/DDSWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtCore/qfloat16.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// The status stays -1 when the program did not finish, could not be started or crashed. The tests
// expect 0, 1 or 2, so such a run cannot pass for an ordinary exit.
struct Outcome {
    int status = -1;
    QString out, err;
};

// TW_BUILD_DIR has to be set for the tests; unset, it reads as empty and the path becomes
// /bin/tarnwick.
QString tarnwickProgram() { return qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"); }

// Runs the program to its end before returning, so files it wrote can be checked at once and steps
// that build on each other can simply follow one another.
Outcome tarnwick(const QStringList& arguments) {
    QProcess process;
    process.start(tarnwickProgram(), arguments);
    Outcome outcome;
    // The limit is two minutes. waitForFinished() also returns false when the program could not be
    // started; both cases give status -1 and empty texts.
    if (!process.waitForFinished(120000)) return outcome;
    // exitCode() has a meaning only after a normal exit, so a crash is mapped to -1.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// Draws smooth gradients: red grows from left to right, green from top to bottom, blue along the
// diagonal, while alpha falls from 255 to 64. At the last pixel of a 64 x 32 picture x + y is 94,
// and so is the divisor, which gives alpha 255 - 191 = 64. Both sides must be at least 2, because
// width - 1 and height - 1 are divisors.
QImage picture(int width, int height, bool withAlpha) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / (width - 1), y * 255 / (height - 1), (x + y) * 255 / (width + height - 2),
                                       withAlpha ? 255 - (x + y) * 191 / (width + height - 2) : 255));
    return image;
}

int maxDifference(const QImage& a, const QImage& b) {
    // 256 is more than two bytes can differ, so a wrong size exceeds any tolerance. A picture that
    // failed to load has size 0 x 0 and is caught here when compared with a real one.
    if (a.size() != b.size()) return 256;
    // One common format makes the bytes line up channel by channel, whatever format the files were
    // loaded in.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888), y = b.convertToFormat(QImage::Format_RGBA8888);
    int worst = 0;
    // The result is the largest difference in a single channel, alpha included, and not an
    // average, so one bad pixel is enough to show.
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return worst;
}

// Each test starts with the same 64 x 32 picture, saved as source.png in a temporary folder of its
// own. Tests convert it step by step, and later steps read the files that earlier ones wrote.
class ConvertCli : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        source = dir.filePath(QStringLiteral("source.png"));
        ASSERT_TRUE(original.save(source, "png"));
    }
    // Only builds the name; nothing is created, so tests also use it for files that must not
    // exist.
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    // Both sides are powers of two, as the DXT formats need. The size also fixes the 7 mipmap
    // levels that tests expect: 64x32, 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1.
    QImage original = picture(64, 32, true);
    QString source;
};

// PNG -> VTF -> PNG keeps the pixels: exactly for lossless formats, within the DXT tolerance otherwise.
TEST_F(ConvertCli, PNGThroughVTFAndBack) {
    // The tolerance is the largest difference allowed in any one channel, of 255. The alpha flag
    // says whether transparency is expected to survive; where it is false, only the colours are
    // compared.
    struct Case {
        const char* format;
        int tolerance;
        bool alpha;
    } cases[] = {{"RGBA", 0, true}, {"BGRA", 0, true}, {"ABGR", 0, true}, {"RGB", 0, false},
                 {"DXT1", 40, false}, {"DXT3", 40, true}, {"DXT5", 40, true}};
    for (const Case& c : cases) {
        // The two names are the same for each format, so from the second round on the conversions
        // also replace existing files.
        const QString vtf = path("texture.vtf"), png = path("back.png");
        const Outcome toVTF = tarnwick({QStringLiteral("convert"), source, vtf, QStringLiteral("--format"),
                                        QLatin1String(c.format), QStringLiteral("--quality"), QStringLiteral("high")});
        ASSERT_EQ(toVTF.status, 0) << c.format << toVTF.err.toStdString();
        const Outcome toPNG = tarnwick({QStringLiteral("convert"), vtf, png});
        ASSERT_EQ(toPNG.status, 0) << c.format << toPNG.err.toStdString();
        QImage back(png);
        ASSERT_EQ(back.size(), original.size()) << c.format;
        QImage expected = original;
        // The RGBX format has its alpha byte fixed at 255, so converting both pictures takes alpha
        // out of the comparison without touching the colours.
        if (!c.alpha) {
            back = back.convertToFormat(QImage::Format_RGBX8888);
            expected = expected.convertToFormat(QImage::Format_RGBX8888);
        }
        EXPECT_LE(maxDifference(back, expected), c.tolerance) << c.format;
    }
}

// The asked quality reaches the VTF compressor: the lowest and the highest give different blocks.
TEST_F(ConvertCli, QualityReachesVTFCompression) {
    QByteArray outputs[2];
    const char* qualities[2] = {"low", "highest"};
    for (int i = 0; i < 2; ++i) {
        const QString vtf = path(qualities[i]) + QStringLiteral(".vtf");
        ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, vtf, QStringLiteral("--format"), QStringLiteral("DXT5"),
                            QStringLiteral("--quality"), QLatin1String(qualities[i])})
                      .status,
                  0);
        QFile file(vtf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        outputs[i] = file.readAll();
    }
    // DXT5 takes a fixed number of bytes per block, so quality cannot change the size. The
    // difference between the files has to lie in the content of the blocks.
    EXPECT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_NE(outputs[0], outputs[1]);
}

// PNG output is deflated fast unless --quality asks for more; the zlib header names the level
// band (0 fastest, 1 fast, 2 default, 3 smallest) and the pixels never change.
TEST_F(ConvertCli, PNGDeflateLevelFollowsQuality) {
    const QImage large = picture(256, 256, true);
    const QString input = path("large.png");
    ASSERT_TRUE(large.save(input, "png"));
    struct Case {
        // Leaving the option out is a case of its own, and it must give the same band as "low".
        const char* quality; // nullptr: not given
        int levelBand;
    } cases[] = {{nullptr, 0}, {"low", 0}, {"medium", 1}, {"high", 2}, {"highest", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality ? c.quality : "default");
        const QString output = path("out.png");
        QStringList arguments{QStringLiteral("convert"), input, output};
        if (c.quality) arguments << QStringLiteral("--quality") << QLatin1String(c.quality);
        const Outcome outcome = tarnwick(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A PNG chunk has its data directly after the four letters of its type, so the zlib stream
        // starts at idat + 4. Its first byte names the method and its second holds the level band.
        const qsizetype idat = bytes.indexOf("IDAT");
        ASSERT_GT(idat, 0);
        // Makes sure that both header bytes are inside the file before they are read.
        ASSERT_GT(bytes.size(), idat + 6);
        EXPECT_EQ(quint8(bytes[idat + 4]) & 0x0f, 8); // deflate
        // The band is in the top two bits. A stream beginning 78 9C, for example, has 0x9C >> 6 =
        // 2, the default band, and one beginning 78 DA gives 3.
        EXPECT_EQ(quint8(bytes[idat + 5]) >> 6, c.levelBand);
        // Deflate is lossless, so the level may change the file size but not a single pixel.
        EXPECT_EQ(maxDifference(QImage(output), large), 0);
    }
}

TEST_F(ConvertCli, PicksTheMipmapForImageOutputAndKeepsArchives) {
    // The steps form a chain: PNG to VTF, VTF to STTI, and a PNG taken from the STTI. Each needs
    // the file of the one before, hence the ASSERT on their status.
    const QString vtf = path("t.vtf"), stti = path("t.stti"), small = path("small.png");
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, vtf, QStringLiteral("--format"), QStringLiteral("RGBA")}).status, 0);
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), vtf, stti}).status, 0);
    const Outcome info = tarnwick({QStringLiteral("info"), stti});
    EXPECT_EQ(info.status, 0);
    // The archive must keep the whole chain from 64 x 32 down to 1 x 1, which is 7 levels, and not
    // just the largest picture.
    EXPECT_TRUE(info.out.contains(QStringLiteral("mipmaps: 7\n"))) << info.out.toStdString();
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), stti, small, QStringLiteral("--mipmap"), QStringLiteral("2")}).status, 0);
    // Each level halves both sides, so level 2 is 64 / 4 by 32 / 4, or 16 x 8.
    EXPECT_EQ(QImage(small).size(), QSize(16, 8));
    // The texture has no frame 3. The message also names slice 0, the one used when --slice is not
    // given.
    const Outcome missing = tarnwick({QStringLiteral("convert"), stti, small, QStringLiteral("--frame"), QStringLiteral("3")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no picture at slice 0, frame 3"))) << missing.err.toStdString();
}

// Returns false when the file cannot be opened or is written only in part. The file is closed on
// return, so a program started afterwards sees the complete content.
bool writeBytes(const QString& name, const std::vector<uint8_t>& bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Every slice of a volume texture can be taken out, and an archive of it keeps them all.
TEST_F(ConvertCli, VolumeSlices) {
    // The test relies on the defaults of the spec for the rest: a 4 x 4 picture with four bytes
    // per texel, in a format that keeps the colours exactly.
    TestSupport::Vtf::Spec spec;
    spec.depth = 3;
    const QRgb colours[3] = {qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200)};
    // The slices follow one another in the image data, 16 texels of one colour each, which gives 3
    // * 16 * 4 = 192 bytes. The colour thus tells which slice a PNG was made from.
    for (const QRgb colour : colours)
        for (int i = 0; i < 16; ++i)
            spec.image.insert(spec.image.end(), {uint8_t(qRed(colour)), uint8_t(qGreen(colour)), uint8_t(qBlue(colour)), 255});
    const QString volume = path("volume.vtf");
    ASSERT_TRUE(writeBytes(volume, TestSupport::Vtf::build(spec)));
    for (int slice = 0; slice < 3; ++slice) {
        const QString png = path("slice.png");
        const Outcome run = tarnwick({QStringLiteral("convert"), volume, png, QStringLiteral("--slice"), QString::number(slice)});
        ASSERT_EQ(run.status, 0) << slice << run.err.toStdString();
        const QImage picture(png);
        ASSERT_EQ(picture.size(), QSize(4, 4)) << slice;
        EXPECT_EQ(picture.pixel(2, 3), colours[slice]) << slice;
    }
    // Slices count from 0, so 3 is the first number past the end.
    const Outcome beyond = tarnwick({QStringLiteral("convert"), volume, path("x.png"), QStringLiteral("--slice"), QStringLiteral("3")});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_TRUE(beyond.err.contains(QStringLiteral("no picture at slice 3, frame 0"))) << beyond.err.toStdString();
    const QString stti = path("volume.stti");
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), volume, stti}).status, 0);
    const Outcome info = tarnwick({QStringLiteral("info"), stti});
    EXPECT_TRUE(info.out.contains(QStringLiteral("slices: 3\n"))) << info.out.toStdString();
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), stti, path("from-archive.png"), QStringLiteral("--slice"), QStringLiteral("1")}).status, 0);
    // Taking the middle slice out of the archive shows that the slices kept their order as well as
    // their number.
    EXPECT_EQ(QImage(path("from-archive.png")).pixel(0, 0), colours[1]);
}

// 16-bit textures keep straight alpha on their way to PNG: colour under a transparent texel
// stays, and a low alpha is not moved.
TEST_F(ConvertCli, SixteenBitTexturesToPNGKeepStraightAlpha) {
    // The first two texels are the telling ones. Multiplying colour by alpha on the way would turn
    // the first one's colour to 0, and at alpha 1 the values 10, 20 and 30 would also round to 0;
    // dividing afterwards could not bring them back.
    const QRgb texels[4] = {qRgba(165, 77, 202, 0), qRgba(10, 20, 30, 1), qRgba(255, 128, 0, 128), qRgba(3, 250, 99, 255)};
    struct Case {
        const char* name;
        int32_t format;
        bool half;
    } cases[] = {{"RGBA16161616", 25, false}, {"RGBA16161616F", 24, true}};
    for (const Case& c : cases) {
        TestSupport::Vtf::Spec spec;
        spec.format = c.format;
        spec.width = spec.height = 2;
        for (const QRgb texel : texels)
            for (const int channel : {qRed(texel), qGreen(texel), qBlue(texel), qAlpha(texel)}) {
                // Multiplying by 257 repeats the byte in both halves: 128 becomes 32896, or
                // 0x8080, and 255 becomes 65535. Scaled back to 8 bits, each value returns
                // exactly.
                uint16_t value = uint16_t(channel * 257);
                if (c.half) {
                    // A half float is fine enough for this trip. Between 0.5 and 1 its steps are
                    // 1/2048, about an eighth of one 8-bit step, so rounding gives the original
                    // byte back.
                    const qfloat16 half(float(channel) / 255.0f);
                    // Copies the bit pattern of the half float. A plain conversion would give its
                    // numeric value, which is at most 1.
                    std::memcpy(&value, &half, 2);
                }
                // The low byte goes first, as the file stores it, whatever the byte order of the
                // machine that runs the test.
                spec.image.insert(spec.image.end(), {uint8_t(value & 0xFF), uint8_t(value >> 8)});
            }
        const QString vtf = path("deep.vtf"), png = path("deep.png");
        ASSERT_TRUE(writeBytes(vtf, TestSupport::Vtf::build(spec))) << c.name;
        const Outcome run = tarnwick({QStringLiteral("convert"), vtf, png});
        ASSERT_EQ(run.status, 0) << c.name << run.err.toStdString();
        // The PNG may load in another pixel format, so it is converted before its pixels are
        // compared exactly.
        const QImage back = QImage(png).convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(back.size(), QSize(2, 2)) << c.name;
        // Texels are stored row by row: i % 2 is the column and i / 2 the row, so texel 2 is at
        // (0, 1).
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(back.pixel(i % 2, i / 2), texels[i])
                << c.name << " texel " << i << ": " << QString::number(back.pixel(i % 2, i / 2), 16).toStdString();
        // Written again as a deep VTF, the texels are handed to the codec straight as well.
        for (const char* format : {"RGBA16161616", "RGBA32323232F", "RGBA"}) {
            const QString again = path("again.vtf"), againPNG = path("again.png");
            // The source is the 16-bit VTF and not the PNG made above, so this follows the path
            // from one texture to another. The result goes to PNG only so that its pixels can be
            // read.
            const Outcome write = tarnwick({QStringLiteral("convert"), vtf, again, QStringLiteral("--format"),
                                            QLatin1String(format), QStringLiteral("--no-mipmaps")});
            ASSERT_EQ(write.status, 0) << c.name << " as " << format << write.err.toStdString();
            ASSERT_EQ(tarnwick({QStringLiteral("convert"), again, againPNG}).status, 0) << c.name << " as " << format;
            const QImage read = QImage(againPNG).convertToFormat(QImage::Format_RGBA8888);
            ASSERT_EQ(read.size(), QSize(2, 2));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(read.pixel(i % 2, i / 2), texels[i]) << c.name << " as " << format << " texel " << i;
        }
    }
}

TEST_F(ConvertCli, DDSOutputAndInfo) {
    const QString dds = path("t.dds");
    const Outcome run = tarnwick({QStringLiteral("convert"), source, dds, QStringLiteral("--format"), QStringLiteral("DXT5"),
                                  QStringLiteral("--no-mipmaps")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const Outcome info = tarnwick({QStringLiteral("info"), dds});
    EXPECT_EQ(info.status, 0);
    // The whole text is compared, so a changed order of lines or an additional line fails. The
    // --no-mipmaps above is why a 64 x 32 texture has just 1 level.
    EXPECT_EQ(info.out, QStringLiteral("kind: DDS\nwidth: 64\nheight: 32\nmipmaps: 1\nfaces: 1\nformat: DXT5\nalpha: yes\n"));
    const Outcome image = tarnwick({QStringLiteral("info"), source});
    EXPECT_EQ(image.status, 0);
    // Only the beginning is fixed for a plain image; more lines may follow the size.
    EXPECT_TRUE(image.out.startsWith(QStringLiteral("kind: PNG image\nwidth: 64\nheight: 32\n"))) << image.out.toStdString();
}

TEST_F(ConvertCli, InfoJsonDescribesTexturesAndImages) {
    const QString dds = path("t.dds"), vtf = path("t.vtf");
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, dds, QStringLiteral("--format"), QStringLiteral("DXT5"),
                        QStringLiteral("--no-mipmaps")}).status, 0);
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, vtf, QStringLiteral("--format"), QStringLiteral("DXT1")}).status, 0);
    // Only the listed keys are compared, so the JSON may hold more. The DDS is written without
    // mipmaps and reports 1, while the VTF has its full chain of 7.
    const struct {
        QString file;
        QJsonObject expected;
    } cases[] = {
        {dds, {{"kind", "DDS"}, {"width", 64}, {"height", 32}, {"mipmaps", 1}, {"faces", 1}, {"format", "DXT5"}, {"alpha", true}}},
        {source, {{"kind", "PNG image"}, {"width", 64}, {"height", 32}, {"images", 1}}},
        {vtf, {{"width", 64}, {"height", 32}, {"frames", 1}, {"faces", 1}, {"mipmaps", 7}, {"format", "DXT1"}}},
    };
    for (const auto& c : cases) {
        const Outcome run = tarnwick({QStringLiteral("info"), QStringLiteral("--json"), c.file});
        ASSERT_EQ(run.status, 0) << c.file.toStdString() << run.err.toStdString();
        // Output that is not valid JSON gives an empty object here, and the check of the path then
        // fails.
        const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
        EXPECT_EQ(json.value(QStringLiteral("path")).toString(), c.file);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(json.value(it.key()), it.value()) << c.file.toStdString() << " " << it.key().toStdString();
        // Every value the text form prints under a key of the JSON form is the same value.
        const Outcome text = tarnwick({QStringLiteral("info"), c.file});
        // The loop goes from the text to the JSON: a number printed under a name the JSON also
        // uses must have the same value there.
        for (const QString& line : text.out.split(u'\n')) {
            const QString label = line.section(QStringLiteral(": "), 0, 0), value = line.section(QStringLiteral(": "), 1);
            // Passes over lines that cannot be compared: the empty piece after the last newline,
            // labels with spaces, labels the JSON does not have, and values that are not numbers.
            if (label.isEmpty() || label.contains(u' ') || !json.contains(label) || !json.value(label).isDouble()) continue;
            bool ok = false; // decimal, or hexadecimal as flags print
            // Base 0 lets the prefix decide, so "64" is read as decimal and "0x40" as hexadecimal,
            // both giving 64. The call also sets ok, which the next check reads.
            EXPECT_EQ(json.value(label).toInteger(), value.toLongLong(&ok, 0)) << c.file.toStdString() << " " << line.toStdString();
            EXPECT_TRUE(ok) << line.toStdString();
        }
    }
    const QJsonObject texture = QJsonDocument::fromJson(
        tarnwick({QStringLiteral("info"), QStringLiteral("--json"), vtf}).out.toUtf8()).object();
    // These values have no simple counterpart in the text, so they are checked by their shape:
    // three colour components, a list that is not empty, and flags as a number rather than as
    // text.
    EXPECT_EQ(texture.value(QStringLiteral("reflectivity")).toArray().size(), 3);
    EXPECT_FALSE(texture.value(QStringLiteral("resources")).toArray().isEmpty());
    EXPECT_TRUE(texture.value(QStringLiteral("flags")).isDouble());
}

TEST_F(ConvertCli, RefusedDDSShowsItsHeader) {
    TestSupport::DDSHeaderSpec spec;
    spec.width = spec.height = 16;
    // 100 bytes are too few for a 16 x 16 surface, which takes 128 even as DXT1. The header itself
    // is complete, so info can still show it.
    const std::vector<uint8_t> bytes = TestSupport::DDSFile(spec, std::vector<uint8_t>(100));
    QFile file(path("short.dds"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    // Closing flushes the data to disk. Without it the program started next could find a shorter
    // or an empty file.
    file.close();
    const Outcome info = tarnwick({QStringLiteral("info"), file.fileName()});
    EXPECT_EQ(info.status, 2);
    // The text form prints the header to standard output even though the file is refused; the
    // reason goes to standard error.
    EXPECT_TRUE(info.out.contains(QStringLiteral("Width: 16\n")));
    const Outcome json = tarnwick({QStringLiteral("info"), QStringLiteral("--json"), file.fileName()});
    EXPECT_EQ(json.status, 2);
    // A JSON reader cannot use a partial document, so here the refusal leaves standard output
    // empty and shows in the status and on standard error.
    EXPECT_TRUE(json.out.isEmpty()) << "no half document: " << json.out.toStdString();
    EXPECT_TRUE(json.err.contains(QStringLiteral("invalid DDS file"))) << json.err.toStdString();
    EXPECT_TRUE(info.err.contains(QStringLiteral("invalid DDS file"))) << info.err.toStdString();
    const Outcome convert = tarnwick({QStringLiteral("convert"), file.fileName(), path("out.png")});
    EXPECT_EQ(convert.status, 2);
    EXPECT_FALSE(QFile::exists(path("out.png")));
}

// Empty parts are kept, so text that ends in a newline has an empty last element. A one-line
// message therefore counts as 2, and a missing final newline can be noticed.
QStringList linesOf(const QString& text) { return text.split(QLatin1Char('\n')); }

bool writeDDS(const QString& name, const TestSupport::DDSHeaderSpec& spec, const std::vector<uint8_t>& surface) {
    return writeBytes(name, TestSupport::DDSFile(spec, surface));
}

// Standard output carries what the command is for and nothing else: no traces of the library
// on the way (scripts read it).
TEST_F(ConvertCli, StandardOutputHoldsOnlyTheCommandsOwnLines) {
    const QString dds = path("t.dds"), vtf = path("t.vtf");
    // The order of the runs matters: the second reads the DDS written by the first, and the last
    // reads the VTF written by the fourth.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("convert"), source, dds}, QStringList{QStringLiteral("convert"), dds, path("back.png")},
          QStringList{QStringLiteral("convert"), source, path("a.dds"), QStringLiteral("--format"), QStringLiteral("DXT1a")},
          QStringList{QStringLiteral("convert"), source, vtf, QStringLiteral("--format"), QStringLiteral("DXT5")},
          QStringList{QStringLiteral("convert"), vtf, path("t.stti")}}) {
        const Outcome run = tarnwick(arguments);
        EXPECT_EQ(run.status, 0) << arguments.join(QLatin1Char(' ')).toStdString() << run.err.toStdString();
        EXPECT_EQ(run.out, QString()) << arguments.join(QLatin1Char(' ')).toStdString();
    }
    const Outcome info = tarnwick({QStringLiteral("info"), dds});
    EXPECT_EQ(info.status, 0);
    // Without --format the DDS comes out as DXT1 with no alpha, although the source has some, and
    // with the full chain of 7 levels. The empty last string stands for the final newline.
    EXPECT_EQ(linesOf(info.out), (QStringList{"kind: DDS", "width: 64", "height: 32", "mipmaps: 7", "faces: 1",
                                               "format: DXT1", "alpha: no", ""}));
    // A refused file: convert says why on standard error only; info shows the header it refuses.
    TestSupport::DDSHeaderSpec spec;
    spec.width = spec.height = 16;
    const QString refused = path("short.dds");
    ASSERT_TRUE(writeDDS(refused, spec, std::vector<uint8_t>(100)));
    const Outcome convert = tarnwick({QStringLiteral("convert"), refused, path("out.png")});
    EXPECT_EQ(convert.status, 2);
    EXPECT_EQ(convert.out, QString());
    // Two parts mean a single line of explanation and its newline.
    EXPECT_EQ(linesOf(convert.err).size(), 2) << convert.err.toStdString();
    const Outcome header = tarnwick({QStringLiteral("info"), refused});
    EXPECT_EQ(header.status, 2);
    const QStringList lines = linesOf(header.out);
    // value() returns an empty string when there are too few lines, so a short output fails the
    // comparison instead of going out of range.
    EXPECT_EQ(lines.value(1), QStringLiteral("Height: 16"));
    EXPECT_EQ(lines.value(2), QStringLiteral("Width: 16"));
    // A header line is a name that starts with a capital, perhaps indented by one tab, then a
    // colon and either nothing or a space and a value. A stray trace line would not fit this form.
    const QRegularExpression field(QStringLiteral("^\t?[A-Z][A-Za-z0-9 ]*:( .*)?$"));
    // The bound i + 1 < size leaves out the empty last part, which is checked separately
    // afterwards.
    for (int i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(field.match(lines[i]).hasMatch()) << lines[i].toStdString();
    EXPECT_EQ(lines.last(), QString());
}

// A file that cannot be converted says why, in the same words as info, exit 2.
TEST_F(ConvertCli, RefusedInputsGiveThePreciseReason) {
    TestSupport::DDSHeaderSpec truncated;
    truncated.width = truncated.height = 16;
    ASSERT_TRUE(writeDDS(path("truncated.dds"), truncated, std::vector<uint8_t>(100)));
    // Starts as a copy of the truncated header but is given 1024 bytes of surface below. At two
    // bytes per pixel a 16 x 16 YUY2 picture needs 512, so the refusal must be about the format
    // and not about the length.
    TestSupport::DDSHeaderSpec yuv = truncated;
    yuv.pixelFormatFlags = 0x4;
    yuv.fourCC = TestSupport::DDSFourCC('Y', 'U', 'Y', '2');
    ASSERT_TRUE(writeDDS(path("yuv.dds"), yuv, std::vector<uint8_t>(1024)));
    // The file begins like a VTF and ends after 12 bytes, so it is recognised as one and then
    // refused by the codec.
    ASSERT_TRUE(writeBytes(path("short.vtf"), {'V', 'T', 'F', 0, 7, 0, 0, 0, 2, 0, 0, 0}));
    ASSERT_TRUE(writeBytes(path("words.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    // A folder with the name of a picture can be found but not read as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    // The reason is compared as the beginning of the message after the file name. An empty one
    // leaves the wording open, and the check for the general message below then sets the limit.
    struct Case {
        const char* file;
        const char* reason;
        bool infoSaysTheSame;
    } cases[] = {
        {"truncated.dds", "invalid DDS file: the file holds 228 bytes", true},
        {"yuv.dds", "unsupported DDS file: the pixel format is not supported", true},
        {"short.vtf", "", true}, // the codec's own words, whatever they are
        {"words.png", "not a texture or image tarnwick can read", false},
        {"folder.png", "", false},
        {"missing.png", "No such file or directory", false},
    };
    for (const Case& c : cases) {
        const QString input = path(c.file);
        const Outcome convert = tarnwick({QStringLiteral("convert"), input, path("out.png")});
        EXPECT_EQ(convert.status, 2) << c.file;
        EXPECT_TRUE(convert.err.startsWith(QStringLiteral("tarnwick: %1: %2").arg(input, QLatin1String(c.reason))))
            << c.file << ": " << convert.err.toStdString();
        // Where no wording is given, the general message is ruled out: a broken VTF and a folder
        // must each get a reason of their own.
        EXPECT_FALSE(convert.err.contains(QStringLiteral("not a texture or image")) && QLatin1String(c.reason).isEmpty())
            << c.file << ": " << convert.err.toStdString();
        EXPECT_FALSE(QFile::exists(path("out.png")));
        if (c.infoSaysTheSame) {
            const Outcome info = tarnwick({QStringLiteral("info"), input});
            EXPECT_EQ(info.status, 2) << c.file;
            // Only the first line is compared, the one with the reason; info may print more than
            // convert does.
            EXPECT_EQ(linesOf(info.err).first(), linesOf(convert.err).first()) << c.file;
        }
    }
}

// A DDS whose picture would pass the pixel limit is refused from its header, before the file is
// read whole or anything is decoded; info describes it without reading it either.
TEST_F(ConvertCli, TooLargeDDSIsRefusedFromItsHeader) {
    TestSupport::DDSHeaderSpec spec;
    // 32768 x 32768 is 1073741824 pixels, four times the limit of 268435456, which is 16384 x
    // 16384.
    spec.width = spec.height = 32768;
    spec.pixelFormatFlags = 0x4;
    spec.fourCC = TestSupport::DDSFourCC('D', 'X', 'T', '1');
    const QString huge = path("huge.dds");
    ASSERT_TRUE(writeDDS(huge, spec, {}));
    QFile file(huge);
    // DXT1 packs 4 x 4 pixels into 8 bytes, so each side has 32768 / 4 = 8192 blocks; the 128
    // bytes are the header. With the length right, the file cannot be refused as truncated and the
    // pixel limit has to be the reason.
    ASSERT_TRUE(file.resize(128 + qint64(8192) * 8192 * 8)); // 512 MiB, sparse: every block "present"
    const Outcome convert = tarnwick({QStringLiteral("convert"), huge, path("out.png")});
    EXPECT_EQ(convert.status, 2);
    EXPECT_EQ(convert.err, QStringLiteral("tarnwick: %1: the picture is 32768 x 32768 pixels, more than the 268435456 "
                                          "pixels tarnwick decodes\n").arg(huge));
    // Being too large to decode is no error for info, which needs the header alone. It exits 0 and
    // adds the limit as a note at the end.
    const Outcome info = tarnwick({QStringLiteral("info"), huge});
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(info.out.startsWith(QStringLiteral("kind: DDS\nwidth: 32768\nheight: 32768\n"))) << info.out.toStdString();
    EXPECT_TRUE(info.out.endsWith(QStringLiteral("note: not decoded, the picture is 32768 x 32768 pixels, more than the "
                                                 "268435456 pixels tarnwick decodes\n")))
        << info.out.toStdString();
}

// The same for a VTF: its header is enough.
TEST_F(ConvertCli, TooLargeVTFIsRefusedFromItsHeader) {
    TestSupport::Vtf::Spec spec;
    // The image data of the spec is left empty, so building the file does not need memory for the
    // picture.
    spec.width = spec.height = 32768;
    spec.format = 13; // DXT1
    const QString huge = path("huge.vtf");
    ASSERT_TRUE(writeBytes(huge, TestSupport::Vtf::build(spec)));
    QFile file(huge);
    // Adds the length of the largest level, 8192 x 8192 blocks of 8 bytes, to what the writer
    // produced, so that the size of the file is no reason to refuse it.
    ASSERT_TRUE(file.resize(file.size() + qint64(8192) * 8192 * 8)); // sparse level 0
    const Outcome convert = tarnwick({QStringLiteral("convert"), huge, path("out.png")});
    EXPECT_EQ(convert.status, 2);
    // The text is the same as for a DDS, so the limit reads alike whichever texture format runs
    // into it.
    EXPECT_EQ(convert.err, QStringLiteral("tarnwick: %1: the picture is 32768 x 32768 pixels, more than the 268435456 "
                                          "pixels tarnwick decodes\n").arg(huge));
}

// The limit is a setting: --max-pixels lowers or raises it for one conversion.
TEST_F(ConvertCli, MaxPixelsSetsTheDecodingLimit) {
    // 64 x 64 is 4096 pixels. The limits below, 4095 and 4096, lie on either side of the boundary
    // and show that a picture of exactly the limit is still decoded.
    QImage picture(64, 64, QImage::Format_RGBA8888);
    picture.fill(qRgba(10, 20, 30, 255));
    ASSERT_TRUE(picture.save(path("small.png")));
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), path("small.png"), path("small.vtf")}).status, 0);
    const Outcome refused = tarnwick({QStringLiteral("convert"), path("small.vtf"), path("a.png"),
                                      QStringLiteral("--max-pixels"), QStringLiteral("4095")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("more than the 4095 pixels tarnwick decodes")))
        << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("a.png")));
    const Outcome allowed = tarnwick({QStringLiteral("convert"), path("small.vtf"), path("b.png"),
                                      QStringLiteral("--max-pixels"), QStringLiteral("4096")});
    EXPECT_EQ(allowed.status, 0) << allowed.err.toStdString();
    // Zero is not taken as "no limit": the option refuses it and the command exits 2.
    EXPECT_EQ(tarnwick({QStringLiteral("convert"), path("small.vtf"), path("c.png"), QStringLiteral("--max-pixels"),
                        QStringLiteral("0")})
                  .status,
              2);
}

// A mipmap count beyond what the size allows reads as the full chain, and info says so.
TEST_F(ConvertCli, MipmapCountBeyondTheChainIsReported) {
    TestSupport::DDSHeaderSpec spec;
    spec.width = 8;
    spec.height = 4;
    spec.mipmapCount = 255;
    // The levels of an 8 x 4 picture are 8x4, 4x2, 2x1 and 1x1, which is 32 + 8 + 2 + 1 = 43
    // pixels. At four bytes each that is 172 bytes, enough for the real chain but not for the 255
    // levels the header claims.
    std::vector<uint8_t> surface((32 + 8 + 2 + 1) * 4, 0x7F);
    const QString dds = path("mips.dds");
    ASSERT_TRUE(writeDDS(dds, spec, surface));
    const Outcome info = tarnwick({QStringLiteral("info"), dds});
    EXPECT_EQ(info.status, 0);
    // The fourth line, after kind, width and height, gives the number of levels that are read, not
    // the number in the header.
    EXPECT_EQ(linesOf(info.out).value(3), QStringLiteral("mipmaps: 4"));
    EXPECT_TRUE(info.out.endsWith(
        QStringLiteral("note: the header counts 255 mipmaps; a 8 x 4 picture has 4, and those are read\n")))
        << info.out.toStdString();
    // Level 3 is the last of the four, so this reads to the very end of the surface data.
    const Outcome convert = tarnwick({QStringLiteral("convert"), dds, path("level3.png"), QStringLiteral("--mipmap"), QStringLiteral("3")});
    EXPECT_EQ(convert.status, 0) << convert.err.toStdString();
    EXPECT_EQ(QImage(path("level3.png")).size(), QSize(1, 1));
}

// A file that cannot be opened reads as empty. The tests therefore check the status of the
// conversions that make their reference files before comparing contents.
QByteArray contents(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Several inputs into a folder, each file made exactly as its own conversion makes it.
TEST_F(ConvertCli, SeveralInputsIntoAFolder) {
    const QString a = path("a.vtf"), b = path("b.vtf");
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, a, QStringLiteral("--format"), QStringLiteral("RGBA")}).status, 0);
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, b, QStringLiteral("--format"), QStringLiteral("DXT5")}).status, 0);
    // The single conversions produce the reference files against which the batch is compared byte
    // for byte.
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), a, path("single-a.png")}).status, 0);
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), b, path("single-b.png")}).status, 0);

    const QString out = path("out");
    // The folder does not exist yet and is created by the command. With -o, --format png names the
    // type of the files to write and not a texture format.
    const Outcome batch = tarnwick({QStringLiteral("convert"), a, b, QStringLiteral("-o"), out + QLatin1Char('/'),
                                    QStringLiteral("--format"), QStringLiteral("png")});
    EXPECT_EQ(batch.status, 0) << batch.err.toStdString();
    EXPECT_EQ(batch.out, QString());
    // entryList() sorts by name, so the comparison does not depend on the order of writing. It
    // also shows that no other files were left in the folder.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.png", "b.png"}));
    EXPECT_EQ(contents(out + QStringLiteral("/a.png")), contents(path("single-a.png")));
    EXPECT_EQ(contents(out + QStringLiteral("/b.png")), contents(path("single-b.png")));

    // With --type naming the files' kind, --format is the texture format again.
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, path("single.vtf"), QStringLiteral("--format"), QStringLiteral("DXT1")}).status, 0);
    // This time the folder already exists and is given without the slash; the new file is added to
    // it. The output takes the base name of the input, so source.png becomes source.vtf.
    const Outcome typed = tarnwick({QStringLiteral("convert"), source, QStringLiteral("-o"), out, QStringLiteral("--type"),
                                    QStringLiteral("vtf"), QStringLiteral("--format"), QStringLiteral("DXT1")});
    EXPECT_EQ(typed.status, 0) << typed.err.toStdString();
    EXPECT_EQ(contents(out + QStringLiteral("/source.vtf")), contents(path("single.vtf")));
}

// Each input stands alone: one that fails is named with its reason and the others are written;
// exit 1 when some failed, 2 when none could be converted or the folder cannot be used.
TEST_F(ConvertCli, FolderConversionFailures) {
    const QString good = path("good.vtf"), broken = path("broken.vtf"), out = path("out");
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, good, QStringLiteral("--format"), QStringLiteral("RGBA")}).status, 0);
    ASSERT_TRUE(writeBytes(broken, {'V', 'T', 'F', 0, 7, 0, 0, 0, 2, 0, 0, 0}));
    // The broken file comes first on purpose, so that good.png can exist only if the command went
    // on after the failure.
    const Outcome partly = tarnwick({QStringLiteral("convert"), broken, good, QStringLiteral("-o"), out,
                                     QStringLiteral("--format"), QStringLiteral("png")});
    EXPECT_EQ(partly.status, 1);
    EXPECT_TRUE(partly.err.startsWith(QStringLiteral("tarnwick: %1: ").arg(broken))) << partly.err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"good.png"}));

    const Outcome none = tarnwick({QStringLiteral("convert"), broken, path("missing.png"), QStringLiteral("-o"), out,
                                   QStringLiteral("--format"), QStringLiteral("bmp")});
    EXPECT_EQ(none.status, 2);
    // One line for each of the two inputs, and the empty part after the last newline.
    EXPECT_EQ(linesOf(none.err).size(), 3) << none.err.toStdString();

    // Two inputs that would make one output: the second is refused, the first is kept.
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, path("good.dds")}).status, 0);
    const QString twice = path("twice");
    // good.vtf and good.dds share a base name, so both would become good.png. The order of the
    // arguments decides: the first is written, and the message for the second names the file it
    // would have replaced and the input that file came from.
    const Outcome clash = tarnwick({QStringLiteral("convert"), good, path("good.dds"), QStringLiteral("-o"), twice,
                                    QStringLiteral("--format"), QStringLiteral("png")});
    EXPECT_EQ(clash.status, 1);
    EXPECT_TRUE(clash.err.contains(QStringLiteral("good.dds: not converted, %1 was written from %2")
                                       .arg(twice + QStringLiteral("/good.png"), good)))
        << clash.err.toStdString();
    // Compares with the good.png that the first run made from good.vtf alone, so a file
    // overwritten by the second input would show.
    EXPECT_EQ(contents(twice + QStringLiteral("/good.png")), contents(out + QStringLiteral("/good.png")));

    // Wrong uses of -o in turn: a file where a folder is needed, no type for the outputs, a
    // texture format where a file type is expected, and --type without a folder. DXT5 is taken as
    // a file type as long as --type is absent, hence the '.dxt5' in the message.
    struct Usage {
        QStringList arguments;
        const char* message;
    } usages[] = {
        {{QStringLiteral("convert"), good, QStringLiteral("-o"), good, QStringLiteral("--format"), QStringLiteral("png")},
         "is not a folder"},
        {{QStringLiteral("convert"), good, QStringLiteral("-o"), out}, "-o FOLDER needs --format TYPE"},
        {{QStringLiteral("convert"), good, QStringLiteral("-o"), out, QStringLiteral("--format"), QStringLiteral("DXT5")},
         "no writer for '.dxt5' files"},
        {{QStringLiteral("convert"), good, path("x.png"), QStringLiteral("--type"), QStringLiteral("png")},
         "--type applies with -o FOLDER only"},
    };
    for (const Usage& u : usages) {
        const Outcome run = tarnwick(u.arguments);
        EXPECT_EQ(run.status, 2) << u.message;
        EXPECT_TRUE(run.err.contains(QLatin1String(u.message))) << u.message << ": " << run.err.toStdString();
    }
}

TEST_F(ConvertCli, UsageErrors) {
    // The first three fail while the arguments are checked, so the files a and b need not exist.
    // The last has valid arguments and fails on the input, yet exits 2 as well.
    struct Case {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{QStringLiteral("convert"), QStringLiteral("only-one")}, "usage: tarnwick convert"},
        {{QStringLiteral("convert"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--bogus")}, "unknown option"},
        {{QStringLiteral("convert"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--quality"), QStringLiteral("best")},
         "--quality takes"},
        {{QStringLiteral("convert"), QStringLiteral("/nonexistent/in.png"), QStringLiteral("b.vtf")}, "/nonexistent/in.png: No such file or directory"},
    };
    for (const Case& c : cases) {
        const Outcome run = tarnwick(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    }
    const Outcome badFormat = tarnwick({QStringLiteral("convert"), source, path("x.vtf"), QStringLiteral("--format"),
                                        QStringLiteral("DXT9")});
    EXPECT_EQ(badFormat.status, 2);
    EXPECT_TRUE(badFormat.err.contains(QStringLiteral("unknown VTF format 'DXT9'")));
    // The ending of the output name selects the kind of file to write, and this one belongs to no
    // known kind.
    const Outcome badKind = tarnwick({QStringLiteral("convert"), source, path("x.nothing")});
    EXPECT_EQ(badKind.status, 2);
    // A DXT texture needs power-of-two sides: reported as a failed conversion, no file left behind.
    QImage odd(100, 60, QImage::Format_RGBA8888);
    odd.fill(Qt::red);
    ASSERT_TRUE(odd.save(path("odd.png"), "png"));
    const Outcome failed = tarnwick({QStringLiteral("convert"), path("odd.png"), path("odd.vtf")});
    // Status 1 sets this apart from the cases above: the arguments and the input are acceptable,
    // and it is the conversion itself that fails.
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(QFile::exists(path("odd.vtf")));
}

} // namespace
