// `tarnwick pack` and `tarnwick grep`: what they print, their exit statuses, the addon checks,
// and Ctrl-C during a pack.
#include "TarnwickProcess.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/GCFWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Makes the parent folders and replaces old contents, so tests can call it again on one path to
// change a file.
void put(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists one level, sorted by name, with hidden entries included, so that a temporary file left by
// the program breaks an exact comparison.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class PackCli : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        put(path("addon/addoninfo.txt"),
            "\"AddonInfo\"\n{\n\taddontitle \"Crates \x1b[31mand\x1b[0m Barrels\"\n"
            "\taddonSteamAppID 550\n}\n");
        put(path("addon/materials/crate.vmt"),
            "\"VertexLitGeneric\"\n{\n\t\"$basetexture\" \"props/crate\"\n}\n");
        put(path("addon/scripts/long list.txt"),
            QByteArray("first\n") + QByteArray(300000, 'z') + "\nneedle at the end\n");
        // The length is given because a QByteArray made from a plain literal would end at the
        // first zero byte. The file name holds a UTF-8 letter outside ASCII.
        put(path("addon/sound/b\xC3\xA4ll.wav"), QByteArray("RIFF\0\0\0\0WAVE", 12));
    }
    QString path(const QString& relative) const { return temp_.filePath(relative); }
    // The program runs inside the temporary folder, so the tests use relative names and see them
    // unchanged in the output.
    Outcome run(const QStringList& arguments) const { return tarnwick(arguments, temp_.path()); }

    QTemporaryDir temp_;
};

TEST_F(PackCli, PacksAnAddonAndSaysWhatTheInstallerWillFind) {
    // The four files hold 300169 bytes, which is 293.1 KiB at 1024 bytes each. The check leaves
    // the digits after the point open.
    const Outcome packed = run({"pack", "addon", "-o", "crates.vpk", "--preload-ext", "vmt"});
    ASSERT_EQ(packed.status, 0) << packed.err.toStdString();
    // The title's escape sequences are shown, not obeyed.
    EXPECT_TRUE(packed.out.startsWith("Addon for Steam app 550: Crates ?[31mand?[0m Barrels\n"
                                      "Packed 4 files (293."))
        << packed.out.toStdString();
    EXPECT_TRUE(packed.out.endsWith(" KiB) into crates.vpk\n")) << packed.out.toStdString();
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(namesIn(temp_.path()), (QStringList{"addon", "crates.vpk"}));

    const Outcome extracted = run({"extract", "crates.vpk", "-o", "back"});
    ASSERT_EQ(extracted.status, 0) << extracted.err.toStdString();
    for (const char* file :
         {"addoninfo.txt", "materials/crate.vmt", "scripts/long list.txt", "sound/b\xC3\xA4ll.wav"})
        EXPECT_EQ(readFile(path("back/") + QString::fromUtf8(file)),
                  readFile(path("addon/") + QString::fromUtf8(file)))
            << file;

    // Split into a set, with the default name taken from the folder.
    const Outcome split = run({"pack", "addon", "--split", "100K", "--version", "1", "-q"});
    EXPECT_EQ(split.status, 0) << split.err.toStdString();
    EXPECT_EQ(split.out, "");
    EXPECT_TRUE(split.err.contains("--split makes a set")) << split.err.toStdString();
    EXPECT_EQ(namesIn(temp_.path()), (QStringList{"addon", "addon_000.vpk", "addon_001.vpk", "addon_002.vpk",
                                                  "addon_dir.vpk", "back", "crates.vpk"}));

    // Packed again into fewer archives: those past the new set go, and it says so.
    const Outcome fewer = run({"pack", "addon", "--split", "1M", "--version", "1", "-q"});
    EXPECT_EQ(fewer.status, 0) << fewer.err.toStdString();
    EXPECT_TRUE(fewer.err.contains("tarnwick: warning: removed addon_001.vpk, an archive of the earlier set") &&
                fewer.err.contains("tarnwick: warning: removed addon_002.vpk"))
        << fewer.err.toStdString();
    EXPECT_EQ(namesIn(temp_.path()),
              (QStringList{"addon", "addon_000.vpk", "addon_dir.vpk", "back", "crates.vpk"}));
    // Shows that the directory and the archive that remains agree after the removal.
    EXPECT_EQ(run({"verify", "addon_dir.vpk"}).status, 0);
}

