// `tarnwick vtf create`: a texture from an image file, checked by loading it back.
#include "texturecodec/VTFFile.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status;
    QString out;
    QString err;
};

// The compressor's height-to-normal conversion keeps a few small blocks until the process ends;
// leak checking in sanitizer builds is told so.
QString leakSuppressions() {
    // The folder is static so that it outlasts this function: the child reads the file after the
    // path has been returned. It is deleted when the test process ends.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lsan.supp"));
    QFile file(path);
    // Opening for writing empties the file first, so repeated calls rewrite the same four lines
    // and do not pile them up.
    if (file.open(QIODevice::WriteOnly))
        file.write("leak:libnvimage.so\nleak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n");
    return path;
}

Outcome tarnwick(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This replaces any LSAN_OPTIONS already set. Turning off print_suppressions keeps the list of
    // matched entries out of the error stream that the tests read. A build without the sanitizer
    // ignores the variable.
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QStringLiteral("suppressions=%1:print_suppressions=0").arg(leakSuppressions()));
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

class VTFCreateCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Neither 48 nor 20 is a power of two, so this image is refused unless resizing is asked
        // for. A single opaque colour lets a pixel be checked after scaling.
        QImage image(48, 20, QImage::Format_RGBA8888);
        image.fill(QColor(200, 40, 90, 255));
        ASSERT_TRUE(image.save(path("odd.png")));
        // Both sides are powers of two, so this one is accepted as it is. Its alpha of 128 gives
        // the formats with an alpha channel something to keep.
        QImage square(64, 32, QImage::Format_RGBA8888);
        square.fill(QColor(10, 220, 30, 128));
        ASSERT_TRUE(square.save(path("square.png")));
    }
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder;
};

// Each case converts the same picture with other options and then reads the file back through the
// codec, so the result is judged by the stored header and not just by what the command printed.
TEST_F(VTFCreateCli, CreatesWithOptionsAndLoadsBack) {
    struct Case {
        QStringList options;
        uint32_t width, height, mipmaps, minor;
        Texcodex::tagVTFImageFormat format;
        // These bits must be present, but others may be too, because the check masks the flags
        // with this value before comparing.
        uint32_t flagsSet;
    };
    // A full chain for 64x32 has 7 levels, as the longer side halves through 64, 32, 16, 8, 4, 2
    // and 1; with --no-mipmaps there is 1. The first case shows the defaults, version 7.4 and
    // RGBA8888. The third gives its format in lower case, so the names must be matched without
    // regard to case.
    const Case cases[] = {
        {{}, 64, 32, 7, 4, Texcodex::IMAGE_FORMAT_RGBA8888, 0x2000},
        {{"--format", "DXT5", "--filter", "kaiser"}, 64, 32, 7, 4, Texcodex::IMAGE_FORMAT_DXT5, 0x2000},
        {{"--format", "dxt1_one_bit_alpha", "--no-mipmaps", "--version", "7.2"},
         64,
         32,
         1,
         2,
         Texcodex::IMAGE_FORMAT_DXT1_ONEBITALPHA,
         0x1000 | 0x0300},
        {{"--normal-map", "--format", "RGB888"}, 64, 32, 7, 4, Texcodex::IMAGE_FORMAT_RGB888, 0x0080},
    };
    for (const Case& c : cases) {
        // All cases write to the same out.vtf, so each run must overwrite the file of the one
        // before. The ASSERT on the exit code stops the test before a stale file could be loaded.
        QStringList arguments = {"vtf", "create", path("square.png"), path("out.vtf")};
        arguments += c.options;
        const Outcome run = tarnwick(arguments);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("%1x%2").arg(c.width).arg(c.height)))
            << run.out.toStdString();
        Texcodex::CVTFFile texture;
        ASSERT_TRUE(texture.Load(path("out.vtf").toLocal8Bit().constData()));
        EXPECT_EQ(texture.GetWidth(), c.width);
        EXPECT_EQ(texture.GetHeight(), c.height);
        EXPECT_EQ(texture.GetMipmapCount(), c.mipmaps);
        EXPECT_EQ(texture.GetMinorVersion(), c.minor);
        EXPECT_EQ(texture.GetFormat(), c.format);
        EXPECT_EQ(texture.GetFlags() & c.flagsSet, c.flagsSet);
    }
}

TEST_F(VTFCreateCli, ResizesSidesThatAreNotPowersOfTwo) {
    Outcome run = tarnwick({"vtf", "create", path("odd.png"), path("odd.vtf")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QLatin1String("Invalid image width 48."))) << run.err.toStdString();

    // BGR888 is not compressed, so the colour comes back exactly and the pixel checks need no
    // tolerance.
    run = tarnwick({"vtf", "create", path("odd.png"), path("odd.vtf"), "--resize", "--format", "BGR888"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    Texcodex::CVTFFile texture;
    ASSERT_TRUE(texture.Load(path("odd.vtf").toLocal8Bit().constData()));
    // Each side goes to a near power of two. 48 lies midway between 32 and 64 and is expected to
    // go up; 20 is 4 away from 16 and 12 away from 32, so it goes down.
    EXPECT_EQ(texture.GetWidth(), 64u);
    EXPECT_EQ(texture.GetHeight(), 16u);
    // This is the start of the largest level. The image has a single colour, (200, 40, 90), so
    // scaling does not change it and the bytes are 90, 40, 200.
    const uint8_t* pixel = texture.GetData(0, 0, 0, 0);
    EXPECT_EQ(pixel[0], 90); // blue first
    EXPECT_EQ(pixel[2], 200);
}

// Malformed commands give 2 and a message. A well-formed command whose input cannot be used gives
// 1, as the missing image at the end shows.
TEST_F(VTFCreateCli, UsageErrors) {
    const QStringList bad[] = {
        {"vtf"},
        {"vtf", "convert"},
        {"vtf", "create", path("square.png")},
        {"vtf", "create", path("square.png"), path("x.vtf"), "--format", "NOPE"},
        {"vtf", "create", path("square.png"), path("x.vtf"), "--filter", "gauss"},
        {"vtf", "create", path("square.png"), path("x.vtf"), "--version", "7.6"},
        {"vtf", "create", path("square.png"), path("x.vtf"), "--wat"},
    };
    for (const QStringList& arguments : bad) {
        const Outcome run = tarnwick(arguments);
        // The arguments are printed on failure because the loop would not otherwise tell which
        // command was accepted.
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    const Outcome missing = tarnwick({"vtf", "create", path("missing.png"), path("x.vtf")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QLatin1String("not an image"))) << missing.err.toStdString();
}

} // namespace
