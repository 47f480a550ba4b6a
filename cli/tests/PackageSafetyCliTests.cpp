// The package commands on the files users actually hand them: any archive of a VPK set, special
// files and folders, and a package cut short while it is being extracted.
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VBSPWriter.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/ZIPWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Check exit before relying on status: status is the program's own exit code only after a normal
// exit. The test that cuts an archive short prints it as a signal number when the process has
// crashed.
struct Outcome {
    QProcess::ExitStatus exit;
    int status;
    QString out;
    QString err;
};

// TW_BUILD_DIR must be set when the tests run. Without it the path becomes /bin/tarnwick, outside
// the build folder.
QString tarnwickProgram() {
    return qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick");
}

Outcome finish(QProcess& process, int timeout = 120000) {
    // A timeout is recorded with EXPECT because ASSERT can only be used in functions that return
    // void.
    EXPECT_TRUE(process.waitForFinished(timeout)) << "tarnwick did not finish";
    // A process that is still running is killed and waited for, so it cannot outlive the test. Its
    // outcome then shows a crash exit, which the tests that check for NormalExit report as well.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus(), process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Runs the program to its end and collects its output. The default limit is two minutes; the test
// for pipes passes a shorter one, because there a hang is the very failure it looks for.
Outcome tarnwick(const QStringList& arguments, int timeout = 120000) {
    QProcess process;
    process.start(tarnwickProgram(), arguments);
    return finish(process, timeout);
}

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Folders carry no trailing slash here, so the expected text is "maps sound", not "maps/ sound/".
// Hidden and special entries are included, which is what reveals leftover temporary files.
QStringList tree(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        found << QDir(folder).relativeFilePath(it.filePath());
    }
    found.sort();
    return found;
}

TEST(PackageSafetyCli, AnyArchiveOfASetListsAndExtractsTheSet) {
    QTemporaryDir scratch;
    TestSupport::VPKFixture fixture;
    // The last number of an entry selects its archive: c1.bsp goes to pak01_000.vpk and a.wav to
    // pak01_001.vpk, while readme.txt is embedded in the directory file. c1.bsp begins with the
    // signature of a ZIP file, so a check of the first bytes alone could take archive 000 for a
    // ZIP package.
    fixture.entries = {{"maps/c1.bsp", bytes("PK\x03\x04 not a zip"), 0, 0},
                       {"sound/a.wav", bytes("RIFF"), 0, 1},
                       {"readme.txt", bytes("embedded")}};
    ASSERT_FALSE(TestSupport::WriteVPK(fixture, scratch.path().toStdString(), "pak01").empty());
    const QString expected = QStringLiteral("maps/\nmaps/c1.bsp\nreadme.txt\nsound/\nsound/a.wav\n");
    // Whichever file of the set is named, the result must be the same full listing, including the
    // entries stored in the other files.
    for (const char* name : {"pak01_dir.vpk", "pak01_000.vpk", "pak01_001.vpk"}) {
        SCOPED_TRACE(name);
        const QString path = scratch.filePath(QLatin1String(name));
        const Outcome list = tarnwick({QStringLiteral("list"), path});
        EXPECT_EQ(list.status, 0) << list.err.toStdString();
        EXPECT_EQ(list.out, expected);
        const Outcome info = tarnwick({QStringLiteral("info"), path});
        EXPECT_EQ(info.status, 0) << info.err.toStdString();
        EXPECT_TRUE(info.out.contains(QStringLiteral("File type: 9 (VPK)"))) << info.out.toStdString();
    }
    const QString out = scratch.filePath(QStringLiteral("out"));
    // The data of a.wav is in the very archive named here, but its entry is in the directory file,
    // so the command has to find that one first. Being named on its own, the item lands directly
    // in the destination, without its sound folder.
    const Outcome extract =
        tarnwick({QStringLiteral("extract"), scratch.filePath(QStringLiteral("pak01_001.vpk")),
                  QStringLiteral("sound/a.wav"), QStringLiteral("-o"), out});
    EXPECT_EQ(extract.status, 0) << extract.err.toStdString();
    QFile wav(out + QStringLiteral("/a.wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    EXPECT_EQ(wav.readAll(), QByteArray("RIFF"));
}

TEST(PackageSafetyCli, FoldersPipesAndMissingFilesAreRefusedAtOnceWithTheirReason) {
    QTemporaryDir scratch;
    const QString fifo = scratch.filePath(QStringLiteral("pipe.vpk"));
    // Opening a pipe for reading blocks until something opens it for writing, and nothing does so
    // here. The program has to recognise the pipe before an ordinary open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {fifo, QStringLiteral("is a named pipe, not a regular file")},
        {scratch.path(), QStringLiteral("is a folder, not a package")},
        {scratch.filePath(QStringLiteral("absent.vpk")), QStringLiteral("no such file")},
    };
    // Three paths and four commands make 12 runs, so each command is shown to refuse each kind of
    // path.
    for (const auto& c : cases) {
        for (const QString& command : {QStringLiteral("info"), QStringLiteral("list"),
                                       QStringLiteral("search"), QStringLiteral("extract")}) {
            SCOPED_TRACE((command + QLatin1Char(' ') + c.path).toStdString());
            QStringList arguments{command, c.path};
            // search needs a text to look for. Without it the command would fail for bad usage,
            // also with status 2, and the reason for refusing the path would not be tested.
            if (command == QLatin1String("search")) arguments << QStringLiteral("x");
            // The destination keeps anything written by mistake inside the scratch folder instead
            // of the current one.
            if (command == QLatin1String("extract"))
                arguments << QStringLiteral("-o") << scratch.filePath("out");
            // The limit of 20 seconds turns a command stuck on the pipe into a failure soon,
            // instead of after the default two minutes.
            const Outcome run = tarnwick(arguments, 20000);
            EXPECT_EQ(run.exit, QProcess::NormalExit);
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.err.contains(c.path + QStringLiteral(": ") + c.reason)) << run.err.toStdString();
        }
    }
}