// Pack reads the game as installing does: a no-break space or a line separator is white space too.
TEST_F(PackCli, TheGameIsReadAsTheInstallerReadsIt) {
    // These are U+00A0 and U+2028 in UTF-8, and a tab. A reader that tests single bytes for ASCII
    // white space would miss the first two. Later rounds also pack over the spaced.vpk of the
    // round before.
    for (const char* separator : {"\xC2\xA0", "\xE2\x80\xA8", "\t"}) {
        put(path("addon/addoninfo.txt"), QByteArray("addonSteamAppID") + separator + "500\n");
        const Outcome packed = run({"pack", "addon", "-o", "spaced.vpk"});
        EXPECT_EQ(packed.status, 0) << packed.err.toStdString();
        EXPECT_TRUE(packed.out.startsWith("Addon for Steam app 500")) << packed.out.toStdString();
    }
}

TEST_F(PackCli, AnAddonTheInstallerWouldRefuseIsNotPacked) {
    struct Case {
        QByteArray info;
        QString message;
    };
    // In order: a key in quotes, which is not recognised as the key; a key with the end of the
    // file where its value should be; and a value that is not a number.
    const std::vector<Case> cases = {
        {"\"AddonInfo\" { \"addonSteamAppID\" \"550\" }", "no addonSteamAppID followed by a value"},
        {"addontitle x\naddonSteamAppID", "no addonSteamAppID followed by a value"},
        {"addonSteamAppID none\n", "\"none\", is no Steam app ID"},
    };
    for (const Case& c : cases) {
        put(path("addon/addoninfo.txt"), c.info);
        const Outcome outcome = run({"pack", "addon", "-o", "refused.vpk"});
        // The arguments are fine and the contents are not, hence 1 where bad arguments give 2.
        EXPECT_EQ(outcome.status, 1) << c.info.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("refused.vpk")));
    }
    // Without a description a folder still packs, with a warning when it was meant as an addon.
    QFile::remove(path("addon/addoninfo.txt"));
    // Nothing says that this folder is an addon, so there is no warning.
    const Outcome plain = run({"pack", "addon", "-o", "plain.vpk"});
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.err, "");
    // With --addon the missing description is worth a warning, but the package is still written
    // and the status stays 0.
    const Outcome addon = run({"pack", "addon", "-o", "addon.vpk", "--addon"});
    EXPECT_EQ(addon.status, 0) << addon.err.toStdString();
    EXPECT_TRUE(addon.err.contains("has no addoninfo.txt")) << addon.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("addon.vpk")));
}

TEST_F(PackCli, RefusesBadArgumentsWithTheUsage) {
    // Some of these are just out of range. A VPK directory keeps offsets in 32 bits and preload
    // sizes in 16, so 5G and 70000 do not fit.
    const std::vector<QStringList> cases = {
        {"pack"},
        {"pack", "addon", "--version", "3"},
        {"pack", "addon", "--split", "0"},
        {"pack", "addon", "--split", "lots"},
        {"pack", "addon", "--split", "5G"},
        {"pack", "addon", "--preload-max", "70000"},
        {"pack", "addon", "-o", "out.zip"},
        {"pack", "missing"},
        {"pack", "addon", "--level", "9"},
        {"pack", "addon", "other"},
    };
    for (const QStringList& arguments : cases) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.startsWith("tarnwick: ")) << outcome.err.toStdString();
    }
    // The refusals come before any output is made: neither out.zip nor a package with the default
    // name exists.
    EXPECT_EQ(namesIn(temp_.path()), QStringList{"addon"});
}

