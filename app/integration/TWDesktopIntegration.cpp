/*
 * Installs desktop entries, icons and type data for one user and then refreshes the desktop's
 * databases. start runs the file work on a worker thread, which copies each resource in the table,
 * rewrites program names where needed and finally edits the list of default applications. Its
 * result is a reason string, empty on success, that returns to the object's own thread. A failure
 * there ends the run with finished(false); otherwise runUpdates starts the available update tools
 * one at a time and then emits finished(true).
 */
#include "app/integration/TWDesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include "app/TWBundleInfo.h"
#include "app/shell/TWDesktopEntry.h"
#include "platform/TWBundle.h"
#include "platform/TWLocations.h"
#include "platform/TWLog.h"

namespace {

// Resource (below the resource folder) -> installed path (below the data home); entries with
// programs in them are rewritten.
struct InstalledFile {
    const char* resource;
    const char* destination;
    // True for text entries that go through rewriteEntry; the others are copied byte for byte.
    bool namesPrograms;
};
// Both the installation and installedFiles read this table, so a new row reaches both.
constexpr InstalledFile Files[] = {
    {"applications/com.quillmere.SourceTarnwick.desktop", "applications/com.quillmere.SourceTarnwick.desktop", true},
    {"applications/com.quillmere.SourceAddonTarnwick.desktop", "applications/com.quillmere.SourceAddonTarnwick.desktop", true},
    {"icons/hicolor/scalable/apps/com.quillmere.SourceTarnwick.svg",
     "icons/hicolor/scalable/apps/com.quillmere.SourceTarnwick.svg", false},
    {"icons/hicolor/scalable/apps/com.quillmere.SourceAddonTarnwick.svg",
     "icons/hicolor/scalable/apps/com.quillmere.SourceAddonTarnwick.svg", false},
    {"mime/source-tarnwick.xml", "mime/packages/source-tarnwick.xml", false},
    {"thumbnailer/texpeek.thumbnailer", "thumbnailers/texpeek.thumbnailer", true},
};

// The programs the entries start.
const char* const Programs[] = {"source-tarnwick", "source-addon-tarnwick", "texpeek-thumbnailer"};

// The package kinds whose default application is ours, so the addon installer is only offered.
const char* const OwnDefaultTypes[] = {"application/x-vpk"};

// QSaveFile collects the bytes in a temporary file and replaces the target only in commit(), so a
// failed write leaves an existing file as it was. On failure *reason is filled in; on success it
// is not touched.
bool writeFile(const QString& path, const QByteArray& bytes, QString* reason) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *reason = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Adds "type=ours" under [Default Applications] for types the user has no default for.
bool claimDefaults(const QString& listPath, QString* reason) {
    QFile file(listPath);
    QString text;
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
    file.close();
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text ending in a newline splits into a last empty line. Dropping it lets the final join add
    // exactly one newline, and turns an empty list into no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    qsizetype group = lines.indexOf(QStringLiteral("[Default Applications]"));
    if (group < 0) {
        lines << QStringLiteral("[Default Applications]");
        group = lines.size() - 1;
    }
    // end is the index just past the group: the next header, or the end of the list.
    qsizetype end = group + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1Char('['))) ++end;
    bool changed = false;
    for (const char* type : OwnDefaultTypes) {
        const QString key = QLatin1String(type) + QLatin1Char('=');
        bool present = false;
        // A key counts as present whatever its value, so a choice the user has made is kept.
        for (qsizetype i = group + 1; i < end; ++i)
            if (lines[i].startsWith(key)) present = true;
        if (present) continue;
        // Inserts at the end of the group and moves end past the new line. With the header at 0,
        // one entry at 1 and another header at 2, the new line lands at 2 and end becomes 3.
        lines.insert(end++, key + TWBundleInfo::bundleIdentifier() + QStringLiteral(".desktop;"));
        changed = true;
    }
    // With nothing to add, the user's list is not rewritten.
    if (!changed) return true;
    // QSaveFile writes through a link, so a list kept elsewhere stays there.
    return writeFile(listPath, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), reason);
}

// The file work, on a worker thread: "" when all went well, else the reason.
QString installFiles(const QString& binFolder) {
    const QString data = TWLocations::dataHomePath();
    QString reason;
    for (const InstalledFile& entry : Files) {
        const QString source = TWBundle::resourcePath() + QLatin1Char('/') + QLatin1String(entry.resource);
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1: %2").arg(source, file.errorString());
        QByteArray bytes = file.readAll();
        if (entry.namesPrograms) bytes = TWDesktopIntegration::rewriteEntry(QString::fromUtf8(bytes), binFolder).toUtf8();
        if (!writeFile(data + QLatin1Char('/') + QLatin1String(entry.destination), bytes, &reason)) return reason;
    }
    // Comes last, so that the desktop entry named as a default already exists.
    if (!claimDefaults(TWLocations::configHomePath() + QStringLiteral("/mimeapps.list"), &reason)) return reason;
    return {};
}

} // namespace

