/*
 * Tells whether the Steam client runs and asks it to quit. Launch and exit notices from the
 * workspace lead to a fresh check, and a signal goes out when the answer differs from the last
 * one. Quitting prefers the steam command and otherwise signals the process that the same check
 * finds, so both rest on one lookup.
 */
#include "app/steamtools/TWSteamClient.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "VSSteamManager.h"
#include "linux/SteamLibraries.h"
#include "platform/TWLocations.h"
#include "workspace/VSWorkspace.h"

namespace {

bool isClientProgram(const QString& path) { return QFileInfo(path).fileName() == QLatin1String("steam"); }

} // namespace

TWSteamClient& TWSteamClient::shared() {
    static TWSteamClient* client = new TWSteamClient;
    return *client;
}

TWSteamClient::TWSteamClient() {
    // The manager is made first: it starts the process monitor on the main thread.
    VSSteamManager::defaultManager();
    VSWorkspace& workspace = VSWorkspace::sharedWorkspace();
    // Notifications come on the polling thread; this object lives on the interface's.
    auto onChange = [this](const QVariantMap& userInfo) {
        // The notice is just a prompt to look again: if one client process ends while another is
        // still listed, the answer stays true.
        if (isClientProgram(userInfo.value(VSApplicationPathKey).toString())) recheck();
    };
    connect(&workspace, &VSWorkspace::applicationDidLaunch, this, onChange);
    connect(&workspace, &VSWorkspace::applicationDidTerminate, this, onChange);
    running_ = isRunning();
}

qint32 TWSteamClient::runningProcess() const {
    if (const qint32 pid = Gamewarden::SteamLinux::runningClientProcess(TWLocations::homePath())) return pid;
    for (const VSRunningApplication& application : VSWorkspace::sharedWorkspace().launchedApplications())
        if (isClientProgram(application.path) && application.processIdentifier > 0)
            return application.processIdentifier;
    return 0;
}

bool TWSteamClient::isRunning() const { return runningProcess() > 0; }

void TWSteamClient::recheck() {
    const bool now = isRunning();
    // A launch that leaves the answer unchanged emits nothing. The new value is stored before the
    // signal, so a slot that calls wasRunning() sees it.
    if (now == running_) return;
    running_ = now;
    emit runningChanged(now);
}

bool TWSteamClient::quit(QString* reason) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("steam"));
    if (!program.isEmpty()) {
        if (QProcess::startDetached(program, {QStringLiteral("-shutdown")})) return true;
        if (reason) *reason = QStringLiteral("%1 -shutdown could not be started").arg(program);
        return false;
    }
    const qint32 pid = runningProcess();
    // kill() with 0 or a negative number would signal a whole process group, so such values must
    // stop here.
    if (pid <= 0) {
        if (reason) *reason = QStringLiteral("Steam is not running");
        return false;
    }
    if (::kill(pid, SIGTERM) == 0) return true;
    if (reason) *reason = QStringLiteral("kill(%1, SIGTERM): %2").arg(pid).arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}
