// `tarnwick convert` and the image kinds of `tarnwick info`.
#include "testsupport/texcodex/VTFFixture.h"
#include "testsupport/textures/DDSWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtCore/qfloat16.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

QString tarnwickProgram() { return qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"); }

Outcome tarnwick(const QStringList& arguments) {
    QProcess process;
    process.start(tarnwickProgram(), arguments);
    Outcome outcome;
    if (!process.waitForFinished(120000)) return outcome;
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

QImage picture(int width, int height, bool withAlpha) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / (width - 1), y * 255 / (height - 1), (x + y) * 255 / (width + height - 2),
                                       withAlpha ? 255 - (x + y) * 191 / (width + height - 2) : 255));
    return image;
}

int maxDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888), y = b.convertToFormat(QImage::Format_RGBA8888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return worst;
}

class ConvertCli : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        source = dir.filePath(QStringLiteral("source.png"));
        ASSERT_TRUE(original.save(source, "png"));
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QImage original = picture(64, 32, true);
    QString source;
};

// PNG -> VTF -> PNG keeps the pixels: exactly for lossless formats, within the DXT tolerance otherwise.
TEST_F(ConvertCli, PNGThroughVTFAndBack) {
    struct Case {
        const char* format;
        int tolerance;
        bool alpha;
    } cases[] = {{"RGBA", 0, true}, {"BGRA", 0, true}, {"ABGR", 0, true}, {"RGB", 0, false},
                 {"DXT1", 40, false}, {"DXT3", 40, true}, {"DXT5", 40, true}};
    for (const Case& c : cases) {
        const QString vtf = path("texture.vtf"), png = path("back.png");
        const Outcome toVTF = tarnwick({QStringLiteral("convert"), source, vtf, QStringLiteral("--format"),
                                        QLatin1String(c.format), QStringLiteral("--quality"), QStringLiteral("high")});
        ASSERT_EQ(toVTF.status, 0) << c.format << toVTF.err.toStdString();
        const Outcome toPNG = tarnwick({QStringLiteral("convert"), vtf, png});
        ASSERT_EQ(toPNG.status, 0) << c.format << toPNG.err.toStdString();
        QImage back(png);
        ASSERT_EQ(back.size(), original.size()) << c.format;
        QImage expected = original;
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
    EXPECT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_NE(outputs[0], outputs[1]);
}

TEST_F(ConvertCli, PicksTheMipmapForImageOutputAndKeepsArchives) {
    const QString vtf = path("t.vtf"), stti = path("t.stti"), small = path("small.png");
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), source, vtf, QStringLiteral("--format"), QStringLiteral("RGBA")}).status, 0);
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), vtf, stti}).status, 0);
    const Outcome info = tarnwick({QStringLiteral("info"), stti});
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(info.out.contains(QStringLiteral("mipmaps: 7\n"))) << info.out.toStdString();
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), stti, small, QStringLiteral("--mipmap"), QStringLiteral("2")}).status, 0);
    EXPECT_EQ(QImage(small).size(), QSize(16, 8));
    const Outcome missing = tarnwick({QStringLiteral("convert"), stti, small, QStringLiteral("--frame"), QStringLiteral("3")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no picture at slice 0, frame 3"))) << missing.err.toStdString();
}

bool writeBytes(const QString& name, const std::vector<uint8_t>& bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Every slice of a volume texture can be taken out, and an archive of it keeps them all.
TEST_F(ConvertCli, VolumeSlices) {
    TestSupport::Vtf::Spec spec;
    spec.depth = 3;
    const QRgb colours[3] = {qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200)};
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
    const Outcome beyond = tarnwick({QStringLiteral("convert"), volume, path("x.png"), QStringLiteral("--slice"), QStringLiteral("3")});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_TRUE(beyond.err.contains(QStringLiteral("no picture at slice 3, frame 0"))) << beyond.err.toStdString();
    const QString stti = path("volume.stti");
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), volume, stti}).status, 0);
    const Outcome info = tarnwick({QStringLiteral("info"), stti});
    EXPECT_TRUE(info.out.contains(QStringLiteral("slices: 3\n"))) << info.out.toStdString();
    ASSERT_EQ(tarnwick({QStringLiteral("convert"), stti, path("from-archive.png"), QStringLiteral("--slice"), QStringLiteral("1")}).status, 0);
    EXPECT_EQ(QImage(path("from-archive.png")).pixel(0, 0), colours[1]);
}

