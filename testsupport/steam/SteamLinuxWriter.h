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

} // namespace TestSupport::Steam::Linux
