// `tarnwick demo`: what it prints, and that the files it makes open as what they claim to be.
#include "TarnwickProcess.h"
#include "texturecodec/VTFFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Uses EXPECT because ASSERT macros cannot return from a function with a result. If the file does
// not open, the test is marked failed and the caller gets an empty array.
QByteArray contents(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Reads four bytes at any alignment. The caller must first make sure that offset + 4 lies within
// the array, which is why the tests below assert a minimum size before calling it.
uint32_t le32(const QByteArray& bytes, qsizetype offset) {
    return qFromLittleEndian<uint32_t>(bytes.constData() + offset);
}

// Runs the demo once for the whole suite and lets the tests examine its output and the folder it
// kept. Each test asserts the exit status again, since any of them may be run alone and the files
// mean nothing after a failed run.
class Demo : public ::testing::Test {
protected:
    // The demo gets a subfolder that does not exist yet, because it refuses a folder that already
    // holds files.
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        kept = folder->filePath(QStringLiteral("demo"));
        outcome = new Outcome(tarnwick({QStringLiteral("demo"), QStringLiteral("--keep"), kept}));
    }
    // Deleting the QTemporaryDir also removes the kept samples from disk, so nothing may use them
    // after this.
    static void TearDownTestSuite() {
        delete outcome;
        delete folder;
    }
    static QString file(const char* relative) { return kept + QLatin1Char('/') + QLatin1String(relative); }

    static QTemporaryDir* folder;
    static QString kept;
    static Outcome* outcome;
};
QTemporaryDir* Demo::folder = nullptr;
QString Demo::kept;
Outcome* Demo::outcome = nullptr;

TEST_F(Demo, RunsEveryStepAndSaysWhatHappened) {
    ASSERT_EQ(outcome->status, 0) << outcome->err.toStdString();
    const QString& out = outcome->out;
    // Each text is looked for on its own, so the order of the steps is not checked. The tabs and
    // line breaks inside the texts pin whole lines, and the ARENA search also pins numeric order:
    // arena2 comes before arena10.
    for (const QString& expected :
         {QStringLiteral("$ tarnwick info sample_addon.vpk\nKind: Valve package file\n"),
          QStringLiteral(
              "$ tarnwick pack sample_addon --preload-ext vmt\nAddon for Steam app 550: Tarnwick sample\n"
              "Packed 8 files (42.3 KiB) into sample_addon.vpk\n"),
          QStringLiteral("Packed 8 files (177.6 KiB) into pak01_dir.vpk and 4 archives\n"),
          QStringLiteral("$ tarnwick info pak01_dir.vpk\nKind: Valve package file\n"),
          QStringLiteral("materials/floors/tile64.vmt:3:\t\"$basetexture\" \"floors/tile64\"\n"),
          QStringLiteral("addoninfo.txt:4:\taddonSteamAppID 550\n"),
          QStringLiteral("Valve Texture Format document\tmaterials/sample/floor.vtf\n"),
          QStringLiteral("WAV audio\tsound/sample/bell.wav\n"),
          QStringLiteral("Source level\tmaps/sample_arena.bsp\n"),
          QStringLiteral(
              "$ tarnwick search sample_addon.vpk ARENA\nmaps/sample_arena.bsp\nmaps/sample_arena2.bsp\n"
              "maps/sample_arena10.bsp\n"),
          QStringLiteral("Extracted 14 of 14 items"), QStringLiteral("addoninfo-1.txt"),
          QStringLiteral("Nothing was written outside safe/.\n"),
          QStringLiteral("gradient.vtf: 256x128 DXT5, 9 mipmaps, version 7.4\n"),
          QStringLiteral("\nThe sample files are kept in ") + kept})
        EXPECT_TRUE(out.contains(expected)) << expected.toStdString();
    // Only the hostile package's extraction fails, and it says so.
    EXPECT_EQ(out.count(QLatin1String("(exit status")), 1) << out.toStdString();
    // Three items are written and the other seven of the ten are not, so both numbers change if
    // the hostile package gains or loses an entry.
    EXPECT_TRUE(out.contains(QLatin1String("Extracted 3 of 10 items (11 B)")));
    EXPECT_FALSE(out.contains(QLatin1String("escaped the destination")));
}

TEST_F(Demo, ItsTexturesAreRealTexturesMadeFromItsPictures) {
    ASSERT_EQ(outcome->status, 0);
    Texcodex::CVTFFile floor;
    const QByteArray floorBytes = contents(file("out/materials/sample/floor.vtf"));
    ASSERT_TRUE(
        floor.Load(reinterpret_cast<const uint8_t*>(floorBytes.constData()), uint32_t(floorBytes.size())));
    EXPECT_EQ(floor.GetWidth(), 128u);
    EXPECT_EQ(floor.GetHeight(), 128u);
    EXPECT_EQ(floor.GetFormat(), Texcodex::IMAGE_FORMAT_DXT5);
    // Halving 128 down to 1 gives 128, 64, 32, 16, 8, 4, 2, 1: eight levels. The 256-wide gradient
    // has one more, hence the 9 in the printed text.
    EXPECT_EQ(floor.GetMipmapCount(), 8u);

    Texcodex::CVTFFile gradient;
    ASSERT_TRUE(gradient.Load(file("gradient.vtf").toLocal8Bit().constData()));
    EXPECT_EQ(gradient.GetWidth(), 256u);
    const QImage back(file("back.png"));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(128, 64)) << "mipmap 1 of the texture";
    // The picture has colour and a translucent right half, and DXT5 keeps both.
    EXPECT_GT(qAlpha(back.pixel(10, 10)), 240);
    // In a picture 128 wide, x = 120 lies in the right half and x = 10 in the left. The limits are
    // loose because DXT5 is lossy.
    EXPECT_LT(qAlpha(back.pixel(120, 10)), 160);
    EXPECT_NE(back.pixel(5, 5), back.pixel(60, 50));
}

