/*
 * Opens URLs, shows files in a file manager, and finds or starts applications through their
 * desktop entries. URLs leave through openURL(), including the folders that revealInFinder() falls
 * back to, so a handler set with setURLHandler() catches both. The lookups yield the path of a
 * desktop entry, which can then be passed to launchApplicationAtPath() or read for its icon. The
 * handler is the state these functions share, and a mutex guards it.
 */
#include "app/shell/TWWorkspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QProcess>

#include "app/shell/TWDesktopEntry.h"
#include "platform/TWLog.h"

namespace {

// Must be held while the reference from urlHandler() is read or assigned.
QMutex handlerLock;
TWWorkspace::URLHandler& urlHandler() {
    static TWWorkspace::URLHandler handler;
    return handler;
}

const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// Each folder opens once, in order of first appearance: /x/a, /x/b and /y/c open /x and then /y.
void openFolders(const QStringList& paths) {
    QStringList folders;
    for (const QString& path : paths) folders << QFileInfo(path).absolutePath();
    folders.removeDuplicates();
    for (const QString& folder : folders) TWWorkspace::openURL(QUrl::fromLocalFile(folder));
}

// A file manager that is not running still counts if the bus can start it on demand. Both
// questions wait for the bus to answer.
bool fileManagerAvailable(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(FileManagerService)) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(FileManagerService);
}

} // namespace

bool TWWorkspace::openURL(const QUrl& url) {
    URLHandler handler;
    {
        // The handler is copied under the lock and called after its release, since a handler that
        // called openURL() or setURLHandler() would otherwise deadlock on this non-recursive
        // mutex.
        QMutexLocker locker(&handlerLock);
        handler = urlHandler();
    }
    return handler ? handler(url) : QDesktopServices::openUrl(url);
}

// An empty handler brings back QDesktopServices.
void TWWorkspace::setURLHandler(URLHandler handler) {
    QMutexLocker locker(&handlerLock);
    urlHandler() = std::move(handler);
}

// True means that a request was made, not that anything appeared; false is returned just for an
// empty list.
bool TWWorkspace::revealInFinder(const QStringList& paths) {
    if (paths.isEmpty()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!fileManagerAvailable(bus)) {
        openFolders(paths);
        return true;
    }
    QStringList uris;
    for (const QString& path : paths) uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(FileManagerService, FileManagerPath, FileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous: a file manager that is slow to start must not freeze the interface.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // Runs from the event loop after this function has returned, hence the copy of paths. The
    // watcher has no parent and must delete itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [paths](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) {
            TWLog::method("TWWorkspace", "revealInFinder",
                          QStringLiteral("ShowItems failed (%1); opening the folders").arg(finished->error().message()));
            openFolders(paths);
        }
        finished->deleteLater();
    });
    return true;
}

// A local file tries its own MIME type first and then the ancestors, so a C++ source without an
// application of its own can open in the one for text/plain. Other URLs use a pseudo-type made
// from the scheme, such as x-scheme-handler/mailto.
QString TWWorkspace::applicationForURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) return {};
    if (url.isLocalFile()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
        QStringList names{type.name()};
        names += type.allAncestors();
        for (const QString& name : names)
            if (const QString entry = TWDesktopEntry::defaultApplicationForMimeType(name); !entry.isEmpty()) return entry;
        return {};
    }
    return TWDesktopEntry::defaultApplicationForMimeType(QStringLiteral("x-scheme-handler/") + url.scheme());
}

QIcon TWWorkspace::iconForApplicationForURL(const QUrl& url) {
    const QString entryPath = applicationForURL(url);
    if (entryPath.isEmpty()) return {};
    const QString icon = TWDesktopEntry::fromFile(entryPath).value(QStringLiteral("Icon"));
    if (icon.isEmpty()) return {};
    // The Icon key may hold a file path or a name to look up in the icon theme.
    if (QFileInfo(icon).isAbsolute()) return QIcon(icon);
    return QIcon::fromTheme(icon);
}

// The identifier is tried first, then an exact match on the Name key. The name search parses
// entries folder by folder until one fits, and does not enter subfolders.
QString TWWorkspace::absolutePathForAppBundleWithIdentifier(const QString& identifier, const QString& name,
                                                             const QString&) {
    if (!identifier.isEmpty())
        if (const QString path = TWDesktopEntry::pathForDesktopID(identifier + QStringLiteral(".desktop")); !path.isEmpty())
            return path;
    if (name.isEmpty()) return {};
    for (const QString& folder : TWDesktopEntry::applicationFolders())
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files))
            if (TWDesktopEntry::fromFile(file.filePath()).value(QStringLiteral("Name")) == name) return file.filePath();
    return {};
}

bool TWWorkspace::launchApplicationAtPath(const QString& path, const QStringList& arguments, TWError* error) {
    // No path means nothing to start, which counts as success.
    if (path.isEmpty()) return true;
    const QFileInfo info(path);
    if (!info.exists()) return TWSetError(error, NSOSStatusErrorDomain, fnfErr, {{NSFilePathErrorKey, path}});
    QStringList command;
    if (path.endsWith(QLatin1String(".desktop"))) {
        command = TWDesktopEntry::fromFile(path).execArguments(arguments);
    } else {
        command << info.absoluteFilePath() << arguments;
    }
    // An entry without a usable command fails like a program that cannot start; testing for it
    // first keeps first() off an empty list. Success says nothing about how the detached process
    // ends.
    if (command.isEmpty() || !QProcess::startDetached(command.first(), command.mid(1))) {
        TWLog::format("TWWorkspace", "launchApplicationAtPath", "QProcess::startDetached() failed for %s",
                      qUtf8Printable(path));
        return TWSetError(error, NSOSStatusErrorDomain, -10810, {{NSFilePathErrorKey, path}});
    }
    return true;
}
