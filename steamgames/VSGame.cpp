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
    : gameID_(infoPlist.value(VSGameIDKey).toULongLong()), executablePath_(executablePath),
      infoDictionary_(infoPlist.value(VSGameInfoPlistKey).toMap()),
      creatorCode_(uint32_t(infoPlist.value(VSGameCreatorCodeKey).toULongLong())) {
    displayName_ = infoDictionary_.value(QStringLiteral("CFBundleName")).toString();
    const QString folder = QFileInfo(executablePath).path();
    if (infoPlist.contains(VSGameShortNameKey)) {
        const QString shortName = infoPlist.value(VSGameShortNameKey).toString();
        iconPath_ = QDir(folder).filePath(shortName + QLatin1Char('/') + VSResourceNameKey +
                                          QLatin1Char('/') + VSGameIconNameKey);
        const QFileInfo icon(iconPath_);
        if (!(icon.exists() && icon.isFile()))
            logLine(kClass, "initWithPath:infoPlist:",
                    QStringLiteral("file doesn't exist at iconPath == %1").arg(iconPath_));
        const QString addons =
            QDir(folder).filePath(shortName + QLatin1Char('/') + VSSourceAddonsFolderNameKey);
        if (infoPlist.value(VSGameSupportsAddonsKey).toBool() && QFileInfo(addons).isDir())
            addonsFolderPath_ = addons;
    }
    synchronizeHelped();
}

VSGame::VSGame(const VSGame& other) {
    *this = other;
}

VSGame& VSGame::operator=(const VSGame& other) {
    if (this == &other) return *this;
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

void VSGame::synchronizeHelped() {
    const QFileInfo info(executablePath_);
    if (!info.exists() || info.isDir()) {
        logLine(kClass, "synchronizeHelped", QStringLiteral("no file exists at %1!").arg(executablePath_));
        return;
    }
    TWError error;
    const QVariantMap attributes =
        TWFileManager::defaultManager().attributesOfItemAtPath(executablePath_, &error);
    if (attributes.isEmpty()) {
        logLine(kClass, "synchronizeHelped",
                QStringLiteral("failed to get attributes of item at path == %1; error == %2")
                    .arg(executablePath_, error.description()));
        return;
    }
    isHelped_ = TWFileAttributes::fileHFSCreatorCode(attributes) != 0;
}

QImage VSGame::icon() const {
    if (!iconLoaded_) {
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
    return executablePath_ == other.executablePath_ ||
           executablePath_.toLower() == other.executablePath_.toLower();
}

QString VSGame::description() const {
    auto yesNo = [](bool b) { return b ? QStringLiteral("YES") : QStringLiteral("NO"); };
    const QString base = QStringLiteral("<VSGame: 0x%1>").arg(quintptr(this), 0, 16);
    return base + QStringLiteral(" -") + QStringLiteral(" %1").arg(displayName_) +
           QStringLiteral(", isHelped == %1").arg(yesNo(isHelped_)) +
           QStringLiteral(", isRunning == %1").arg(yesNo(isRunning_));
}
