/*
 * Hands out private temporary folders and remembers each one so that it can be removed when the
 * application quits. makeStagingFolder records a folder only after its permissions pass, and the
 * first recorded folder also arranges the cleanup. The list is shared and is read or changed only
 * under the mutex.
 */
#include "app/dragout/TWStagingFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>

#include "app/copy/TWCopyOperationController.h"
#include "platform/TWFolderManager.h"
#include "platform/TWLog.h"

namespace TWStagingFolders {
namespace {

QMutex lock;
QStringList& folders() {
    static QStringList list;
    return list;
}

void removeAtQuit() {
    static bool connected = false;
    // Without an application object the flag stays false, so a later folder tries the connection
    // again. The caller holds the mutex, which guards the flag as well.
    if (connected || !qApp) return;
    connected = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        // Copies are stopped first, since a running one could still write into a folder being
        // removed.
        TWCopyOperationController::sharedController().cancelAndJoinAll();
        removeStagingFolders();
    });
}

} // namespace

QString makeStagingFolder() {
    const QString path =
        TWFolderManager::defaultManager().tempDirectoryWithIdentifier(QStringLiteral("com.quillmere.SourceTarnwick.drag"), true);
    if (path.isEmpty()) {
        TWLog::method("TWStagingFolders", "makeStagingFolder", QStringLiteral("no private temporary folder could be made"));
        return {};
    }
    // The manager makes them 0700; a folder anyone else could read is never used.
    if (QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther)) {
        TWLog::method("TWStagingFolders", "makeStagingFolder", QStringLiteral("%1 is not private").arg(path));
        return {};
    }
    QMutexLocker locker(&lock);
    folders() << path;
    removeAtQuit();
    return path;
}

QStringList stagingFolders() {
    QMutexLocker locker(&lock);
    return folders();
}

void removeStagingFolders() {
    QStringList list;
    {
        QMutexLocker locker(&lock);
        // The list is emptied under the lock and the slow removal runs outside it. A second call
        // finds nothing to remove, and a folder that fails to go is logged but not listed again.
        list.swap(folders());
    }
    for (const QString& path : list) {
        TWError error;
        if (!TWFolderManager::defaultManager().cleanupTempDirectoryAtPath(path, &error))
            TWLog::method("TWStagingFolders", "removeStagingFolders", error.description());
    }
}

} // namespace TWStagingFolders
