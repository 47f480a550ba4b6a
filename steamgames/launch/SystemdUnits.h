#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// A launch job as a pair of systemd user units: "<label>.path" watches the job's paths and
// starts "<label>.service", a oneshot service that runs the program arguments. systemd's own
// rate limits fail a unit rather than delay it, so the throttle is a wait at the start of the
// service: changes arriving meanwhile are merged into the one run that follows.
namespace Gamewarden::Systemd {

// The keys of a job dictionary.
extern const QString LabelKey;            // "Label", string
extern const QString ProgramArgumentsKey; // "ProgramArguments", list of strings
extern const QString RunAtLoadKey;        // "RunAtLoad", boolean
extern const QString ThrottleIntervalKey; // "ThrottleInterval", integer seconds
extern const QString WatchPathsKey;       // "WatchPaths", list of strings

struct UnitFiles {
    QString pathUnit;    // contents of <label>.path
    QString serviceUnit; // contents of <label>.service
};

// Whether a label can name a unit file: letters, digits and ":_.-", at most 240 characters,
// so nothing in it can reach outside the unit folder or be read as a unit-name specifier.
bool isValidLabel(const QString& label);

// The unit files for a job; nullopt with the reason when the job cannot be expressed (no
// valid label, no program, a relative program or watch path, characters a unit file cannot
// carry).
std::optional<UnitFiles> unitFilesForJob(const QVariantMap& job, const QString& sleepProgram,
                                         QString* reason);

// The job dictionary written by unitFilesForJob, read back from the unit files' text;
// nullopt when the path unit is not one of ours.
std::optional<QVariantMap> jobFromUnitFiles(const QString& label, const QString& pathUnit,
                                            const QString& serviceUnit);

// One ExecStart= word: double-quoted, with backslash and quote escaped and "%" doubled (and "$"
// in arguments, where systemd expands variables; the program's own path is taken literally).
// Empty when the word holds a control character, or when a program path holds a quote or a
// backslash, which systemd refuses in executable names.
QString quotedWord(const QString& word, bool isProgram = false);
// The words of an ExecStart= line written with quotedWord (plain words are taken as they are).
std::optional<QStringList> splitWords(const QString& line);

} // namespace Gamewarden::Systemd