TEST(PackageSafetyCli, AnUnreadableFileSaysWhy) {
    // Permission bits do not stop root from reading, so the expected error could not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file, so no file is unreadable here";
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("locked.vpk"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x34\x12\xAA\x55", 4);
    file.close();
    // The permissions are removed only after the file is written and closed. Deleting it later
    // depends on the permissions of its folder, so the scratch folder can still be cleaned up.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    const Outcome run = tarnwick({QStringLiteral("info"), path});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(path + QStringLiteral(": cannot be read: Permission denied")))
        << run.err.toStdString();
}

TEST(PackageSafetyCli, ZIPPackagesListAndExtractTheirExactBytesAndKeepHostileNamesIn) {
    QTemporaryDir scratch;
    const std::vector<uint8_t> big = TestSupport::PatternBytes(5, 400000);
    // The package lies one level down, in mod, and is extracted to mod/out. An entry "../evil.txt"
    // that was followed would land in mod/evil.txt, still within the scratch folder, where the
    // test can look for it.
    const QString zip = scratch.filePath(QStringLiteral("mod/mod.zip"));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("mod"))));
    ASSERT_TRUE(TestSupport::writeFile(
        zip.toStdString(),
        TestSupport::BuildZIP(
            {{"maps/big.bsp", big, true}, {"../evil.txt", bytes("up")}, {"readme.txt", bytes("hi")}})));
    const Outcome list = tarnwick({QStringLiteral("list"), zip});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("maps/big.bsp\n"))) << list.out.toStdString();
    const QString out = scratch.filePath(QStringLiteral("mod/out"));
    const Outcome extract = tarnwick({QStringLiteral("extract"), zip, QStringLiteral("-o"), out});
    // Status 1 says that some item failed. The checks below show that the other entries were still
    // written completely.
    EXPECT_EQ(extract.status, 1) << "the hostile name is refused: " << extract.err.toStdString();
    EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("mod/evil.txt"))));
    EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("evil.txt"))));
    QFile level(out + QStringLiteral("/maps/big.bsp"));
    ASSERT_TRUE(level.open(QIODevice::ReadOnly));
    // The length is passed explicitly because the pattern is binary data, and a zero byte would
    // otherwise end the comparison value early.
    EXPECT_EQ(level.readAll(), QByteArray(reinterpret_cast<const char*>(big.data()), qsizetype(big.size())));
    QFile readme(out + QStringLiteral("/readme.txt"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), QByteArray("hi"));
}

