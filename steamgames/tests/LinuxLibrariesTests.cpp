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

namespace {

QString home() {
    return TWLocations::homePath();
}

// SetUpTestSuite builds the tree and scans it once, and gtest then makes a new fixture object for
// each case. What must outlive a case is therefore static, and a case that changes the disk or the
// manager changes it for the cases after it.
class LinuxLibraries : public testing::Test {
protected:
    // The tree has to be on disk before locateSteamApps, because that scan fills the games,
    // libraries and problems the cases read. If writing fails, ASSERT_TRUE returns here, so the
    // paths stay empty and no scan is made.
    static void SetUpTestSuite() {
        f = TestSupport::Steam::Linux::writeEveryRootKind(home(), TWLocations::dataHomePath());
        ASSERT_TRUE(f.written);
        hl2 = f.hl2, l4d2 = f.l4d2, tf2 = f.tf2, css = f.css, portal = f.portal;
        VSSteamManager::defaultManager().locateSteamApps();
    }
    static QString nativeRoot() { return f.nativeRoot; }
    static QString secondLibrary() { return f.secondLibrary; }
    static QString thirdLibrary() { return f.thirdLibrary; }
    static QString debianRoot() { return f.debianRoot; }
    static QString flatpakRoot() { return f.flatpakRoot; }
    static QString snapRoot() { return f.snapRoot; }

    // Compares the path as exact text, letter case included, so the folder must be spelt the way
    // the manager spells it. An unknown folder gives nullptr, which a case has to rule out before
    // it uses the game.
    std::shared_ptr<VSGame> gameAt(const QString& folder) {
        for (const auto& game : manager.games())
            if (game->gameFolderPath() == folder) return game;
        return nullptr;
    }

    static inline TestSupport::Steam::Linux::EveryRootKind f;
    static inline QString hl2, l4d2, tf2, css, portal;
    // Each fixture object binds to the same manager, so a case sees the result of the latest scan,
    // whichever case made it.
    VSSteamManager& manager = VSSteamManager::defaultManager();
};

} // namespace

TEST_F(LinuxLibraries, EveryLibraryOfEveryRootIsReadOnce) {
    // The lists are compared element by element, so the order counts as well as the content. A
    // library reached by two routes and listed twice would make the list longer and fail.
    const QStringList expected{nativeRoot(),   secondLibrary(), debianRoot(),
                               thirdLibrary(), flatpakRoot(),   snapRoot()};
    EXPECT_EQ(manager.steamLibraries(), expected);
    EXPECT_EQ(manager.defaultSteamAppsPath(), nativeRoot() + QStringLiteral("/steamapps"));
    EXPECT_TRUE(manager.steamAppsError().isNull()) << manager.steamAppsError().description().toStdString();
}

TEST_F(LinuxLibraries, EveryInstalledSourceGameIsOneGameWithItsFields) {
    // An empty executable is a real expectation: Team Fortress 2 is found and listed although it
    // has no Linux program to name. Left 4 Dead 2 carries state 6 where the others carry 4, so a
    // reader that gave one fixed value would fail.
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
    // The count and the lookups below work together: each expected folder must be found, and an
    // equal count then leaves no room for an extra or doubled game.
    EXPECT_EQ(games.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.folder.toStdString());
        const auto game = gameAt(e.folder);
        // The checks below dereference the game, so a missing one ends the whole case here, not
        // just this turn of the loop. The trace above then tells which folder it was.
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
    // Joining the lines compares their number, order and text at once, and a failure prints both
    // lists in full. When the suite runs in order a rescan has already happened, so problems that
    // piled up from scan to scan would show as repeats.
    EXPECT_EQ(manager.scanProblems().join(QLatin1Char('\n')).toStdString(),
              f.problems.join(QLatin1Char('\n')).toStdString());
}

