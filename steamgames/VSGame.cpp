/*
 * Holds what is known about one installed game, built from a path or Linux install plus the game's
 * entry in the games table. The constructors fill the paths and names first and then look on disk
 * for the icon and add-ons folder; the Mac one also reads the helped state. Running state and
 * process ID are set from outside. Two games are compared by ID and identity path, so a copy still
 * equals its source although it drops the process ID.
 */
#include "VSGame.h"

#include "Diagnostics.h"
#include "VSConstants.h"
#include "platform/TWFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

using namespace Gamewarden;

namespace {
constexpr const char* kClass = "VSGame";
}

std::unique_ptr<VSGame> VSGame::gameWithPath(const QString& executablePath, const QVariantMap& infoPlist) {
    return std::make_unique<VSGame>(executablePath, infoPlist);
}

VSGame::VSGame(const QString& executablePath, const QVariantMap& infoPlist)
    : gameFolderPath_(QFileInfo(executablePath).path()), gameID_(infoPlist.value(VSGameIDKey).toULongLong()),
      executablePath_(executablePath), infoDictionary_(infoPlist.value(VSGameInfoPlistKey).toMap()),
      creatorCode_(uint32_t(infoPlist.value(VSGameCreatorCodeKey).toULongLong())) {
    displayName_ = infoDictionary_.value(QStringLiteral("CFBundleName")).toString();
    // Needs gameFolderPath_ and layout_, which the initializers have set by now.
    setContentPaths(infoPlist);
    synchronizeHelped();
}

VSGame::VSGame(const VSLinuxInstall& install, const QVariantMap& infoPlist)
    : layout_(VSGameLayout::Linux), gameFolderPath_(install.folderPath), libraryPath_(install.libraryPath),
      manifestPath_(install.manifestPath), installStateFlags_(install.stateFlags),
      gameID_(infoPlist.value(VSGameIDKey).toULongLong()), executablePath_(install.executablePath),
      infoDictionary_(infoPlist.value(VSGameInfoPlistKey).toMap()),
      creatorCode_(uint32_t(infoPlist.value(VSGameCreatorCodeKey).toULongLong())) {
    displayName_ = infoDictionary_.value(QStringLiteral("CFBundleName")).toString();
    // The table's bundle name wins; the manifest's name fills in for entries without one.
    if (displayName_.isEmpty()) displayName_ = install.manifestName;
    setContentPaths(infoPlist);
}

void VSGame::setInstall(const VSLinuxInstall& install) {
    libraryPath_ = install.libraryPath;
    manifestPath_ = install.manifestPath;
    installStateFlags_ = install.stateFlags;
}

// The icon and the addons folder live in the content folder named by the short name.
void VSGame::setContentPaths(const QVariantMap& infoPlist) {
    // Without a short name there is no content folder to look in, so the icon and add-ons paths
    // stay empty.
    if (!infoPlist.contains(VSGameShortNameKey)) return;
    const QString shortName = infoPlist.value(VSGameShortNameKey).toString();
    const QDir folder(gameFolderPath_);
    // With short name "hl2" this gives "<game folder>/hl2/resource/game.icns". The path is kept
    // even when the file is missing, which is why icon() checks again.
    iconPath_ = folder.filePath(shortName + QLatin1Char('/') + VSResourceNameKey + QLatin1Char('/') +
                                VSGameIconNameKey);
    const QFileInfo icon(iconPath_);
    if (!(icon.exists() && icon.isFile()))
        logLine(kClass, "initWithPath:infoPlist:",
                QStringLiteral("file doesn't exist at iconPath == %1").arg(iconPath_));
    // Team Fortress 2 takes its addon packages in "custom".
    const QString addonsName = layout_ == VSGameLayout::Linux && shortName == QLatin1String("tf")
                                   ? QStringLiteral("custom")
                                   : VSSourceAddonsFolderNameKey;
    const QString addons = folder.filePath(shortName + QLatin1Char('/') + addonsName);
    // A non-empty add-ons path therefore means that the table allows add-ons and the folder
    // existed at construction.
    if (infoPlist.value(VSGameSupportsAddonsKey).toBool() && QFileInfo(addons).isDir())
        addonsFolderPath_ = addons;
}

