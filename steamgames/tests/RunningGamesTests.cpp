// Running state, delegate calls and automatic helping, driven by a fake process list.
#include "VSSteamManager.h"
#include "launch/AgentBundle.h"
#include "platform/TWFileManager.h"
#include "platform/TWLocations.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "workspace/VSWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// Keeps the executable paths in the order the calls arrive, so a test can check both how often the
// delegate was called and for which game. Storing the path instead of the VSGame reference keeps
// the record independent of the game's lifetime.
struct RecordingDelegate : VSSteamManagerDelegate {
    void gameDidLaunch(VSGame& game) override { launched.push_back(game.executablePath()); }
    void gameDidTerminate(VSGame& game) override { terminated.push_back(game.executablePath()); }
    std::vector<QString> launched, terminated;
};

// Tests use the creator code on disk as the evidence of helping: 0 means none was written, while a
// helped Portal 2 reads back VPT2.
OSType creatorOnDisk(const QString& path) {
    return TWFileAttributes::fileHFSCreatorCode(
        TWFileManager::defaultManager().attributesOfItemAtPath(path, nullptr));
}

class RunningGamesTest : public testing::Test {
protected:
    // Runs once for the suite, so the tests share these two games on disk and whatever one test
    // writes to them is still there for the next.
    static void SetUpTestSuite() {
        const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
        hl2 = writeGame(root, {});
        portal2 = writeGame(root, {.folder = QStringLiteral("portal 2"),
                                   .executable = QStringLiteral("portal2_osx"),
                                   .shortName = QStringLiteral("portal2")});
    }
    // The list is empty at the first poll and the delegate is attached after it, so nothing that
    // poll notices lands in this test's record. The source captures this, which is why TearDown
    // must replace it before the fixture goes away.
    void SetUp() override {
        VSWorkspace::sharedWorkspace().setProcessListSource([this] { return processes; });
        VSWorkspace::sharedWorkspace().poll();
        manager.setDelegate(&delegate);
        manager.locateSteamApps();
    }
    // The order matters. The delegate is detached first so the final poll cannot call into it, the
    // list is emptied and polled while the source still works so running games are seen to quit,
    // and the source is dropped last. The manager and workspace outlive the fixture, so anything
    // left set here would reach the next test.
    void TearDown() override {
        manager.setDelegate(nullptr);
        manager.setMonitoringGames(false);
        VSSteamManager::setDefaultPersistentOptions(VSGameOptionNone);
        processes.clear();
        VSWorkspace::sharedWorkspace().poll();
        VSWorkspace::sharedWorkspace().setProcessListSource({});
    }

    static inline QString hl2, portal2;
    VSSteamManager& manager = VSSteamManager::defaultManager();
    RecordingDelegate delegate;
    // The source returns a copy of this vector, so a change here takes effect at the next poll().
    std::vector<VSRunningApplication> processes;
};

} // namespace

TEST_F(RunningGamesTest, LaunchAndQuitAreFollowedAndTheDelegateHearsEachOnce) {
    // An ordinary process listed ahead of the game checks that it is passed over: launched must
    // equal exactly the one hl2 path.
    processes.push_back({QStringLiteral("/usr/bin/unrelated"), 10});
    processes.push_back({hl2, 4242});
    VSWorkspace::sharedWorkspace().poll();
    ASSERT_EQ(delegate.launched, std::vector<QString>{hl2});
    const auto game = manager.gameWithPath(hl2);
    ASSERT_TRUE(game);
    EXPECT_TRUE(game->isRunning());
    EXPECT_EQ(game->processIdentifier(), 4242);
    const VSGame copy(*game); // a copy describes the game, not its process
    EXPECT_EQ(copy.processIdentifier(), -1);
    // The copy still counts as running although its process identifier is -1, so -1 alone must not
    // be read as "not running".
    EXPECT_TRUE(copy.isRunning());
    EXPECT_TRUE(copy.isEqualToGame(*game));
    ASSERT_EQ(manager.runningGames().size(), 1u);
    // Compares the pointers: the manager lists the same object that gameWithPath() returned, not a
    // copy.
    EXPECT_EQ(manager.runningGames().front(), game);

    VSWorkspace::sharedWorkspace().poll(); // nothing changed
    manager.locateSteamApps();             // a rescan alone reports nothing new
    EXPECT_EQ(delegate.launched.size(), 1u);

    // hl2 was pushed last, so this drops the game and leaves the unrelated process running.
    processes.pop_back();
    VSWorkspace::sharedWorkspace().poll();
    EXPECT_EQ(delegate.terminated, std::vector<QString>{hl2});
    // The pointer obtained before the quit shows the new state, because the known object is
    // updated in place.
    EXPECT_FALSE(game->isRunning());
    EXPECT_EQ(game->processIdentifier(), -1);
    EXPECT_TRUE(manager.runningGames().empty());
    manager.locateSteamApps();
    EXPECT_EQ(delegate.terminated.size(), 1u);
}

TEST_F(RunningGamesTest, ALaunchSeenThroughDifferentLetterCaseIsTheSameGame) {
    // The folders are upper-cased along with the file name, so the whole path has to be matched
    // without regard to case.
    processes.push_back({hl2.toUpper(), 99});
    VSWorkspace::sharedWorkspace().poll();
    ASSERT_EQ(delegate.launched.size(), 1u);
    EXPECT_EQ(manager.gameWithPath(hl2)->processIdentifier(), 99);
}

