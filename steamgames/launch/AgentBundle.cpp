/*
 * Locates the agent's bundle folder and the program inside it, derives a job label from a game's
 * bundle identifier, and puts these parts together as a job dictionary under the Systemd keys. The
 * lookup and naming functions answer with an empty string on failure, and jobDictionary turns an
 * empty part into nullopt, so their results can be passed straight on and checked once at the end.
 * The two file-tree functions stand apart from that path and handle a link they meet as an item of
 * its own.
 */
#include "AgentBundle.h"

#include "BundleResources.h"
#include "PropertyList.h"
#include "SystemdUnits.h"
#include "VSConstants.h"
#include "platform/TWBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace Gamewarden::Agent {

namespace {

const QString kValveBundlePrefix = QStringLiteral("com.valvesoftware.");
constexpr qint64 kThrottleIntervalSeconds = 2;

// Applied to the fallback candidates only; a folder without a Contents folder inside is passed
// over.
bool isBundleFolder(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && QFileInfo(path + QStringLiteral("/Contents")).isDir();
}

} // namespace

QString shippedAgentBundlePath() {
    const QString resource =
        pathForBundleResource(QStringLiteral("SourceTarnwickAgent"), QStringLiteral("app"));
    // A resource hit is returned as it stands. The later candidates are tried in order, library
    // before executable, and cleanPath folds the "/../bin/" step out of the result.
    if (!resource.isEmpty()) return resource;
    QStringList candidates;
    const QString library = TWBundle::libraryFolder();
    if (!library.isEmpty()) candidates << library + QStringLiteral("/../bin/") + VSSourceTarnwickAgentNameKey;
    const QString executable = TWBundle::executableFolder();
    if (!executable.isEmpty()) candidates << executable + QLatin1Char('/') + VSSourceTarnwickAgentNameKey;
    for (const QString& candidate : candidates)
        if (isBundleFolder(candidate)) return QDir::cleanPath(candidate);
    return {};
}

QString executablePathOfBundle(const QString& bundlePath) {
    if (bundlePath.isEmpty()) return {};
    const auto info = propertyListFromFile(bundlePath + QStringLiteral("/Contents/Info.plist"));
    const QString name =
        info ? info->toMap().value(QStringLiteral("CFBundleExecutable")).toString() : QString();
    // The name must be a direct entry of Contents/MacOS, so a slash or ".." is refused. An
    // unreadable property list ends here too, because it leaves the name empty.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")) return {};
    const QFileInfo executable(bundlePath + QStringLiteral("/Contents/MacOS/") + name);
    return executable.isFile() && executable.isExecutable() ? QDir::cleanPath(executable.absoluteFilePath())
                                                            : QString();
}

QString jobLabelForGameBundleIdentifier(const QString& bundleIdentifier) {
    // The prefix may stand anywhere in the identifier: "x.com.valvesoftware.abc" and
    // "com.valvesoftware.abc" both give the suffix "abc".
    const qsizetype at = bundleIdentifier.indexOf(kValveBundlePrefix);
    if (at < 0) return {};
    const QString suffix = bundleIdentifier.mid(at + kValveBundlePrefix.size());
    if (suffix.isEmpty()) return {};
    return QStringLiteral("%1.%2").arg(VSSourceTarnwickAgentBundleIdentifierKey, suffix);
}

std::optional<QVariantMap> jobDictionary(const QString& label, const QString& agentExecutable,
                                         const QString& gameExecutable) {
    if (label.isEmpty() || agentExecutable.isEmpty() || gameExecutable.isEmpty()) return std::nullopt;
    return QVariantMap{{Systemd::LabelKey, label},
                       {Systemd::ProgramArgumentsKey, QVariantList{agentExecutable, gameExecutable}},
                       {Systemd::RunAtLoadKey, false},
                       {Systemd::ThrottleIntervalKey, kThrottleIntervalSeconds},
                       {Systemd::WatchPathsKey, QVariantList{gameExecutable}}};
}

bool copyFolder(const QString& from, const QString& to) {
    // An existing target folder is accepted, but QFile::copy never overwrites, so a file already
    // there makes the copy fail. Entries copied before a failure stay in place.
    if (!QDir().mkpath(to)) return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        // Links are tested first because isDir follows them, and a linked folder would otherwise
        // be copied as a real one.
        if (entry.isSymLink()) {
            // The link's own text, so a relative link stays relative to the copy.
            char buffer[4096];
            const ssize_t length =
                ::readlink(QFile::encodeName(entry.filePath()).constData(), buffer, sizeof buffer);
            // readlink cuts long text off silently, so a completely filled buffer counts as
            // failure.
            if (length <= 0 || size_t(length) >= sizeof buffer ||
                ::symlink(QByteArray(buffer, length).constData(), QFile::encodeName(target).constData()) != 0)
                return false;
        } else if (entry.isDir()) {
            if (!copyFolder(entry.filePath(), target)) return false;
        } else if (!QFile::copy(entry.filePath(), target)) { // keeps the permission bits
            return false;
        }
    }
    return true;
}

bool removeItem(const QString& path) {
    const QFileInfo info(path);
    // exists() is false for a link whose target is gone, so isSymLink has to be asked first for
    // such a link to be deleted.
    if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path);
    if (!info.exists()) return false;
    return QDir(path).removeRecursively();
}

} // namespace Gamewarden::Agent