TEST(PackageSafetyCli, VerifyPassesCleanPackagesAndNamesEachProblem) {
    QTemporaryDir scratch;
    TestSupport::VPKFixture fixture;
    // Only c1.bsp goes into archive 000; readme.txt stays in the directory file. Damage to the
    // archive therefore concerns a single entry.
    fixture.entries = {{"maps/c1.bsp", TestSupport::PatternBytes(6, 3000), 0, 0},
                       {"readme.txt", bytes("hi")}};
    const QString directory =
        QString::fromStdString(TestSupport::WriteVPK(fixture, scratch.path().toStdString(), "pak01"));
    const Outcome clean = tarnwick({QStringLiteral("verify"), directory});
    EXPECT_EQ(clean.status, 0) << clean.out.toStdString() << clean.err.toStdString();
    // The byte count is the 3000 of c1.bsp plus the 2 of readme.txt.
    EXPECT_EQ(clean.out, QStringLiteral("2 entries (3002 bytes) and 4 records checked: everything checks\n"));

    QFile archive(scratch.filePath(QStringLiteral("pak01_000.vpk")));
    // ReadWrite keeps the existing contents, while WriteOnly would empty the file. The archive
    // keeps its length, so the damage shows only in the checksums.
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    // Offset 100 lies within the 3000 bytes of c1.bsp, which begin at the start of the archive.
    archive.seek(100);
    archive.write("X");
    archive.close();
    const Outcome broken = tarnwick({QStringLiteral("verify"), directory});
    EXPECT_EQ(broken.status, 1);
    const QStringList lines = broken.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One changed byte gives two problems, since it is covered both by the MD5 of the archive's
    // range and by the CRC-32 of the entry. The summary is the third line.
    ASSERT_EQ(lines.size(), 3) << broken.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("archive 000 bytes 0+3000: MD5 is ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("maps/c1.bsp: CRC-32 is "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(": 2 problems")));
    // The same problems as one JSON object, each "where: what" as the text line prints it.
    const Outcome json = tarnwick({QStringLiteral("verify"), QStringLiteral("--json"), directory});
    EXPECT_EQ(json.status, 1);
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // The default of true makes the check fail if "passed" is absent, so a missing field cannot
    // look like a reported failure.
    EXPECT_FALSE(report.value(QStringLiteral("passed")).toBool(true));
    EXPECT_EQ(report.value(QStringLiteral("entriesChecked")).toInt(), 2);
    const QJsonArray problems = report.value(QStringLiteral("problems")).toArray();
    ASSERT_EQ(problems.size(), 2) << json.out.toStdString();
    for (int i = 0; i < 2; ++i) {
        const QJsonObject problem = problems[i].toObject();
        EXPECT_EQ(problem.value(QStringLiteral("where")).toString() + QStringLiteral(": ") +
                      problem.value(QStringLiteral("what")).toString(),
                  lines[i]);
    }

    const Outcome absent =
        tarnwick({QStringLiteral("verify"), scratch.filePath(QStringLiteral("absent.vpk"))});
    // Status 2 separates a package that could not be checked at all from status 1, where the check
    // ran and found problems.
    EXPECT_EQ(absent.status, 2);
    EXPECT_TRUE(absent.err.contains(QStringLiteral("no such file")));
}

TEST(PackageSafetyCli, SourceLevelsShowTheirPakfileAndEntities) {
    QTemporaryDir scratch;
    TestSupport::VBSPFixture level;
    // The entity text is stored compressed, while the extracted c2.ent is compared with the plain
    // text. The test thus covers decompression too.
    level.lzmaEntities = true;
    level.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    // The second name uses a backslash. The listing below shows it as "../evil.txt", so a
    // backslash counts as a folder separator and the name must be refused like one with a slash.
    level.pakfile = TestSupport::BuildZIP(
        {{"materials/maps/c2/a.vmt", bytes("\"patch\" {}")}, {"..\\evil.txt", bytes("up")}});
    // The level's file name matters: c2.bsp is what gives the entity item its name, c2.ent.
    const QString path = scratch.filePath(QStringLiteral("c2.bsp"));
    ASSERT_TRUE(TestSupport::writeFile(path.toStdString(), TestSupport::BuildVBSP(level)));
    const Outcome list = tarnwick({QStringLiteral("list"), path});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("../\n../evil.txt\nc2.ent\nmaterials/\n")))
        << list.out.toStdString();
    const Outcome info = tarnwick({QStringLiteral("info"), path});
    EXPECT_TRUE(info.out.contains(QStringLiteral("File type: 4 (VBSP)\nVersion: 20\n")))
        << info.out.toStdString();
    const QString out = scratch.filePath(QStringLiteral("out"));
    const Outcome extract = tarnwick({QStringLiteral("extract"), path, QStringLiteral("-o"), out});
    EXPECT_EQ(extract.status, 1) << "the hostile name is refused";
    // The destination is directly below the scratch folder, so one step up from it leads here.
    EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("evil.txt"))));
    QFile entities(out + QStringLiteral("/c2.ent"));
    ASSERT_TRUE(entities.open(QIODevice::ReadOnly));
    EXPECT_EQ(entities.readAll(), QByteArray::fromStdString(level.entities));
    QFile material(out + QStringLiteral("/materials/maps/c2/a.vmt"));
    ASSERT_TRUE(material.open(QIODevice::ReadOnly));
    EXPECT_EQ(material.readAll(), QByteArray("\"patch\" {}"));
}

