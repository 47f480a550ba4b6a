/*
 * Finds Steam games on disk in steps that feed each other: client roots, the libraries of a root,
 * the app manifests of a library, then the install folder and its program. Roots and libraries are
 * compared by resolved path, so a folder reached through several links is listed once, under the
 * first name found. Files that cannot be used are reported in the caller's problems list, which
 * must not be null, and the rest is still returned. Nothing is kept between calls. The process ID
 * lookup stands apart from this chain.
 */
#include "SteamLibraries.h"

#include "KeyValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace Gamewarden::SteamLinux {
namespace {

// Where each kind of client keeps its root, relative to the home folder (the native one is
// the data home, which $XDG_DATA_HOME may move).
struct RootPlace {
    const char* kind;
    const char* relativeToHome; // null: the data home's "Steam"
};
// The order matters: findRoots() keeps the first place that leads to a folder. When .steam/steam
// links to the data home's Steam folder, the root is listed as native and not as link.
constexpr RootPlace kRootPlaces[] = {
    {"native", nullptr},
    {"link", ".steam/steam"},
    {"link", ".steam/root"},
    {"debian", ".steam/debian-installation"},
    {"flatpak", ".var/app/com.valvesoftware.Steam/.local/share/Steam"},
    {"flatpak", ".var/app/com.valvesoftware.Steam/data/Steam"},
    {"snap", "snap/steam/common/.local/share/Steam"},
};

bool isFolder(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString resolved(const QString& path) {
    // The canonical path is empty when the path does not exist; the cleaned path then keeps two
    // different missing folders from comparing equal.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The entry names of a folder, straight from the directory (the fastest listing there is).
QStringList entryNames(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        names << QFile::decodeName(name);
    }
    ::closedir(dir);
    return names;
}

// The app IDs and names of the "appmanifest_<id>.acf" files of a steamapps folder; the names
// are checked as bytes, since a library holds thousands of entries.
std::vector<std::pair<unsigned long, QString>> manifestNames(const QString& steamapps) {
    std::vector<std::pair<unsigned long, QString>> found;
    DIR* dir = ::opendir(QFile::encodeName(steamapps).constData());
    if (!dir) return found;
    constexpr char prefix[] = "appmanifest_";
    constexpr size_t prefixLength = sizeof prefix - 1;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix, prefixLength) != 0) continue;
        const char* digits = name + prefixLength;
        char* end = nullptr;
        // strtoul() reports overflow through errno and does not clear it on success, so it is
        // zeroed first.
        errno = 0;
        const unsigned long appID = std::strtoul(digits, &end, 10);
        // strtoul() also takes leading white space and a sign, hence the test that the first
        // character is a digit. What follows the number must be exactly .acf: appmanifest_620.acf
        // gives 620, while appmanifest_620.acf.tmp is passed over.
        if (end == digits || errno != 0 || !std::isdigit(static_cast<unsigned char>(*digits)) ||
            std::strcmp(end, ".acf") != 0)
            continue;
        found.emplace_back(appID, QString::fromLatin1(name));
    }
    ::closedir(dir);
    // readdir() gives no fixed order; sorting by ID, then by name, makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

