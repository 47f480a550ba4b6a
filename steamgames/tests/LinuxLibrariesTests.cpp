// Games of the Linux Steam clients in a temporary home: every kind of root, libraries in both
// list forms, manifests in various states, and the damaged files a real machine can hold.
// The manager is one per process, so the cases share the fixture and run in order.
#include "VSSteamManager.h"
#include "linux/SteamLibraries.h"
#include "platform/TWAppleDouble.h"
#include "platform/TWLocations.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "testsupport/steam/SteamLinuxWriter.h"
#include "workspace/VSWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;
using TestSupport::Steam::Linux::InstalledGame;

namespace {

QString home() {
    return TWLocations::homePath();
}
QString nativeRoot() {
    return TWLocations::dataHomePath() + QStringLiteral("/Steam");
}
QString secondLibrary() {
    return home() + QStringLiteral("/Games/SteamLibrary");
}
QString thirdLibrary() {
    return home() + QStringLiteral("/disk3/lib");
}
QString debianRoot() {
    return home() + QStringLiteral("/.steam/debian-installation");
}
QString flatpakRoot() {
    return home() + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam");
}
QString snapRoot() {
    return home() + QStringLiteral("/snap/steam/common/.local/share/Steam");
}

class LinuxLibraries : public testing::Test {
protected:
    static void SetUpTestSuite() {
        using namespace TestSupport::Steam::Linux;
        // The native root lists itself and a second library (current form); the client's
        // ~/.steam links lead to it.
        hl2 = writeInstalledGame(nativeRoot(), {});
        writeInstalledGame(nativeRoot(), {.appID = 620,
                                          .name = QStringLiteral("Portal 2"),
                                          .installDir = QStringLiteral("Portal 2"),
                                          .stateFlags = 1026,
                                          .executable = QStringLiteral("portal2_linux"),
                                          .shortName = QStringLiteral("portal2")}); // still downloading
        writeInstalledGame(nativeRoot(),
                           {.appID = 570,
                            .name = QStringLiteral("Dota 2"),
                            .installDir = QStringLiteral("dota 2 beta")}); // not a Source game of the table
        ASSERT_TRUE(writeLibraryFolders(nativeRoot(), {nativeRoot(), secondLibrary()}));
        QDir().mkpath(home() + QStringLiteral("/.steam"));
        ASSERT_TRUE(QFile::link(nativeRoot(), home() + QStringLiteral("/.steam/steam")));
        ASSERT_TRUE(QFile::link(nativeRoot(), home() + QStringLiteral("/.steam/root")));

        l4d2 = writeInstalledGame(secondLibrary(), {.appID = 550,
                                                    .name = QStringLiteral("Left 4 Dead 2"),
                                                    .installDir = QStringLiteral("Left 4 Dead 2"),
                                                    .folderOnDisk = QStringLiteral("left 4 dead 2"),
                                                    .stateFlags = 6,
                                                    .shortName = QStringLiteral("left4dead2"),
                                                    .withAddons = true});
        tf2 = writeInstalledGame(secondLibrary(), {.appID = 440,
                                                   .name = QStringLiteral("Team Fortress 2"),
                                                   .installDir = QStringLiteral("Team Fortress 2"),
                                                   .executable = QString(),
                                                   .shortName = QStringLiteral("tf")});

        // Debian's root lists the second library again and a third one, in the older form.
        ASSERT_TRUE(QDir().mkpath(debianRoot() + QStringLiteral("/steamapps")));
        ASSERT_TRUE(writeLibraryFolders(debianRoot(), {secondLibrary(), thirdLibrary()}, true));
        css = writeInstalledGame(thirdLibrary(), {.appID = 240,
                                                  .name = QStringLiteral("Counter-Strike: Source"),
                                                  .installDir = QStringLiteral("Counter-Strike Source"),
                                                  .executable = QStringLiteral("hl2.sh"),
                                                  .shortName = QStringLiteral("cstrike")});
        ASSERT_TRUE(writeBytes(thirdLibrary() + QStringLiteral("/steamapps/appmanifest_300.acf"),
                               "\"AppState\"\n{\n\t\"appid\" \"300\"\n\t\"name\" \"Day of"));

        // Flatpak's root has a truncated library list; Snap's names a game whose folder is gone.
        portal = writeInstalledGame(flatpakRoot(), {.appID = 400,
                                                    .name = QStringLiteral("Portal"),
                                                    .installDir = QStringLiteral("Portal"),
                                                    .shortName = QStringLiteral("portal")});
        ASSERT_TRUE(writeBytes(flatpakRoot() + QStringLiteral("/steamapps/libraryfolders.vdf"),
                               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\""));
        writeInstalledGame(snapRoot(), {.appID = 420,
                                        .name = QStringLiteral("Half-Life 2: Episode Two"),
                                        .installDir = QStringLiteral("Half-Life 2 Episode Two"),
                                        .shortName = QStringLiteral("ep2"),
                                        .withFolder = false});
        VSSteamManager::defaultManager().locateSteamApps();
    }

