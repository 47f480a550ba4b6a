// `tarnwick install-addon FILE... [--copy] [--no-overwrite]`: Source addons into their games'
// addons folders.
#include "../Command.h"
#include "VSSteamManager.h"

#include <QFileInfo>

namespace Tarnwick::Cli {
namespace {

// The domain is tested first because error codes are plain numbers that can mean something else in
// another domain. Errors from elsewhere, and addon codes not listed here, keep their
// localizedDescription.
QString addonErrorText(const TWError& error) {
    if (error.domain != VSSourceAddonErrorDomain) return error.localizedDescription();
    switch (error.code) {
    case VSSourceAddonNotAnAddonFileError:
        return QStringLiteral("Not a valid Source addon file");
    case VSSourceAddonAlreadyInstalledError:
        return QStringLiteral("This addon file is already installed");
    case VSSourceAddonNoAddonInfoError:
        return QStringLiteral("No addoninfo.txt file could be found inside the Source addon file");
    case VSSourceAddonAddonInfoUnreadableError:
        return QStringLiteral("Couldn't read the addoninfo.txt file inside the Source addon file");
    case VSSourceAddonNoGameIDError:
        return QStringLiteral(
            "Didn't find a valid game ID in the addoninfo.txt file inside the Source addon file");
    case VSSourceAddonGameNotFoundError:
        // The ID travels in the error's userInfo; without that entry the message would show 0.
        return QStringLiteral("Could not locate installed game for Steam Game ID %1")
            .arg(error.userInfo.value(VSSourceAddonGameIDKey).toLongLong());
    default:
        break;
    }
    return error.localizedDescription();
}

int runInstallAddon(const QStringList& arguments) {
    const QString usage = QStringLiteral("usage: tarnwick install-addon FILE... [--copy] [--no-overwrite]");
    // Moving and overwriting are the defaults, so without --copy the source file does not stay
    // where it was once it is installed.
    VSSourceAddonInstallMethod method = VSSourceAddonMoveMethod;
    bool overwrite = true;
    QStringList files;
    bool optionsEnded = false;
    // Options hold for all the files, wherever they stand: in a.vpk --copy b.vpk both are copied,
    // as installing starts only after this loop. For the same reason an unknown option ends the
    // command before any file is touched.
    for (const QString& argument : arguments) {
        if (optionsEnded)
            files << argument;
        else if (argument == QLatin1String("--"))
            optionsEnded = true;
        else if (argument == QLatin1String("--copy"))
            method = VSSourceAddonCopyMethod;
        else if (argument == QLatin1String("--no-overwrite"))
            overwrite = false;
        else if (argument.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("install-addon: unknown option '%1'\n%2").arg(argument, usage));
        else
            files << argument;
    }
    if (files.isEmpty()) return usageError(usage);

    VSSteamManager& manager = VSSteamManager::defaultManager();
    int status = ExitOK;
    // One failure does not stop the rest. If the second of three files fails, the third is still
    // tried and the command ends with ExitPartial, because status is not set back to ExitOK.
    for (const QString& file : files) {
        // The manager compares paths as strings, so give it the absolute one.
        const QString path = QFileInfo(file).absoluteFilePath();
        QString installedPath;
        std::shared_ptr<VSGame> game;
        TWError error;
        if (manager.installAddonAtPath(path, method, &installedPath, &game, overwrite, &error)) {
            // Quiet drops only this line; the failures below are printed regardless.
            if (!outputMode().quiet)
                printOut(QStringLiteral("%1: installed for %2 as %3\n")
                             .arg(printable(file), printable(game->displayName()), printable(installedPath)));
            continue;
        }
        status = ExitPartial;
        // False with a null error is not a fault in the file: it stands for an existing addon that
        // was left in place. It still makes the exit status ExitPartial.
        if (error.isNull())
            printError(
                QStringLiteral("tarnwick: %1: the game's addons folder already holds %2; left as it is\n")
                    .arg(printable(file), printable(QFileInfo(path).fileName())));
        else
            printError(
                QStringLiteral("tarnwick: %1: %2\n").arg(printable(file), printable(addonErrorText(error))));
    }
    return status;
}

const CommandRegistration installAddonCommand(
    {QStringLiteral("install-addon"),
     QStringLiteral("install-addon FILE... [--copy] [--no-overwrite]"),
     QStringLiteral("Moves (or copies) Source addon files into the addons folders of their games."),
     runInstallAddon,
     {{QStringLiteral("--copy"), QStringLiteral("Copies the files instead of moving them.")},
      {QStringLiteral("--no-overwrite"),
       QStringLiteral("Leaves an addon already installed under the name as it is.")}},
     TakesQuiet});

} // namespace
} // namespace Tarnwick::Cli
