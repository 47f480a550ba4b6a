/*
 * Finds launches and terminations by comparing successive snapshots of the process list, keyed by
 * process ID. poll() takes a snapshot from the installed source or from /proc, works out the
 * differences under the mutex, stores the snapshot, and emits the signals after unlocking. The
 * first poll after construction or after a change of source only records what is running. The
 * timer merely calls poll() again, so manual and timed polls share the same state.
 */
#include "VSWorkspace.h"

#include <QDir>
#include <QFile>
#include <algorithm>

const QString VSApplicationPathKey = QStringLiteral("NSApplicationPath");
const QString VSApplicationProcessIdentifierKey = QStringLiteral("NSApplicationProcessIdentifier");

std::vector<VSRunningApplication> readProcessList(const QString& procFolder) {
    std::vector<VSRunningApplication> result;
    const QStringList entries = QDir(procFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    static const QString deleted = QStringLiteral(" (deleted)");
    for (const QString& entry : entries) {
        bool numeric = false;
        // The flag tells a process folder such as "20" from other names such as "self", for which
        // toInt() returns 0.
        const qint32 pid = entry.toInt(&numeric);
        if (!numeric || pid <= 0) continue;
        // Other users' processes, kernel threads and processes that just ended have no
        // readable link; they are simply not listed.
        QString path = QFile::symLinkTarget(procFolder + QLatin1Char('/') + entry + QStringLiteral("/exe"));
        if (path.isEmpty()) continue;
        if (path.endsWith(deleted)) path.chop(deleted.size());
        result.push_back({path, pid});
    }
    return result;
}

VSWorkspace& VSWorkspace::sharedWorkspace() {
    static VSWorkspace* workspace = new VSWorkspace; // lives for the whole process
    return *workspace;
}

VSWorkspace::VSWorkspace() {
    connect(&timer_, &QTimer::timeout, this, &VSWorkspace::poll);
}

std::vector<VSRunningApplication> VSWorkspace::launchedApplications() const {
    ProcessListSource source;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the source runs without the lock; it may take long or call back into the
        // workspace.
        source = source_;
    }
    return source ? source() : readProcessList();
}

void VSWorkspace::setProcessListSource(ProcessListSource source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    seen_.clear();
    // Makes the next poll a silent first look, so the change of source itself is not reported as
    // launches and terminations.
    primed_ = false;
}

void VSWorkspace::poll() {
    // Must come before the lock below: launchedApplications() takes the same mutex, which is not
    // recursive.
    const std::vector<VSRunningApplication> now = launchedApplications();
    std::vector<VSRunningApplication> launched, terminated;
    {
        std::lock_guard lock(mutex_);
        // If the source lists an ID twice, the later path wins. The map's order also makes
        // launches come out by ascending ID.
        std::map<qint32, QString> current;
        for (const VSRunningApplication& app : now)
            current[app.processIdentifier] = app.path;
        if (primed_) {
            for (const auto& [pid, path] : current) {
                const auto old = seen_.find(pid);
                if (old == seen_.end()) {
                    launched.push_back({path, pid});
                } else if (old->second != path) { // the process replaced its program
                    terminated.push_back({old->second, pid});
                    launched.push_back({path, pid});
                }
            }
            for (const auto& [pid, path] : seen_)
                if (!current.count(pid)) terminated.push_back({path, pid});
        }
        // Two loops filled this list, replaced programs first and vanished processes second. With
        // 20 replaced and 1 gone it holds 20, 1 until sorted.
        std::sort(terminated.begin(), terminated.end(),
                  [](const auto& a, const auto& b) { return a.processIdentifier < b.processIdentifier; });
        // Stored before any signal goes out, so a handler that polls again does not get the same
        // changes twice.
        seen_ = std::move(current);
        primed_ = true;
    }
    auto info = [](const VSRunningApplication& app) {
        return QVariantMap{{VSApplicationPathKey, app.path},
                           {VSApplicationProcessIdentifierKey, app.processIdentifier}};
    };
    // Emitted without the lock, so handlers can call the workspace's other methods.
    for (const VSRunningApplication& app : terminated)
        emit applicationDidTerminate(info(app));
    for (const VSRunningApplication& app : launched) {
        emit applicationWillLaunch(info(app));
        emit applicationDidLaunch(info(app));
    }
}

void VSWorkspace::startMonitoring(int intervalMs) {
    // If an earlier poll already primed the list, this one reports the changes since then.
    poll(); // primes the list, so programs already running are not reported as launches
    timer_.start(intervalMs);
}

void VSWorkspace::stopMonitoring() {
    // The last snapshot stays, so a later poll reports what changed during the pause.
    timer_.stop();
}
