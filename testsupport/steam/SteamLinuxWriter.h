#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writers of Linux Steam libraries for tests and benchmarks: library lists, app manifests
// and install folders, as the Linux clients lay them out.
namespace TestSupport::Steam::Linux {

struct InstalledGame {
    unsigned long appID = 220;
    QString name = QStringLiteral("Half-Life 2"); // the manifest's "name"
    QString installDir = QStringLiteral("Half-Life 2");
    QString folderOnDisk = QString(); // the install folder's name on disk when it differs (letter case)
    qint64 stateFlags = 4;
    QString executable = QStringLiteral("hl2_linux"); // empty: a Windows build (hl2.exe only)
    QString shortName = QStringLiteral("hl2");
    bool withAddons = false; // <shortName>/addons
    bool withFolder = true;
};

// The manifest text of a game.
QByteArray manifestText(const InstalledGame& game);

// Writes <library>/steamapps/appmanifest_<id>.acf and the install folder with its program;
// returns the install folder ("" on failure).
QString writeInstalledGame(const QString& library, const InstalledGame& game);

// <root>/steamapps/libraryfolders.vdf listing the libraries, in the current form (numbered
// blocks with "path") or the older one (numbered keys whose values are paths).
bool writeLibraryFolders(const QString& root, const QStringList& libraries, bool olderForm = false);

// A home with every kind of root: the native one (listing itself and a second library, with
// ~/.steam/steam and ~/.steam/root linking to it), Debian's (listing the second library again
// and a third, in the older form), Flatpak's (with a truncated library list) and Snap's (whose
// only manifest names a missing folder). Installed there: Half-Life 2 (native), Left 4 Dead 2
// (second library, folder differing in case, addons), Team Fortress 2 (second library,
// Windows build only), Counter-Strike: Source (third library, launcher only), Portal
// (Flatpak); besides, Portal 2 still downloading, a non-Source app and a broken manifest.
struct EveryRootKind {
    QString nativeRoot, secondLibrary, debianRoot, thirdLibrary, flatpakRoot, snapRoot;
    QString hl2, l4d2, tf2, css, portal; // install folders
    QStringList problems;                // what a scan must report, in scan order
    bool written = false;
};
EveryRootKind writeEveryRootKind(const QString& home, const QString& dataHome);

} // namespace TestSupport::Steam::Linux
