// texpeek-thumbnailer end to end: a program run on texture files, PNGs read back with Qt.

#include "TexpeekTestFiles.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace TexpeekTest;

namespace {

// With TW_BUILD_DIR unset the path becomes /bin/texpeek-thumbnailer. SetUp checks the path and
// prints it, which makes such a mistake easy to see.
QString thumbnailerPath() {
    return qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/texpeek-thumbnailer");
}

// The status -1 means that the program did not start, did not finish in time or crashed. The
// program itself exits with 0 to 3, so the two cannot be confused.
struct ProgramRun {
    int status = -1;
    QString errors;
};

ProgramRun runThumbnailer(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the generator's log lines to standard error, where they are captured together with the
    // program's own messages. The variable is added to the inherited environment, so settings the
    // program needs to start are kept.
    environment.insert(QStringLiteral("TARNWICK_LOG_STDERR"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(thumbnailerPath(), arguments);
    ProgramRun run;
    // This is also false when the program could not be started. After a timeout the process is
    // killed and waited for, so that it is gone before the QProcess is destroyed; the run returned
    // then has status -1 and no error text.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // The exit code means nothing after a crash, so it is read only for a normal exit.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QImage readPNG(const QString& path) {
    QImageReader reader(path, "png");
    return reader.read();
}

// Gives each test a folder of its own and stops it early when the program has not been built.
// Nothing is shared with the program but files, arguments and its output.
class TexpeekThumbnailer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QFileInfo(thumbnailerPath()).isExecutable()) << thumbnailerPath().toStdString();
    }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder_.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    QTemporaryDir folder_;
};

} // namespace

TEST_F(TexpeekThumbnailer, WritesPNGThumbnailsOfTheLargestMipmap) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize source;
        int size;
        QSize expected;
    };
    // 256x128 with a limit of 64 scales by 64/256 = 0.25 to 64x32; 96x192 with a limit of 128
    // scales by 128/192 to 64x128. The limit applies to the longer side, whichever it is.
    const QImage wide = gradient(256, 128), tall = gradient(96, 192);
    const Case cases[] = {
        {"wide.vtf", vtfFile(wide), wide.size(), 64, {64, 32}},
        {"tall.dds", ddsFile(tall), tall.size(), 128, {64, 128}},
        {"small.vtf", vtfFile(wide), wide.size(), 256, {256, 128}}, // fits: unscaled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = file(QLatin1String(c.name), c.bytes);
        // Each output is named after its input, so a PNG from an earlier case cannot pass for this
        // one's.
        const QString output = folder_.filePath(QLatin1String(c.name) + QStringLiteral(".png"));
        const ProgramRun run = runThumbnailer({QStringLiteral("-s"), QString::number(c.size), input, output});
        EXPECT_EQ(run.status, 0) << run.errors.toStdString();
        const QImage png = readPNG(output);
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.size(), c.expected);
        const QImage expected = gradient(c.source.width(), c.source.height())
                                    .scaled(c.expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The smaller levels are magenta, so a thumbnail made from one of them is far off.
        EXPECT_LE(maxChannelDifference(png, expected), c.expected == c.source ? 0 : 12);
    }
}

// A size is given along with --preview and must have no effect: with a limit of 32 the picture
// would shrink to 32x16. The option also stands after the file names, which the parser has to
// accept.
TEST_F(TexpeekThumbnailer, PreviewIsTheFullSizeTexture) {
    const QImage source = gradient(200, 100);
    const QString input = file(QStringLiteral("texture.dds"), ddsFile(source));
    const QString output = folder_.filePath(QStringLiteral("preview.png"));
    const ProgramRun run = runThumbnailer(
        {QStringLiteral("-s"), QStringLiteral("32"), input, output, QStringLiteral("--preview")});
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    const QImage png = readPNG(output);
    EXPECT_EQ(png.size(), source.size());
    EXPECT_EQ(maxChannelDifference(png, source), 0);
}

// Covers a web page, plain text, a picture in another format and a file that does not exist. All
// of them must end in the same status and message.
TEST_F(TexpeekThumbnailer, NoImageMeansStatusOneAndNothingWritten) {
    const QByteArray page = "<!DOCTYPE html><html><body>404</body></html>\n";
    const QString html = file(QStringLiteral("page.vtf"), page);
    const QString text = file(QStringLiteral("notes.txt"), "just some words\n");
    const QString png = file(QStringLiteral("picture.dds"), pngFile(gradient(16, 16)));
    for (const QString& input : {html, text, png, folder_.filePath(QStringLiteral("absent.vtf"))}) {
        SCOPED_TRACE(input.toStdString());
        // One name serves every round, because no round may create the file. If one did, the
        // rounds after it would fail as well.
        const QString output = folder_.filePath(QStringLiteral("out.png"));
        const ProgramRun run = runThumbnailer({QStringLiteral("-s"), QStringLiteral("128"), input, output});
        EXPECT_EQ(run.status, 1) << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
        EXPECT_TRUE(run.errors.contains(QStringLiteral("no image for"))) << run.errors.toStdString();
    }
    // The generator's own line tells why (logged to standard error here).
    const ProgramRun run =
        runThumbnailer({QStringLiteral("-s"), QStringLiteral("128"), html, folder_.filePath("x.png")});
    EXPECT_TRUE(run.errors.contains(QStringLiteral("appears to be an ERROR 404 HTML file")))
        << run.errors.toStdString();
}

TEST_F(TexpeekThumbnailer, BadCommandLinesAreUsageErrors) {
    // The texture is a good one, so a failure can only come from the command line.
    const QString input = file(QStringLiteral("texture.vtf"), vtfFile(gradient(8, 8)));
    const QString output = folder_.filePath(QStringLiteral("out.png"));
    // The size 0 is a number but below 1, and "big" is not a number at all; both are refused in
    // the same place. The other cases have too few or too many files, an unknown option, or -s
    // with nothing after it.
    const QStringList cases[] = {
        {},
        {input, output}, // no size for a thumbnail
        {QStringLiteral("-s"), QStringLiteral("0"), input, output},
        {QStringLiteral("-s"), QStringLiteral("big"), input, output},
        {QStringLiteral("-s"), QStringLiteral("64"), input},
        {QStringLiteral("-s"), QStringLiteral("64"), input, output, QStringLiteral("extra")},
        {QStringLiteral("-s"), QStringLiteral("64"), QStringLiteral("--frobnicate"), input, output},
        {QStringLiteral("-s")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runThumbnailer(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("usage: texpeek-thumbnailer -s SIZE INPUT OUTPUT")));
        // Several of these lines name a usable input and output, so this shows that the program
        // stops before it does any work.
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}
