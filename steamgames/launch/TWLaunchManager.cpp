/*
 * Keeps jobs as pairs of unit files and has systemctl load, enable and disable them. Submitting
 * turns the dictionary into unit text, writes both files and then reloads and enables; removing
 * disables first, deletes the files and reloads again. Queries read the unit files back instead of
 * asking systemd, so the files are the only record of a job. The public operations nest inside one
 * another while holding the same lock, which therefore has to be recursive, and each systemctl run
 * happens with it held.
 */
#include "TWLaunchManager.h"

#include "Diagnostics.h"
#include "SystemdUnits.h"
#include "platform/TWLocations.h"
#include "platform/TWUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>

using namespace Gamewarden;

const QString TWSystemctlPathKey = QStringLiteral("TWSystemctlPath");

namespace {

constexpr const char* kClass = "TWLaunchManager";
// Two minutes for each systemctl run. Other threads that need the manager's lock can be kept
// waiting that long.
constexpr int kSystemctlTimeoutMilliseconds = 120000;
constexpr unsigned kUserDomain = 0;

// The label goes into the path unchecked, so callers have to pass it through isValidLabel
// beforehand.
QString pathUnitPath(const QString& label) {
    return TWLaunchManager::unitFolderPath() + QLatin1Char('/') + label + QStringLiteral(".path");
}

QString serviceUnitPath(const QString& label) {
    return TWLaunchManager::unitFolderPath() + QLatin1Char('/') + label + QStringLiteral(".service");
}

// A file that cannot be opened gives nullopt, whereas an empty file gives an empty string.
std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

bool writeText(const QString& path, const QString& text, TWError* error) {
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the previous unit file intact.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    setError(error, TWPOSIXError(EIO, path));
    return false;
}

// A link that enabling left in a ".wants" folder and that now points at nothing.
void removeDanglingWants(const QString& unitName) {
    const QDir folder(TWLaunchManager::unitFolderPath());
    for (const QString& wants :
         folder.entryList({QStringLiteral("*.wants")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfo link(folder.filePath(wants + QLatin1Char('/') + unitName));
        // exists() follows the link, so the pair of tests picks out links without a target. A link
        // that still leads to a file is kept.
        if (link.isSymLink() && !link.exists()) QFile::remove(link.filePath());
    }
}

} // namespace

TWLaunchManager& TWLaunchManager::defaultManager() {
    // Initialising a local static is thread-safe, and as the object is never deleted, code running
    // during process exit can still use it.
    static TWLaunchManager* manager = new TWLaunchManager; // lives until the process ends
    return *manager;
}

QString TWLaunchManager::unitFolderPath() {
    return TWLocations::configHomePath() + QStringLiteral("/systemd/user");
}

// Looked up afresh on each run, so a changed setting takes effect without a restart. When nothing
// is found the bare name is returned, and the failure to start it is then reported by
// runSystemctl.
QString TWLaunchManager::systemctlProgram() {
    const QString overridden = qEnvironmentVariable("TW_SYSTEMCTL");
    if (!overridden.isEmpty()) return overridden;
    const QString configured = TWUserDefaults::standardUserDefaults().stringForKey(TWSystemctlPathKey);
    if (!configured.isEmpty()) return configured;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    return found.isEmpty() ? QStringLiteral("systemctl") : found;
}

QDateTime TWLaunchManager::agentLaunchDate() const {
    std::lock_guard lock(lock_);
    return agentLaunchDate_;
}

void TWLaunchManager::setAgentLaunchDate(const QDateTime& date) {
    std::lock_guard lock(lock_);
    agentLaunchDate_ = date;
}

// The label is validated before it becomes part of a path. A path unit alone is enough for a job;
// without a service unit the result simply has no ProgramArguments.
std::optional<QVariantMap> TWLaunchManager::jobWithLabel(const QString& label, unsigned domain) {
    if (label.isEmpty() || domain != kUserDomain || !Systemd::isValidLabel(label)) return std::nullopt;
    std::lock_guard lock(lock_);
    const auto pathUnit = readText(pathUnitPath(label));
    if (!pathUnit) return std::nullopt;
    return Systemd::jobFromUnitFiles(label, *pathUnit, readText(serviceUnitPath(label)).value_or(QString()));
}

// The lock is taken for each label separately, so another thread may change jobs between two
// lookups. The results follow the order of the labels.
QVariantList TWLaunchManager::jobsWithLabels(const QStringList& labels, unsigned domain) {
    QVariantList jobs;
    if (domain != kUserDomain) return jobs;
    for (const QString& label : labels)
        if (const auto job = jobWithLabel(label, domain)) jobs << *job;
    return jobs;
}

QString TWLaunchManager::labelFromControlGroup(const QString& cgroupText) {
    for (const QString& line : cgroupText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "hierarchy-ID:controllers:path"; the unified hierarchy is "0::path".
        const QString path = line.section(QLatin1Char(':'), 2);
        const QString last = path.section(QLatin1Char('/'), -1);
        if (last.endsWith(QLatin1String(".service"))) {
            const QString label = last.chopped(int(qstrlen(".service")));
            if (Systemd::isValidLabel(label)) return label;
        }
    }
    return {};
}

std::optional<QVariantMap> TWLaunchManager::jobWithProcessIdentifier(qint64 processIdentifier,
                                                                     unsigned domain) {
    if (processIdentifier <= 0 || domain != kUserDomain) return std::nullopt;
    const auto cgroup = readText(QStringLiteral("/proc/%1/cgroup").arg(processIdentifier));
    if (!cgroup) return std::nullopt;
    // An empty label from the lookup makes jobWithLabel return nullopt. So does a service that has
    // no path unit in the folder, which keeps out services that do not belong to a job.
    auto job = jobWithLabel(labelFromControlGroup(*cgroup), domain);
    if (job) job->insert(QStringLiteral("PID"), processIdentifier);
    return job;
}

bool TWLaunchManager::submitJobWithDictionary(const QVariantMap& job, unsigned domain, TWError* error) {
    std::lock_guard lock(lock_);
    if (job.isEmpty() || domain != kUserDomain) return false;
    // Clears an error left from an earlier call, so that whatever is set afterwards belongs to
    // this one. The early return above leaves the caller's error untouched.
    setError(error, TWError());
    QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    if (sleep.isEmpty()) sleep = QStringLiteral("/bin/sleep");
    QString reason;
    // All checking of the job happens here, before anything is written, so a refused job leaves
    // the disk as it was.
    const auto units = Systemd::unitFilesForJob(job, sleep, &reason);
    if (!units) {
        logLine(kClass, "submitJobWithDictionary:inDomain:error:", reason);
        setError(error, TWError(NSPOSIXErrorDomain, EINVAL, {{NSLocalizedDescriptionKey, reason}}));
        return false;
    }
    if (!QDir().mkpath(unitFolderPath())) {
        logLine(kClass, "submitJobWithDictionary:inDomain:error:",
                QStringLiteral("failed to create %1").arg(unitFolderPath()));
        setError(error, TWPOSIXError(EACCES, unitFolderPath()));
        return false;
    }
    // unitFilesForJob has already accepted this label, so it can be used in a file name.
    const QString label = job.value(Systemd::LabelKey).toString();
    // The service first, so the watch never starts a service that is not there yet.
    if (!writeText(serviceUnitPath(label), units->serviceUnit, error) ||
        !writeText(pathUnitPath(label), units->pathUnit, error))
        return false;
    return loadJobWithPath(pathUnitPath(label), job.value(Systemd::RunAtLoadKey).toBool(), domain, error);
}

// Expects both unit files to be in place. The reload comes first because systemd does not
// otherwise notice unit files that were added or changed.
bool TWLaunchManager::loadJobWithPath(const QString& pathUnitPath, bool runAtLoad, unsigned domain,
                                      TWError* error) {
    std::lock_guard lock(lock_);
    if (domain != kUserDomain) return false;
    constexpr const char* method = "loadJobWithPath:inDomain:error:";
    if (!runSystemctl({QStringLiteral("daemon-reload")}, method, error)) return false;
    const QString pathUnit = QFileInfo(pathUnitPath).fileName();
    // "--now" starts the watch at once, besides enabling it for later logins.
    QStringList enable{QStringLiteral("enable"), QStringLiteral("--now"), pathUnit};
    // completeBaseName drops only the last extension, so "a.b.path" leads to "a.b.service".
    // Because of "--now" the service also runs straight away.
    if (runAtLoad) enable << QFileInfo(pathUnitPath).completeBaseName() + QStringLiteral(".service");
    return runSystemctl(enable, method, error);
}

bool TWLaunchManager::removeJobWithLabel(const QString& label, unsigned domain, TWError* error) {
    std::lock_guard lock(lock_);
    if (label.isEmpty() || domain != kUserDomain) return false;
    setError(error, TWError());
    if (!Systemd::isValidLabel(label)) {
        setError(error, TWError(NSPOSIXErrorDomain, EINVAL,
                                {{NSLocalizedDescriptionKey, QStringLiteral("invalid job label")}}));
        return false;
    }
    // One remaining file is enough to go on, so a half-present job can still be cleared away.
    if (!QFileInfo::exists(pathUnitPath(label)) && !QFileInfo::exists(serviceUnitPath(label))) {
        setError(error, TWPOSIXError(ENOENT, pathUnitPath(label)));
        return false;
    }
    // systemctl can only disable a unit whose file is still there, so the files go afterwards.
    const bool unloaded = unloadJobWithLabel(label, domain, error);
    // The files are deleted even if disabling failed, so the job is gone from later lookups
    // although the call returns false.
    QFile::remove(pathUnitPath(label));
    QFile::remove(serviceUnitPath(label));
    // This has to follow the deletions, because removeDanglingWants leaves a link alone while its
    // unit file exists.
    removeDanglingWants(label + QStringLiteral(".path"));
    removeDanglingWants(label + QStringLiteral(".service"));
    // The reload reports into its own error so that it cannot overwrite the one from unloading.
    // The caller sees the first failure, and the reload's only when unloading worked.
    TWError reloadError;
    const bool reloaded =
        runSystemctl({QStringLiteral("daemon-reload")}, "removeJobWithLabel:inDomain:error:", &reloadError);
    if (unloaded && !reloaded) setError(error, reloadError);
    return unloaded && reloaded;
}

bool TWLaunchManager::unloadJobWithLabel(const QString& label, unsigned domain, TWError* error) {
    std::lock_guard lock(lock_);
    if (domain != kUserDomain) return false;
    // Once replaceJob has marked the agent as unloading itself, the recorded launch date is
    // dropped before systemctl runs.
    if (agentIsUnloadingSelf_ && agentLaunchDate_.isValid()) agentLaunchDate_ = QDateTime();
    // Read while the unit files still exist, since RunAtLoad tells whether the service was enabled
    // along with the watch.
    const auto job = jobWithLabel(label, domain);
    QStringList disable{QStringLiteral("disable"), QStringLiteral("--now"), label + QStringLiteral(".path")};
    // For a job with RunAtLoad, "--now" stops the service as well. For others only the watch is
    // stopped, and a run in progress may finish.
    if (job && job->value(Systemd::RunAtLoadKey).toBool()) disable << label + QStringLiteral(".service");
    return runSystemctl(disable, "unloadJobWithLabel:inDomain:error:", error);
}

bool TWLaunchManager::replaceJob(const QVariantMap& oldJob, const QVariantMap& newJob,
                                 bool loadNewJobBeforeUnloadingOld, unsigned domain, TWError* error) {
    std::lock_guard lock(lock_);
    const QString oldLabel = oldJob.value(Systemd::LabelKey).toString();
    if (oldLabel.isEmpty()) {
        logLine(kClass, "replaceJob:withJob:loadNewJobBeforeUnloadingOld:inDomain:error:",
                QStringLiteral("failed to get oldJobLabel"));
        return false;
    }
    if (loadNewJobBeforeUnloadingOld) {
        // Set before the submission and not reset anywhere in this class, so it stays true even if
        // the submission fails.
        agentIsUnloadingSelf_ = true;
        // The old job is removed only after the new one has been submitted, so a failed submission
        // leaves the old one in place.
        return submitJobWithDictionary(newJob, domain, error) && removeJobWithLabel(oldLabel, domain, error);
    }
    // In this order a failed removal, including one where the old job has no files, means the new
    // job is not submitted.
    return removeJobWithLabel(oldLabel, domain, error) && submitJobWithDictionary(newJob, domain, error);
}

// Runs the command and waits for it on the calling thread. Success means exit status 0; text on
// standard error is logged but does not by itself count as failure.
bool TWLaunchManager::runSystemctl(const QStringList& arguments, const char* method, TWError* error) {
    const QString program = systemctlProgram();
    const QStringList fullArguments = QStringList{QStringLiteral("--user")} + arguments;
    const QString commandLine = QStringLiteral("%1 %2").arg(program, fullArguments.join(QLatin1Char(' ')));
    QProcess process;
    process.start(program, fullArguments);
    if (!process.waitForStarted()) {
        logLine(kClass, method,
                QStringLiteral("could not run \"%1\": %2").arg(commandLine, process.errorString()));
        setError(error, TWPOSIXError(ENOENT, program));
        return false;
    }
    // Closes the program's standard input, so it reads end of file instead of waiting for an
    // answer.
    process.closeWriteChannel();
    if (!process.waitForFinished(kSystemctlTimeoutMilliseconds)) {
        // Waits once more after the kill so that the process has ended before its QProcess object
        // is destroyed.
        process.kill();
        process.waitForFinished();
        logLine(kClass, method, QStringLiteral("\"%1\" did not finish").arg(commandLine));
        setError(error, TWPOSIXError(ETIMEDOUT, program));
        return false;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!out.isEmpty()) logLine(kClass, method, QStringLiteral("standardOutputString == %1").arg(out));
    if (!err.isEmpty()) logLine(kClass, method, QStringLiteral("standardErrorString == %1").arg(err));
    // A crash has no exit status of its own; it is reported as the shell would (128 + signal
    // is unknown here, so 128).
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
    if (status != 0) {
        logLine(kClass, method, QStringLiteral("\"%1\" returned %2").arg(commandLine).arg(status));
        // The code is the exit status and not an errno value: a status of 5 gives code 5 in the
        // POSIX domain. The program's own error text is preferred as the description, with the
        // command line and status as a substitute when there is none.
        setError(error,
                 TWError(NSPOSIXErrorDomain, status,
                         {{NSLocalizedDescriptionKey,
                           err.isEmpty() ? QStringLiteral("\"%1\" returned %2").arg(commandLine).arg(status)
                                         : err}}));
        return false;
    }
    return true;
}
