/*
 * Finds installed Source games in the Mac SteamApps folder and in Linux Steam libraries, tracks
 * which of them run and reports the changes to a delegate. The first getter call starts a scan,
 * and workspace launch and quit signals start further ones on the main thread. A scan resets the
 * folder results but keeps the known game objects, then compares the running programs with the
 * previous set. Shared state is guarded by one re-entrant lock; delegate calls collected under it
 * go out once its outermost holder lets go.
 */
#include "VSSteamManager.h"

#include "BundleResources.h"
#include "Diagnostics.h"
#include "PropertyList.h"
#include "launch/AgentBundle.h"
#include "platform/TWBundle.h"
#include "platform/TWFolderManager.h"
#include "platform/TWLocations.h"
#include "platform/TWUserDefaults.h"
#include "workspace/VSWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

using namespace Gamewarden;

namespace {

constexpr const char* kClass = "VSSteamManager";

// Guards defaultOptions. applicationWillLaunch takes it while holding the manager's lock, so code
// under this lock must not ask for the manager's.
std::mutex& defaultOptionsLock() {
    static std::mutex lock;
    return lock;
}
VSGameOptions defaultOptions = VSGameOptionNone;

// Form under which games are filed and looked up: "/Games/HL2_osx" becomes "/games/hl2_osx". Paths
// that differ only in letter case count as one game.
QString key(const QString& path) {
    return path.toLower();
}

// Every entry of a folder; nullopt with the reason when it cannot be listed.
std::optional<QFileInfoList> listFolder(const QString& path, TWError* error = nullptr) {
    // entryInfoList gives an empty list both for an empty folder and for an unreadable one;
    // opening the folder first tells them apart and yields the errno.
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) {
        if (error) *error = TWPOSIXError(errno, path);
        return std::nullopt;
    }
    ::closedir(dir);
    // Hidden and System keep dot files and broken links in the list; callers filter by type
    // themselves.
    return QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Name);
}

// A POSIX error whose description is "<what>: <reason>".
TWError scanError(int errnum, const QString& path, const QString& what) {
    // Replaces the description that came with the error but keeps its code, for example "no
    // SteamApps folder at /x: No such file or directory".
    TWError error = TWPOSIXError(errnum, path);
    error.userInfo.insert(NSLocalizedDescriptionKey,
                          QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(strerror(errnum))));
    return error;
}

// Returns 0 when the property list cannot be read or the version is not a whole number: "12" gives
// 12, "1.2" gives 0.
qint64 bundleVersion(const QString& bundlePath) {
    const auto info = propertyListFromFile(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!info) return 0;
    return info->toMap().value(QStringLiteral("CFBundleVersion")).toString().toLongLong();
}

// Runs `work` now when this is the main thread (or there is no application), else queues it
// to the main thread's event loop.
void runOnMainThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

// The depth is changed only while the mutex is held. One thread may lock repeatedly, as
// ensureScanned does when it calls locateSteamApps.
void VSSteamManager::Lock::lock() {
    manager_.mutex_.lock();
    ++manager_.lockDepth_;
}

void VSSteamManager::Lock::unlock() {
    std::vector<DelegateCall> calls;
    // An inner unlock, such as the one at the end of a scan started by ensureScanned, brings the
    // depth from 2 to 1 and leaves the calls pending; the outer one reaches 0 and takes them. They
    // are swapped out under the mutex and delivered after it is released, so a delegate can call
    // the manager without this thread still holding the lock.
    if (--manager_.lockDepth_ == 0) calls.swap(manager_.pendingDelegateCalls_);
    manager_.mutex_.unlock();
    if (!calls.empty()) manager_.deliverDelegateCalls(std::move(calls));
}

