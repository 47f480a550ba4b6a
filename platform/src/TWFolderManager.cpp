/*
 * Maps folder type and domain codes onto directories, creating them on request, and hands out
 * per-user temporary folders that can later be deleted. The pathForDirectory overloads end in the
 * one taking a domain and a create flag, which gets its path from standardFolder and has
 * makeFolders build it. tempDirectoryWithIdentifier records each path it returns in a
 * mutex-guarded set. cleanupTempDirectoryAtPath deletes only paths found in that set, so a folder
 * has to be obtained here before it can be cleaned up here.
 */
#include "platform/TWFolderManager.h"

#include "platform/TWLocations.h"
#include "platform/TWLog.h"
#include "platform/TWUniquePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kClass = "TWFolderManager";

// Empty and relative entries are passed over, so "share::/opt/share/:/usr/share" gives
// "/opt/share".
QString firstDataDir() {
    const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir)) return QDir::cleanPath(dir);
    return QStringLiteral("/usr/local/share");
}

// The folder a type and domain map onto, or "" when there is none.
QString standardFolder(OSType type, short domain) {
    // Tested before any domain check, so the temporary folder is found for every domain, including
    // the kOnAppropriateDisk that tempDirectoryWithIdentifier passes.
    if (type == kTemporaryFolderType) return TWLocations::temporaryPath();
    if (type == kApplicationSupportFolderType || type == kDomainLibraryFolderType) {
        if (domain == kUserDomain) return TWLocations::dataHomePath();
        if (domain == kLocalDomain) return firstDataDir();
        return {};
    }
    if (domain != kUserDomain) return {};
    if (type == kCachedDataFolderType) return TWLocations::cacheHomePath();
    if (type == kPreferencesFolderType) return TWLocations::configHomePath();
    return {};
}

bool isDirectory(const QString& path) {
    // stat follows links, so a link to a directory counts as one here, unlike in isPrivateFolder,
    // which uses lstat.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; the errno of the first failure, or 0.
int makeFolders(const QString& path, mode_t mode) {
    // "/a/b" splits into "", "a" and "b". The empty first part turns current into "/", and the
    // loop then tries "/a/" and "/a/b/" in turn.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    QString current;
    for (const QString& part : parts) {
        current += part.isEmpty() && current.isEmpty() ? QStringLiteral("/") : part + QLatin1Char('/');
        if (part.isEmpty()) continue;
        // EEXIST is the normal result for ancestors that are already there, so it must not stop
        // the walk.
        if (::mkdir(QFile::encodeName(current).constData(), mode) != 0 && errno != EEXIST) return errno;
    }
    // mkdir also reports EEXIST when a plain file has the last name, so success is decided by
    // looking at the result.
    return isDirectory(path) ? 0 : ENOTDIR;
}

// A private folder in a shared temporary folder must be ours: a real folder (not a link
// someone else planted), owned by us and closed to others.
bool isPrivateFolder(const QString& path) {
    // The mode test looks at the group and other bits: 0755 & 077 is 055, so chmod runs, while
    // 0700 gives 0 and needs no change. If chmod fails the folder is refused.
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Our own folder left open to others (by an older run) is closed again.
    return (st.st_mode & 077) == 0 || ::chmod(encoded.constData(), 0700) == 0;
}

} // namespace

struct TWFolderManager::Private {
    QMutex mutex;
    // Paths exactly as tempDirectoryWithIdentifier returned them, guarded by mutex; another
    // spelling of the same folder is not found.
    QSet<QString> handedOut;
};

TWFolderManager& TWFolderManager::defaultManager() {
    // Never deleted, so the manager stays usable while other static objects are being destroyed at
    // exit.
    static TWFolderManager* manager = new TWFolderManager;
    return *manager;
}

TWFolderManager::TWFolderManager() : d(new Private) {}
TWFolderManager::~TWFolderManager() {
    delete d;
}

QString TWFolderManager::pathForDirectory(OSType folderType, short domain, TWError* error) {
    return pathForDirectory(folderType, domain, false, error);
}

