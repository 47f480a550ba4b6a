/*
 * Finds the suite's resource files at run time, without a compiled-in absolute path. The resource
 * folder is derived from where the running program or the library holding this code lies, unless
 * an environment variable names it. Both lookups ask for that folder again on each call, then
 * either search below it by file name or test one exact place. An empty string means not found
 * throughout.
 */
#include "platform/TWBundle.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

// A literal, not a global: this runs from the library's load-time hook as well.
constexpr const char* kResourceFolder = "../share/source-tarnwick";

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// "icon" with "png" gives "icon.png"; with an empty type the name is used as it stands and may
// already carry its extension.
QString resourceFileName(const QString& name, const QString& type) {
    if (type.isEmpty()) return name;
    return name + QLatin1Char('.') + type;
}

// Breadth-first below `folder`, a few levels deep, names in sorted order so the result does
// not depend on the directory's order.
QString findBelow(const QString& folder, const QString& fileName) {
    // Four rounds cover the folder itself and three levels below it. The limit also ends the walk
    // when a linked folder leads back to one of its parents. A match nearer the top wins over a
    // deeper one.
    QStringList level{folder};
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& current : level) {
            const QString candidate = current + QLatin1Char('/') + fileName;
            if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
            const QStringList children =
                QDir(current).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
            for (const QString& child : children)
                next << current + QLatin1Char('/') + child;
        }
        level = next;
    }
    return {};
}

} // namespace

QString TWBundle::executableFolder() {
    // On Linux this link names the running program. Resolving it fully gives the real install
    // folder even when the program was started through a link.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString TWBundle::libraryFolder() {
    Dl_info info{};
    // Looks up the address of this very function, which tells which loaded object contains it: the
    // shared library, or the program itself when linked statically.
    if (dladdr(reinterpret_cast<void*>(&TWBundle::libraryFolder), &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath()).absolutePath();
}

QString TWBundle::resourcePath() {
    const QString overridden = qEnvironmentVariable("TW_RESOURCE_DIR");
    // A set override is final: if it isn't a folder the result is empty, with no fallback to the
    // installed places.
    if (!overridden.isEmpty()) return isFolder(overridden) ? QDir::cleanPath(overridden) : QString();
    // The program's folder is tried before the library's. From /opt/x/bin the first candidate
    // comes out as /opt/x/share/source-tarnwick.
    const QString executable = executableFolder(), library = libraryFolder();
    QStringList candidates;
    if (!executable.isEmpty()) {
        candidates << executable + QLatin1Char('/') + QLatin1String(kResourceFolder);
        // A program inside an application bundle (X.app/Contents/MacOS/X).
        if (executable.endsWith(QLatin1String("/Contents/MacOS")))
            candidates << executable + QStringLiteral("/../Resources");
    }
    if (!library.isEmpty()) {
        candidates << library + QLatin1Char('/') + QLatin1String(kResourceFolder);
        // Multiarch installs put libraries one level deeper (lib/x86_64-linux-gnu).
        candidates << library + QStringLiteral("/../") + QLatin1String(kResourceFolder);
    }
    for (const QString& candidate : candidates)
        if (isFolder(candidate)) return QDir::cleanPath(candidate);
    return {};
}

QString TWBundle::pathForResource(const QString& name, const QString& type) {
    const QString root = resourcePath();
    // The search matches a bare file name, so a name with a slash is refused.
    if (root.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    return findBelow(root, resourceFileName(name, type));
}

// Tests exactly one place and doesn't search deeper.
QString TWBundle::pathForResource(const QString& name, const QString& type, const QString& subfolder) {
    const QString root = resourcePath();
    // Compares whole path components: "a/../b" is refused, while a folder called "a..b" is
    // allowed.
    if (root.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        subfolder.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return {};
    const QString candidate =
        root + QLatin1Char('/') + subfolder + QLatin1Char('/') + resourceFileName(name, type);
    return QFileInfo(candidate).isFile() ? QDir::cleanPath(candidate) : QString();
}
