// `tarnwick agent install|uninstall|status`: the game-helping agent and its watch jobs.
#include "../Command.h"
#include "VSSteamManager.h"
#include "launch/AgentBundle.h"
#include "launch/TWLaunchManager.h"
#include "platform/TWFolderManager.h"

#include <algorithm>
#include <cerrno>

namespace Tarnwick::Cli {
namespace {

// Handles the `agent` command by dispatching its single action word to a status, install or
// uninstall routine. These share the default VSSteamManager, which knows the agent's state and
// does the installing and removing, while the watch jobs are looked up by label through
// TWLaunchManager. Install and status end by listing those jobs, so the user sees the outcome and
// not just a success line. Results go out through printOut and problems through printError, and
// each routine returns the exit status that runAgent hands back.
QString statusName(VSSourceTarnwickLaunchAgentStatus status) {
    switch (status) {
    case VSSourceTarnwickLaunchAgentInstalled:
        return QStringLiteral("installed");
    case VSSourceTarnwickLaunchAgentUpdateNeeded:
        return QStringLiteral("update needed");
    case VSSourceTarnwickLaunchAgentNotInstalled:
        return QStringLiteral("not installed");
    case VSSourceTarnwickLaunchAgentStatusUnknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The separator is part of the result, so callers can place it straight after their message: a
// null error adds nothing, not a dangling colon.
QString reasonOf(const TWError& error) {
    return error.isNull() ? QString() : QStringLiteral(": ") + error.localizedDescription();
}

// One line per game of the table whose watch job exists.
void printJobs() {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    QStringList labels;
    for (const QString& identifier : manager.gameBundleIdentifiersAndGames().keys()) {
        // An identifier that yields no label is left out, so the lookup below gets no empty
        // labels.
        const QString label = Gamewarden::Agent::jobLabelForGameBundleIdentifier(identifier);
        if (!label.isEmpty()) labels << label;
    }
    // Sorting gives the lookup a fixed label order, whatever order the table's keys come in.
    std::sort(labels.begin(), labels.end());
    for (const QVariant& job : TWLaunchManager::defaultManager().jobsWithLabels(labels, 0)) {
        // Each job arrives as a property-list style map. A missing WatchPaths entry becomes an
        // empty list, so the job is still printed, with nothing after "watches".
        const QVariantMap map = job.toMap();
        QStringList watched;
        for (const QVariant& path : map.value(QStringLiteral("WatchPaths")).toList())
            watched << path.toString();
        printOut(QStringLiteral("job %1 watches %2\n")
                     .arg(printable(map.value(QStringLiteral("Label")).toString()),
                          printable(watched.join(QStringLiteral(", ")))));
    }
}

// Where installing puts the agent (the manager knows it only after a successful scan).
QString installPath() {
    const QString folder = TWFolderManager::defaultManager().pathForDirectoryWithName(
        QStringLiteral("Source Tarnwick"), kApplicationSupportFolderType, kUserDomain, false, nullptr);
    return folder + QLatin1Char('/') + VSSourceTarnwickAgentNameKey;
}

int runStatus() {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    const VSSourceTarnwickLaunchAgentStatus status = manager.sourceTarnwickLaunchAgentStatus();
    const QString path = manager.sourceTarnwickLaunchAgentPath();
    printOut(QStringLiteral("agent: %1%2\n")
                 .arg(statusName(status),
                      path.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(printable(path))));
    int exitStatus = ExitOK;
    if (status == VSSourceTarnwickLaunchAgentStatusUnknown) {
        const TWError problem = manager.steamAppsError();
        // Steam simply not being there is told apart from a failed read. ENOENT with an unknown
        // relocation type still prints the message but leaves the status at ExitOK; another code,
        // such as EACCES, or a known relocation type turns it into ExitUsage.
        const bool absent =
            problem.code == ENOENT && manager.steamAppsRelocationType() == VSSteamAppsRelocationUnknown;
        printError(QStringLiteral("tarnwick: the agent's state is read while scanning SteamApps, and %1\n")
                       .arg(printable(problem.isNull() ? QStringLiteral("the scan did not complete")
                                                       : problem.localizedDescription())));
        if (!absent) exitStatus = ExitUsage; // nothing could be read
    }
    // The jobs are listed whatever the status was, because an unknown agent state does not stop
    // the launch manager from being asked about them.
    printJobs();
    return exitStatus;
}

int runInstall() {
    // Checked before the manager is asked to install, so a missing bundle gets its own message and
    // nothing has been changed yet.
    if (Gamewarden::Agent::shippedAgentBundlePath().isEmpty()) {
        printError(QStringLiteral("tarnwick: could not locate %1 among the suite's resources\n")
                       .arg(VSSourceTarnwickAgentNameKey));
        return ExitPartial;
    }
    VSSteamManager& manager = VSSteamManager::defaultManager();
    TWError error;
    if (!manager.installSourceTarnwickLaunchAgentWithError(&error)) {
        printError(QStringLiteral("tarnwick: could not install the agent%1\n").arg(reasonOf(error)));
        return ExitPartial;
    }
    printOut(QStringLiteral("installed the agent at %1\n").arg(printable(installPath())));
    printJobs();
    return ExitOK;
}

int runUninstall() {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // An empty path counts as not installed. Uninstalling twice therefore reports a failure the
    // second time, with ExitPartial.
    if (manager.sourceTarnwickLaunchAgentPath().isEmpty()) {
        printError(QStringLiteral("tarnwick: the agent is not installed\n"));
        return ExitPartial;
    }
    TWError error;
    if (!manager.uninstallSourceTarnwickLaunchAgentWithError(&error)) {
        printError(QStringLiteral("tarnwick: could not uninstall the agent%1\n").arg(reasonOf(error)));
        return ExitPartial;
    }
    printOut(QStringLiteral("uninstalled the agent and its jobs\n"));
    return ExitOK;
}

// Takes exactly one action word, matched with its case, so "Status" is an unknown action.
int runAgent(const QStringList& arguments) {
    const QString usage = QStringLiteral("usage: tarnwick agent install|uninstall|status");
    if (arguments.size() != 1) return usageError(usage);
    const QString action = arguments.first();
    if (action == QLatin1String("status")) return runStatus();
    if (action == QLatin1String("install")) return runInstall();
    if (action == QLatin1String("uninstall")) return runUninstall();
    return usageError(QStringLiteral("agent: unknown action '%1'\n%2").arg(action, usage));
}

// A namespace-scope object, constructed during static initialization, which ties the name "agent"
// to runAgent without a call from elsewhere.
const CommandRegistration agentCommand(
    {QStringLiteral("agent"), QStringLiteral("agent install|uninstall|status"),
     QStringLiteral(
         "Installs or removes the agent that helps games again after updates, or shows its state."),
     runAgent});

} // namespace
} // namespace Tarnwick::Cli