    std::shared_ptr<VSGame> gameAt(const QString& folder) {
        for (const auto& game : manager.games())
            if (game->gameFolderPath() == folder) return game;
        return nullptr;
    }

    static inline QString hl2, l4d2, tf2, css, portal;
    VSSteamManager& manager = VSSteamManager::defaultManager();
};

} // namespace

TEST_F(LinuxLibraries, EveryLibraryOfEveryRootIsReadOnce) {
    const QStringList expected{nativeRoot(),   secondLibrary(), debianRoot(),
                               thirdLibrary(), flatpakRoot(),   snapRoot()};
    EXPECT_EQ(manager.steamLibraries(), expected);
    EXPECT_EQ(manager.defaultSteamAppsPath(), nativeRoot() + QStringLiteral("/steamapps"));
    EXPECT_TRUE(manager.steamAppsError().isNull()) << manager.steamAppsError().description().toStdString();
}

TEST_F(LinuxLibraries, EveryInstalledSourceGameIsOneGameWithItsFields) {
    struct Expected {
        QString folder;
        unsigned long id;
        QString name, executable, library;
        qint64 state;
    };
    const std::vector<Expected> expected{
        {hl2, 220, QStringLiteral("Half-Life 2"), hl2 + QStringLiteral("/hl2_linux"), nativeRoot(), 4},
        {l4d2, 550, QStringLiteral("Left 4 Dead 2"), l4d2 + QStringLiteral("/hl2_linux"), secondLibrary(), 6},
        {tf2, 440, QStringLiteral("Team Fortress 2"), QString(), secondLibrary(), 4}, // Proton only
        {css, 240, QStringLiteral("Counter-Strike: Source"), css + QStringLiteral("/hl2.sh"), thirdLibrary(),
         4},
        {portal, 400, QStringLiteral("Portal"), portal + QStringLiteral("/hl2_linux"), flatpakRoot(), 4},
    };
    const VSGameList games = manager.games();
    EXPECT_EQ(games.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.folder.toStdString());
        const auto game = gameAt(e.folder);
        ASSERT_TRUE(game);
        EXPECT_EQ(game->layout(), VSGameLayout::Linux);
        EXPECT_EQ(game->gameID(), e.id);
        EXPECT_EQ(game->displayName(), e.name);
        EXPECT_EQ(game->executablePath(), e.executable);
        EXPECT_EQ(game->libraryPath(), e.library);
        EXPECT_EQ(game->installStateFlags(), e.state);
        EXPECT_FALSE(game->isHelped());
    }
    EXPECT_TRUE(l4d2.endsWith(QStringLiteral("/common/left 4 dead 2"))); // found ignoring case
    EXPECT_EQ(gameAt(l4d2)->addonsFolderPath(), l4d2 + QStringLiteral("/left4dead2/addons"));
    EXPECT_EQ(gameAt(hl2)->iconPath(), hl2 + QStringLiteral("/hl2/resource/game.icns"));

    manager.locateSteamApps(); // a rescan neither duplicates nor loses them
    EXPECT_EQ(manager.games().size(), expected.size());
}

TEST_F(LinuxLibraries, DamagedFilesAreReportedOneLineEachAndSkipped) {
    const QStringList expected{
        QStringLiteral("%1: line 5: the key \"path\" has no value")
            .arg(flatpakRoot() + QStringLiteral("/steamapps/libraryfolders.vdf")),
        QStringLiteral("%1: line 4: the quoted text opened here has no closing quote")
            .arg(thirdLibrary() + QStringLiteral("/steamapps/appmanifest_300.acf")),
        QStringLiteral("%1: the install folder \"Half-Life 2 Episode Two\" is missing")
            .arg(snapRoot() + QStringLiteral("/steamapps/appmanifest_420.acf")),
    };
    EXPECT_EQ(manager.scanProblems().join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(LinuxLibraries, HelpingALinuxGameIsRefusedAndTouchesNothing) {
    const auto game = gameAt(hl2);
    ASSERT_TRUE(game);
    for (const bool unhelp : {false, true}) {
        TWError error;
        EXPECT_FALSE(unhelp ? manager.unhelpGame(game.get(), &error)
                            : manager.helpGame(game.get(), true, &error));
        EXPECT_EQ(error.code, ENOTSUP);
        EXPECT_EQ(
            error.localizedDescription(),
            QStringLiteral("helping is for the Mac executables hl2_osx and portal2_osx; %1 is a Linux game")
                .arg(game->executablePath()));
    }
    TWError error;
    EXPECT_FALSE(manager.setPersistentOptions(VSGameOptionKeepHelped, game.get(), &error)); // no watch job
    EXPECT_EQ(error.code, ENOTSUP);
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentNotInstalled);
    EXPECT_EQ(QDir(hl2).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("hl2_linux")});
}