TEST_F(RunningGamesTest, WillLaunchDoesNotHelpWhileNotMonitoring) {
    // The default asks for helping, so monitoring being off is what must prevent it here.
    VSSteamManager::setDefaultPersistentOptions(VSGameOptionKeepHelped);
    processes.push_back({portal2, 500});
    VSWorkspace::sharedWorkspace().poll();
    // The next test gives the same file a creator code and does not itself take it away, so this
    // check for 0 counts on running before it.
    EXPECT_EQ(creatorOnDisk(portal2), 0u);
}

TEST_F(RunningGamesTest, OptionsStoredAsZeroFallBackToTheDefaultAndTheGameIsHelped) {
    const auto game = manager.gameWithPath(portal2);
    ASSERT_TRUE(game);
    // Stores an explicit zero, which reads back as VSGameOptionNone. At launch that zero does not
    // count as a choice against helping: the default, KeepHelped, applies instead.
    ASSERT_TRUE(manager.setPersistentOptions(VSGameOptionNone, game.get(), nullptr));
    EXPECT_EQ(manager.persistentOptionsForGame(game.get()), VSGameOptionNone);
    manager.setMonitoringGames(true);
    // Set after monitoring starts but before the poll, so the launch has to use the default
    // current at that moment.
    VSSteamManager::setDefaultPersistentOptions(VSGameOptionKeepHelped);
    processes.push_back({portal2, 501});
    VSWorkspace::sharedWorkspace().poll();
    EXPECT_EQ(creatorOnDisk(portal2), TWFourCharCode("VPT2"));
}

TEST_F(RunningGamesTest, StoredOptionsAreReadUnderTheBundleIdentifier) {
    const auto game = manager.gameWithPath(hl2);
    ASSERT_TRUE(game);
    EXPECT_EQ(manager.persistentOptionsForGame(game.get()), VSGameOptionNone);
    // Writes the raw value past setPersistentOptions() to pin the storage format: the key is the
    // bare bundle identifier and the number 1 reads as KeepHelped.
    TWUserDefaults::standardUserDefaults().setObject(1, QStringLiteral("com.valvesoftware.hl2"));
    EXPECT_EQ(manager.persistentOptionsForGame(game.get()), VSGameOptionKeepHelped);
    EXPECT_EQ(manager.persistentOptionsForGame(nullptr), VSGameOptionNone);
    // User defaults are shared by the tests in this process, so the entry is taken out again.
    TWUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("com.valvesoftware.hl2"));
}

TEST_F(RunningGamesTest, AgentStatusFollowsTheInstalledBundle) {
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentNotInstalled);
    EXPECT_TRUE(manager.sourceTarnwickLaunchAgentPath().isEmpty());
    const QString installed =
        TWLocations::applicationSupportPath() + QStringLiteral("/Source Tarnwick/SourceTarnwickAgent.app");
    ASSERT_TRUE(QDir().mkpath(installed + QStringLiteral("/Contents")));
    // As new as the agent the build ships, so no update is due.
    const QString shipped = Gamewarden::Agent::shippedAgentBundlePath();
    // If the build ships no agent, the bundle stays without an Info.plist and must still count as
    // installed.
    if (!shipped.isEmpty()) {
        ASSERT_TRUE(QFile::copy(shipped + QStringLiteral("/Contents/Info.plist"),
                                installed + QStringLiteral("/Contents/Info.plist")));
    }
    // The status is checked after a rescan each time the bundle appears or disappears.
    manager.locateSteamApps();
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentInstalled);
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentPath(), installed);
    ASSERT_TRUE(QDir(installed).removeRecursively());
    manager.locateSteamApps();
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentNotInstalled);
}

TEST_F(RunningGamesTest, AProcessReportedThroughItsResolvedPathIsTheGame) {
    // A game folder that is a link to another disk: the scan knows the link's spelling, the
    // process list reports the resolved one.
    const QString elsewhere = TWLocations::homePath() + QStringLiteral("/Other Disk");
    const QString resolved = writeGame(elsewhere, {.account = QStringLiteral("games"),
                                                   .folder = QStringLiteral("team fortress 2"),
                                                   .shortName = QStringLiteral("tf")});
    const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
    // Links the folder holding the executable, not the executable itself, so the path the scan
    // finds passes through the link.
    ASSERT_TRUE(QFile::link(QFileInfo(resolved).path(), root + QStringLiteral("/gordon/team fortress 2")));
    manager.locateSteamApps();
    const auto tf2 = manager.gameWithPath(root + QStringLiteral("/gordon/team fortress 2/hl2_osx"));
    ASSERT_TRUE(tf2);
    // canonicalFilePath() also resolves links higher up, for instance in the home folder, as a
    // real process list would.
    processes.push_back({QFileInfo(resolved).canonicalFilePath(), 31});
    VSWorkspace::sharedWorkspace().poll();
    EXPECT_TRUE(tf2->isRunning());
    EXPECT_EQ(tf2->processIdentifier(), 31);
    EXPECT_EQ(delegate.launched, std::vector<QString>{tf2->executablePath()});
}

TEST(ProcessList, ReadsThisProcessFromProc) {
    const auto processes = readProcessList();
    const qint32 self = qint32(QCoreApplication::applicationPid());
    // Searches by process identifier because the rest of the real list differs from run to run.
    const auto it = std::find_if(processes.begin(), processes.end(),
                                 [&](const VSRunningApplication& p) { return p.processIdentifier == self; });
    ASSERT_NE(it, processes.end());
    // /proc/self/exe is a link to the running executable, so its resolved target is the path the
    // list must report.
    EXPECT_EQ(it->path, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}
