/*
 * Holds the single process-wide state object and asks the desktop whether event sounds are on.
 */
#include "app/controller/TWAppState.h"

#include <QProcess>
#include <QStandardPaths>

TWAppState& TWAppState::shared() {
    static TWAppState state;
    return state;
}

// Waits up to a second for the tool. A missing tool, a timeout, a failure or any output other than
// "false" gives 1.
int TWAppState::readInterfaceSounds() {
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) return 1;
    QProcess process;
    process.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.sound"),
                                                QStringLiteral("event-sounds")});
    if (!process.waitForFinished(1000) || process.exitCode() != 0) return 1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed() == QLatin1String("false") ? 0 : 1;
}
