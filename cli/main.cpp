// tarnwick: the command-line tool over the suite's libraries.
#include "Command.h"
#include "commands/PackageSupport.h"

#include <QCoreApplication>

#include <algorithm>

using namespace Tarnwick::Cli;

namespace {

void printHelp() {
    QString text = QStringLiteral("usage: tarnwick COMMAND [ARGUMENTS]\n"
                                  "       tarnwick --help | --version\n\ncommands:\n");
    std::vector<const Command*> sorted;
    for (const Command& command : commands()) sorted.push_back(&command);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const Command* command : sorted)
        text += QStringLiteral("  %1\n      %2\n").arg(command->synopsis, command->summary);
    printOut(text);
}

int runInfo(const QStringList& arguments) {
    if (arguments.size() != 1) return usageError(QStringLiteral("usage: tarnwick info FILE"));
    // Before any provider reads it: a folder or a named pipe gets its real reason, not a hang.
    if (const QString unreadable = unreadableFileReason(arguments.first()); !unreadable.isEmpty())
        return usageError(unreadable);
    for (const InfoProvider& provider : infoProviders())
        if (provider.recognises(arguments.first())) return provider.print(arguments.first());
    return usageError(QStringLiteral("%1: not a file kind tarnwick knows").arg(arguments.first()));
}

const CommandRegistration helpCommand({QStringLiteral("help"), QStringLiteral("help"),
                                       QStringLiteral("Lists the commands."), [](const QStringList&) {
                                           printHelp();
                                           return int(ExitOK);
                                       }});
const CommandRegistration infoCommand({QStringLiteral("info"), QStringLiteral("info FILE"),
                                       QStringLiteral("Describes a package, texture or image file."), runInfo});

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        printHelp();
        return ExitUsage;
    }
    const QString name = arguments.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        printHelp();
        return ExitOK;
    }
    if (name == QLatin1String("--version")) {
        printOut(QStringLiteral("tarnwick %1\n").arg(QCoreApplication::applicationVersion()));
        return ExitOK;
    }
    for (const Command& command : commands())
        if (command.name == name) return command.run(arguments);
    return usageError(QStringLiteral("unknown command '%1' (see 'tarnwick help')").arg(name));
}