void VSSteamManager::deliverDelegateCalls(std::vector<DelegateCall> calls) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // With no application there is no event loop to queue to, so the calls run at once on the
        // thread that released the lock.
        for (const DelegateCall& call : calls)
            callDelegate(call);
        return;
    }
    // Always queued: the caller may be inside its own locked work even on the main thread.
    QMetaObject::invokeMethod(
        app,
        [this, calls = std::move(calls)] {
            for (const DelegateCall& call : calls)
                callDelegate(call);
        },
        Qt::QueuedConnection);
}

void VSSteamManager::callDelegate(const DelegateCall& call) {
    // Read at delivery time, so a delegate changed since the scan gets the call and a cleared one
    // drops it. One load serves both the null test and the use.
    VSSteamManagerDelegate* delegate = delegate_.load();
    if (!delegate) return;
    if (call.launched)
        delegate->gameDidLaunch(*call.game);
    else
        delegate->gameDidTerminate(*call.game);
}

VSSteamManager& VSSteamManager::defaultManager() {
    // Since the object is not destroyed, the plain this captured by queued calls and signal
    // handlers stays valid.
    static VSSteamManager* manager = new VSSteamManager; // lives until the process ends
    return *manager;
}

VSGameOptions VSSteamManager::defaultPersistentOptions() {
    std::lock_guard lock(defaultOptionsLock());
    return defaultOptions;
}

void VSSteamManager::setDefaultPersistentOptions(VSGameOptions options) {
    std::lock_guard lock(defaultOptionsLock());
    defaultOptions = options;
}

VSSteamManager::VSSteamManager() {
    const QString tablePath =
        TWBundle::pathForResource(QStringLiteral("com.valvesoftware.games"), QStringLiteral("plist"));
    if (!tablePath.isEmpty()) {
        const auto table = propertyListFromFile(tablePath);
        // A property list may have an array or a plain value at its root; anything but a
        // dictionary leaves the table empty, and the scan then matches no Mac game.
        if (table && table->typeId() == QMetaType::QVariantMap)
            gameBundleIdentifiersAndGames_ = table->toMap();
    }
    if (gameBundleIdentifiersAndGames_.isEmpty())
        logLine(kClass, "init", QStringLiteral("failed to load the games table; no games will be found"));

    // Notifications are handled on the main thread, as the interface's own events are; one
    // posted from a polling thread waits for the main loop instead of scanning there.
    VSWorkspace& workspace = VSWorkspace::sharedWorkspace();
    // Wraps a member function as a slot. The user info is captured by value because a queued call
    // runs after the signal's own argument may be gone.
    auto onMainThread = [this](void (VSSteamManager::*handler)(const QVariantMap&)) {
        return [this, handler](const QVariantMap& userInfo) {
            runOnMainThread([this, handler, userInfo] { (this->*handler)(userInfo); });
        };
    };
    // A direct connection runs the wrapper on the emitting thread and leaves the choice of thread
    // to runOnMainThread. The default connection type would choose by the manager's own thread,
    // which is whichever thread created it.
    connect(&workspace, &VSWorkspace::applicationWillLaunch, this,
            onMainThread(&VSSteamManager::applicationWillLaunch), Qt::DirectConnection);
    connect(&workspace, &VSWorkspace::applicationDidLaunch, this,
            onMainThread(&VSSteamManager::applicationDidLaunchOrTerminate), Qt::DirectConnection);
    connect(&workspace, &VSWorkspace::applicationDidTerminate, this,
            onMainThread(&VSSteamManager::applicationDidLaunchOrTerminate), Qt::DirectConnection);
    // Follow launches when the program has an event loop on this thread to poll from.
    const QCoreApplication* app = QCoreApplication::instance();
    // A manager first created on a worker thread does not start the polling, but its connections
    // above still react to signals.
    if (app && app->thread() == QThread::currentThread() && workspace.thread() == QThread::currentThread())
        workspace.startMonitoring();
}

