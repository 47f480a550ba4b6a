// Moving SteamApps: the user's copy takes the folder's place through a symbolic link, and the
// former item is kept beside it.
#include "Diagnostics.h"
#include "VSSteamManager.h"
#include "shared/TWPathAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Gamewarden;

namespace {

// Lets the user's own folder stand in for the default SteamApps path: the proposed path is
// checked, whatever is at the default path is renamed with an "(Original)" suffix, and a symbolic
// link to the chosen folder takes its place. isProposedRelocationPathValid can also be called
// alone, to explain a refusal before anything is moved; relocateSteamAppsToPath repeats the check
// itself. A new scan ends a successful move.
constexpr const char* kClass = "VSSteamManager";
constexpr const char* kRelocate = "relocateSteamAppsToPath:error:";

// lstat() looks at the link itself, so a link whose target is gone still counts as something; a
// check that follows links would call the place free.
bool somethingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isInside(const QString& path, const QString& folder) {
    // The added slash keeps a mere name prefix from matching: /a/SteamAppsOld is not inside
    // /a/SteamApps. An empty folder must be refused, as a bare slash would match every absolute
    // path.
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool VSSteamManager::isProposedRelocationPathValid(const QString& path, QString* errorDescription) {
    auto answer = [&](bool valid, const QString& description) {
        if (errorDescription) *errorDescription = description;
        return valid;
    };
    ensureScanned();
    QString defaultPath, current;
    {
        std::lock_guard lock(lock_);
        defaultPath = defaultSteamAppsPath_;
        current = steamAppsPath_;
    }
    // "SteamApps" in the Mac layout, "steamapps" in a Linux library.
    const QString folderName =
        defaultPath.isEmpty() ? VSSteamAppsDirectoryNameKey : QFileInfo(defaultPath).fileName();
    const QFileInfo proposed(path);
    if (path.isEmpty() || !somethingAt(path)) return answer(false, QStringLiteral("Item does not exist"));
    // isDir() follows links, so a link to a folder is accepted if its own name fits. A path ending
    // in a slash has an empty fileName() and is refused.
    if (!proposed.isDir() || proposed.fileName() != folderName)
        return answer(false, QStringLiteral("Folder must be named \"%1\"").arg(folderName));
    if (path == current)
        return answer(false, QStringLiteral("Cannot choose original %1 folder").arg(folderName));
    if (path == defaultPath)
        return answer(false, QStringLiteral("Cannot choose original %1 shortcut").arg(folderName));

    // Other spellings of the same places: the link would point at the folder that is moved
    // aside, or into it, and would be broken the moment the move is done.
    const QString resolved = proposed.canonicalFilePath();
    // If the default path is already a link, only that link is renamed and its target stays where
    // it is, so there is no moved folder to compare with.
    const QString movedAside = isLink(defaultPath) ? QString() : QFileInfo(defaultPath).canonicalFilePath();
    const QString currentResolved = QFileInfo(current).canonicalFilePath();
    if (resolved == movedAside || resolved == currentResolved)
        return answer(false, QStringLiteral("Cannot choose original %1 folder").arg(folderName));
    // With a real folder at /L/SteamApps, choosing /L/SteamApps/x/SteamApps would leave a link at
    // /L/SteamApps whose target leads back through the link itself.
    if (isInside(resolved, movedAside) || isInside(resolved, currentResolved))
        return answer(false,
                      QStringLiteral("Cannot choose a folder inside the original %1 folder").arg(folderName));
    return answer(true, QString());
}

bool VSSteamManager::relocateSteamAppsToPath(const QString& path, TWError* error) {
    setError(error, TWError());
    QString reason;
    if (!isProposedRelocationPathValid(path, &reason)) {
        const TWError refused(NSPOSIXErrorDomain, EINVAL,
                              {{NSLocalizedDescriptionKey, reason}, {NSFilePathErrorKey, path}});
        logLine(kClass, kRelocate, QStringLiteral("error == %1").arg(refused.description()));
        setError(error, refused);
        return false;
    }
    QString defaultPath;
    {
        std::lock_guard lock(lock_);
        defaultPath = defaultSteamAppsPath_;
    }
    if (defaultPath.isEmpty()) {
        setError(error, TWPOSIXError(ENOENT, defaultPath));
        return false;
    }
    if (somethingAt(defaultPath)) {
        // rename() moves a link as the link itself.
        const QString original =
            TWAdditions::stringByAssuringUniqueFilename(defaultPath + QStringLiteral(" (Original)"));
        // rename() can silently replace an existing file, so the new name has to be unique, or an
        // item kept from an earlier move could be lost.
        if (::rename(QFile::encodeName(defaultPath).constData(), QFile::encodeName(original).constData()) !=
            0) {
            const TWError failed = TWPOSIXError(errno, defaultPath);
            logLine(kClass, kRelocate, QStringLiteral("error == %1").arg(failed.description()));
            setError(error, failed);
            return false;
        }
    }
    // symlink() does not replace an existing item, so the place must be free by now; anything
    // still there is reported as EEXIST.
    if (somethingAt(defaultPath)) {
        setError(error, TWPOSIXError(EEXIST, defaultPath));
        return false;
    }
    // A relative link target is resolved from the folder holding the link, not from the working
    // directory, so the path is made absolute first.
    const QString destination = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (::symlink(QFile::encodeName(destination).constData(), QFile::encodeName(defaultPath).constData()) !=
        0) {
        const TWError failed = TWPOSIXError(errno, defaultPath);
        logLine(kClass, kRelocate, QStringLiteral("error == %1").arg(failed.description()));
        setError(error, failed);
        return false;
    }
    locateSteamApps();
    return true;
}