VSGame::VSGame(const VSGame& other) {
    *this = other;
}

// Written member by member because of the process ID; a new field must be added here too, or
// copies will lose it.
VSGame& VSGame::operator=(const VSGame& other) {
    if (this == &other) return *this;
    layout_ = other.layout_;
    gameFolderPath_ = other.gameFolderPath_;
    libraryPath_ = other.libraryPath_;
    manifestPath_ = other.manifestPath_;
    installStateFlags_ = other.installStateFlags_;
    gameID_ = other.gameID_;
    executablePath_ = other.executablePath_;
    displayName_ = other.displayName_;
    iconPath_ = other.iconPath_;
    infoDictionary_ = other.infoDictionary_;
    addonsFolderPath_ = other.addonsFolderPath_;
    creatorCode_ = other.creatorCode_;
    processIdentifier_ = -1; // a copy describes the game, not its process
    isHelped_ = other.isHelped_;
    isRunning_ = other.isRunning_;
    icon_ = other.icon_;
    iconLoaded_ = other.iconLoaded_;
    return *this;
}

// Leaves isHelped_ as it was when the file is missing or its attributes cannot be read; after
// construction that means false.
void VSGame::synchronizeHelped() {
    if (layout_ == VSGameLayout::Linux) return; // only Mac executables are helped
    const QFileInfo info(executablePath_);
    if (!info.exists() || info.isDir()) {
        logLine(kClass, "synchronizeHelped", QStringLiteral("no file exists at %1!").arg(executablePath_));
        return;
    }
    TWError error;
    const QVariantMap attributes =
        TWFileManager::defaultManager().attributesOfItemAtPath(executablePath_, &error);
    if (attributes.isEmpty()) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not
        // taken for a placeholder.
        logLine(kClass, "synchronizeHelped",
                QStringLiteral("failed to get attributes of item at path == %1; error == %2")
                    .arg(executablePath_, error.description()));
        return;
    }
    isHelped_ = TWFileAttributes::fileHFSCreatorCode(attributes) != 0;
}

QImage VSGame::icon() const {
    if (!iconLoaded_) {
        // Set before the read, so a missing or undecodable icon is tried once and the null image
        // is kept from then on.
        iconLoaded_ = true;
        if (!iconPath_.isEmpty() && QFileInfo(iconPath_).isFile()) icon_ = QImageReader(iconPath_).read();
    }
    return icon_;
}

QString VSGame::bundleIdentifier() const {
    return infoDictionary_.value(QStringLiteral("CFBundleIdentifier")).toString();
}

bool VSGame::isEqualToGame(const VSGame& other) const {
    if (gameID_ != other.gameID_) return false;
    // Ignoring case agrees with VSSteamManager, which files its games under lower-cased paths. A
    // Linux game without an executable is compared by its install folder.
    const QString mine = identityPath(), theirs = other.identityPath();
    return mine == theirs || mine.toLower() == theirs.toLower();
}

QString VSGame::description() const {
    auto yesNo = [](bool b) { return b ? QStringLiteral("YES") : QStringLiteral("NO"); };
    const QString base = QStringLiteral("<VSGame: 0x%1>").arg(quintptr(this), 0, 16);
    // Each piece is formatted before joining, so a "%1" in the display name cannot swallow a later
    // argument.
    return base + QStringLiteral(" -") + QStringLiteral(" %1").arg(displayName_) +
           QStringLiteral(", isHelped == %1").arg(yesNo(isHelped_)) +
           QStringLiteral(", isRunning == %1").arg(yesNo(isRunning_));
}