void VSSteamManager::ensureScanned() {
    std::lock_guard lock(lock_);
    // The flag is set by the last step of updateAgentStatus, so a scan that ended early is
    // repeated by the next getter. Testing and scanning under one lock keeps two threads from both
    // doing the first scan.
    if (!locatedSteamApps_) locateSteamApps();
}

// Like the getters below, scans if needed and then copies the result under a second lock. Delegate
// calls from that first scan are released between the two, before the value is read.
QString VSSteamManager::defaultSteamAppsPath() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return defaultSteamAppsPath_;
}

QString VSSteamManager::steamAppsPath() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return steamAppsPath_;
}

VSSteamAppsRelocationType VSSteamManager::steamAppsRelocationType() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return steamAppsRelocationType_;
}

VSSourceTarnwickLaunchAgentStatus VSSteamManager::sourceTarnwickLaunchAgentStatus() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return sourceTarnwickLaunchAgentStatus_;
}

QStringList VSSteamManager::steamLibraries() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return steamLibraries_;
}

QStringList VSSteamManager::scanProblems() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return scanProblems_;
}

// May hold an error although games were found, because Linux libraries are scanned separately from
// the Mac folder.
TWError VSSteamManager::steamAppsError() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return steamAppsError_;
}

QString VSSteamManager::sourceTarnwickLaunchAgentPath() {
    ensureScanned();
    std::lock_guard lock(lock_);
    return sourceTarnwickLaunchAgentPath_;
}

VSGameList VSSteamManager::games() {
    ensureScanned();
    std::lock_guard lock(lock_);
    VSGameList list;
    for (const auto& [path, game] : gamePathsAndGames_)
        list.push_back(game);
    return list;
}

VSGameList VSSteamManager::runningGames() {
    ensureScanned();
    std::lock_guard lock(lock_);
    VSGameList list;
    // A game filed under more than one running path is listed once.
    for (const auto& [path, game] : runningGamePathsAndGames_)
        if (std::find(list.begin(), list.end(), game) == list.end()) list.push_back(game);
    return list;
}

// Matches the path as the scan walked it, ignoring case; null for an unknown path. Links are not
// resolved here, unlike in gameForApplicationPath.
std::shared_ptr<VSGame> VSSteamManager::gameWithPath(const QString& path) {
    ensureScanned();
    std::lock_guard lock(lock_);
    const auto it = gamePathsAndGames_.find(key(path));
    return it == gamePathsAndGames_.end() ? nullptr : it->second;
}

void VSSteamManager::locateSteamApps() {
    std::lock_guard lock(lock_);
    // The game maps are deliberately absent from this reset: known objects must survive for
    // callers that hold them, and updateRunningGames needs the old running set to detect changes.
    steamAppsRelocationType_ = VSSteamAppsRelocationUnknown;
    defaultSteamAppsPath_.clear();
    steamAppsPath_.clear();
    steamAppsError_ = TWError();
    steamLibraries_.clear();
    scanProblems_.clear();
    sourceTarnwickLaunchAgentPath_.clear();
    sourceTarnwickLaunchAgentStatus_ = VSSourceTarnwickLaunchAgentStatusUnknown;

    // Must come before locateSteamAppsFolder, which falls back to the first entry of
    // steamLibraries_.
    discoverLinuxGames();
    // discoverGames reads steamAppsPath_, so it runs only after the folder has been located.
    const bool macLayoutRead = locateSteamAppsFolder() && discoverGames();
    // Returning here skips the running and agent updates, so no game is reported as ended just
    // because the folder could not be read.
    if (!macLayoutRead && steamLibraries_.isEmpty()) return;
    updateRunningGames();
    updateAgentStatus();
}

