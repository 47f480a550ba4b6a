// Games of the Linux Steam clients: every root, every library of each root, and the app
// manifest of each Source game of the games table in each library.
#include "Diagnostics.h"
#include "VSSteamManager.h"
#include "linux/SteamLibraries.h"
#include "platform/TWLocations.h"

#include <QDir>
#include <QFileInfo>

using namespace Gamewarden;

namespace {

constexpr const char* kClass = "VSSteamManager";
constexpr qint64 kFullyInstalled = 4;

} // namespace

void VSSteamManager::discoverLinuxGames() {
    std::map<unsigned long, QVariantMap> entriesByID;
    for (auto it = gameBundleIdentifiersAndGames_.cbegin(); it != gameBundleIdentifiersAndGames_.cend();
         ++it) {
        const QVariantMap entry = it.value().toMap();
        entriesByID.emplace(entry.value(VSGameIDKey).toULongLong(), entry);
    }
    const auto isSourceGame = [&](unsigned long appID) { return entriesByID.count(appID) > 0; };

    std::vector<SteamLinux::Library> libraries;
    for (const SteamLinux::Root& root :
         SteamLinux::findRoots(TWLocations::homePath(), TWLocations::dataHomePath()))
        for (SteamLinux::Library& library : SteamLinux::librariesOfRoot(root, &scanProblems_)) {
            // Two roots may list the same library (the client's links, a shared disk).
            const bool seen = std::any_of(libraries.begin(), libraries.end(), [&](const auto& known) {
                return known.resolved == library.resolved;
            });
            if (!seen) libraries.push_back(std::move(library));
        }

    for (const SteamLinux::Library& library : libraries) {
        steamLibraries_ << library.path;
        for (const SteamLinux::Manifest& manifest :
             SteamLinux::manifestsOfLibrary(library.path, isSourceGame, &scanProblems_)) {
            // Bit 2 is set once the game was fully installed (and stays set while it updates);
            // a first download still running is no installed game yet.
            if (!(manifest.stateFlags & kFullyInstalled)) continue;
            const std::optional<QString> folder =
                SteamLinux::installFolder(library.path, manifest.installDir);
            if (!folder) {
                scanProblems_ << QStringLiteral("%1: the install folder \"%2\" is missing")
                                     .arg(manifest.path, manifest.installDir);
                continue;
            }
            VSLinuxInstall install{library.path,  *folder,       SteamLinux::linuxExecutable(*folder),
                                   manifest.path, manifest.name, manifest.stateFlags};
            auto game = std::make_shared<VSGame>(install, entriesByID.at(manifest.appID));
            const QString gameKey = game->identityPath().toLower();
            if (const auto known = gamePathsAndGames_.find(gameKey); known != gamePathsAndGames_.end()) {
                known->second->setInstall(install);
                continue;
            }
            gamePathsAndGames_.emplace(gameKey, std::move(game));
        }
    }
    for (const QString& problem : scanProblems_)
        logLine(kClass, "locateSteamApps", QStringLiteral("skipped %1").arg(problem));
}

bool VSSteamManager::isSteamRunning() {
    return SteamLinux::runningClientProcess(TWLocations::homePath()) > 0;
}