// /proc/PID/io: bytes the process has read so far.
uint64_t bytesRead(qint64 pid) {
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    // A file that cannot be opened counts as 0 bytes read. The caller then simply goes on waiting
    // until its time limit.
    if (!io.open(QIODevice::ReadOnly)) return 0;
    // "rchar: " is 7 characters long, so the number starts at index 7. The counter covers bytes
    // passed through read calls, cached ones included, but not data reached through a memory
    // mapping.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: ")) return line.mid(7).toULongLong();
    return 0;
}

TEST(PackageSafetyCli, APackageCutShortWhileExtractingFailsThatFileAndGoesOn) {
    QTemporaryDir scratch;
    // 256 MiB is far more than the 32 MiB the test waits for, which leaves most of the file unread
    // when the archive is cut.
    constexpr uint64_t big = 256u << 20;
    TestSupport::VPKFixture fixture;
    TestSupport::VPKFixtureEntry large;
    large.path = "maps/big.bsp";
    large.archive = 0;
    large.patternSize = big;
    large.patternSeed = 3;
    // The small file is in archive 1, so cutting archive 0 leaves its data whole and it must still
    // be extracted.
    fixture.entries = {large, {"sound/small.wav", bytes("RIFF small"), 0, 1}};
    const std::string directory = TestSupport::WriteVPK(fixture, scratch.path().toStdString(), "pak01");
    ASSERT_FALSE(directory.empty());
    const QString archive = scratch.filePath(QStringLiteral("pak01_000.vpk"));
    const QString out = scratch.filePath(QStringLiteral("out"));

    QProcess process;
    process.start(tarnwickProgram(),
                  {QStringLiteral("extract"), QString::fromStdString(directory), QStringLiteral("-o"), out});
    ASSERT_TRUE(process.waitForStarted());
    // Cut the archive once the extraction is well into it (or after a while, should the
    // reads not show in the process's counters).
    QElapsedTimer timer;
    timer.start();
    // The wait ends at 32 MiB read, after 2 seconds, or when the process is no longer running,
    // whichever comes first.
    while (bytesRead(process.processId()) < (32u << 20) && timer.elapsed() < 2000 &&
           process.state() == QProcess::Running)
        QThread::msleep(1);
    // The file is shortened in place, so a process that already has it open sees the change as
    // well. Only 10 MiB of the 256 remain, less than the 32 MiB waited for, so reading on from
    // there meets the end of the file.
    ASSERT_EQ(::truncate(QFile::encodeName(archive).constData(), 10 << 20), 0);
    const Outcome run = finish(process);

    // Touching mapped memory beyond the new end of a file raises SIGBUS, which would end the
    // process as a crash. The shortened archive must show up as an ordinary extraction error
    // instead.
    EXPECT_EQ(run.exit, QProcess::NormalExit) << "signal " << run.status;
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // The error has to name the file that failed, not just the archive that was cut.
    EXPECT_TRUE(run.err.contains(QStringLiteral("maps/big.bsp"))) << run.err.toStdString();
    // The other file is extracted; nothing partial is left, under its name or a temporary one.
    EXPECT_EQ(tree(out).join(QLatin1Char(' ')).toStdString(), "maps sound sound/small.wav");
}

} // namespace
