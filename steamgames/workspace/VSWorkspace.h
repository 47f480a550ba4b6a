#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// One running program as the workspace reports it.
struct VSRunningApplication {
    QString path; // the executable, links resolved
    qint32 processIdentifier = -1;
};

// Keys of the notifications' user information.
extern const QString VSApplicationPathKey;              // "NSApplicationPath"
extern const QString VSApplicationProcessIdentifierKey; // "NSApplicationProcessIdentifier"

// Reads the running processes of this user from a /proc-like folder: every numeric entry
// whose "exe" link can be read, with a " (deleted)" suffix stripped.
std::vector<VSRunningApplication> readProcessList(const QString& procFolder = QStringLiteral("/proc"));

// The list of running applications and the launch and termination notifications. Processes
// are polled: the first sighting of a process posts will-launch and then did-launch, its
// disappearance did-terminate. Notifications are Qt signals carrying the user information
// ("NSApplicationPath", "NSApplicationProcessIdentifier"), delivered on the polling thread.
class VSWorkspace : public QObject {
    Q_OBJECT
public:
    using ProcessListSource = std::function<std::vector<VSRunningApplication>()>;

    static VSWorkspace& sharedWorkspace();

    // The running applications now, read afresh from the source.
    std::vector<VSRunningApplication> launchedApplications() const;

    // Replaces where processes come from (tests install a fake list); an empty function
    // restores /proc. Forgets what was seen so far without posting anything.
    void setProcessListSource(ProcessListSource source);

    // Compares the source with the last poll and posts the notifications for the changes.
    void poll();

    // Polls every `intervalMs` on the calling thread's event loop; needs a running loop.
    void startMonitoring(int intervalMs = 1000);
    void stopMonitoring();

signals:
    void applicationWillLaunch(const QVariantMap& userInfo);
    void applicationDidLaunch(const QVariantMap& userInfo);
    void applicationDidTerminate(const QVariantMap& userInfo);

private:
    VSWorkspace();

    mutable std::mutex mutex_;
    ProcessListSource source_;
    std::map<qint32, QString> seen_; // process ID -> executable path at the last poll
    bool primed_ = false;            // processes running before the first poll are not "launched"
    QTimer timer_;
};
