#pragma once

#include "platform/TWError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <mutex>
#include <optional>

// The job launcher: launch jobs ("Label", "ProgramArguments", "RunAtLoad", "ThrottleInterval",
// "WatchPaths") kept as systemd user units in $XDG_CONFIG_HOME/systemd/user and switched on
// and off with `systemctl --user`. Domain 0, the user's, is the only one; any other makes
// every operation fail. One per process, created on first use and never destroyed.
class TWLaunchManager {
public:
    static TWLaunchManager& defaultManager();

    // The job as it was submitted, read back from its unit files; nullopt when there is none.
    std::optional<QVariantMap> jobWithLabel(const QString& label, unsigned domain);
    // The jobs found for the labels (labels without a job are left out).
    QVariantList jobsWithLabels(const QStringList& labels, unsigned domain);
    // The job whose service runs the process (found through the process's control group),
    // with "PID" added; nullopt when the process is not one of the user's services.
    std::optional<QVariantMap> jobWithProcessIdentifier(qint64 processIdentifier, unsigned domain);
    // The service unit's name without ".service" from /proc/PID/cgroup text; "" when none.
    static QString labelFromControlGroup(const QString& cgroupText);
    // Writes the job's unit files, reloads the user manager and enables the watch.
    bool submitJobWithDictionary(const QVariantMap& job, unsigned domain, TWError* error);
    // Disables the watch, deletes the unit files and reloads the user manager.
    bool removeJobWithLabel(const QString& label, unsigned domain, TWError* error);
    // Removes the old job (by its "Label") and submits the new one, the new one first when
    // asked (which also marks the agent as unloading itself).
    bool replaceJob(const QVariantMap& oldJob, const QVariantMap& newJob, bool loadNewJobBeforeUnloadingOld,
                    unsigned domain, TWError* error);

    // The folder of the unit files.
    static QString unitFolderPath();
    // The systemctl program: $TW_SYSTEMCTL, else the defaults value TWSystemctlPath of the
    // running program, else "systemctl" on the search path.
    static QString systemctlProgram();

    QDateTime agentLaunchDate() const;
    void setAgentLaunchDate(const QDateTime& date);
    bool agentIsUnloadingSelf() const { return agentIsUnloadingSelf_; }

    TWLaunchManager(const TWLaunchManager&) = delete;
    TWLaunchManager& operator=(const TWLaunchManager&) = delete;

private:
    TWLaunchManager() = default;
    ~TWLaunchManager() = default;

    bool loadJobWithPath(const QString& pathUnitPath, bool runAtLoad, unsigned domain, TWError* error);
    bool unloadJobWithLabel(const QString& label, unsigned domain, TWError* error);
    // Runs systemctl --user with the arguments; logs its output, and a failure under `method`
    // (POSIX-domain error carrying the exit status).
    bool runSystemctl(const QStringList& arguments, const char* method, TWError* error);

    mutable std::recursive_mutex lock_;
    QDateTime agentLaunchDate_;
    bool agentIsUnloadingSelf_ = false;
};

// The defaults key of the systemctl program, and the variable that overrides it.
extern const QString TWSystemctlPathKey; // "TWSystemctlPath"