TEST_F(LinuxLibraries, HelpingALinuxGameIsRefusedAndTouchesNothing) {
    const auto game = gameAt(hl2);
    ASSERT_TRUE(game);
    // False asks to help and true asks to unhelp; both must be refused with the same code and
    // text. The error is new on each turn, so the second call cannot pass on what the first one
    // left in it.
    for (const bool unhelp : {false, true}) {
        TWError error;
        EXPECT_FALSE(unhelp ? manager.unhelpGame(game.get(), &error)
                            : manager.helpGame(game.get(), true, &error));
        EXPECT_EQ(error.code, ENOTSUP);
        // The message ends in the game's own executable, here the path of hl2_linux, so the user
        // can see which file was judged.
        EXPECT_EQ(
            error.localizedDescription(),
            QStringLiteral("helping is for the Mac executables hl2_osx and portal2_osx; %1 is a Linux game")
                .arg(game->executablePath()));
    }
    TWError error;
    EXPECT_FALSE(manager.setPersistentOptions(VSGameOptionKeepHelped, game.get(), &error)); // no watch job
    EXPECT_EQ(error.code, ENOTSUP);
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentNotInstalled);
    // QDir::Hidden adds names that begin with a dot, so a sidecar file left beside the executable
    // would show up as well as a plain backup. Only the one program that was there before may be
    // listed.
    EXPECT_EQ(QDir(hl2).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("hl2_linux")});
}

TEST_F(LinuxLibraries, ALinuxGameLaunchesByItsIDAndRunsAsAnyProgramInItsFolder) {
    std::vector<QUrl> opened;
    // The opener records the URL instead of passing it to the desktop, and its true stands for a
    // successful open, which launchGame reports in turn.
    VSSteamManager::setURLOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // This game has an empty executable path, so a launch that needed a program file would fail
    // here. The URL needs only the ID, 440.
    const auto game = gameAt(tf2);
    ASSERT_TRUE(game);
    EXPECT_TRUE(manager.launchGame(game.get(), VSGameOptionKeepHelped, nullptr));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("steam://rungameid/440"))});
    // The lambda refers to the local vector, so it must be replaced before this case returns.
    VSSteamManager::setURLOpener({});

    // Proton runs the Windows build; the process is still inside the game's folder.
    std::vector<VSRunningApplication> processes{
        {QFileInfo(tf2).canonicalFilePath() + QStringLiteral("/hl2.exe"), 77},
        {QStringLiteral("/usr/bin/steam"), 5}};
    // The list is captured by reference, so clearing the vector later changes what the next scan
    // sees without setting a new source. The game's process path is built from the canonical
    // folder, with links resolved.
    VSWorkspace::sharedWorkspace().setProcessListSource([&] { return processes; });
    manager.locateSteamApps();
    // The pointer was taken before the rescan, so the scan has to update the game object callers
    // already hold; a replacement object would leave this one stale.
    EXPECT_TRUE(game->isRunning());
    EXPECT_EQ(game->processIdentifier(), 77);
    // Two processes are listed but one game runs: /usr/bin/steam lies in no game's folder and is
    // not counted.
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
    // Only the first case names a live client, and its line break is tolerated. 4343 is alive but
    // is bash, 999999 has no process folder, and "steam" is not a number; each of these gives 0,
    // the same answer as a missing file.
    const struct {
        const char* content;
        qint32 pid;
    } cases[] = {{"4242\n", 4242}, {"4343", 0}, {"999999", 0}, {"steam", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeBytes(pidFile, c.content));
        EXPECT_EQ(Gamewarden::SteamLinux::runningClientProcess(home(), proc), c.pid) << c.content;
    }
    // Later cases share this home, so the file must not stay behind.
    QFile::remove(pidFile);
    EXPECT_FALSE(manager.isSteamRunning());
}

TEST_F(LinuxLibraries, AnAddonGoesToTheLibraryThatHoldsItsGame) {
    const QString downloads = home() + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
    TestSupport::VPKFixture fixture;
    // The ID inside the package picks the game: 550 is Left 4 Dead 2, which lies in the second
    // library. An installer that fell back on the first library would put the file in the wrong
    // place.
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
    // The two folders differ only in letter case, so the case needs a file system that tells them
    // apart. Linux clients use the lower-case name, and the other spelling is refused even though
    // the folder exists.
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
    // The manifest of game 220 is found under the new name, which shows that the old folder was
    // set aside with its content.
    EXPECT_TRUE(
        QFileInfo(nativeRoot() + QStringLiteral("/steamapps (Original)/appmanifest_220.acf")).isFile());
    EXPECT_EQ(manager.steamAppsRelocationType(), VSSteamAppsRelocatedByLink);
    // The link keeps the path as it was given, while the manager reports the resolved one. The two
    // differ when the temporary home is itself reached through a link.
    EXPECT_EQ(manager.steamAppsPath(), QFileInfo(copy).canonicalFilePath());
}
