#pragma once

#include "VSConstants.h"
#include "VSGame.h"
#include "platform/TWError.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Told when a known game starts or quits. Calls arrive on the application's main thread,
// queued, never with the manager's lock held, so a delegate may call back into the manager;
// without an application object they are made on the scanning thread once its lock is
// released. Both are optional.
class VSSteamManagerDelegate {
public:
    virtual ~VSSteamManagerDelegate() = default;
    virtual void gameDidLaunch(VSGame& game) { (void)game; }
    virtual void gameDidTerminate(VSGame& game) { (void)game; }
};

using VSGameList = std::vector<std::shared_ptr<VSGame>>;

// How an addon reaches the addons folder.
using VSSourceAddonInstallMethod = unsigned long;
enum : VSSourceAddonInstallMethod { VSSourceAddonCopyMethod = 0, VSSourceAddonMoveMethod = 1 };

// The codes of VSSourceAddonErrorDomain.
enum VSSourceAddonErrorCode : int {
    VSSourceAddonNotAnAddonFileError = 6000,
    VSSourceAddonAlreadyInstalledError = 6001,
    VSSourceAddonNoAddonInfoError = 6002,
    VSSourceAddonAddonInfoUnreadableError = 6003,
    VSSourceAddonNoGameIDError = 6004,
    VSSourceAddonGameNotFoundError = 6005,
};

// The process-wide Steam-games manager: where SteamApps is, which Source games are installed
// and running, whether the game-helping agent is installed, and the operations on games.
// Created on first use and never destroyed.
class VSSteamManager : public QObject {
    Q_OBJECT
public:
    static VSSteamManager& defaultManager();

    static VSGameOptions defaultPersistentOptions();
    static void setDefaultPersistentOptions(VSGameOptions options);

    // Each of these scans first when no scan has completed in this process.
    QString defaultSteamAppsPath();
    QString steamAppsPath();
    VSSteamAppsRelocationType steamAppsRelocationType();
    VSSourceTarnwickLaunchAgentStatus sourceTarnwickLaunchAgentStatus();
    QString sourceTarnwickLaunchAgentPath();
    VSGameList games();                                        // snapshot, no defined order
    VSGameList runningGames();                                 // snapshot, no defined order
    std::shared_ptr<VSGame> gameWithPath(const QString& path); // letter case ignored

    // Rescans: SteamApps, the games in it, their running state and the agent status.
    void locateSteamApps();
    // Why the last scan read no SteamApps folder: null after a complete scan; ENOENT with the
    // relocation type unknown when there simply is none; otherwise the POSIX reason (a file,
    // a link loop, unreadable...) with a one-line description naming the path.
    TWError steamAppsError();
    // The Linux Steam libraries the last scan read (every root's, each once), and one line
    // per damaged file it skipped (a library list or an app manifest).
    QStringList steamLibraries();
    QStringList scanProblems();
    // Whether the Steam client runs (its ~/.steam/steam.pid names a live "steam" process).
    bool isSteamRunning();

    // The options stored for the game under its bundle identifier; 0 when there are none.
    VSGameOptions persistentOptionsForGame(const VSGame* game);
    // Stores the options for the game; with the agent installed, bit 0 gives the game its
    // watch job and a value of 0 removes it (other values leave the job as it is).
    bool setPersistentOptions(VSGameOptions options, const VSGame* game, TWError* error);

    // Gives the executable a creator code, the application type, the custom-icon flag and
    // 'plst' and 'icns' resources, and for USB Overdrive a companion bundle beside it.
    bool helpGame(const VSGame* game, bool forUSBOverdrive, TWError* error);
    bool unhelpGame(const VSGame* game, TWError* error);
    // Helps first when the options ask for it, then hands "steam://run/<id>" to the desktop.
    bool launchGame(const VSGame* game, VSGameOptions options, TWError* error);

    // The game-helping agent: installing copies the shipped bundle into Application Support +
    // "Source Tarnwick" and submits a watch job for every helped game; uninstalling deletes
    // the installed bundle and the jobs of every game in the table; updating uninstalls and,
    // when that succeeded, installs (returning the uninstall's result).
    bool installSourceTarnwickLaunchAgentWithError(TWError* error);
    bool uninstallSourceTarnwickLaunchAgentWithError(TWError* error);
    bool updateSourceTarnwickLaunchAgentWithError(TWError* error);

    // SteamApps relocation: the user's copy of the folder replaces the folder in its standard
    // place through a symbolic link; the former item is kept beside it as " (Original)".
    // The description is "" when the path is valid, otherwise the reason.
    bool isProposedRelocationPathValid(const QString& path, QString* errorDescription);
    bool relocateSteamAppsToPath(const QString& path, TWError* error);