// Sets the default path, the real path and the relocation type. On false, steamAppsError_ holds
// the reason; on true, steamAppsPath_ is an existing folder.
bool VSSteamManager::locateSteamAppsFolder() {
    const QString support = TWFolderManager::defaultManager().pathForDirectory(kApplicationSupportFolderType,
                                                                               kUserDomain, nullptr);
    if (support.isEmpty()) {
        logLine(kClass, "locateSteamApps", QStringLiteral("failed to locate Application Support folder!"));
        const QString data = TWLocations::applicationSupportPath();
        steamAppsError_ =
            scanError(ENOTDIR, data, QStringLiteral("the data folder %1 is not a folder").arg(data));
        return false;
    }
    defaultSteamAppsPath_ = QDir(support).filePath(QStringLiteral("Steam/") + VSSteamAppsDirectoryNameKey);
    QByteArray native = QFile::encodeName(defaultSteamAppsPath_);
    struct stat st {};
    // lstat looks at the entry itself, so a link is seen as a link even when its target is
    // missing.
    bool present = ::lstat(native.constData(), &st) == 0;
    // Saved at once because later system calls overwrite errno.
    const int absentReason = present ? 0 : errno;
    // Without the Mac layout's folder, the first Linux library's "steamapps" takes its place.
    if (!present && !steamLibraries_.isEmpty()) {
        const QString linux = QDir(steamLibraries_.first()).filePath(QStringLiteral("steamapps"));
        // Refills st, so the link test below then applies to the Linux folder.
        if (::lstat(QFile::encodeName(linux).constData(), &st) == 0) {
            defaultSteamAppsPath_ = linux;
            native = QFile::encodeName(linux);
            present = true;
        }
    }
    if (present && S_ISLNK(st.st_mode)) {
        steamAppsRelocationType_ = VSSteamAppsRelocatedByLink;
        // canonicalFilePath is empty when the target does not exist, which leaves steamAppsPath_
        // empty and leads to the error branch below.
        const QString resolved = QFileInfo(defaultSteamAppsPath_).canonicalFilePath();
        // A link that cannot be resolved (a loop back to itself) relocates nothing.
        if (!resolved.isEmpty() && resolved != QDir::cleanPath(defaultSteamAppsPath_))
            steamAppsPath_ = resolved;
    } else if (present) {
        steamAppsRelocationType_ = VSSteamAppsNotRelocated;
        steamAppsPath_ = defaultSteamAppsPath_;
    }
    if (steamAppsPath_.isEmpty()) {
        logLine(kClass, "locateSteamApps", QStringLiteral("failed to locate steamAppsPath!"));
        if (!present) {
            steamAppsError_ =
                absentReason == ENOENT
                    ? scanError(ENOENT, defaultSteamAppsPath_,
                                QStringLiteral("no SteamApps folder at %1").arg(defaultSteamAppsPath_))
                    : scanError(absentReason, defaultSteamAppsPath_,
                                QStringLiteral("%1 cannot be reached").arg(defaultSteamAppsPath_));
        } else {
            // stat follows the link: a missing target gives ENOENT. If stat succeeds, the link led
            // to no path other than its own and is reported as a loop.
            const int reason = ::stat(native.constData(), &st) == 0 ? ELOOP : errno;
            steamAppsError_ =
                scanError(reason, defaultSteamAppsPath_,
                          QStringLiteral("the link %1 leads nowhere").arg(defaultSteamAppsPath_));
        }
        return false;
    }
    if (!QFileInfo(steamAppsPath_).isDir()) {
        logLine(kClass, "locateSteamApps",
                QStringLiteral("steamAppsPath doesn't exist, or exists, but is a file, not a folder!"));
        steamAppsError_ = scanError(ENOTDIR, steamAppsPath_,
                                    QFileInfo(steamAppsPath_).isFile()
                                        ? QStringLiteral("%1 is a file, not a folder").arg(steamAppsPath_)
                                        : QStringLiteral("%1 is not a folder").arg(steamAppsPath_));
        return false;
    }
    return true;
}

