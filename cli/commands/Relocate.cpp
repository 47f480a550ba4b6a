// `tarnwick relocate-steamapps PATH`: puts a link to the user's copy of SteamApps in its place.
#include "../Command.h"
#include "VSSteamManager.h"

#include <QDir>
#include <QFileInfo>

namespace Tarnwick::Cli {
namespace {

int runRelocate(const QStringList& arguments) {
    // An argument that starts with two dashes is taken for a mistyped option; such a folder can
    // still be given as "./--name".
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1String("--")))
        return usageError(QStringLiteral("usage: tarnwick relocate-steamapps PATH"));
    // Absolute, but links in it are kept as the user wrote them.
    const QString path = QDir::cleanPath(QFileInfo(arguments.first()).absoluteFilePath());
    VSSteamManager& manager = VSSteamManager::defaultManager();
    QString reason;
    // The proposed path is checked first, so a refusal returns with its reason before the
    // relocation call is reached.
    if (!manager.isProposedRelocationPathValid(path, &reason)) {
        printError(QStringLiteral("tarnwick: cannot relocate SteamApps to %1: %2\n")
                       .arg(printable(path), printable(reason)));
        return ExitPartial;
    }
    // Read before the move, so that the closing message names the place where SteamApps stood when
    // the command began.
    const QString defaultPath = manager.defaultSteamAppsPath();
    TWError error;
    if (!manager.relocateSteamAppsToPath(path, &error)) {
        printError(QStringLiteral("tarnwick: could not relocate SteamApps to %1: %2\n")
                       .arg(printable(path), printable(error.localizedDescription())));
        return ExitPartial;
    }
    printOut(QStringLiteral("%1 now links to %2\n").arg(printable(defaultPath), printable(path)));
    return ExitOK;
}

// Constructed during static initialisation, so main needs no call that names this command.
const CommandRegistration relocateCommand(
    {QStringLiteral("relocate-steamapps"), QStringLiteral("relocate-steamapps PATH"),
     QStringLiteral("Replaces SteamApps by a link to your copy of it, keeping the former one as "
                    "\"SteamApps (Original)\"."),
     runRelocate});

} // namespace
} // namespace Tarnwick::Cli