TEST_F(Demo, ItsSoundsLevelsAndTextsAreWhatTheirNamesSay) {
    ASSERT_EQ(outcome->status, 0);
    const QByteArray wave = contents(file("out/sound/sample/bell.wav"));
    // The header fields read below end at byte 44, so a shorter file must stop the test here.
    ASSERT_GE(wave.size(), 44);
    EXPECT_TRUE(wave.startsWith("RIFF"));
    EXPECT_EQ(wave.mid(8, 8), QByteArray("WAVEfmt "));
    // The RIFF size leaves out its own first eight bytes, and the data size at offset 40 leaves
    // out the whole 44-byte header.
    EXPECT_EQ(le32(wave, 4), uint32_t(wave.size() - 8));
    EXPECT_EQ(wave.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(le32(wave, 40), uint32_t(wave.size() - 44));
    EXPECT_NE(wave.mid(44, 200), QByteArray(200, '\0')) << "the bell is audible";

    const QByteArray level = contents(file("out/maps/sample_arena.bsp"));
    ASSERT_GE(level.size(), 1036);
    EXPECT_TRUE(level.startsWith("VBSP"));
    EXPECT_EQ(le32(level, 4), 20u);
    const uint32_t offset = le32(level, 8), length = le32(level, 12);
    // Widening before the addition matters: in 32 bits, an offset of 0xFFFFFFF0 plus a length of
    // 0x20 would wrap to 0x10 and pass. The check is needed because mid() silently shortens a
    // range that runs past the end.
    ASSERT_LE(qsizetype(offset) + length, level.size());
    const QByteArray entities = level.mid(offset, length);
    EXPECT_TRUE(entities.contains("\"classname\" \"worldspawn\"")) << entities.constData();
    // This tests the last byte of the entity text itself, not the terminator QByteArray keeps
    // behind its data.
    EXPECT_TRUE(entities.endsWith('\0'));

    EXPECT_TRUE(contents(file("out/addoninfo.txt")).startsWith("\"AddonInfo\""));
    EXPECT_TRUE(contents(file("out/materials/sample/floor.vmt")).contains("$basetexture"));
}

TEST_F(Demo, ItsPackagesOpen) {
    ASSERT_EQ(outcome->status, 0);
    for (const char* package : {"sample_addon.vpk", "pak01_dir.vpk", "hostile.pak"}) {
        const Outcome info = tarnwick({QStringLiteral("info"), QStringLiteral("--json"), file(package)});
        ASSERT_EQ(info.status, 0) << package << info.err.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(info.out.toUtf8()).object();
        // Malformed JSON or a missing key yields 0 here, so this also fails when the output cannot
        // be parsed.
        EXPECT_GT(object.value(QStringLiteral("files")).toInteger(), 0) << package;
    }
    for (const char* archive : {"pak01_000.vpk", "pak01_001.vpk", "pak01_002.vpk", "pak01_003.vpk"})
        EXPECT_TRUE(QFileInfo(file(archive)).isFile()) << archive;
    // The packages hold what their folders hold.
    const Outcome extracted = tarnwick({QStringLiteral("extract"), file("pak01_dir.vpk"),
                                        QStringLiteral("-o"), file("content_back"), QStringLiteral("-q")});
    ASSERT_EQ(extracted.status, 0) << extracted.err.toStdString();
    for (const char* path : {"materials/floors/tile256.vtf", "sound/ambient/chime.wav", "cfg/autoexec.cfg"}) {
        const QByteArray packed = contents(file("content_back/") + QLatin1String(path));
        // Without this check, two files that both failed to read would compare as equal.
        EXPECT_FALSE(packed.isEmpty()) << path;
        EXPECT_EQ(packed, contents(file("sample_content/") + QLatin1String(path))) << path;
    }
}

// The shipped tool is built from product code only.
TEST(DemoProgram, CarriesNoTestCode) {
    QProcess nm;
    // Demangling with -C is what lets the qualified C++ names below be found as plain text.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-C"), QStringLiteral(TARNWICK_BIN)});
    ASSERT_TRUE(nm.waitForFinished(60000));
    ASSERT_EQ(nm.exitCode(), 0);
    const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
    // Must accompany the next check: a stripped binary lists no symbols, and the absence of
    // TestSupport would then prove nothing.
    EXPECT_TRUE(symbols.contains(QLatin1String("Tarnwick::Cli::runCommandLine"))) << "nm read the symbols";
    EXPECT_FALSE(symbols.contains(QLatin1String("TestSupport::")));
}

// Needs a run of its own, since the shared fixture covers only the successful case.
TEST(DemoFolder, RefusesAFolderThatHoldsFiles) {
    QTemporaryDir folder;
    QFile existing(folder.filePath(QStringLiteral("mine.txt")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // The file stays empty, so even a zero-byte file has to count as content.
    existing.close();
    const Outcome run = tarnwick({QStringLiteral("demo"), QStringLiteral("--keep"), folder.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(QLatin1String("is not an empty folder"))) << run.err.toStdString();
    // The user's file is still there and no other file has joined it, so the refusal comes before
    // any sample file is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("mine.txt")});
}

} // namespace
