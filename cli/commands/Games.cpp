// `tarnwick games`, `tarnwick help-game`, `tarnwick unhelp-game`: the installed Steam games
// and helping them for mouse-driver software.
#include "../Command.h"
#include "VSSteamManager.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace Tarnwick::Cli {
namespace {

VSGameList sortedGames() {
    VSGameList games = VSSteamManager::defaultManager().games();
    std::sort(games.begin(), games.end(), [](const auto& a, const auto& b) {
        if (a->displayName() != b->displayName()) return a->displayName() < b->displayName();
        return a->executablePath() < b->executablePath();
    });
    return games;
}

int runGames(const QStringList& arguments) {
    if (!arguments.isEmpty()) return usageError(QStringLiteral("usage: tarnwick games"));
    VSSteamManager& manager = VSSteamManager::defaultManager();
    const VSGameList games = sortedGames();
    const TWError problem = manager.steamAppsError();
    if (!problem.isNull()) {
        printError(QStringLiteral("tarnwick: %1\n").arg(printable(problem.localizedDescription())));
        // No SteamApps at all is a machine without games; anything else is a fault.
        const bool absent =
            problem.code == ENOENT && manager.steamAppsRelocationType() == VSSteamAppsRelocationUnknown;
        if (!absent && games.empty()) return ExitUsage;
    }
    for (const auto& game : games)
        printOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                     .arg(game->gameID())
                     .arg(printable(game->displayName()),
                          game->isHelped() ? QStringLiteral("helped") : QStringLiteral("not helped"),
                          game->isRunning() ? QStringLiteral("running") : QStringLiteral("not running"),
                          printable(game->executablePath())));
    return ExitOK;
}

// A game named by its executable's path, its display name or its bundle identifier (letter
// case ignored). A name that fits games in several account folders is refused, since helping
// one of them would be a guess.
std::shared_ptr<VSGame> findGame(const QString& nameOrPath, QString* reason) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    if (QFileInfo::exists(nameOrPath)) {
        // Games are known by the paths the scan saw, which are free of links.
        const QFileInfo info(nameOrPath);
        if (auto game = manager.gameWithPath(info.absoluteFilePath())) return game;
        if (auto game = manager.gameWithPath(info.canonicalFilePath())) return game;
        *reason = QStringLiteral("%1: not the executable of a known game").arg(printable(nameOrPath));
        return nullptr;
    }
    VSGameList matches;
    for (const auto& game : sortedGames())
        if (game->displayName().compare(nameOrPath, Qt::CaseInsensitive) == 0 ||
            game->bundleIdentifier().compare(nameOrPath, Qt::CaseInsensitive) == 0)
            matches.push_back(game);
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) {
        *reason = QStringLiteral("no installed game is called '%1' (see 'tarnwick games')")
                      .arg(printable(nameOrPath));
    } else {
        *reason = QStringLiteral("'%1' is installed more than once; name its executable:")
                      .arg(printable(nameOrPath));
        for (const auto& game : matches)
            *reason += QStringLiteral("\n  ") + printable(game->executablePath());
    }
    return nullptr;
}

int runHelpGame(const QStringList& arguments) {
    const QString usage = QStringLiteral("usage: tarnwick help-game NAME|PATH [--usb-overdrive]");
    bool usbOverdrive = false;
    QStringList operands;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--usb-overdrive"))
            usbOverdrive = true;
        else if (argument.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("help-game: unknown option '%1'\n%2").arg(argument, usage));
        else
            operands << argument;
    }
    if (operands.size() != 1) return usageError(usage);
    QString reason;
    const auto game = findGame(operands.first(), &reason);
    if (!game) return usageError(reason);
    TWError error;
    VSSteamManager& manager = VSSteamManager::defaultManager();
    const bool helped = manager.helpGame(game.get(), usbOverdrive, &error);
    manager.locateSteamApps();
    if (!helped) {
        printError(QStringLiteral("tarnwick: could not help %1 (%2)%3\n")
                       .arg(printable(game->displayName()), printable(game->executablePath()),
                            error.isNull() ? QString()
                                           : QStringLiteral(": ") + printable(error.localizedDescription())));
        return ExitPartial;
    }
    printOut(QStringLiteral("helped %1 (%2)%3\n")
                 .arg(printable(game->displayName()), printable(game->executablePath()),
                      usbOverdrive ? QStringLiteral(", with its USB Overdrive companion") : QString()));
    return ExitOK;
}

int runUnhelpGame(const QStringList& arguments) {
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1String("--")))
        return usageError(QStringLiteral("usage: tarnwick unhelp-game NAME|PATH"));
    QString reason;
    const auto game = findGame(arguments.first(), &reason);
    if (!game) return usageError(reason);
    TWError error;
    VSSteamManager& manager = VSSteamManager::defaultManager();
    const bool unhelped = manager.unhelpGame(game.get(), &error);
    manager.locateSteamApps();
    if (!unhelped) {
        printError(QStringLiteral("tarnwick: could not unhelp %1 (%2)%3\n")
                       .arg(printable(game->displayName()), printable(game->executablePath()),
                            error.isNull() ? QString()
                                           : QStringLiteral(": ") + printable(error.localizedDescription())));
        return ExitPartial;
    }
    printOut(QStringLiteral("unhelped %1 (%2)\n")
                 .arg(printable(game->displayName()), printable(game->executablePath())));
    return ExitOK;
}

const CommandRegistration
    gamesCommand({QStringLiteral("games"), QStringLiteral("games"),
                  QStringLiteral("Lists the installed Source games: ID, name, helped and "
                                 "running state, executable."),
                  runGames});
const CommandRegistration helpGameCommand(
    {QStringLiteral("help-game"), QStringLiteral("help-game NAME|PATH [--usb-overdrive]"),
     QStringLiteral("Helps a game so mouse-driver software recognises it as an application."), runHelpGame});
const CommandRegistration
    unhelpGameCommand({QStringLiteral("unhelp-game"), QStringLiteral("unhelp-game NAME|PATH"),
                       QStringLiteral("Removes what helping a game added."), runUnhelpGame});

} // namespace
} // namespace Tarnwick::Cli
