/*
 * Writes sample Steam games and an addon to disk, then steers the process-wide Steam manager and
 * workspace so that they notice them. write comes first: it locates the games and stores the path
 * that runPortal2 later reports as a running process. addonFiles does not use that state and can
 * be called on its own.
 */
#include "app/screenshots/SteamFixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "VSSteamManager.h"
#include "platform/TWLocations.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "testsupport/steam/SteamLinuxWriter.h"
#include "workspace/VSWorkspace.h"

using namespace TestSupport::Steam;

namespace SteamFixtures {

namespace {
QString steamApps() { return defaultSteamAppsPath(TWLocations::applicationSupportPath()); }
// Empty until write fills it; runPortal2 copies it into the process list.
QString portal2;
} // namespace

bool write() {
    const QString hl2 = writeGame(steamApps(), {});
    portal2 = writeGame(steamApps(), {.folder = QStringLiteral("portal 2"), .executable = QStringLiteral("portal2_osx"),
                                      .shortName = QStringLiteral("portal2")});
    const QString l4d2 = writeGame(steamApps(), {.folder = QStringLiteral("left 4 dead 2"),
                                                 .shortName = QStringLiteral("left4dead2"), .withAddons = true});
    const QString css = Linux::writeInstalledGame(
        TWLocations::dataHomePath() + QStringLiteral("/Steam"),
        {.appID = 240, .name = QStringLiteral("Counter-Strike: Source"),
         .installDir = QStringLiteral("Counter-Strike Source"), .shortName = QStringLiteral("cstrike")});
    // An empty path marks a game that could not be written, and one is enough to stop before the
    // manager is touched.
    if (hl2.isEmpty() || portal2.isEmpty() || l4d2.isEmpty() || css.isEmpty()) return false;
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // The search runs after the games are on disk and before gameWithPath looks one of them up.
    manager.locateSteamApps();
    return manager.helpGame(manager.gameWithPath(hl2).get(), false, nullptr);
}

void runPortal2() {
    // Static because the workspace keeps the callback and reads this list at later polls, after
    // the function has returned.
    static std::vector<VSRunningApplication> running;
    VSWorkspace::sharedWorkspace().setProcessListSource([] { return running; });
    VSWorkspace::sharedWorkspace().poll(); // what runs before the first poll is not a launch
    // The list goes from empty to one entry between the two polls, and that difference is what
    // counts as a launch.
    running = {{portal2, 4100}};
    VSWorkspace::sharedWorkspace().poll();
    // The second pass picks up events posted while the first was being handled.
    QApplication::processEvents();
    QApplication::processEvents();
}

QStringList addonFiles() {
    const QString downloads = TWLocations::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
    TestSupport::VPKFixture fixture;
    // 550 is the app ID of Left 4 Dead 2, the sample game written with withAddons set.
    const QByteArray info("\"AddonInfo\"\n{\n\taddonSteamAppID 550\n\taddontitle \"Tank Rush\"\n}\n");
    fixture.entries.push_back({.path = "addoninfo.txt", .data = {info.begin(), info.end()}});
    const QString addon = QString::fromStdString(TestSupport::WriteVPK(fixture, downloads.toStdString(), "tank_rush"));
    const QString notes = downloads + QStringLiteral("/readme.txt");
    writeBytes(notes, "Unpack the addon into your addons folder.\n");
    return {addon, notes};
}

} // namespace SteamFixtures
