// Finding SteamApps and the games in it, in a temporary home. The manager is one per process,
// so the cases run in order and each rescans after changing the folders.
#include "VSSteamManager.h"
#include "platform/TWFourCharCode.h"
#include "platform/TWLocations.h"
#include "platform/TWLog.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "workspace/VSWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// The default location as a path only: depending on the case, a folder, a link, a plain file or
// nothing is found there.
QString steamApps() {
    return defaultSteamAppsPath(TWLocations::applicationSupportPath());
}

// Paths are made relative to SteamApps and sorted, so a comparison depends neither on the
// temporary home nor on the order in which the scan meets the folders.
std::vector<QString> sortedExecutables(const VSGameList& games) {
    std::vector<QString> paths;
    for (const auto& game : games)
        paths.push_back(QDir(steamApps()).relativeFilePath(game->executablePath()));
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Has to come first, while no SteamApps folder exists and no scan has succeeded; the following
// cases create the folder and build on each other's results.
TEST(SteamDiscovery, NoSteamAppsFolderFindsNothingAndRescansOnEveryCall) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    TWLogCapture log;
    EXPECT_TRUE(manager.games().empty());
    EXPECT_EQ(manager.steamAppsRelocationType(), VSSteamAppsRelocationUnknown);
    EXPECT_TRUE(manager.steamAppsPath().isEmpty());
    // The default path is known even when nothing exists there, unlike steamAppsPath(), which
    // stays empty until a folder is found.
    EXPECT_EQ(manager.defaultSteamAppsPath(), steamApps());
    const QStringList lines = log.lines();
    const auto scans = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
        return line == QStringLiteral("[VSSteamManager locateSteamApps] failed to locate steamAppsPath!");
    });
    // The calls are games(), steamAppsRelocationType(), steamAppsPath() and
    // defaultSteamAppsPath(). Each finds no completed scan and tries again, logging one failure,
    // which gives 4.
    EXPECT_EQ(scans, 4); // one per accessor: no scan completed
}

TEST(SteamDiscovery, FindsGamesAtExactlyThreeLevelsByExactNames) {
    const QString root = steamApps();
    writeGame(root, {});                                  // gordon/half-life 2/hl2_osx
    writeGame(root, {.account = QStringLiteral("alyx")}); // the same game, second account
    writeGame(root, {.folder = QStringLiteral("portal 2"),
                     .executable = QStringLiteral("portal2_osx"),
                     .shortName = QStringLiteral("portal2"),
                     .withAddons = true});
    writeGame(root, {.folder = QStringLiteral("counter-strike source"),
                     .executable = QStringLiteral("HL2_OSX"),
                     .shortName = QStringLiteral("cstrike")}); // letter case differs
    writeGame(root,
              {.folder = QStringLiteral("Half-Life 2"), .shortName = QStringLiteral("hl2")}); // folder case
    writeGame(root, {.folder = QStringLiteral("some mod")}); // no table entry
    // The slash in the folder name adds a level: account, team fortress 2, bin, executable.
    writeGame(root, {.folder = QStringLiteral("team fortress 2/bin"),
                     .shortName = QStringLiteral("tf")});      // 4 levels
    writeBytes(root + QStringLiteral("/gordon/hl2_osx"), "x"); // 2 levels
    writeBytes(root + QStringLiteral("/hl2_osx"), "x");        // 1 level

    VSSteamManager& manager = VSSteamManager::defaultManager();
    manager.locateSteamApps();
    EXPECT_EQ(manager.steamAppsRelocationType(), VSSteamAppsNotRelocated);
    EXPECT_EQ(manager.steamAppsPath(), root);

    // Nine executables are written and three qualify. The others fail on the letter case of the
    // file or folder, on a folder name the table lacks, or on lying one, two or four levels deep.
    const std::vector<QString> expected{QStringLiteral("alyx/half-life 2/hl2_osx"),
                                        QStringLiteral("gordon/half-life 2/hl2_osx"),
                                        QStringLiteral("gordon/portal 2/portal2_osx")};
    EXPECT_EQ(sortedExecutables(manager.games()), expected);

    // Lookup ignores letter case although the scan insists on it: an upper-cased path finds the
    // game, while a file really named HL2_OSX was not accepted.
    const auto hl2 = manager.gameWithPath(root.toUpper() + QStringLiteral("/GORDON/HALF-LIFE 2/HL2_OSX"));
    ASSERT_TRUE(hl2);
    EXPECT_EQ(hl2->gameID(), 220u);
    EXPECT_EQ(hl2->displayName(), QStringLiteral("Half-Life 2"));
    EXPECT_EQ(hl2->creatorCode(), TWFourCharCode("VHL2"));
    // The icon is looked for under the short name's folder, here hl2, inside the game folder.
    EXPECT_EQ(hl2->iconPath(), root + QStringLiteral("/gordon/half-life 2/hl2/resource/game.icns"));
    EXPECT_TRUE(hl2->addonsFolderPath().isEmpty()); // the game takes no addons
    EXPECT_FALSE(hl2->isHelped());
    EXPECT_FALSE(hl2->isRunning());
    // Compares just the end of the description, so what comes before the name is left open.
    EXPECT_TRUE(
        hl2->description().endsWith(QStringLiteral(" - Half-Life 2, isHelped == NO, isRunning == NO")))
        << hl2->description().toStdString();

    const auto other = manager.gameWithPath(root + QStringLiteral("/alyx/half-life 2/hl2_osx"));
    ASSERT_TRUE(other);
    // Both accounts hold Half-Life 2, yet the two are different games here: sharing a title is not
    // enough for equality. A copy of the same entry does compare equal.
    EXPECT_FALSE(other->isEqualToGame(*hl2));
    EXPECT_TRUE(VSGame(*hl2).isEqualToGame(*hl2));

    const auto portal2 = manager.gameWithPath(root + QStringLiteral("/gordon/portal 2/portal2_osx"));
    ASSERT_TRUE(portal2);
    EXPECT_EQ(portal2->gameID(), 620u);
    // The addons folder also lies under the short name, portal2, and not directly in the game
    // folder "portal 2".
    EXPECT_EQ(portal2->addonsFolderPath(), root + QStringLiteral("/gordon/portal 2/portal2/addons"));
    EXPECT_EQ(portal2->bundleIdentifier(), QStringLiteral("com.valvesoftware.portal2"));
}