QString libraryFoldersFile(const QString& root) {
    // The first file that exists is used. If it later fails to parse, the second place is not
    // tried.
    for (const char* place : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"}) {
        const QString path = QDir(root).filePath(QString::fromLatin1(place));
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

bool isNumber(const QString& text) {
    bool ok = false;
    text.toULong(&ok);
    return ok;
}

} // namespace

std::vector<Root> findRoots(const QString& home, const QString& dataHome) {
    std::vector<Root> roots;
    for (const RootPlace& place : kRootPlaces) {
        const QString path = place.relativeToHome
                                 ? QDir(home).filePath(QString::fromLatin1(place.relativeToHome))
                                 : QDir(dataHome).filePath(QStringLiteral("Steam"));
        // A client's root always holds "steamapps" (the Mac layout's "SteamApps" is no root).
        if (!isFolder(QDir(path).filePath(QStringLiteral("steamapps")))) continue;
        const QString real = resolved(path);
        const bool seen =
            std::any_of(roots.begin(), roots.end(), [&](const Root& root) { return root.resolved == real; });
        if (!seen) roots.push_back({QString::fromLatin1(place.kind), path, real});
    }
    return roots;
}

std::vector<Library> librariesOfRoot(const Root& root, QStringList* problems) {
    // The root goes in first, so an entry of the file that leads back to it is dropped as already
    // seen, and the early returns below still yield one library.
    std::vector<Library> libraries{{root.path, root.resolved, root.kind}};
    const QString file = libraryFoldersFile(root.path);
    if (file.isEmpty()) return libraries;
    QString error;
    const std::optional<KeyValues::Node> parsed = KeyValues::parseFile(file, &error);
    if (!parsed) {
        problems->append(QStringLiteral("%1: %2").arg(file, error));
        return libraries;
    }
    const KeyValues::Node* folders = parsed->child(u"libraryfolders");
    if (!folders || !folders->isBlock) {
        problems->append(QStringLiteral("%1: no \"libraryfolders\" block").arg(file));
        return libraries;
    }
    for (const KeyValues::Node& entry : folders->children) {
        if (!isNumber(entry.key)) continue; // "TimeNextStatsReport", "ContentStatsID", ...
        const QString path = entry.isBlock ? entry.valueOf(u"path") : entry.value;
        // A listed folder that is absent, for example on a drive that is not mounted, is passed
        // over without a problem line.
        if (path.isEmpty() || !isFolder(path)) continue;
        const QString real = resolved(path);
        const bool seen = std::any_of(libraries.begin(), libraries.end(),
                                      [&](const Library& library) { return library.resolved == real; });
        if (!seen) libraries.push_back({path, real, root.kind});
    }
    return libraries;
}

std::vector<Manifest> manifestsOfLibrary(const QString& library,
                                         const std::function<bool(unsigned long)>& wanted,
                                         QStringList* problems) {
    std::vector<Manifest> manifests;
    const QString steamapps = QDir(library).filePath(QStringLiteral("steamapps"));
    for (const auto& [appID, name] : manifestNames(steamapps)) {
        // Asked before the file is opened, so an unwanted manifest costs no read or parse and
        // cannot add a problem.
        if (!wanted(appID)) continue;
        const QString path = QDir(steamapps).filePath(name);
        QString error;
        const std::optional<KeyValues::Node> parsed = KeyValues::parseFile(path, &error);
        const KeyValues::Node* state = parsed ? parsed->child(u"AppState") : nullptr;
        if (!parsed || !state || !state->isBlock) {
            problems->append(
                QStringLiteral("%1: %2").arg(path, parsed ? QStringLiteral("no \"AppState\" block") : error));
            continue;
        }
        Manifest manifest;
        manifest.appID = appID;
        manifest.path = path;
        manifest.name = state->valueOf(u"name");
        manifest.installDir = state->valueOf(u"installdir");
        bool flagsRead = false;
        manifest.stateFlags = state->valueOf(u"StateFlags").toLongLong(&flagsRead);
        // A missing appid reads as 0, which fails against the number from the file name unless
        // that is 0 too.
        const bool sameID = state->valueOf(u"appid").toULong() == appID;
        // installDir has to be one plain folder name: installFolder() joins it to
        // steamapps/common, and a slash or .. could lead out of there. An empty name or a single
        // dot would mean the common folder itself.
        if (!sameID || !flagsRead || manifest.installDir.isEmpty() ||
            manifest.installDir.contains(QLatin1Char('/')) || manifest.installDir == QLatin1String("..") ||
            manifest.installDir == QLatin1String(".")) {
            problems->append(
                QStringLiteral("%1: %2").arg(path, !sameID ? QStringLiteral("its appid is not %1").arg(appID)
                                                   : !flagsRead ? QStringLiteral("no StateFlags number")
                                                                : QStringLiteral("no usable installdir")));
            continue;
        }
        manifests.push_back(std::move(manifest));
    }
    return manifests;
}

std::optional<QString> installFolder(const QString& library, const QString& installDir) {
    const QString common = QDir(library).filePath(QStringLiteral("steamapps/common"));
    const QString exact = QDir(common).filePath(installDir);
    if (isFolder(exact)) return exact;
    // Sorted so that the pick does not depend on directory order: with both Portal 2 and portal 2
    // present and PORTAL 2 asked for, Portal 2 wins, as capitals sort first.
    QStringList names = entryNames(common);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        if (name.compare(installDir, Qt::CaseInsensitive) != 0) continue;
        const QString path = QDir(common).filePath(name);
        if (isFolder(path)) return path;
    }
    return std::nullopt;
}

QString linuxExecutable(const QString& folder) {
    // The programs are tried before the launcher scripts. Links are followed, and the file need
    // not be marked executable.
    for (const char* name : {"hl2_linux", "portal2_linux", "hl2.sh", "portal2.sh"}) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return {};
}

qint32 runningClientProcess(const QString& home, const QString& procFolder) {
    QFile file(QDir(home).filePath(QStringLiteral(".steam/steam.pid")));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    // At most 32 bytes are read, enough for a process ID and its newline. Text that is not a
    // positive 32-bit number gives 0.
    const qint32 pid = QString::fromLatin1(file.read(32)).trimmed().toInt(&ok);
    if (!ok || pid <= 0) return 0;
    // A stale file names a process that is gone, or a number reused by another program.
    const QString program = QFile::symLinkTarget(QStringLiteral("%1/%2/exe").arg(procFolder).arg(pid));
    // When the link is missing or cannot be read, the target is empty and so is its file name,
    // which gives 0.
    return QFileInfo(program).fileName() == QLatin1String("steam") ? pid : 0;
}

} // namespace Gamewarden::SteamLinux