TWDesktopIntegration::TWDesktopIntegration(QObject* parent) : QObject(parent) {}

QStringList TWDesktopIntegration::installedFiles() {
    QStringList files;
    for (const InstalledFile& entry : Files) files << QLatin1String(entry.destination);
    return files;
}

// Looks only for the application's own desktop entry and takes it as a sign for the whole set.
bool TWDesktopIntegration::isInstalledSystemWide() {
    const QString entry = QStringLiteral("applications/") + TWBundleInfo::bundleIdentifier() + QStringLiteral(".desktop");
    QStringList folders{TWBundle::executableFolder() + QStringLiteral("/../share")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // These are the folders the XDG base directory specification prescribes when the variable is
    // unset or empty.
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    // An empty part would otherwise be searched as a path from the root.
    folders += dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders)
        if (QFileInfo(folder + QLatin1Char('/') + entry).isFile()) return true;
    return false;
}

// Only lines that start one of the known programs by its bare name change; the rest pass through
// as they are. With binFolder /opt/bin, "TryExec=source-tarnwick" becomes
// "TryExec=/opt/bin/source-tarnwick".
QString TWDesktopIntegration::rewriteEntry(const QString& text, const QString& binFolder) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        for (const char* program : Programs) {
            const QString path = binFolder + QLatin1Char('/') + QLatin1String(program);
            const QString exec = QStringLiteral("Exec=") + QLatin1String(program);
            // TryExec holds a plain path, not a command line, so it needs value escaping but no
            // argument quoting.
            if (line == QStringLiteral("TryExec=") + QLatin1String(program)) {
                line = QStringLiteral("TryExec=") + TWDesktopEntry::escapeValue(path);
            } else if (line == exec || line.startsWith(exec + QLatin1Char(' '))) {
                // Readers undo the value escaping first and the argument quoting second, so they
                // are applied in the opposite order. Whatever follows the program name, such as "
                // %F", is kept.
                line = QStringLiteral("Exec=") + TWDesktopEntry::escapeValue(TWDesktopEntry::quoteExecArgument(path)) +
                       line.mid(exec.size());
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void TWDesktopIntegration::start(const QString& binFolder) {
    // Set before the worker starts, so isRunning() is already true when start returns.
    running_ = true;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        const QString reason = watcher->result();
        watcher->deleteLater();
        if (!reason.isEmpty()) {
            // Cleared before the signal, so a handler that asks isRunning() gets false.
            running_ = false;
            emit finished(false, reason);
            return;
        }
        const QString data = TWLocations::dataHomePath();
        QStringList commands;
        // A tool that is not installed is skipped without an error. The list is flat: with both
        // tools found it holds four strings, two for each run.
        if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
            commands << QStringLiteral("update-mime-database") << data + QStringLiteral("/mime");
        if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
            commands << QStringLiteral("update-desktop-database") << data + QStringLiteral("/applications");
        runUpdates(commands);
    });
    // Set after the connection is made, so a quick worker's finished signal cannot be missed.
    watcher->setFuture(QtConcurrent::run(installFiles, binFolder));
}

// Runs the (program, argument) pairs one after another without waiting on the GUI thread. A
// failing update is logged: the files are in place and the desktop rescans them anyway.
void TWDesktopIntegration::runUpdates(QStringList commands) {
    // No pair is left, which is also the case at once when neither tool was found.
    if (commands.size() < 2) {
        running_ = false;
        emit finished(true, {});
        return;
    }
    const QString program = commands.takeFirst();
    const QString argument = commands.takeFirst();
    auto* process = new QProcess(this);
    // Error output joins standard output, so the log line below can include what the tool
    // complained about.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The lambda's copy of commands is already short of this pair, so the next call goes on with
    // the following one.
    connect(process, &QProcess::finished, this, [this, process, program, commands](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            TWLog::format("TWDesktopIntegration", "runUpdates", "%s returned %d: %s", qUtf8Printable(program), code,
                          process->readAll().trimmed().constData());
        // Deleted later because the process is still emitting this signal.
        process->deleteLater();
        runUpdates(commands);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, program, commands](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so the chain must go on from here. A
        // crash emits both signals, and reacting to it here as well would run the remaining pairs
        // twice.
        if (error != QProcess::FailedToStart) return;
        TWLog::format("TWDesktopIntegration", "runUpdates", "%s could not start", qUtf8Printable(program));
        process->deleteLater();
        runUpdates(commands);
    });
    process->start(program, {argument});
}
