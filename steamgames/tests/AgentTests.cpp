// The agent program: exit statuses, log lines, and what it helps, run from its bundle.
#include "platform/TWAppleDouble.h"
#include "platform/TWFileManager.h"
#include "platform/TWLocations.h"
#include "platform/TWUserDefaults.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// Starts the built agent as a separate process and judges it from outside: by its exit status, its
// log lines and what it leaves on disk, such as a game's creator code, a companion app or a stored
// default. Tests that need a game write one into the default SteamApps folder first, then pass the
// executable's path to runAgent(). There is no fixture to reset these folders between tests, so
// each test that writes a game uses a different one.
const QString kAgent = QStringLiteral(TW_AGENT_EXECUTABLE);

// A status of -1 means the process didn't exit normally. A normal exit status on Unix is never
// negative, so the two can't be confused.
struct AgentRun {
    int status = -1;
    QStringList lines; // log lines, without the program-name prefix
};

AgentRun runAgent(const QStringList& arguments) {
    QProcess process;
    // Starts from a copy of the test's own environment, so the changes below reach only the agent.
    // Removing TW_RESOURCE_DIR keeps a value set for the tests from being passed on to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_LOG_STDERR"), QStringLiteral("1"));
    environment.remove(QStringLiteral("TW_RESOURCE_DIR"));
    process.setProcessEnvironment(environment);
    process.start(kAgent, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    AgentRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString prefix = QStringLiteral("SourceTarnwickAgent: ");
    // A log line may span several lines (the game list); continuation lines join the last one.
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'))) {
        // Text before the first prefixed line is dropped, and so are blank lines. A game list that
        // spans three lines in the output still counts as one entry, which the checks on the
        // number of lines rely on.
        if (line.startsWith(prefix))
            run.lines << line.mid(prefix.size());
        else if (!run.lines.isEmpty() && !line.isEmpty())
            run.lines.last() += QLatin1Char('\n') + line;
    }
    return run;
}

// Reads the attributes from disk on each call, so it sees what the agent process has just written.
// A file without a creator code gives 0.
OSType creatorOnDisk(const QString& path) {
    return TWFileAttributes::fileHFSCreatorCode(
        TWFileManager::defaultManager().attributesOfItemAtPath(path, nullptr));
}

QString steamApps() {
    return defaultSteamAppsPath(TWLocations::applicationSupportPath());
}

} // namespace

TEST(Agent, WithoutArgumentsExitsWithStatusOneAfterItsFirstLine) {
    const AgentRun run = runAgent({});
    EXPECT_EQ(run.status, 1);
    // Compares the whole list, so any further log line would fail the test too.
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("SourceTarnwickAgentMain()")});
}

TEST(Agent, FolderOrMissingPathIsNoGame) {
    const QString folder = TWLocations::homePath();
    AgentRun run = runAgent({folder});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("SourceTarnwickAgentMain()"),
                                      QStringLiteral("no game found at %1, exiting...").arg(folder)}));
    run = runAgent({folder + QStringLiteral("/missing")});
    EXPECT_EQ(run.status, 0);
    // value(1) gives an empty string when there is no second line, so a log that is too short
    // fails the comparison instead of reading past the end.
    EXPECT_EQ(run.lines.value(1), QStringLiteral("no game found at %1/missing, exiting...").arg(folder));
}

TEST(Agent, HelpsAnUnhelpedGameFoundThroughADifferentLetterCase) {
    const QString executable = writeGame(steamApps(), {});
    const QString upper = QFileInfo(executable).path() + QStringLiteral("/HL2_OSX");
    // The link makes the other spelling work on a case-sensitive file system too. The checks below
    // look at the real executable and its lower-case name, not at the link.
    ASSERT_TRUE(QFile::link(executable, upper)); // the same file, reached by another spelling
    const AgentRun run = runAgent({upper, QStringLiteral("ignored")});
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.lines.size(), 2);
    EXPECT_TRUE(run.lines[1].startsWith(QStringLiteral("games == (\n    <VSGame: 0x")))
        << run.lines[1].toStdString();
    // The list shows the game as it was before helping, so it says NO even though the creator code
    // is set by the time the agent has exited.
    EXPECT_TRUE(run.lines[1].contains(QStringLiteral(" - Half-Life 2, isHelped == NO, isRunning == NO")));
    EXPECT_EQ(creatorOnDisk(executable), TWFourCharCode("VHL2"));
    EXPECT_TRUE(
        QFileInfo(QFileInfo(executable).path() + QStringLiteral("/hl2_osx (for USB Overdrive).app")).isDir());
    EXPECT_FALSE(run.lines.join(QLatin1Char('\n')).contains(QStringLiteral("failed to help game!")));
}