TEST(SteamDiscovery, GamesFoundOnceStayKnownAndAreNotDuplicated) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // Relies on the three games found by the previous case.
    const auto before = manager.gameWithPath(steamApps() + QStringLiteral("/gordon/half-life 2/hl2_osx"));
    manager.locateSteamApps();
    EXPECT_EQ(manager.games().size(), 3u);
    // Compares pointers, not contents: a rescan must keep the existing object, so that a game held
    // by a caller remains the one the manager updates.
    EXPECT_EQ(manager.gameWithPath(steamApps() + QStringLiteral("/gordon/half-life 2/hl2_osx")), before);
}

TEST(SteamDiscovery, LaunchOfAnExecutableDifferingInCaseStillRescans) {
    const QString root = steamApps();
    // Written without a rescan, so the manager does not know this game yet. Its turning up later
    // is the proof that a scan took place.
    writeGame(root, {.folder = QStringLiteral("team fortress 2"), .shortName = QStringLiteral("tf")});
    VSWorkspace& workspace = VSWorkspace::sharedWorkspace();
    std::vector<VSRunningApplication> processes;
    workspace.setProcessListSource([&] { return processes; });
    // Polls the empty list first, so the process added next appears as a new launch.
    workspace.poll();
    // The scan turned this file down for its letter case. At launch the name is compared without
    // regard to case, so it still sets off a rescan.
    processes.push_back({root + QStringLiteral("/gordon/counter-strike source/HL2_OSX"), 77});
    workspace.poll(); // not a known game, but its name says it is one
    EXPECT_TRUE(VSSteamManager::defaultManager().gameWithPath(
        root + QStringLiteral("/gordon/team fortress 2/hl2_osx")));
    // The source refers to a local vector and must be removed before that goes out of scope.
    workspace.setProcessListSource({});
}

TEST(SteamDiscovery, LinkedSteamAppsIsScannedAtItsTarget) {
    const QString root = steamApps();
    const QString moved = TWLocations::homePath() + QStringLiteral("/Other Disk/SteamApps");
    // Creates only the parent folder, because the rename needs its destination to be free.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
    ASSERT_TRUE(QDir().rename(root, moved));
    ASSERT_TRUE(QFile::link(moved, root));

    VSSteamManager& manager = VSSteamManager::defaultManager();
    manager.locateSteamApps();
    EXPECT_EQ(manager.steamAppsRelocationType(), VSSteamAppsRelocatedByLink);
    // The path reported is the link's target with links resolved, while defaultSteamAppsPath()
    // keeps the spelling of the link.
    EXPECT_EQ(manager.steamAppsPath(), QFileInfo(moved).canonicalFilePath());
    EXPECT_EQ(manager.defaultSteamAppsPath(), root);
    // Games are found under the target path, so a lookup has to use that spelling.
    EXPECT_TRUE(manager.gameWithPath(QFileInfo(moved).canonicalFilePath() +
                                     QStringLiteral("/gordon/half-life 2/hl2_osx")));
}

TEST(SteamDiscovery, LinkResolvingToTheDefaultPathLeavesSteamAppsAbsent) {
    const QString root = steamApps();
    // Removes the link left by the previous case; the folder it points to is not touched.
    ASSERT_TRUE(QFile::remove(root));
    ASSERT_TRUE(QFile::link(root, root)); // resolves to itself
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // Counted before the failing scan, to show afterwards that a failure does not empty the list.
    const size_t known = manager.games().size();
    TWLogCapture log;
    manager.locateSteamApps();
    // The relocation type still says a link was found, although it led nowhere. A caller therefore
    // has to check steamAppsPath() for being empty as well.
    EXPECT_EQ(manager.steamAppsRelocationType(), VSSteamAppsRelocatedByLink);
    EXPECT_TRUE(manager.steamAppsPath().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("failed to locate steamAppsPath!")));
    EXPECT_EQ(manager.games().size(), known); // earlier games stay known
}

TEST(SteamDiscovery, SteamAppsThatIsAFileIsRefused) {
    const QString root = steamApps();
    // SteamApps is still the self-referring link here, and it has to go before a plain file can
    // take its name.
    ASSERT_TRUE(QFile::remove(root));
    ASSERT_TRUE(writeBytes(root, "not a folder"));
    TWLogCapture log;
    VSSteamManager::defaultManager().locateSteamApps();
    // One message serves both a missing path and a plain file, so the log does not tell the two
    // apart.
    EXPECT_TRUE(log.contains(QStringLiteral("[VSSteamManager locateSteamApps] steamAppsPath doesn't exist, "
                                            "or exists, but is a file, not a folder!")));
}