// 16-bit textures keep straight alpha on their way to PNG: colour under a transparent texel
// stays, and a low alpha is not moved.
TEST_F(ConvertCli, SixteenBitTexturesToPNGKeepStraightAlpha) {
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
                uint16_t value = uint16_t(channel * 257);
                if (c.half) {
                    const qfloat16 half(float(channel) / 255.0f);
                    std::memcpy(&value, &half, 2);
                }
                spec.image.insert(spec.image.end(), {uint8_t(value & 0xFF), uint8_t(value >> 8)});
            }
        const QString vtf = path("deep.vtf"), png = path("deep.png");
        ASSERT_TRUE(writeBytes(vtf, TestSupport::Vtf::build(spec))) << c.name;
        const Outcome run = tarnwick({QStringLiteral("convert"), vtf, png});
        ASSERT_EQ(run.status, 0) << c.name << run.err.toStdString();
        const QImage back = QImage(png).convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(back.size(), QSize(2, 2)) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(back.pixel(i % 2, i / 2), texels[i])
                << c.name << " texel " << i << ": " << QString::number(back.pixel(i % 2, i / 2), 16).toStdString();
    }
}

TEST_F(ConvertCli, DDSOutputAndInfo) {
    const QString dds = path("t.dds");
    const Outcome run = tarnwick({QStringLiteral("convert"), source, dds, QStringLiteral("--format"), QStringLiteral("DXT5"),
                                  QStringLiteral("--no-mipmaps")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const Outcome info = tarnwick({QStringLiteral("info"), dds});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, QStringLiteral("kind: DDS\nwidth: 64\nheight: 32\nmipmaps: 1\nfaces: 1\nformat: DXT5\nalpha: yes\n"));
    const Outcome image = tarnwick({QStringLiteral("info"), source});
    EXPECT_EQ(image.status, 0);
    EXPECT_TRUE(image.out.startsWith(QStringLiteral("kind: PNG image\nwidth: 64\nheight: 32\n"))) << image.out.toStdString();
}

TEST_F(ConvertCli, RefusedDDSShowsItsHeader) {
    TestSupport::DDSHeaderSpec spec;
    spec.width = spec.height = 16;
    const std::vector<uint8_t> bytes = TestSupport::DDSFile(spec, std::vector<uint8_t>(100));
    QFile file(path("short.dds"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();
    const Outcome info = tarnwick({QStringLiteral("info"), file.fileName()});
    EXPECT_EQ(info.status, 2);
    EXPECT_TRUE(info.out.contains(QStringLiteral("Width: 16\n")));
    EXPECT_TRUE(info.err.contains(QStringLiteral("invalid DDS file"))) << info.err.toStdString();
    const Outcome convert = tarnwick({QStringLiteral("convert"), file.fileName(), path("out.png")});
    EXPECT_EQ(convert.status, 2);
    EXPECT_FALSE(QFile::exists(path("out.png")));
}

TEST_F(ConvertCli, UsageErrors) {
    struct Case {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{QStringLiteral("convert"), QStringLiteral("only-one")}, "usage: tarnwick convert"},
        {{QStringLiteral("convert"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--bogus")}, "unknown option"},
        {{QStringLiteral("convert"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--quality"), QStringLiteral("best")},
         "--quality takes"},
        {{QStringLiteral("convert"), QStringLiteral("/nonexistent/in.png"), QStringLiteral("b.vtf")}, "not a texture or image"},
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
    const Outcome badKind = tarnwick({QStringLiteral("convert"), source, path("x.nothing")});
    EXPECT_EQ(badKind.status, 2);
    // A DXT texture needs power-of-two sides: reported as a failed conversion, no file left behind.
    QImage odd(100, 60, QImage::Format_RGBA8888);
    odd.fill(Qt::red);
    ASSERT_TRUE(odd.save(path("odd.png"), "png"));
    const Outcome failed = tarnwick({QStringLiteral("convert"), path("odd.png"), path("odd.vtf")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(QFile::exists(path("odd.vtf")));
}

} // namespace
