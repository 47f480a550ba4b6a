// Helping, unhelping and launching games.
#include "BundleResources.h"
#include "Diagnostics.h"
#include "PropertyList.h"
#include "VSSteamManager.h"
#include "platform/TWAppleDouble.h"
#include "platform/TWFileManager.h"
#include "resources/TWResourceFile.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

using namespace Gamewarden;

namespace {

// Marks a Mac game as helped by writing its Info.plist and icon into the executable's resource
// fork and setting its creator, type and custom-icon attributes, with an optional companion app
// beside it. helpGame runs these steps in order and then records the keep-helped option when the
// agent is installed; unhelpGame takes the same marks away, and launchGame may call helpGame
// before it opens a Steam URL. Both helping and unhelping first refuse Linux games. The fork lives
// in a side file, which is backed up before writing so that a failed resource or attribute step
// can put it back.
constexpr const char* kClass = "VSSteamManager";
// buildCompanion logs under this name too, so its messages appear as part of helpGame.
constexpr const char* kHelp = "helpGame:forUSBOverdrive:error:";
constexpr uint32_t kPlistType = TWFourCharCode("plst");
constexpr uint32_t kIconType = TWFourCharCode("icns");
// The Mac Finder looks for a file's custom icon under this resource ID, and only when the
// custom-icon attribute is set, so the icon resource and TWFileHasCustomIcon belong together.
constexpr int16_t kCustomIconResourceID = -16455;

// A static inside a function is built on first use, so setURLOpener can be called even while
// globals of other source files are still being initialised.
std::mutex& openerLock() {
    static std::mutex lock;
    return lock;
}
VSSteamManager::URLOpener& urlOpener() {
    static VSSteamManager::URLOpener opener;
    return opener;
}

// Any executable name other than the Half-Life 2 one gets the Portal 2 companion name. helpGame
// and unhelpGame both derive the path here, which is how unhelping finds the folder that helping
// made.
QString companionPathFor(const QString& executablePath) {
    const QFileInfo info(executablePath);
    const QString name = info.fileName() == VSHalfLife2ExecutableNameKey
                             ? VSHalfLife2USBOverdriveExecutableNameKey
                             : VSPortal2USBOverdriveExecutableNameKey;
    return QDir(info.path()).filePath(name + QStringLiteral(".app"));
}

bool folderExists(const QString& path) {
    const QFileInfo info(path);
    // A link to a folder counts as no folder, so the recursive removals in helpGame and unhelpGame
    // are not started on a link.
    return info.isDir() && !info.isSymLink();
}

// Copies a folder tree; links are copied as links, so a template cannot pull in outside files.
bool copyFolder(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    const QDir source(from);
    // Hidden and System bring in dot files and links whose target is gone, which a plain listing
    // would drop. Without NoDotAndDotDot the recursion would enter the folder itself and its
    // parent.
    const QFileInfoList entries =
        source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        // Links must be tested first, because isDir() follows them and a link to a folder would
        // otherwise be copied as a whole tree.
        if (entry.isSymLink()) {
            // symLinkTarget() gives an absolute path, so the new link names the same target as the
            // old one, even if the old one was relative.
            if (!QFile::link(entry.symLinkTarget(), target)) return false;
        } else if (entry.isDir()) {
            if (!copyFolder(entry.filePath(), target)) return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

// QSaveFile writes to a temporary file and puts it in place at commit(). An early return drops the
// temporary file and leaves the former content of path untouched.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

// An error whose description says which step failed, keeping the cause's code and reason.
TWError describedError(const TWError& cause, const QString& step) {
    // A failed step may come without a cause; the general write error then stands in, so the
    // caller still gets an error that is not null.
    TWError error = cause.isNull() ? TWError(NSCocoaErrorDomain, NSFileWriteUnknownError) : cause;
    const QString reason = cause.userInfo.value(NSLocalizedDescriptionKey).toString();
    // With the step "the resource fork cannot be opened" and the cause "disk full" the text
    // becomes "the resource fork cannot be opened: disk full"; with no cause text it is the step
    // alone.
    error.userInfo.insert(NSLocalizedDescriptionKey,
                          reason.isEmpty() ? step : step + QStringLiteral(": ") + reason);
    if (!cause.isNull()) error.userInfo.insert(NSUnderlyingErrorKey, cause.toVariantMap());
    return error;
}

// The executable's side file as it was before helping, put back when a step fails.
class SideFileBackup {
public:
    // The state is read here, in the constructor, so the object has to be created before the first
    // write to the side file.
    explicit SideFileBackup(const QString& executable) : side_(TWAppleDouble::sidePathForPath(executable)) {
        QFile file(side_);
        existed_ = file.exists();
        if (existed_ && file.open(QIODevice::ReadOnly)) bytes_ = file.readAll();
    }
    void restore() const {
        // With no side file beforehand, going back means deleting the one that the failed step may
        // have made.
        if (!existed_) {
            QFile::remove(side_);
            return;
        }
        writeAtomically(side_, bytes_);
    }

private:
    QString side_;
    bool existed_ = false;
    QByteArray bytes_;
};

// Helping writes Mac file attributes and resources; a Linux program gains nothing from them,
// so it is never touched. Null when the game may be helped.
TWError linuxGameRefusal(const VSGame* game) {
    QByteArray magic;
    // Only the Mac layout needs a look at the file itself. If it cannot be opened, magic stays
    // empty, does not match, and the game is not refused here.
    if (game->layout() == VSGameLayout::Mac) {
        QFile file(game->executablePath());
        if (file.open(QIODevice::ReadOnly)) magic = file.read(4);
    }
    // A file starting with the bytes 7F 45 4C 46 is a Linux program even in a Mac layout. The
    // literal is split because E is a hex digit: written in one piece, the escape would read on as
    // \x7fE.
    if (game->layout() == VSGameLayout::Mac && magic != QByteArrayLiteral("\x7f"
                                                                          "ELF"))
        return {};
    return TWError(
        NSPOSIXErrorDomain, ENOTSUP,
        {{NSLocalizedDescriptionKey,
          QStringLiteral("helping is for the Mac executables %1 and %2; %3 is a Linux game")
              .arg(VSHalfLife2ExecutableNameKey, VSPortal2ExecutableNameKey, game->identityPath())},
         {NSFilePathErrorKey, game->identityPath()}});
}

} // namespace

// Setting an empty opener brings back the default, since launchGame then falls through to
// QDesktopServices.
void VSSteamManager::setURLOpener(URLOpener opener) {
    std::lock_guard lock(openerLock());
    urlOpener() = std::move(opener);
}

bool VSSteamManager::helpGame(const VSGame* game, bool forUSBOverdrive, TWError* error) {
    setError(error, TWError());
    if (!game) return false;
    if (const TWError refused = linuxGameRefusal(game); !refused.isNull()) {
        logLine(kClass, kHelp, refused.localizedDescription());
        setError(error, refused);
        return false;
    }
    const QString path = game->executablePath();
    // writeHelpedResources has a backup of its own, but that one is gone once it returns. This one
    // covers the attribute step, which comes after the resources are already saved.
    const SideFileBackup backup(path);
    if (!writeHelpedResources(game, error)) return false;

    const QVariantMap attributes{{NSFileHFSCreatorCode, qint64(game->creatorCode())},
                                 {NSFileHFSTypeCode, qint64(TWFourCharCode("APPL"))},
                                 {TWFileHasCustomIcon, true}};
    TWError attributesError;
    if (!TWFileManager::defaultManager().setAttributes(attributes, path, &attributesError)) {
        backup.restore(); // resources without the creator code would be half a help
        setError(error,
                 describedError(attributesError, QStringLiteral("the file attributes cannot be written")));
        return false;
    }

    if (forUSBOverdrive) {
        const QString companion = companionPathFor(path);
        // The old companion must go first: QFile::copy does not overwrite, so buildCompanion would
        // fail on the first file already there.
        if (folderExists(companion)) QDir(companion).removeRecursively();
        if (!buildCompanion(game, companion)) {
            setError(error, TWError(NSCocoaErrorDomain, NSFileWriteUnknownError,
                                    {{NSLocalizedDescriptionKey,
                                      QStringLiteral("the USB Overdrive companion cannot be made")},
                                     {NSFilePathErrorKey, companion}}));
            return false;
        }
    }

    {
        // setPersistentOptions takes lock_ again on this thread, so lock_ has to be a recursive
        // mutex. Its result is not used, so the game counts as helped even when the watch job
        // could not be set up.
        std::lock_guard lock(lock_);
        if (sourceTarnwickLaunchAgentStatus_ == VSSourceTarnwickLaunchAgentInstalled)
            setPersistentOptions(VSGameOptionKeepHelped, game, nullptr);
    }
    return true;
}

// The 'plst' and 'icns' resources, written in one save: either both are in the fork
// afterwards or the side file is as it was.
bool VSSteamManager::writeHelpedResources(const VSGame* game, TWError* error) {
    const QString path = game->executablePath();
    // The embedded Info.plist uses carriage returns, as classic Mac tools expect.
    const QByteArray xml = xmlPropertyListData(game->infoDictionary());
    if (xml.isEmpty()) {
        setError(error,
                 TWError(NSCocoaErrorDomain, NSFileWriteUnknownError,
                         {{NSLocalizedDescriptionKey,
                           QStringLiteral("the game's Info.plist cannot be written as a property list")}}));
        return false;
    }
    const QByteArray plist = QString::fromUtf8(xml).replace(QLatin1Char('\n'), QLatin1Char('\r')).toUtf8();
    std::optional<QByteArray> icon; // an unreadable icon is simply left out
    if (!game->iconPath().isEmpty()) {
        QFile file(game->iconPath());
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            // readAll() can return part of the data after a read error, so the error state
            // decides, not the size; a cut-off icon is left out rather than embedded.
            if (file.error() == QFileDevice::NoError) icon = std::move(bytes);
        }
    }

    // Taken before the fork is opened for updating, so it holds the state from before this method
    // could change anything.
    const SideFileBackup backup(path);
    TWError openError;
    std::unique_ptr<TWResourceFile> file =
        TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, &openError);
    if (!file) {
        // An error code has meaning only within its domain, so both are compared before the more
        // precise message is chosen.
        const bool damaged =
            openError.domain == TWResourceFileErrorDomain && openError.code == TWResourceFileNotSaneError;
        const bool sideDamaged =
            openError.domain == NSOSStatusErrorDomain && openError.code == TWSideFileFormatErr;
        setError(error, describedError(openError,
                                       damaged       ? QStringLiteral("the resource fork is damaged")
                                       : sideDamaged ? QStringLiteral("the side file %1 is damaged")
                                                           .arg(TWAppleDouble::sidePathForPath(path))
                                                     : QStringLiteral("the resource fork cannot be opened")));
        return false;
    }
    if (file->permission() == TWResourceReadOnly) {
        // Here and below the fork is closed before restore() runs, so the old side file is put
        // back only after the open resource file is done with it.
        file->closeResourceFile();
        backup.restore();
        setError(error, describedError(osStatusError(permErr),
                                       QStringLiteral("the resource fork in %1 cannot be written")
                                           .arg(TWAppleDouble::sidePathForPath(path))));
        return false;
    }
    TWError writeError;
    // The chain stops at the first failure, so saveChanges runs only when every resource was
    // added, and writeError belongs to the step that failed. Without an icon the middle part is
    // simply true.
    const bool written =
        file->addData(plist, kPlistType, 0, QString(), &writeError) &&
        (!icon || file->addData(*icon, kIconType, kCustomIconResourceID, QString(), &writeError)) &&
        file->saveChanges(&writeError);
    file->closeResourceFile();
    if (!written) {
        backup.restore();
        setError(error, describedError(writeError, QStringLiteral("the resource fork cannot be written")));
        return false;
    }
    return true;
}

