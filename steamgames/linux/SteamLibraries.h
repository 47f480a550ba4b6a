#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Where the Linux Steam clients keep games: the Steam roots, the libraries each root lists in
// libraryfolders.vdf and the app manifests of each library.
namespace Gamewarden::SteamLinux {

struct Root {
    QString kind; // "native", "link", "debian", "flatpak", "snap"
    QString path; // as looked up
    QString resolved;
};

// The roots of the known install kinds that exist (a folder holding "steamapps"), in the
// order of the table, each once however many links lead to it.
std::vector<Root> findRoots(const QString& home, const QString& dataHome);

struct Library {
    QString path;     // as listed (the root itself for its own library)
    QString resolved; // links resolved; libraries are the same when these are
    QString rootKind;
};

// The root itself and every library its libraryfolders.vdf names (the current form with
// numbered blocks holding "path", and the older form of numbered keys holding paths).
// A file that cannot be read or parsed adds one line to `problems`; the root stays a library.
std::vector<Library> librariesOfRoot(const Root& root, QStringList* problems);

struct Manifest {
    unsigned long appID = 0;
    QString path;
    QString name;
    QString installDir;
    qint64 stateFlags = 0;
};

// The manifests ("steamapps/appmanifest_<id>.acf") of the library whose app ID `wanted` accepts;
// only those are read. A damaged one adds one line to `problems` and is skipped.
std::vector<Manifest> manifestsOfLibrary(const QString& library,
                                         const std::function<bool(unsigned long)>& wanted,
                                         QStringList* problems);

// steamapps/common/<installDir> of the library: the exact name, else the first entry equal
// to it ignoring case; nullopt when neither is a folder.
std::optional<QString> installFolder(const QString& library, const QString& installDir);

// The game's Linux program in its install folder: hl2_linux or portal2_linux, else the
// hl2.sh or portal2.sh launcher; empty when there is none (a Windows build run by Proton).
QString linuxExecutable(const QString& folder);

// The running Steam client's process ID from ~/.steam/steam.pid, when that process exists and
// its program is "steam"; 0 otherwise.
qint32 runningClientProcess(const QString& home, const QString& procFolder = QStringLiteral("/proc"));

} // namespace Gamewarden::SteamLinux