// Walks SteamApps/<account>/<game>/<executable>. An unreadable top folder fails the scan with an
// error, while an unreadable account or game folder is skipped. Finding no games still returns
// true.
bool VSSteamManager::discoverGames() {
    TWError error;
    const std::optional<QFileInfoList> accounts = listFolder(steamAppsPath_, &error);
    if (!accounts) {
        logLine(kClass, "locateSteamApps",
                QStringLiteral("failed to get shallowSubpaths; error == %1").arg(error.description()));
        steamAppsError_ = scanError(int(error.code), steamAppsPath_,
                                    QStringLiteral("%1 cannot be read").arg(steamAppsPath_));
        return false;
    }
    std::vector<std::shared_ptr<VSGame>> found;
    for (const QFileInfo& account : *accounts) {
        if (!account.isDir()) continue;
        const auto gameFolders = listFolder(account.filePath());
        if (!gameFolders) continue;
        for (const QFileInfo& gameFolder : *gameFolders) {
            if (!gameFolder.isDir()) continue;
            const auto entries = listFolder(gameFolder.filePath());
            if (!entries) continue;
            for (const QFileInfo& entry : *entries) {
                const QString name = entry.fileName();
                if (name != VSHalfLife2ExecutableNameKey && name != VSPortal2ExecutableNameKey) continue;
                if (!entry.isFile()) continue; // a folder of that name is no executable
                const QString path = entry.filePath();
                const auto known = gamePathsAndGames_.find(key(path));
                // A known game keeps its object, and with it its running state and process ID;
                // only the helped state is read again.
                if (known != gamePathsAndGames_.end()) {
                    known->second->synchronizeHelped();
                    continue;
                }
                for (auto it = gameBundleIdentifiersAndGames_.cbegin();
                     it != gameBundleIdentifiersAndGames_.cend(); ++it) {
                    // The folder name must equal the entry's VSGameName exactly, letter case
                    // included. For ".../someone/half-life 2/hl2_osx" the name compared is
                    // "half-life 2"; with no matching entry the executable is ignored.
                    const QVariantMap entryInfo = it.value().toMap();
                    if (entryInfo.value(VSGameNameKey).toString() == gameFolder.fileName())
                        found.push_back(std::shared_ptr<VSGame>(VSGame::gameWithPath(path, entryInfo)));
                }
            }
        }
    }
    // emplace keeps what is already there, so if two table entries carry the same name, the first
    // one in key order becomes the game.
    for (auto& game : found)
        gamePathsAndGames_.emplace(key(game->executablePath()), game);
    return true;
}

// Indexes the known games by their link-free location: a Mac game by its executable, a Linux game
// by its install folder. Games whose path no longer resolves are left out.
std::map<QString, std::shared_ptr<VSGame>> VSSteamManager::gamesByResolvedPath() {
    std::map<QString, std::shared_ptr<VSGame>> resolved;
    for (const auto& [known, game] : gamePathsAndGames_) {
        if (game->layout() == VSGameLayout::Linux) {
            const QString folder = QFileInfo(game->gameFolderPath()).canonicalFilePath();
            // The closing slash marks a folder key and stops "/common/half-life 2" from matching
            // programs in "/common/half-life 2 deathmatch".
            if (!folder.isEmpty()) resolved.emplace(key(folder) + QLatin1Char('/'), game);
            continue;
        }
        const QString path = QFileInfo(game->executablePath()).canonicalFilePath();
        if (!path.isEmpty()) resolved.emplace(key(path), game);
    }
    return resolved;
}

