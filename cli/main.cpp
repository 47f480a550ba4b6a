// tarnwick: the command-line tool over the suite's libraries.
#include "Command.h"
#include "commands/PackageSupport.h"

#include <QCoreApplication>

using namespace Tarnwick::Cli;

namespace {

// Shows the bare dashes because runInfo accepts them in front of a file name.
const QString InfoUsage = QStringLiteral("usage: tarnwick info [--json] [--] FILE");

int runInfo(const QStringList& arguments) {
    QStringList operands = arguments;
    // Removes the first "--" and no more, so "info -- --" still describes a file called "--".
    operands.removeOne(QStringLiteral("--"));
    if (operands.size() != 1) return usageError(InfoUsage);
    const QString& path = operands.first();
    // Before any provider reads it: a folder or a named pipe gets its real reason, not a hang.
    if (const QString unreadable = unreadableFileReason(path); !unreadable.isEmpty())
        return usageError(unreadable);
    // The first provider that recognises the file answers for it, so the order of the list matters
    // when two would accept the same file.
    for (const InfoProvider& provider : infoProviders()) {
        if (!provider.recognises(path)) continue;
        if (!outputMode().json) return provider.print(path);
        // A provider may have no JSON printer; the file is then known but refused with a message
        // that names its kind, instead of being printed as text.
        if (provider.printJson) return provider.printJson(path);
        return usageError(QStringLiteral("%1: info --json does not describe %2 files yet")
                              .arg(printable(path), provider.name));
    }
    return usageError(QStringLiteral("%1: not a file kind tarnwick knows").arg(printable(path)));
}

const CommandRegistration infoCommand({QStringLiteral("info"),
                                       QStringLiteral("info FILE"),
                                       QStringLiteral("Describes a package, texture or image file."),
                                       runInfo,
                                       {},
                                       TakesJson});

} // namespace

// Sets up the Qt application, answers a lone --version itself and hands everything else to the
// command runner, whose result is the exit status.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    // Needs the application object built above; the first entry is the program's own name and is
    // dropped.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Compares the whole list, so --version after a command, as in "vtf create --version 7.4",
    // goes through to that command.
    if (arguments == QStringList{QStringLiteral("--version")}) {
        printOut(QStringLiteral("tarnwick %1\n").arg(QCoreApplication::applicationVersion()));
        return ExitOK;
    }
    return runCommandLine(arguments);
}
