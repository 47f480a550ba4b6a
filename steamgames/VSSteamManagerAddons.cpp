// Installing Source addons: a VPK package whose addoninfo.txt names the Steam application it
// belongs to goes into that game's addons folder.
#include "Diagnostics.h"
#include "VSSteamManager.h"
#include "archive/AKArchiveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>

using namespace Gamewarden;

namespace {

constexpr const char* kClass = "VSSteamManager";
constexpr int64_t kMaximumAddonInfoBytes = 1 << 20;
constexpr const char* kInstall = "installAddonAtPath:method:resultingPath:resultingGame:overwrite:error:";

void log(const QString& message) {
    logLine(kClass, kInstall, message);
}

bool fail(TWError* error, VSSourceAddonErrorCode code, QVariantMap userInfo = {}) {
    setError(error, TWError(VSSourceAddonErrorDomain, code, std::move(userInfo)));
    return false;
}

// The leading decimal digits, optionally signed; 0 when the token does not start with a number.
long leadingInteger(const QString& token) {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+"));
    const QRegularExpressionMatch match = number.match(token);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const long value = match.captured().toLong(&ok);
    if (ok) return value;
    return match.captured().startsWith(QLatin1Char('-')) ? std::numeric_limits<long>::min()
                                                         : std::numeric_limits<long>::max();
}

} // namespace

bool VSSteamManager::installAddonAtPath(const QString& path, VSSourceAddonInstallMethod method,
                                        QString* resultingPath, std::shared_ptr<VSGame>* resultingGame,
                                        bool overwrite, TWError* error) {
    if (resultingPath) *resultingPath = path;
    if (resultingGame) resultingGame->reset();
    if (QFileInfo(path).suffix().toLower() != QLatin1String("vpk"))
        return fail(error, VSSourceAddonNotAnAddonFileError);
    setError(error, TWError());
    ensureScanned();

    if (!QFileInfo(path).isFile()) {
        log(QStringLiteral("item at path (%1) is a folder, not a file!").arg(path));
        return fail(error, VSSourceAddonNotAnAddonFileError);
    }

    TWError openError;
    const std::unique_ptr<AKVPKFile> package = AKVPKFile::initWithContentsOfFile(path, true, {}, &openError);
    const AKFile* info = nullptr;
    if (package)
        if (const auto* file = dynamic_cast<const AKFile*>(package->itemAtPath(VSAddonInfoNameKey));
            file && file->fileType() == AKItemTextFileType)
            info = file;
    if (!info) {
        log(QStringLiteral("item at path (%1) does not appear to contain a valid addoninfo.txt file!")
                .arg(path));
        QVariantMap userInfo;
        if (!openError.isNull()) userInfo.insert(NSUnderlyingErrorKey, openError.toVariantMap());
        return fail(error, VSSourceAddonNoAddonInfoError, userInfo);
    }

    // A description is a few lines; a huge one is not read into memory.
    if (info->size() > kMaximumAddonInfoBytes) {
        log(QStringLiteral("addoninfo.txt in (%1) is %2 bytes; not reading it!").arg(path).arg(info->size()));
        return fail(error, VSSourceAddonAddonInfoUnreadableError);
    }
    QString text = info->stringValueByExtractingToTempFile(true);
    if (text.isNull()) text = info->stringValue();
    if (text.isNull()) {
        log(QStringLiteral("could not determine string encoding of addoninfo.txt file!"));
        return fail(error, VSSourceAddonAddonInfoUnreadableError);
    }

    static const QRegularExpression separators(QStringLiteral("\\s+"));
    const QStringList tokens = text.split(separators, Qt::SkipEmptyParts);
    const qsizetype keyAt = tokens.indexOf(VSAddonSteamAppIDKey);
    if (keyAt < 0 || keyAt + 1 >= tokens.size()) {
        log(QStringLiteral("failed to find %1 key and/or value in addoninfo.txt in (%2)!")
                .arg(VSAddonSteamAppIDKey, path));
        log(QStringLiteral("stringValue == %1").arg(text));
        return fail(error, VSSourceAddonNoGameIDError);
    }
    const long gameID = leadingInteger(tokens.at(keyAt + 1));

    std::shared_ptr<VSGame> game;
    {
        std::lock_guard lock(lock_);
        for (const auto& [known, candidate] : gamePathsAndGames_)
            if (gameID >= 0 && candidate->gameID() == static_cast<unsigned long>(gameID)) {
                game = candidate;
                break;
            }
    }
    const QVariantMap gameIDInfo{{VSSourceAddonGameIDKey, qint64(gameID)}};
    if (!game) {
        log(QStringLiteral("could not find game for gameID == %1 for (%2)!").arg(gameID).arg(path));
        log(QStringLiteral("stringValue == %1").arg(text));
        return fail(error, VSSourceAddonGameNotFoundError, gameIDInfo);
    }
    if (game->addonsFolderPath().isEmpty()) {
        log(QStringLiteral("addonsFolderPath is nil for %1 for (%2)!").arg(game->description(), path));
        return fail(error, VSSourceAddonGameNotFoundError, gameIDInfo);
    }

    const QString name = QFileInfo(path).fileName();
    const QString destination = QDir(game->addonsFolderPath()).filePath(name);
    if (destination == path) {
        log(QStringLiteral("source and destination item are the same file; not overwriting!"));
        return fail(error, VSSourceAddonAlreadyInstalledError);
    }

    QDir addons(game->addonsFolderPath());
    if (!addons.exists() || !addons.isReadable()) {
        setError(error, TWPOSIXError(addons.exists() ? EACCES : ENOENT, game->addonsFolderPath()));
        return false;
    }
    const QStringList listing =
        addons.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const bool present = listing.contains(name);
    if (present && !overwrite) {
        log(QStringLiteral(
                "addons folder already contains an item named '%1' && overwrite == NO; not copying item...")
                .arg(name));
        return false;
    }
    if (present) {
        const QFileInfo existing(destination);
        const bool removed = existing.isDir() && !existing.isSymLink() ? QDir(destination).removeRecursively()
                                                                       : QFile::remove(destination);
        if (!removed) {
            setError(error, TWPOSIXError(EACCES, destination));
            return false;
        }
    }

    if (method == VSSourceAddonMoveMethod) {
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(destination).constData()) != 0) {
            // Another file system: copy, then remove the original.
            const int reason = errno;
            bool moved = false;
            if (reason == EXDEV && QFile::copy(path, destination)) {
                moved = QFile::remove(path);
                if (!moved) QFile::remove(destination); // the addon stays where it was, once
            }
            if (!moved) {
                log(QStringLiteral("failed to move item!"));
                setError(error, TWPOSIXError(reason, path));
                return false;
            }
        }
    } else if (!QFile::copy(path, destination)) {
        log(QStringLiteral("failed to copy item!"));
        setError(error, TWPOSIXError(QFileInfo::exists(destination) ? EEXIST : EIO, destination));
        return false;
    }

    if (resultingPath) *resultingPath = destination;
    if (resultingGame) *resultingGame = game;
    return true;
}