TEST_F(LinuxLibraries, ALinuxGameLaunchesByItsIDAndRunsAsAnyProgramInItsFolder) {
    std::vector<QUrl> opened;
    VSSteamManager::setURLOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const auto game = gameAt(tf2);
    ASSERT_TRUE(game);
    EXPECT_TRUE(manager.launchGame(game.get(), VSGameOptionKeepHelped, nullptr));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("steam://rungameid/440"))});
    VSSteamManager::setURLOpener({});

    // Proton runs the Windows build; the process is still inside the game's folder.
    std::vector<VSRunningApplication> processes{
        {QFileInfo(tf2).canonicalFilePath() + QStringLiteral("/hl2.exe"), 77},
        {QStringLiteral("/usr/bin/steam"), 5}};
    VSWorkspace::sharedWorkspace().setProcessListSource([&] { return processes; });
    manager.locateSteamApps();
    EXPECT_TRUE(game->isRunning());
    EXPECT_EQ(game->processIdentifier(), 77);
    EXPECT_EQ(manager.runningGames().size(), 1u);
    processes.clear();
    manager.locateSteamApps();
    EXPECT_FALSE(game->isRunning());
    VSWorkspace::sharedWorkspace().setProcessListSource({});
}

TEST_F(LinuxLibraries, TheSteamClientRunsWhenItsProcessFileNamesALiveSteam) {
    const QString proc = home() + QStringLiteral("/proc");
    ASSERT_TRUE(QDir().mkpath(proc + QStringLiteral("/4242")));
    ASSERT_TRUE(QDir().mkpath(proc + QStringLiteral("/4343")));
    ASSERT_TRUE(
        QFile::link(nativeRoot() + QStringLiteral("/ubuntu12_32/steam"), proc + QStringLiteral("/4242/exe")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/bash"), proc + QStringLiteral("/4343/exe")));
    const QString pidFile = home() + QStringLiteral("/.steam/steam.pid");
    EXPECT_EQ(Gamewarden::SteamLinux::runningClientProcess(home(), proc), 0); // no file
    const struct {
        const char* content;
        qint32 pid;
    } cases[] = {{"4242\n", 4242}, {"4343", 0}, {"999999", 0}, {"steam", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeBytes(pidFile, c.content));
        EXPECT_EQ(Gamewarden::SteamLinux::runningClientProcess(home(), proc), c.pid) << c.content;
    }
    QFile::remove(pidFile);
    EXPECT_FALSE(manager.isSteamRunning());
}

TEST_F(LinuxLibraries, AnAddonGoesToTheLibraryThatHoldsItsGame) {
    const QString downloads = home() + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
    TestSupport::VPKFixture fixture;
    const QByteArray info = "\"AddonInfo\"\n{\n\taddonSteamAppID 550\n}\n";
    fixture.entries.push_back({.path = "addoninfo.txt", .data = {info.begin(), info.end()}});
    const QString addon =
        QString::fromStdString(TestSupport::WriteVPK(fixture, downloads.toStdString(), "mymap"));
    QString installed;
    std::shared_ptr<VSGame> game;
    TWError error;
    ASSERT_TRUE(manager.installAddonAtPath(addon, VSSourceAddonCopyMethod, &installed, &game, true, &error))
        << error.description().toStdString();
    EXPECT_EQ(installed, l4d2 + QStringLiteral("/left4dead2/addons/mymap.vpk"));
    EXPECT_TRUE(installed.startsWith(secondLibrary()));
    EXPECT_EQ(game->gameFolderPath(), l4d2);
}

// Last: it moves the native library's steamapps aside.
TEST_F(LinuxLibraries, TheFirstLibrarysSteamappsIsRelocatedByALink) {
    const QString steamapps = nativeRoot() + QStringLiteral("/steamapps");
    const QString wrongName = home() + QStringLiteral("/disk9/SteamApps");
    const QString copy = home() + QStringLiteral("/disk9/steamapps");
    ASSERT_TRUE(QDir().mkpath(wrongName));
    ASSERT_TRUE(QDir().mkpath(copy));
    QString reason;
    EXPECT_FALSE(manager.isProposedRelocationPathValid(wrongName, &reason));
    EXPECT_EQ(reason, QStringLiteral("Folder must be named \"steamapps\""));
    EXPECT_FALSE(manager.isProposedRelocationPathValid(steamapps, &reason));
    EXPECT_EQ(reason, QStringLiteral("Cannot choose original steamapps folder"));

    TWError error;
    ASSERT_TRUE(manager.relocateSteamAppsToPath(copy, &error)) << error.description().toStdString();
    EXPECT_EQ(QFileInfo(steamapps).symLinkTarget(), copy);
    EXPECT_TRUE(
        QFileInfo(nativeRoot() + QStringLiteral("/steamapps (Original)/appmanifest_220.acf")).isFile());
    EXPECT_EQ(manager.steamAppsRelocationType(), VSSteamAppsRelocatedByLink);
    EXPECT_EQ(manager.steamAppsPath(), QFileInfo(copy).canonicalFilePath());
}