// Copies the template app and then adapts it to the game: executable name, icon, PkgInfo and
// Info.plist. When a step fails, the half-built folder stays on disk; the next helpGame for USB
// Overdrive removes it before building again.
bool VSSteamManager::buildCompanion(const VSGame* game, const QString& companion) {
    const QString templatePath = pathForBundleResource(QStringLiteral("hl2_osx"), QStringLiteral("app"));
    if (templatePath.isEmpty() || !QFileInfo(templatePath).isDir()) {
        logLine(kClass, kHelp, QStringLiteral("could not find hl2_osx.app inside app bundle or framework!"));
        return false;
    }
    if (!copyFolder(templatePath, companion)) {
        logLine(kClass, kHelp, QStringLiteral("failed to copy hl2_osx.app to destination!"));
        return false;
    }
    const QString macOS = companion + QStringLiteral("/Contents/MacOS/");
    if (QFileInfo(game->executablePath()).fileName() == VSPortal2ExecutableNameKey) {
        // The template carries the Half-Life 2 executable name, so only Portal 2 needs the rename.
        if (!QFile::rename(macOS + VSHalfLife2ExecutableNameKey, macOS + VSPortal2ExecutableNameKey)) {
            logLine(kClass, kHelp,
                    QStringLiteral(
                        "failed to delete unneeded hl2_osx inside 'portal2_osx (for USB Overdrive).app'!"));
            return false;
        }
    }
    if (QFileInfo(game->iconPath()).isFile()) {
        const QString target = companion + QStringLiteral("/Contents/Resources/") + VSGameIconNameKey;
        // QFile::copy refuses an existing target, so an icon that came with the template has to be
        // removed first.
        if (QFileInfo(target).isFile() && !QFile::remove(target)) {
            logLine(kClass, kHelp, QStringLiteral("failed to remove item at %1").arg(target));
            return false;
        }
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(game->iconPath(), target)) {
            logLine(kClass, kHelp);
            return false;
        }
    }
    const QString signature = game->infoDictionary().value(QStringLiteral("CFBundleSignature")).toString();
    // PkgInfo is the type followed by the creator: a signature of "ABCD" gives "APPLABCD", and a
    // missing one leaves just "APPL".
    if (!writeAtomically(companion + QStringLiteral("/Contents/PkgInfo"),
                         (QStringLiteral("APPL") + signature).toUtf8())) {
        logLine(kClass, kHelp, QStringLiteral("failed to write PkgInfo file!"));
        return false;
    }
    QVariantMap info = game->infoDictionary();
    // Changes only this local map, not the game's own dictionary. The icon name may be given
    // without its extension, but it has to stay in step with VSGameIconNameKey, under which the
    // icon was copied above.
    info.insert(QStringLiteral("CFBundleIconFile"), QStringLiteral("game"));
    const QByteArray infoXml = xmlPropertyListData(info);
    if (infoXml.isEmpty() || !writeAtomically(companion + QStringLiteral("/Contents/Info.plist"), infoXml)) {
        logLine(kClass, kHelp, QStringLiteral("failed to write Info.plist!"));
        return false;
    }
    if (!TWFileManager::defaultManager().setAttributes(
            {{NSFileModificationDate, QDateTime::currentDateTimeUtc()}}, companion, nullptr)) {
        logLine(kClass, kHelp);
        return false;
    }
    // The desktop finds bundles by looking at them; there is nothing to register.
    return true;
}

