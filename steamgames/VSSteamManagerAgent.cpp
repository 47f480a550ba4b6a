// The game-helping agent: installing, removing and updating it, and the per-game options
// whose "keep helped" bit gives a game its watch job.
#include "Diagnostics.h"
#include "VSSteamManager.h"
#include "launch/AgentBundle.h"
#include "launch/TWLaunchManager.h"
#include "platform/TWFolderManager.h"
#include "platform/TWUserDefaults.h"

#include <QDir>
#include <cerrno>

using namespace Gamewarden;

namespace {

// Keeps three things in step: the agent bundle copied into Application Support, a launch job for
// each helped game it can name, and the options stored under a game's bundle identifier.
// Installing replaces the bundle and then the jobs; uninstalling deletes the bundle and then the
// jobs; updating chains the two. setPersistentOptions does the same work for a single game and
// installs the agent itself when keep-helped is asked for and the agent is not there. All of this
// rests on scan results, so ensureScanned comes before they are used, and a successful install or
// uninstall ends with a new scan through locateSteamApps.
constexpr const char* kClass = "VSSteamManager";
// Looking up, removing and submitting jobs all pass this same domain; if one call used another, a
// job submitted here would no longer be found under its label.
constexpr unsigned kUserLaunchDomain = 0;

// Removes the game's job when one exists; false only when removing it failed.
bool removeExistingJob(const QString& label, TWError* error) {
    TWLaunchManager& launcher = TWLaunchManager::defaultManager();
    if (!launcher.jobWithLabel(label, kUserLaunchDomain)) return true;
    return launcher.removeJobWithLabel(label, kUserLaunchDomain, error);
}

} // namespace

bool VSSteamManager::installSourceTarnwickLaunchAgentWithError(TWError* error) {
    constexpr const char* method = "installSourceTarnwickLaunchAgentWithError:";
    std::unique_lock lock(lock_);
    setError(error, TWError());
    const QString shipped = Agent::shippedAgentBundlePath();
    if (shipped.isEmpty()) {
        logLine(kClass, method, QStringLiteral("couldn't locate %1").arg(VSSourceTarnwickAgentNameKey));
        return false;
    }
    ensureScanned();
    const QString folder = TWFolderManager::defaultManager().pathForDirectoryWithName(
        QStringLiteral("Source Tarnwick"), kApplicationSupportFolderType, kUserDomain, true, error);
    if (folder.isEmpty()) {
        logLine(kClass, method,
                QStringLiteral("failed to create Source Tarnwick application support directory!"));
        return false;
    }
    const QString installPath = QDir(folder).filePath(VSSourceTarnwickAgentNameKey);
    // Clearing the old copy first means files that the shipped bundle no longer contains cannot
    // linger among the new ones.
    Agent::removeItem(installPath);
    if (!Agent::copyFolder(shipped, installPath)) {
        logLine(kClass, method,
                QStringLiteral("failed to copy %1 to %2").arg(VSSourceTarnwickAgentNameKey, installPath));
        setError(error, TWPOSIXError(EIO, installPath));
        return false;
    }
    const QString agentExecutable = Agent::executablePathOfBundle(installPath);
    for (const auto& [path, game] : gamePathsAndGames_) {
        // Games that are not helped, or have no bundle identifier to build a label from, keep
        // whatever job state they had.
        if (!game->isHelped() || game->bundleIdentifier().isEmpty()) continue;
        const QString label = Agent::jobLabelForGameBundleIdentifier(game->bundleIdentifier());
        if (label.isEmpty()) continue; // not a game the watch jobs know how to name
        // An old job is removed before its successor is submitted, so a label is not submitted
        // twice and the new job names the executable of the bundle just copied.
        if (!removeExistingJob(label, error)) {
            logLine(kClass, method, QStringLiteral("failed to remove existing job!"));
            return false;
        }
        // When the copied bundle has no executable, the game's old job is already gone and no new
        // one is submitted; the loop goes on to the next game and the install can still succeed.
        if (agentExecutable.isEmpty()) continue;
        const auto job = Agent::jobDictionary(label, agentExecutable, game->executablePath());
        if (!job) return false;
        if (!TWLaunchManager::defaultManager().submitJobWithDictionary(*job, kUserLaunchDomain, error)) {
            logLine(kClass, method, QStringLiteral("failed to submit job!"));
            return false;
        }
    }
    lock.unlock();
    locateSteamApps();
    return true;
}