// Tries the scanned path, then the resolved path, then the Linux folders; null when none fits.
// "/lib/Half-Life 2/bin/tool" is lower-cased and starts with "/lib/half-life 2/", so it belongs to
// that game. The index must come from gamesByResolvedPath, whose folder keys end in a slash.
std::shared_ptr<VSGame>
VSSteamManager::gameForApplicationPath(const QString& path,
                                       const std::map<QString, std::shared_ptr<VSGame>>& byResolvedPath) {
    if (const auto it = gamePathsAndGames_.find(key(path)); it != gamePathsAndGames_.end()) return it->second;
    // Running programs are reported with their links resolved, while games are known by the
    // path the scan walked; either spelling names the game.
    if (const auto it = byResolvedPath.find(key(path)); it != byResolvedPath.end()) return it->second;
    // A Linux game runs as any program inside its folder (the engine, a launcher's child).
    for (const auto& [folder, game] : byResolvedPath)
        if (game->layout() == VSGameLayout::Linux && folder.endsWith(QLatin1Char('/')) &&
            key(path).startsWith(folder))
            return game;
    return nullptr;
}

void VSSteamManager::updateRunningGames() {
    // Built once for the whole pass, since resolving links touches the disk for each game.
    const auto byResolvedPath = gamesByResolvedPath();
    std::vector<std::shared_ptr<VSGame>> runningNow;
    for (const VSRunningApplication& app : VSWorkspace::sharedWorkspace().launchedApplications()) {
        const std::shared_ptr<VSGame> game = gameForApplicationPath(app.path, byResolvedPath);
        if (!game) continue;
        // Several processes can belong to one Linux game; the last one listed supplies the process
        // ID. A game that was already running gets its ID refreshed too.
        game->setProcessIdentifier(app.processIdentifier);
        runningNow.push_back(game);
    }
    auto contains = [](const auto& games, const VSGame& game) {
        return std::any_of(games.begin(), games.end(), [&](const auto& g) { return g->isEqualToGame(game); });
    };
    // Copied first because the loop below adds to and erases from runningGamePathsAndGames_ as it
    // goes.
    std::vector<std::shared_ptr<VSGame>> wasRunning;
    for (const auto& [path, game] : runningGamePathsAndGames_)
        wasRunning.push_back(game);

    for (const auto& [path, game] : gamePathsAndGames_) {
        // Only a change counts: running before but not now is an end, the reverse is a launch, and
        // equal values produce no delegate call. A repeated scan therefore reports nothing twice.
        const bool before = contains(wasRunning, *game);
        const bool now = contains(runningNow, *game);
        if (before && !now) {
            game->setRunning(false);
            game->setProcessIdentifier(-1);
            // Erases each key under which the game is filed; erase returns the next valid
            // iterator, so the loop advances only when it keeps an entry.
            for (auto it = runningGamePathsAndGames_.begin(); it != runningGamePathsAndGames_.end();)
                it = it->second->isEqualToGame(*game) ? runningGamePathsAndGames_.erase(it) : std::next(it);
            pendingDelegateCalls_.push_back({game, false});
        } else if (!before && now) {
            game->setRunning(true);
            runningGamePathsAndGames_[key(game->identityPath())] = game;
            // Stored and not called here, because the lock is held during the scan; Lock::unlock
            // sends it.
            pendingDelegateCalls_.push_back({game, true});
        }
    }
}

void VSSteamManager::updateAgentStatus() {
    const QString folder = TWFolderManager::defaultManager().pathForDirectoryWithName(
        QStringLiteral("Source Tarnwick"), kApplicationSupportFolderType, kUserDomain, true, nullptr);
    if (folder.isEmpty()) {
        logLine(kClass, "locateSteamApps",
                QStringLiteral("failed to create Source Tarnwick application support directory!"));
        // Leaves the status at Unknown and the scan unmarked, so the next getter tries again.
        return;
    }
    const QString installPath = QDir(folder).filePath(VSSourceTarnwickAgentNameKey);
    const QFileInfo installed(installPath);
    if (!installed.exists() || !installed.isDir()) {
        sourceTarnwickLaunchAgentStatus_ = VSSourceTarnwickLaunchAgentNotInstalled;
    } else {
        sourceTarnwickLaunchAgentStatus_ = VSSourceTarnwickLaunchAgentInstalled;
        sourceTarnwickLaunchAgentPath_ = installPath;
        const QString shipped = Agent::shippedAgentBundlePath();
        // With no shipped copy to compare with, an installed agent stays Installed. The log line
        // is written only when the defaults domain is that of the main application.
        if (shipped.isEmpty()) {
            if (TWUserDefaults::standardUserDefaults().standardDomainName() ==
                VSSourceTarnwickBundleIdentifierKey)
                logLine(kClass, "locateSteamApps",
                        QStringLiteral("couldn't locate %1").arg(VSSourceTarnwickAgentNameKey));
        } else if (bundleVersion(installPath) < bundleVersion(shipped)) {
            // Installed 3 against shipped 5 asks for an update; equal or newer does not. An
            // installed bundle with an unreadable version counts as 0, so any positive shipped
            // version replaces it.
            sourceTarnwickLaunchAgentStatus_ = VSSourceTarnwickLaunchAgentUpdateNeeded;
        }
    }
    // Set last, once the agent status is known; from here on getters answer without scanning.
    locatedSteamApps_ = true;
}

