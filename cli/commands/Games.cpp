// `tarnwick games`, `tarnwick help-game`, `tarnwick unhelp-game`: the installed Steam games
// and helping them for mouse-driver software.
#include "../Command.h"
#include "VSSteamManager.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>

namespace Tarnwick::Cli {
namespace {

// Sorts a local list taken from the shared manager, so runGames prints games and findGame reports
// duplicates in the same order each time. Two installs can share a display name, hence the second
// key: two games called "Alpha" at /a and /b come out with /a first. Without it std::sort, which
// is not stable, could leave them either way round. Names compare by code unit, so "Zeta" comes
// before "alpha".
VSGameList sortedGames() {
    VSGameList games = VSSteamManager::defaultManager().games();
    std::sort(games.begin(), games.end(), [](const auto& a, const auto& b) {
        if (a->displayName() != b->displayName()) return a->displayName() < b->displayName();
        return a->identityPath() < b->identityPath();
    });
    return games;
}

// "installed" for a manifest that says only that, the flags themselves when they say more.
QString installState(const VSGame& game) {
    // A game of the Mac layout gets the plain word whatever its flags are. For another layout,
    // flags 4 read "installed" and flags 6 read "installed (StateFlags 6)".
    if (game.layout() == VSGameLayout::Mac || game.installStateFlags() == 4)
        return QStringLiteral("installed");
    return QStringLiteral("installed (StateFlags %1)").arg(game.installStateFlags());
}

// The library a game lies in: the Linux library, or the SteamApps folder it was found in.
QString libraryOf(const VSGame& game, const QString& steamApps) {
    return game.layout() == VSGameLayout::Linux ? game.libraryPath() : steamApps;
}

// A fact that does not apply is null, not left out, so each object carries the same keys.
// stateFlags is null for a game outside the Linux layout, helped is null for a Linux one,
// executable is null when its path is empty, and processID is null while the game is not running.
QJsonObject gameObject(const VSGame& game, const QString& steamApps) {
    const bool linux = game.layout() == VSGameLayout::Linux;
    auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    return QJsonObject{
        {QStringLiteral("id"), qint64(game.gameID())},
        {QStringLiteral("name"), game.displayName()},
        {QStringLiteral("layout"), linux ? QStringLiteral("linux") : QStringLiteral("mac")},
        {QStringLiteral("library"), libraryOf(game, steamApps)},
        {QStringLiteral("folder"), game.gameFolderPath()},
        {QStringLiteral("executable"), orNull(game.executablePath())},
        {QStringLiteral("state"), installState(game)},
        {QStringLiteral("stateFlags"), linux ? QJsonValue(game.installStateFlags()) : QJsonValue()},
        {QStringLiteral("helped"), linux ? QJsonValue() : QJsonValue(game.isHelped())},
        {QStringLiteral("running"), game.isRunning()},
        {QStringLiteral("processID"), game.isRunning() ? QJsonValue(game.processIdentifier()) : QJsonValue()},
    };
}

int runGames(const QStringList& arguments) {
    // The usage names --json, yet any argument at all is refused here: the switch is expected to
    // have been taken out of the list already and is read from outputMode().
    if (!arguments.isEmpty()) return usageError(QStringLiteral("usage: tarnwick games [--json]"));
    const bool json = outputMode().json;
    VSSteamManager& manager = VSSteamManager::defaultManager();
    const VSGameList games = sortedGames();
    const QString steamApps = manager.steamAppsPath();
    const QStringList problems = manager.scanProblems();
    for (const QString& problem : problems)
        printError(QStringLiteral("tarnwick: skipped %1\n").arg(printable(problem)));
    const TWError problem = manager.steamAppsError();
    if (!problem.isNull()) {
        printError(QStringLiteral("tarnwick: %1\n").arg(printable(problem.localizedDescription())));
        // No SteamApps at all is a machine without games; anything else is a fault.
        const bool absent =
            problem.code == ENOENT && manager.steamAppsRelocationType() == VSSteamAppsRelocationUnknown;
        // Gives up only when there is nothing to list and the error is more than a missing folder.
        // With absent true the message is still printed, then an empty list and ExitOK follow.
        // When games or libraries were found despite the error, they are listed as usual.
        if (!absent && games.empty() && manager.steamLibraries().isEmpty()) return ExitUsage;
    }
    if (json) {
        QJsonArray list;
        for (const auto& game : games)
            list.append(gameObject(*game, steamApps));
        const QJsonObject document{
            {QStringLiteral("games"), list},
            {QStringLiteral("libraries"), QJsonArray::fromStringList(manager.steamLibraries())},
            {QStringLiteral("problems"), QJsonArray::fromStringList(problems)},
            {QStringLiteral("steamRunning"), manager.isSteamRunning()}};
        printOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        return ExitOK;
    }
    const QString none = QStringLiteral("-");
    for (const auto& game : games) {
        const bool linux = game->layout() == VSGameLayout::Linux;
        const QString helped = linux              ? none
                               : game->isHelped() ? QStringLiteral("helped")
                                                  : QStringLiteral("not helped");
        // The ID, a plain number, is filled in first and the six strings then go into one arg
        // call. That call replaces its placeholders at once, so a game name holding "%3" is
        // printed as it stands; chained calls would take it for a placeholder. A dash stands in
        // for a missing value to keep all seven tab-separated columns filled.
        printOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                     .arg(game->gameID())
                     .arg(printable(game->displayName()), helped,
                          game->isRunning() ? QStringLiteral("running") : QStringLiteral("not running"),
                          game->executablePath().isEmpty() ? none : printable(game->executablePath()),
                          printable(libraryOf(*game, steamApps)), installState(*game)));
    }
    return ExitOK;
}

// A game named by its executable's path, its display name or its bundle identifier (letter
// case ignored). A name that fits games in several account folders is refused, since helping
// one of them would be a guess.
std::shared_ptr<VSGame> findGame(const QString& nameOrPath, QString* reason) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // An operand that exists on disk is judged as a path alone: if it is no known executable the
    // search ends with a reason and is not tried again as a name. A relative operand is looked up
    // from the current folder, so a file there with a game's name takes this branch too.
    if (QFileInfo::exists(nameOrPath)) {
        // Games are known by the paths the scan saw, which are free of links.
        const QFileInfo info(nameOrPath);
        // The absolute path is tried first, without following links. The canonical one has its
        // links followed, so the second try finds a game whose executable was named through a
        // link.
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
    // A single match is the answer. For two or more, the executables are listed in the order of
    // sortedGames, and one of those paths given as the operand leads to the path branch above.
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
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded)
            operands << argument;
        else if (argument == QLatin1String("--"))
            optionsEnded = true;
        else if (argument == QLatin1String("--usb-overdrive"))
            usbOverdrive = true;
        else if (argument.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("help-game: unknown option '%1'\n%2").arg(argument, usage));
        else
            operands << argument;
    }
    // A name with spaces has to arrive as one argument: Some Game without quotes makes two
    // operands and gets the usage line.
    if (operands.size() != 1) return usageError(usage);
    QString reason;
    const auto game = findGame(operands.first(), &reason);
    if (!game) return usageError(reason);
    TWError error;
    VSSteamManager& manager = VSSteamManager::defaultManager();
    const bool helped = manager.helpGame(game.get(), usbOverdrive, &error);
    // Runs after success and failure alike. The shared pointer from findGame keeps the game alive,
    // so the messages below can use it even if this call makes the manager replace its own list.
    manager.locateSteamApps();
    if (!helped) {
        // A failure may come with a null error; the message then ends after the path instead of
        // trailing off into an empty reason.
        printError(QStringLiteral("tarnwick: could not help %1 (%2)%3\n")
                       .arg(printable(game->displayName()), printable(game->identityPath()),
                            error.isNull() ? QString()
                                           : QStringLiteral(": ") + printable(error.localizedDescription())));
        return ExitPartial;
    }
    printOut(QStringLiteral("helped %1 (%2)%3\n")
                 .arg(printable(game->displayName()), printable(game->identityPath()),
                      usbOverdrive ? QStringLiteral(", with its USB Overdrive companion") : QString()));
    return ExitOK;
}