bool VSSteamManager::uninstallSourceTarnwickLaunchAgentWithError(TWError* error) {
    std::unique_lock lock(lock_);
    setError(error, TWError());
    ensureScanned();
    const QString installed = sourceTarnwickLaunchAgentPath_;
    if (installed.isEmpty() || !Agent::removeItem(installed)) {
        logLine(kClass, "uninstallSourceTarnwickLaunchAgentWithError:",
                QStringLiteral("failed to remove SourceTarnwickAgent!"));
        // ENOENT tells the caller that the scan knew of no installed agent, EIO that one was known
        // but could not be deleted. In both cases the jobs are left alone.
        setError(error, TWPOSIXError(installed.isEmpty() ? ENOENT : EIO, installed));
        return false;
    }
    // Walks the whole table of known games, not just those found on disk, so the job of a game
    // deleted in the meantime goes too. Passing nullptr means a job that cannot be removed does
    // not fail the uninstall, since the bundle is gone by then.
    for (auto it = gameBundleIdentifiersAndGames_.cbegin(); it != gameBundleIdentifiersAndGames_.cend();
         ++it) {
        const QString label = Agent::jobLabelForGameBundleIdentifier(it.key());
        if (!label.isEmpty()) removeExistingJob(label, nullptr);
    }
    lock.unlock();
    locateSteamApps();
    return true;
}

// A failed removal ends the update before anything is copied, and error describes that removal.
bool VSSteamManager::updateSourceTarnwickLaunchAgentWithError(TWError* error) {
    const bool uninstalled = uninstallSourceTarnwickLaunchAgentWithError(error);
    if (uninstalled) installSourceTarnwickLaunchAgentWithError(nullptr);
    return uninstalled;
}

bool VSSteamManager::setPersistentOptions(VSGameOptions options, const VSGame* game, TWError* error) {
    constexpr const char* method = "setPersistentOptions:forGame:error:";
    if (!game) return false;
    setError(error, TWError());
    // Keeping a game helped means a watch job that helps it again; Linux games are never helped.
    if ((options & VSGameOptionKeepHelped) && game->layout() == VSGameLayout::Linux) {
        setError(
            error,
            TWError(
                NSPOSIXErrorDomain, ENOTSUP,
                {{NSLocalizedDescriptionKey,
                  QStringLiteral("%1 is a Linux game, which is never helped").arg(game->identityPath())}}));
        return false;
    }
    ensureScanned();
    // A failed install is not fatal here: the options are still stored below, and without an agent
    // executable the method returns before submitting a job.
    if ((options & VSGameOptionKeepHelped) &&
        sourceTarnwickLaunchAgentStatus() != VSSourceTarnwickLaunchAgentInstalled)
        installSourceTarnwickLaunchAgentWithError(nullptr);

    std::lock_guard lock(lock_);
    const QString identifier = game->bundleIdentifier();
    if (identifier.isEmpty()) return false;
    // Stored before any job is touched, so when a job step below fails and returns false, the new
    // options are already saved.
    TWUserDefaults::standardUserDefaults().setObject(qulonglong(options), identifier);
    TWUserDefaults::standardUserDefaults().synchronize();
    // Only two cases go on to the job: no options at all, which removes it, and keep-helped, which
    // replaces it. Any other combination without the keep-helped bit is just stored and leaves an
    // existing job as it is.
    if (options != VSGameOptionNone && !(options & VSGameOptionKeepHelped)) return true;

    const QString label = Agent::jobLabelForGameBundleIdentifier(identifier);
    if (!label.isEmpty() && !removeExistingJob(label, error)) {
        logLine(kClass, method, QStringLiteral("failed to remove existing job!"));
        return false;
    }
    if (!(options & VSGameOptionKeepHelped)) return true;
    const QString agentExecutable = Agent::executablePathOfBundle(sourceTarnwickLaunchAgentPath_);
    if (agentExecutable.isEmpty()) return true;
    const auto job = Agent::jobDictionary(label, agentExecutable, game->executablePath());
    if (!job) return false;
    if (!TWLaunchManager::defaultManager().submitJobWithDictionary(*job, kUserLaunchDomain, error)) {
        logLine(kClass, method, QStringLiteral("failed to submit job!"));
        return false;
    }
    return true;
}