// Filters launches and exits so that unrelated programs do not cost a disk scan. A known path
// passes, and so does an unknown one with a game executable's name, which may be a new install.
bool VSSteamManager::shouldRescanForApplicationPath(const QString& path) {
    const QString lower = key(path);
    {
        // Held for the lookup alone. This does not trigger a first scan, so before one only the
        // file name decides.
        std::lock_guard lock(lock_);
        if (gamePathsAndGames_.count(lower)) return true;
    }
    const QString last = QFileInfo(lower).fileName();
    return last == VSHalfLife2ExecutableNameKey || last == VSPortal2ExecutableNameKey ||
           last == QLatin1String("hl2_linux") || last == QLatin1String("portal2_linux");
}

void VSSteamManager::applicationDidLaunchOrTerminate(const QVariantMap& userInfo) {
    // One handler serves launch and exit: the rescan compares running programs with the earlier
    // set and works out which it was.
    if (shouldRescanForApplicationPath(userInfo.value(VSApplicationPathKey).toString())) locateSteamApps();
}

void VSSteamManager::applicationWillLaunch(const QVariantMap& userInfo) {
    const QString path = userInfo.value(VSApplicationPathKey).toString();
    // Done before the lookup, so a game installed since the last scan is already known when it
    // launches.
    if (shouldRescanForApplicationPath(path)) locateSteamApps();
    std::lock_guard lock(lock_);
    if (!monitoringGames_) return;
    const std::shared_ptr<VSGame> game = gameForApplicationPath(path, gamesByResolvedPath());
    if (!game || game->layout() != VSGameLayout::Mac) return; // only Mac executables are helped
    VSGameOptions options = persistentOptionsForGame(game.get());
    // A stored 0 and no stored value look alike here, and both take the default. With 0 stored and
    // a default of VSGameOptionKeepHelped (1), the test below is 1 & 1 and the game is helped.
    if (options == 0) options = defaultPersistentOptions();
    if ((options & VSGameOptionKeepHelped) && !game->isHelped()) {
        // A failure is logged and nothing more; the handler does not try again.
        if (!helpGame(game.get(), true, nullptr))
            logLine(kClass, "applicationWillLaunch:", QStringLiteral("failed to help game!"));
    }
}

// Reads the options stored in the user defaults under the game's bundle identifier, so games
// sharing an identifier share options. A null game, an empty identifier or no stored value gives
// VSGameOptionNone.
VSGameOptions VSSteamManager::persistentOptionsForGame(const VSGame* game) {
    ensureScanned();
    std::lock_guard lock(lock_);
    if (!game) return VSGameOptionNone;
    const QString identifier = game->bundleIdentifier();
    if (identifier.isEmpty()) return VSGameOptionNone;
    const QVariant value = TWUserDefaults::standardUserDefaults().objectForKey(identifier);
    return value.isValid() ? VSGameOptions(value.toULongLong()) : VSGameOptionNone;
}
