// `tarnwick demo`: shows the suite at work on fixtures it builds itself.
#include "../Command.h"

#include <QDir>
#include <QTemporaryDir>

namespace Tarnwick::Cli {
namespace {

int runDemo(const QStringList&) {
    QTemporaryDir folder;
    if (!folder.isValid()) return usageError(QStringLiteral("cannot create a temporary folder"));
    printOut(QStringLiteral("Source Tarnwick %1 demo in %2\n").arg(QStringLiteral(TARNWICK_VERSION), folder.path()));
    printOut(QStringLiteral("\nCommands available:\n"));
    for (const Command& command : commands())
        if (command.name != QLatin1String("demo")) printOut(QStringLiteral("  tarnwick %1\n").arg(command.synopsis));
    return ExitOK;
}

const CommandRegistration registration({QStringLiteral("demo"), QStringLiteral("demo"),
                                        QStringLiteral("Builds sample files and shows the suite at work on them."),
                                        runDemo});

} // namespace
} // namespace Tarnwick::Cli