    // Puts a Source addon (a VPK package naming its game in addoninfo.txt) into that game's
    // addons folder, moving it (VSSourceAddonMoveMethod) or copying it (any other method).
    // On failure the resulting path is the path given and the game is null; a refusal to
    // overwrite returns false with no error.
    bool installAddonAtPath(const QString& path, VSSourceAddonInstallMethod method, QString* resultingPath,
                            std::shared_ptr<VSGame>* resultingGame, bool overwrite, TWError* error);

    // How URLs reach the desktop (QDesktopServices::openUrl unless replaced, e.g. by tests).
    using URLOpener = std::function<bool(const QUrl& url)>;
    static void setURLOpener(URLOpener opener);

    VSSteamManagerDelegate* delegate() const { return delegate_.load(); }
    // A delegate that goes away must be unset first; calls queued for it are then dropped.
    void setDelegate(VSSteamManagerDelegate* delegate) { delegate_.store(delegate); }
    bool monitoringGames() const { return monitoringGames_; }
    void setMonitoringGames(bool monitoring) { monitoringGames_ = monitoring; }
    bool workspacesEnabled() const { return workspacesEnabled_; }
    void setWorkspacesEnabled(bool enabled) { workspacesEnabled_ = enabled; }

    // The games table, keyed by bundle identifier.
    const QVariantMap& gameBundleIdentifiersAndGames() const { return gameBundleIdentifiersAndGames_; }

    VSSteamManager(const VSSteamManager&) = delete;
    VSSteamManager& operator=(const VSSteamManager&) = delete;

private:
    // The manager's recursive lock. Delegate calls collected under it are handed out when
    // the outermost holder releases it.
    class Lock {
    public:
        explicit Lock(VSSteamManager& manager) : manager_(manager) {}
        void lock();
        void unlock();

    private:
        VSSteamManager& manager_;
    };
    struct DelegateCall {
        std::shared_ptr<VSGame> game;
        bool launched = false; // else terminated
    };

    VSSteamManager();
    ~VSSteamManager() override = default;

    void ensureScanned();
    bool locateSteamAppsFolder();
    void discoverLinuxGames();
    bool discoverGames();
    std::map<QString, std::shared_ptr<VSGame>> gamesByResolvedPath();
    std::shared_ptr<VSGame>
    gameForApplicationPath(const QString& path,
                           const std::map<QString, std::shared_ptr<VSGame>>& byResolvedPath);
    void updateRunningGames();
    void updateAgentStatus();
    bool shouldRescanForApplicationPath(const QString& path);
    void applicationWillLaunch(const QVariantMap& userInfo);
    void applicationDidLaunchOrTerminate(const QVariantMap& userInfo);
    bool buildCompanion(const VSGame* game, const QString& companionPath);
    bool writeHelpedResources(const VSGame* game, TWError* error);
public:
    // The game of an addon description's text, as installing reads it: the leading number of the
    // token after the first token that is exactly "addonSteamAppID", tokens split at every white
    // space and line break (Unicode ones too). False when there is no such key with a value;
    // `value` gets the token read.
    static bool addonGameIDInText(const QString& text, long* gameID, QString* value = nullptr);

private:
    bool readAddonGameID(const QString& path, long* gameID, QString* text, TWError* error);
    bool checkAddonsFolder(const QString& folder, const QString& name, bool overwrite, TWError* error);
    void deliverDelegateCalls(std::vector<DelegateCall> calls);
    void callDelegate(const DelegateCall& call);

    std::recursive_mutex mutex_;
    Lock lock_{*this};
    unsigned lockDepth_ = 0;                         // under mutex_
    std::vector<DelegateCall> pendingDelegateCalls_; // under mutex_
    QString defaultSteamAppsPath_;
    QString steamAppsPath_;
    TWError steamAppsError_;
    QStringList steamLibraries_;
    QStringList scanProblems_;
    VSSteamAppsRelocationType steamAppsRelocationType_ = VSSteamAppsRelocationUnknown;
    QVariantMap gameBundleIdentifiersAndGames_;
    std::map<QString, std::shared_ptr<VSGame>> gamePathsAndGames_;
    std::map<QString, std::shared_ptr<VSGame>> runningGamePathsAndGames_;
    std::atomic<VSSteamManagerDelegate*> delegate_{nullptr};
    VSSourceTarnwickLaunchAgentStatus sourceTarnwickLaunchAgentStatus_ =
        VSSourceTarnwickLaunchAgentStatusUnknown;
    QString sourceTarnwickLaunchAgentPath_;
    bool monitoringGames_ = false;
    bool workspacesEnabled_ = false;
    bool locatedSteamApps_ = false;
};