// An empty result means no mapping, a missing folder with create off, or a failed creation; only
// the last one logs and fills in error.
QString TWFolderManager::pathForDirectory(OSType folderType, short domain, bool create, TWError* error) {
    const QString folder = standardFolder(folderType, domain);
    if (folder.isEmpty()) return {}; // not found: no message, no error
    if (isDirectory(folder)) return folder;
    if (!create) return {};
    // The mode goes to every missing ancestor as well, not just to the last folder.
    const int failure = makeFolders(folder, 0700);
    if (failure == 0) return folder;
    const int status = TWOSStatusFromErrno(failure);
    TWLog::format(kClass, "pathForDirectory:inDomain:create:error:", "FSFindFolder() returned %hi",
                  short(status));
    TWSetError(error, NSOSStatusErrorDomain, status, {{NSFilePathErrorKey, folder}});
    return {};
}

QString TWFolderManager::pathForDirectoryWithName(const QString& name, OSType folderType, short domain,
                                                  TWError* error) {
    return pathForDirectoryWithName(name, folderType, domain, false, error);
}

QString TWFolderManager::pathForDirectoryWithName(const QString& name, OSType folderType, short domain,
                                                  bool create, TWError* error) {
    // The parent is created even when create is false; that flag governs only the named folder, so
    // the path returned without it may not exist yet.
    const QString folder = pathForDirectory(folderType, domain, true, error);
    if (folder.isEmpty()) return {};
    const QString path = folder + QLatin1Char('/') + name;
    if (create && !isDirectory(path)) {
        const int failure = makeFolders(path, 0755);
        if (failure != 0) {
            TWSetError(error, NSOSStatusErrorDomain, TWOSStatusFromErrno(failure),
                       {{NSFilePathErrorKey, path}});
            return {};
        }
    }
    return path;
}

QString TWFolderManager::pathForDirectory(OSType folderType, const QString& itemPath, TWError* error) {
    return pathForDirectory(folderType, itemPath, false, error);
}

QString TWFolderManager::pathForDirectory(OSType folderType, const QString& itemPath, bool create,
                                          TWError* error) {
    (void)itemPath; // one set of folders serves every volume here
    return pathForDirectory(folderType, kUserDomain, create, error);
}

QString TWFolderManager::tempDirectoryWithIdentifier(const QString& identifier) {
    return tempDirectoryWithIdentifier(identifier, false);
}

QString TWFolderManager::tempDirectoryWithIdentifier(const QString& identifier, bool assureUniqueFilename) {
    const char* method = "tempDirectoryWithIdentifier:assureUniqueFilename:";
    // No error object is passed on, so a failure shows up only as an empty temp, tested below.
    const QString temp = pathForDirectory(kTemporaryFolderType, kOnAppropriateDisk, true, nullptr);
    // Identifier "edit" and user id 1000 give "edit.1000.noindex", which keeps users of a shared
    // folder apart. arg() is applied to the suffix alone, so a "%1" inside the identifier is left
    // as it is.
    const QString name = (identifier.isEmpty() ? QStringLiteral("com.quillmere.folder") : identifier) +
                         QStringLiteral(".%1.noindex").arg(::getuid());
    QString path = temp + QLatin1Char('/') + name;
    // An empty temp would put the folder directly under "/", and a slash in the name would place
    // it below a level that the single mkdir does not create.
    if (temp.isEmpty() || name.contains(QLatin1Char('/'))) {
        TWLog::method(kClass, method, QStringLiteral("failed to create tempDirectory at path ") + path);
        return {};
    }
    // Without this flag, repeated calls with one identifier return the same folder.
    if (assureUniqueFilename) path = TWUniquePath(path);
    if (!isPrivateFolder(path)) {
        // Plain mkdir fails if anything at all has the name, so a foreign folder or a link is
        // never adopted. The second check confirms what was made.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 || !isPrivateFolder(path)) {
            TWLog::method(kClass, method, QStringLiteral("failed to create tempDirectory at path ") + path);
            return {};
        }
    }
    QMutexLocker locker(&d->mutex);
    // A folder returned twice is still one entry, so the first cleanup removes it for every
    // holder.
    d->handedOut.insert(path);
    return path;
}

bool TWFolderManager::cleanupTempDirectoryAtPath(const QString& path, TWError* error) {
    {
        // The lock is dropped before the disk work so that a long deletion does not hold up other
        // threads.
        QMutexLocker locker(&d->mutex);
        if (!d->handedOut.contains(path)) return true;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    if (!QDir(path).removeRecursively()) {
        // The path stays in the set after a failure, so the caller can try the cleanup again.
        TWSetError(error, NSCocoaErrorDomain, NSFileWriteUnknownError, {{NSFilePathErrorKey, path}});
        return false;
    }
    QMutexLocker locker(&d->mutex);
    d->handedOut.remove(path);
    return true;
}
