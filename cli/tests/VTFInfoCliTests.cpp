// `tarnwick info` on VTF textures: every line in order, and refused files.
#include "testsupport/ByteWriter.h"
#include "testsupport/texcodex/VTFFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

struct Outcome {
    int status;
    QString out;
    QString err;
};

// Standard output and the error stream are kept apart, so the tests can check that a refused file
// prints no part of a description.
Outcome info(const QString& path) {
    QProcess process;
    process.start(qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"),
                  {QStringLiteral("info"), path});
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString write(const QTemporaryDir& folder, const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = folder.filePath(name);
    // A failed write is recorded, but the path is still returned, since a function with a result
    // cannot use ASSERT.
    EXPECT_TRUE(TestSupport::writeFile(path.toStdString(), bytes));
    return path;
}

} // namespace

// The whole output is compared as one text, which fixes the order of the lines as well as their
// values. Fields not set here, such as depth, faces and reflectivity, come from the defaults of
// Spec.
TEST(VTFInfoCli, PrintsHeaderThumbnailAndDirectory) {
    namespace Vtf = TestSupport::Vtf;
    Vtf::Spec spec;
    spec.minor = 4;
    spec.width = 8;
    spec.height = 4;
    spec.mipCount = 2;
    spec.format = 20; // DXT1 One Bit Alpha
    spec.flags = 0x1000 | 0x4;
    spec.startFrame = 0;
    spec.frames = 2;
    // DXT1 takes 8 bytes for each 4x4 block. The 8x4 level has two blocks, 16 bytes, and the 4x2
    // level still fills one whole block, 8 bytes. Two frames make 48, the size printed for
    // resource 0x00000030.
    spec.image.assign((16 + 8) * 2, 0);
    spec.lowFormat = 13; // DXT1
    spec.lowWidth = 4;
    spec.lowHeight = 2;
    // A 4x2 thumbnail needs one block, so 8 bytes, which is the size printed for resource
    // 0x00000001.
    spec.thumbnail.assign(8, 0);
    spec.bumpScale = 1.5f;
    // The last two entries cover both ways a resource can carry its content. The third has five
    // bytes of data and is listed with 5; the fourth has no data block, just the value 0x0102, and
    // is listed with 4.
    spec.resources = {{Vtf::kLowResImage, {}, 0},
                      {Vtf::kImage, {}, 0},
                      {0x00445448, {1, 2, 3, 4, 5}, 0},
                      {0x0244434C, {}, 0x0102}};
    QTemporaryDir folder;
    const Outcome outcome = info(write(folder, QStringLiteral("t.vtf"), Vtf::build(spec)));
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out.toStdString(), "version: 7.4\n"
                                         "width: 8\n"
                                         "height: 4\n"
                                         "depth: 1\n"
                                         "frames: 2\n"
                                         "faces: 1\n"
                                         "mipmaps: 2\n"
                                         "format: DXT1 One Bit Alpha\n"
                                         "flags: 0x00001004\n"
                                         "start frame: 0\n"
                                         "reflectivity: 0.25 0.5 0.75\n"
                                         "bumpmap scale: 1.5\n"
                                         "thumbnail: DXT1 4x2\n"
                                         "resources: 4\n"
                                         "resource: 0x00000001 8\n"
                                         "resource: 0x00000030 48\n"
                                         "resource: 0x00445448 5\n"
                                         "resource: 0x0244434C 4\n");
}

TEST(VTFInfoCli, OlderVersionWithoutThumbnail) {
    TestSupport::Vtf::Spec spec; // 7.2, 4x4 RGBA8888
    // 4 x 4 pixels of 4 bytes each are 64 bytes, exactly what the header promises.
    spec.image.assign(64, 0);
    QTemporaryDir folder;
    const Outcome outcome = info(write(folder, QStringLiteral("old.vtf"), TestSupport::Vtf::build(spec)));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("version: 7.2\n")));
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("format: RGBA8888\n")));
    // Checking the end of the output also shows that no resource lines follow the count of 0.
    EXPECT_TRUE(outcome.out.endsWith(QStringLiteral("thumbnail: none\nresources: 0\n")))
        << outcome.out.toStdString();
}

