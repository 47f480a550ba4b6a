#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <memory>

// Where a game was found: the Mac layout (SteamApps/<account>/<game>/hl2_osx) or a Linux
// Steam library (steamapps/common/<installdir>, described by an app manifest).
enum class VSGameLayout { Mac, Linux };

// What a Linux library's app manifest says about one installed game.
struct VSLinuxInstall {
    QString libraryPath;    // the library folder (the one holding "steamapps")
    QString folderPath;     // steamapps/common/<installdir> as found on disk
    QString executablePath; // the Linux executable or launcher; empty for a Windows-only install
    QString manifestPath;
    QString manifestName;  // the manifest's "name"
    qint64 stateFlags = 0; // the manifest's "StateFlags"; bit 2 (4) is fully installed
};

// One installed game: its executable, its entry of the games table and its helped and
// running state. Copies keep everything but the process ID.
class VSGame {
public:
    // Builds a game from its executable path and its games-table entry.
    static std::unique_ptr<VSGame> gameWithPath(const QString& executablePath, const QVariantMap& infoPlist);
    VSGame(const QString& executablePath, const QVariantMap& infoPlist);
    // A game of a Linux library, from its manifest and its games-table entry.
    VSGame(const VSLinuxInstall& install, const QVariantMap& infoPlist);
    VSGame(const VSGame& other);
    VSGame& operator=(const VSGame& other);

    // Re-reads the helped state (a non-zero HFS creator code) from disk.
    void synchronizeHelped();

    unsigned long gameID() const { return gameID_; }
    const QString& executablePath() const { return executablePath_; }
    QUrl executableURL() const { return QUrl::fromLocalFile(executablePath_); }
    const QString& displayName() const { return displayName_; }
    // Loaded from iconPath on first use; null when there is no icon file.
    QImage icon() const;
    const QString& iconPath() const { return iconPath_; }
    const QVariantMap& infoDictionary() const { return infoDictionary_; }
    const QString& addonsFolderPath() const { return addonsFolderPath_; }
    uint32_t creatorCode() const { return creatorCode_; }
    int32_t processIdentifier() const { return processIdentifier_; }
    void setProcessIdentifier(int32_t pid) { processIdentifier_ = pid; }
    bool isHelped() const { return isHelped_; }
    void setHelped(bool helped) { isHelped_ = helped; }
    bool isRunning() const { return isRunning_; }
    void setRunning(bool running) { isRunning_ = running; }
    // The "CFBundleIdentifier" of the info dictionary.
    QString bundleIdentifier() const;

    VSGameLayout layout() const { return layout_; }
    // The folder holding the executable (Mac) or the install folder (Linux).
    const QString& gameFolderPath() const { return gameFolderPath_; }
    // The Linux library, the manifest's state flags and its name; empty and 0 for Mac games.
    const QString& libraryPath() const { return libraryPath_; }
    qint64 installStateFlags() const { return installStateFlags_; }
    const QString& manifestPath() const { return manifestPath_; }
    void setInstall(const VSLinuxInstall& install); // a rescan's newer manifest
    // The executable, or the install folder of a game without one; games are known by it.
    QString identityPath() const { return executablePath_.isEmpty() ? gameFolderPath_ : executablePath_; }

    // Same ID and the same executable path, exactly or ignoring letter case.
    bool isEqualToGame(const VSGame& other) const;
    bool operator==(const VSGame& other) const { return isEqualToGame(other); }

    // "<VSGame: 0x...> - Name, isHelped == NO, isRunning == NO"
    QString description() const;

private:
    void setContentPaths(const QVariantMap& infoPlist);

    VSGameLayout layout_ = VSGameLayout::Mac;
    QString gameFolderPath_, libraryPath_, manifestPath_;
    qint64 installStateFlags_ = 0;
    unsigned long gameID_ = 0;
    QString executablePath_;
    QString displayName_;
    QString iconPath_;
    QVariantMap infoDictionary_;
    QString addonsFolderPath_;
    uint32_t creatorCode_ = 0;
    int32_t processIdentifier_ = -1;
    bool isHelped_ = false;
    bool isRunning_ = false;
    mutable QImage icon_;
    mutable bool iconLoaded_ = false;
};