// Ctrl-C while the package is being written: the old package stays, no temporary file is left.
TEST_F(PackCli, AnInterruptLeavesTheExistingPackageAsItWas) {
    // Four files of 160 MiB give the program 640 MiB to write, so that it is still at work when
    // the signal arrives.
    for (int i = 0; i < 4; ++i) {
        QFile big(path("large/video%1.bik").arg(i));
        QDir().mkpath(path("large"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(160) << 20)); // sparse: costs no disk to make
    }
    put(path("out/large.vpk"), "the old package");
    // Started directly and not through run, which returns after the program has ended, too late to
    // interrupt it.
    QProcess process;
    process.setWorkingDirectory(temp_.path());
    process.start(tarnwickProgram(), {"pack", "large", "-o", "out/large.vpk"});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // The folder starts with the old package alone, so a second name means that writing has begun.
    // The loop also ends after a minute or when the program exits, and the check below then fails
    // before a signal is sent.
    while (namesIn(path("out")).size() < 2 && waited.elapsed() < 60000 &&
           process.state() == QProcess::Running)
        QThread::usleep(500);
    ASSERT_EQ(namesIn(path("out")).size(), 2u) << "the writer made its temporary file";
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // A process killed by SIGINT would count as a crash. A normal exit shows that the program
    // handled the signal and ended by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(process.readAllStandardError()).contains("interrupted; nothing was written"));
    EXPECT_EQ(namesIn(path("out")), QStringList{"large.vpk"});
    EXPECT_EQ(readFile(path("out/large.vpk")), "the old package");
}

class GrepCli : public PackCli {
protected:
    void SetUp() override {
        // Comes first because it makes the addon folder that the files below are added to.
        PackCli::SetUp();
        // Ten bytes: three control bytes, the six letters of the word and one more control byte.
        // The zero byte needs the explicit length.
        put(path("addon/bin/data.bin"), QByteArray("\0\1\2needle\3", 10));
        put(path("addon/bin/other.bin"), QByteArray("\0\1\2hay\3", 7));
        put(path("addon/cfg/term.cfg"), "echo \x1b]0;title\x07 needle\n");
        // Preloaded files are kept in the package's directory and the rest in its data, so the
        // searches below cover both places.
        const Outcome packed = run({"pack", "addon", "-o", "p.vpk", "--preload-ext", "vmt,cfg", "-q"});
        ASSERT_EQ(packed.status, 0) << packed.err.toStdString();
    }
};

TEST_F(GrepCli, PrintsMatchingLinesLikeGrepAndExitsByWhatItFound) {
    struct Case {
        QStringList arguments;
        int status;
        QString out;
    };
    // Status 0 means a match, 1 none and 2 an error: a broken pattern, a missing package or no
    // package at all. With --fixed the pattern from the case before is plain text, which no file
    // contains. "hay" is in other.bin, which the extension filter leaves out. Under -q the status
    // alone tells of the match.
    const std::vector<Case> cases = {
        {{"grep", "needle", "p.vpk"},
         0,
         "bin/data.bin: binary file matches\ncfg/term.cfg:1:echo ?]0;title? needle\n"
         "scripts/long list.txt:3:needle at the end\n"},
        {{"grep", "NEEDLE", "p.vpk", "--ignore-case", "--ext", "txt"},
         0,
         "scripts/long list.txt:3:needle at the end\n"},
        {{"grep", "\\$base[a-z]+", "p.vpk"}, 0, "materials/crate.vmt:3:\t\"$basetexture\" \"props/crate\"\n"},
        {{"grep", "--fixed", "$base[a-z]+", "p.vpk"}, 1, ""},
        {{"grep", "hay", "p.vpk", "--ext", ".vmt,.txt"}, 1, ""},
        {{"grep", "-q", "first", "p.vpk"}, 0, ""},
        {{"grep", "([", "p.vpk"}, 2, ""},
        {{"grep", "x", "missing.vpk"}, 2, ""},
        {{"grep", "x"}, 2, ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, c.status)
            << c.arguments.join(' ').toStdString() << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, c.out) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(GrepCli, SearchesSteamCacheEntries) {
    TestSupport::CacheFixture cache;
    const std::string text = "// server settings\nsv_cheats 0\nhostname \"needle\"\n";
    // The entry's name is the full path inside the cache, and the output line starts with it.
    cache.files = {{"cstrike/cfg/server.cfg", {text.begin(), text.end()}}};
    ASSERT_TRUE(TestSupport::writeFile(path("c.gcf").toStdString(), TestSupport::buildGCF(cache)));
    const Outcome outcome = run({"grep", "host.*needle", "c.gcf"});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, "cstrike/cfg/server.cfg:3:hostname \"needle\"\n");
}

} // namespace