int runUnhelpGame(const QStringList& arguments) {
    // The -- marker has no special meaning here, so any argument with a leading double dash gets
    // the usage line. A file so named can still be given with a folder in front, as ./--name.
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
                       .arg(printable(game->displayName()), printable(game->identityPath()),
                            error.isNull() ? QString()
                                           : QStringLiteral(": ") + printable(error.localizedDescription())));
        return ExitPartial;
    }
    printOut(QStringLiteral("unhelped %1 (%2)\n")
                 .arg(printable(game->displayName()), printable(game->identityPath())));
    return ExitOK;
}

const CommandRegistration
    gamesCommand({QStringLiteral("games"), QStringLiteral("games [--json]"),
                  QStringLiteral("Lists the installed Source games: ID, name, helped and running state, "
                                 "executable, library, install state."),
                  runGames,
                  {},
                  TakesJson});
// The option listed here is only its description; runHelpGame parses --usb-overdrive itself, so a
// new option has to be added in both places.
const CommandRegistration helpGameCommand(
    {QStringLiteral("help-game"),
     QStringLiteral("help-game NAME|PATH [--usb-overdrive]"),
     QStringLiteral("Helps a game so mouse-driver software recognises it as an application."),
     runHelpGame,
     {{QStringLiteral("--usb-overdrive"), QStringLiteral("Also adds the game's USB Overdrive companion.")}}});
const CommandRegistration
    unhelpGameCommand({QStringLiteral("unhelp-game"), QStringLiteral("unhelp-game NAME|PATH"),
                       QStringLiteral("Removes what helping a game added."), runUnhelpGame});

} // namespace
} // namespace Tarnwick::Cli