TEST(Agent, LeavesAGameThatIsStillHelpedUntouched) {
    const QString executable = writeGame(steamApps(), {.folder = QStringLiteral("portal 2"),
                                                       .executable = QStringLiteral("portal2_osx"),
                                                       .shortName = QStringLiteral("portal2")});
    // The first run helps the game, so the second run below finds it already helped.
    ASSERT_EQ(runAgent({executable}).status, 0);
    ASSERT_EQ(creatorOnDisk(executable), TWFourCharCode("VPT2"));
    const QString side = TWAppleDouble::sidePathForPath(executable);
    const QString companion =
        QFileInfo(executable).path() + QStringLiteral("/portal2_osx (for USB Overdrive).app");
    // Removing the companion app leaves a trap: if the second run helped the game again, the app
    // would be back.
    ASSERT_TRUE(QDir(companion).removeRecursively());
    QFile sideFile(side);
    ASSERT_TRUE(sideFile.open(QIODevice::ReadOnly));
    const QByteArray before = sideFile.readAll();
    // The time is kept along with the bytes, because rewriting the side file with the same content
    // would show only in its modification time.
    const QDateTime modified = QFileInfo(side).lastModified();
    sideFile.close();

    const AgentRun run = runAgent({executable});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines.size(), 2); // the start and the game list, nothing else
    ASSERT_TRUE(sideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(sideFile.readAll(), before);
    EXPECT_EQ(QFileInfo(side).lastModified(), modified);
    EXPECT_FALSE(QFileInfo::exists(companion));
}

TEST(Agent, UnknownExecutableEndsQuietly) {
    // The file has the name of a known game's executable but lies outside SteamApps. The name
    // alone must not get it a creator code.
    const QString stranger = TWLocations::homePath() + QStringLiteral("/hl2_osx");
    ASSERT_TRUE(writeBytes(stranger, "x"));
    const AgentRun run = runAgent({stranger});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines.size(), 2);
    EXPECT_EQ(creatorOnDisk(stranger), 0u);
}

TEST(Agent, WithTheAgentInstalledHelpingStoresKeepHelpedInTheAgentsDefaults) {
    // An app folder with an empty Contents is enough to count as installed here; no program needs
    // to be inside it.
    ASSERT_TRUE(QDir().mkpath(TWLocations::applicationSupportPath() +
                              QStringLiteral("/Source Tarnwick/SourceTarnwickAgent.app/Contents")));
    const QString executable = writeGame(
        steamApps(), {.folder = QStringLiteral("team fortress 2"), .shortName = QStringLiteral("tf")});
    ASSERT_EQ(runAgent({executable}).status, 0);
    EXPECT_EQ(creatorOnDisk(executable), TWFourCharCode("VTF2"));
    // Reads the agent's own defaults domain, not that of the test program, with the game's
    // identifier as the key. A missing entry converts to 0, so the check for 1 also proves that
    // something was stored.
    const QVariant stored = TWUserDefaults::standardUserDefaults().objectForKey(
        QStringLiteral("com.valvesoftware.tf2"), QStringLiteral("com.quillmere.SourceTarnwickAgent"),
        TWUserDefaultsCurrentUserDomain);
    EXPECT_EQ(stored.toULongLong(), 1u);
}

TEST(Agent, FindsItsLibrariesInsideItsBundle) {
    const QString frameworks = QFileInfo(kAgent).path() + QStringLiteral("/../Frameworks");
    for (const char* name : {"libgamewarden.so", "libtwplatform.so"})
        EXPECT_TRUE(QFileInfo(frameworks + QLatin1Char('/') + QLatin1String(name)).isFile()) << name;
    QProcess ldd;
    // ldd prints the path each library resolves to. The "MacOS/../Frameworks" part shows that the
    // search starts from the executable's own folder, so a copy elsewhere on the system wouldn't
    // pass.
    ldd.start(QStringLiteral("ldd"), {kAgent});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString resolved = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_TRUE(resolved.contains(
        QStringLiteral("SourceTarnwickAgent.app/Contents/MacOS/../Frameworks/libgamewarden.so")))
        << resolved.toStdString();
    EXPECT_TRUE(resolved.contains(QStringLiteral("Contents/MacOS/../Frameworks/libtwplatform.so")))
        << resolved.toStdString();
    const QString info = QFileInfo(kAgent).path() + QStringLiteral("/../Info.plist");
    QFile plist(info);
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    // This identifier is also the defaults domain that the test above reads from, so the two have
    // to stay the same.
    EXPECT_TRUE(plist.readAll().contains("<string>com.quillmere.SourceTarnwickAgent</string>"));
}