// The header is intact, so the command could print a description, but a file that is too short
// must be refused as a whole: exit code 2 and nothing on standard output.
TEST(VTFInfoCli, RefusedFileShowsTheCodecError) {
    TestSupport::Vtf::Spec spec;
    spec.image.assign(63, 0); // one byte short
    QTemporaryDir folder;
    const Outcome outcome = info(write(folder, QStringLiteral("short.vtf"), TestSupport::Vtf::build(spec)));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.out.isEmpty());
    EXPECT_TRUE(
        outcome.err.contains(QStringLiteral("File may be corrupt; file too small for its image data.")))
        << outcome.err.toStdString();
}

TEST(VTFInfoCli, DamagedTexturesGiveTheLoadersOwnMessage) {
    namespace Vtf = TestSupport::Vtf;
    // Starts from a texture that loads and lets the caller change the Spec before it is built, so
    // each case differs from a good file in one point.
    auto built = [](auto change) {
        Vtf::Spec spec;
        spec.image.assign(64, 0);
        change(spec);
        return Vtf::build(spec);
    };
    std::vector<uint8_t> wrongSignature = built([](Vtf::Spec&) {});
    // The signature is overwritten in the finished bytes, not through the Spec.
    wrongSignature[0] = 'X';
    // The upper-case file name must reach the same loader as the lower-case one. The two short
    // files stop before a full header, one with 5 bytes and one with none. The version and header
    // cases lie just outside the accepted range: 7.6 against 7.5, and 800 bytes against 720.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"signature.vtf", wrongSignature, "File signature does not match 'VTF'."},
        {"SHOUTING.VTF", wrongSignature, "File signature does not match 'VTF'."},
        {"tiny.vtf", {'V', 'T', 'F', 0, 7}, "File is corrupt; file too small for its header."},
        {"empty.vtf", {}, "File is corrupt; file too small for its header."},
        {"version.vtf", built([](Vtf::Spec& s) { s.minor = 6; }),
         "File version 7.6 does not match 7.0 to 7.5."},
        {"header.vtf", built([](Vtf::Spec& s) { s.headerSizeOverride = 800; }),
         "File header size 800 B is larger than the 720 B maximum expected."},
    };
    QTemporaryDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(folder, QString::fromLatin1(c.name), c.bytes);
        const Outcome outcome = info(path);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
        // Both values go into one arg() call, so a percent sign in the path would not be taken for
        // a marker. The comparison covers the full line, including the path.
        EXPECT_EQ(
            outcome.err.toStdString(),
            QStringLiteral("tarnwick: %1: %2\n").arg(path, QString::fromLatin1(c.message)).toStdString());
    }
}

TEST(VTFInfoCli, HugeTextureIsDescribedWithoutReadingItsPixels) {
    // 2 GiB of image data in a sparse file: reading it would take that much memory.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("huge.vtf"));
    // 65535 pixels round up to 16384 blocks on each side, and 16384 x 16384 x 8 bytes is exactly 2
    // GiB. The file must have that full length, since a shorter one is refused, but the holes take
    // no disk space.
    ASSERT_TRUE(TestSupport::Vtf::writeHugeSparseDXT1(path.toStdString()));
    const Outcome outcome = info(path);
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("width: 65535\nheight: 65535\n")))
        << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("format: DXT1\n")));
    // RUSAGE_CHILDREN counts only children that have ended and been waited for, so it is read
    // after info() returns. It gives the peak of the largest child so far, which also covers
    // earlier tests in the same process.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    // Linux reports this in KiB, so the limit is 1 GiB, half of what the pixels alone would need.
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak resident KiB of a child";
}