bool VSSteamManager::unhelpGame(const VSGame* game, TWError* error) {
    setError(error, TWError());
    if (!game) return false;
    if (const TWError refused = linuxGameRefusal(game); !refused.isNull()) {
        setError(error, refused);
        return false;
    }
    const QString path = game->executablePath();
    std::unique_ptr<TWResourceFile> file =
        TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, error);
    if (!file) return false;
    // A resource that is not there is skipped, so a game that was never helped, or was helped
    // without an icon, passes through here without an error.
    if (file->plistResource() && !file->removeResource(file->plistResource(), error)) {
        logLine(kClass, "unhelpGame:error:", QStringLiteral("remove plist resource failed!"));
        return false;
    }
    if (file->customIconResource() && !file->removeResource(file->customIconResource(), error)) {
        logLine(kClass, "unhelpGame:error:", QStringLiteral("remove customIconResource resource failed!"));
        return false;
    }
    file->closeResourceFile();
    // Zero codes and a cleared icon flag undo what helpGame set. The result is not checked, so a
    // failure here does not stop the steps below.
    TWFileManager::defaultManager().setAttributes(
        {{NSFileHFSCreatorCode, qint64(0)}, {NSFileHFSTypeCode, qint64(0)}, {TWFileHasCustomIcon, false}},
        path, nullptr);
    {
        std::lock_guard lock(lock_);
        // With no options set, setPersistentOptions removes the game's watch job; left in place,
        // the job would help the game again.
        if (sourceTarnwickLaunchAgentStatus_ == VSSourceTarnwickLaunchAgentInstalled)
            setPersistentOptions(VSGameOptionNone, game, nullptr);
    }
    const QString companion = companionPathFor(path);
    // No companion counts as success; only a folder that is there and cannot be fully removed
    // gives false.
    if (folderExists(companion)) return QDir(companion).removeRecursively();
    return true;
}

bool VSSteamManager::launchGame(const VSGame* game, VSGameOptions options, TWError* error) {
    setError(error, TWError());
    if (!game) return false;
    const bool linux = game->layout() == VSGameLayout::Linux;
    // A game to be kept helped is helped before it starts, and a failure cancels the launch. Linux
    // games skip this step because helpGame would refuse them and they could not be launched with
    // this option.
    if (!linux && (options & VSGameOptionKeepHelped) && !game->isHelped() && !helpGame(game, true, error))
        return false;
    // The Linux clients start a game by its ID through "rungameid".
    const QUrl url((linux ? QStringLiteral("steam://rungameid/") : VSSteamLaunchGameURL) +
                   QString::number(game->gameID()));
    URLOpener opener;
    {
        // The opener is copied under the lock but called outside it. The mutex is not recursive,
        // so an opener that itself calls setURLOpener would otherwise deadlock.
        std::lock_guard lock(openerLock());
        opener = urlOpener();
    }
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        logLine(kClass,
                "launchGame:options:error:", QStringLiteral("openURL: failed for %1").arg(url.toString()));
        return false;
    }
    return true;
}
