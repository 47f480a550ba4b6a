/*
 * Answers a drop target's D-Bus call by starting a copy of the dragged items into the folder it
 * names. The constructor publishes the object under a path of its own; a later call checks the
 * source and the folder, then either refuses or hands the items to the shared copy controller.
 */
#include "app/dragout/TWDndExtractService.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QFileInfo>
#include <QUrl>
#include <atomic>

#include "app/copy/TWCopyOperationController.h"
#include "platform/TWLog.h"

const char* const TWDndExtractService::ServiceMimeType = "application/x-kde-ark-dndextract-service";
const char* const TWDndExtractService::PathMimeType = "application/x-kde-ark-dndextract-path";

namespace {
std::atomic<quint64> lastObject{0};
}

TWDndExtractService::TWDndExtractService(QObject* source, QList<AKItem*> items)
    : QObject(source), source_(source), items_(std::move(items)) {
    // The counter is raised before use, so the first path ends in /1 and no two objects in the
    // process share one.
    path_ = QStringLiteral("/com/quillmere/SourceTarnwick/DndExtract/%1").arg(++lastObject);
    QDBusConnection bus = QDBusConnection::sessionBus();
    registered_ = bus.isConnected() && bus.registerObject(path_, this, QDBusConnection::ExportScriptableSlots);
}

QString TWDndExtractService::serviceName() const { return QDBusConnection::sessionBus().baseService(); }

void TWDndExtractService::extractSelectedFilesTo(const QString& path) {
    // File managers send a local path; a file URL is taken too. Anything else names no folder here.
    const QUrl url(path);
    const QString folder = url.isLocalFile() ? url.toLocalFile() : path;
    const QFileInfo info(folder);
    // The source is checked before items_ is used, because the items are plain pointers that keep
    // nothing alive.
    if (!source_ || !info.isAbsolute() || !info.isDir()) {
        TWLog::method("TWDndExtractService", "extractSelectedFilesTo:",
                      QStringLiteral("not a folder to extract into: %1").arg(path));
        // An error reply is possible only inside a D-Bus call; a direct call leaves just the log
        // entry.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, source_ ? QStringLiteral("Not a folder: %1").arg(path)
                                                            : QStringLiteral("The package was closed."));
        return;
    }
    TWCopyOperationController::sharedController().beginCopyOperation(source_, items_, info.absoluteFilePath());
}
