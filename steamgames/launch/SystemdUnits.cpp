/*
 * Translates a job dictionary into the text of two systemd units and back again. On the way out,
 * each value is checked and escaped before it joins the text, and the first one that cannot be
 * written stops the job with a reason. On the way back, parseUnit splits the text into sections,
 * and splitWords and unescapeSpecifiers undo the escaping. The two directions mirror each other,
 * so a change to an escape or a key written by one has to be matched in the other. Nothing here
 * touches the disk or keeps state between calls.
 */
#include "SystemdUnits.h"

#include <QDir>
#include <QMap>
#include <QStringList>

namespace Gamewarden::Systemd {

// Both directions use these constants, so a job read back carries the same keys it was submitted
// with.
const QString LabelKey = QStringLiteral("Label");
const QString ProgramArgumentsKey = QStringLiteral("ProgramArguments");
const QString RunAtLoadKey = QStringLiteral("RunAtLoad");
const QString ThrottleIntervalKey = QStringLiteral("ThrottleInterval");
const QString WatchPathsKey = QStringLiteral("WatchPaths");

namespace {

// 240 characters plus the 8 of ".service" make 248, which fits the limit.
constexpr qsizetype kMaximumLabelLength = 240; // room for ".service" within a 255-byte name

// A line break inside a value would end its line and let the rest be read as another setting.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

// A path a unit-file value can carry exactly: absolute, normalised, on one line, and not
// ending in something the parser strips or joins with the next line.
bool isExpressiblePath(const QString& path) {
    // Comparing with cleanPath turns away "/a//b", "/a/../b" and "/a/", and comparing with
    // trimmed() turns away a path with white space at either end, which parseUnit would lose on
    // reading back.
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path && !hasControlCharacter(path) &&
           !path.endsWith(QLatin1Char('\\')) && path.trimmed() == path;
}

// systemd expands "%" sequences in these values, so a literal percent sign is written twice:
// "/a%b" becomes "/a%%b".
QString escapeSpecifiers(QString text) {
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

QString unescapeSpecifiers(QString text) {
    return text.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// Section name -> ordered key/value pairs.
using Sections = QMap<QString, QList<QPair<QString, QString>>>;

// Reads just as much of the format as the units written here need: comments, section headers and
// single-line pairs. A section that appears twice is merged into one list, and lines before the
// first header are dropped.
Sections parseUnit(const QString& text) {
    Sections sections;
    QString current;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            sections[current];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without "=" or with nothing before it is skipped. The split is at the first "=",
        // so "PathChanged=/a=b" keeps "/a=b" whole.
        if (equals <= 0 || current.isEmpty()) continue;
        sections[current].append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return sections;
}

// A key may be repeated, as PathChanged is for several paths, so the values come back as a list in
// file order. An unknown section gives an empty list.
QStringList valuesOf(const Sections& sections, const QString& section, const QString& key) {
    QStringList values;
    for (const auto& [name, value] : sections.value(section))
        if (name == key) values << value;
    return values;
}

QStringList stringList(const QVariant& value) {
    QStringList list;
    for (const QVariant& item : value.toList())
        list << item.toString();
    return list;
}

} // namespace

// The label becomes a file name, so a slash is not among the accepted characters, and a leading
// dot is refused, which also rules out "." and "..".
bool isValidLabel(const QString& label) {
    if (label.isEmpty() || label.size() > kMaximumLabelLength || label.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : label) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(':') ||
                        c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-');
        if (!ok) return false;
    }
    return true;
}

// An empty result means refusal, and an empty word is still distinguishable from it because it
// comes back as two quote marks. As an argument, a"b$c% becomes "a\"b$$c%%"; as a program, "$"
// stays single.
QString quotedWord(const QString& word, bool isProgram) {
    if (hasControlCharacter(word)) return {};
    if (isProgram && (word.contains(QLatin1Char('"')) || word.contains(QLatin1Char('\'')) ||
                      word.contains(QLatin1Char('\\'))))
        return {};
    QString quoted = QStringLiteral("\"");
    for (const QChar c : word) {
        // The first branch puts a backslash before the character and the second puts the character
        // itself, so with the append below it is either escaped or doubled.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || (c == QLatin1Char('$') && !isProgram))
            quoted += c;
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The inverse of quotedWord for a whole line. An unclosed quote or a backslash with nothing after
// it gives nullopt, while an empty or blank line gives an empty list.
std::optional<QStringList> splitWords(const QString& line) {
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n) break;
        QString word;
        if (line[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = line[i++];
                if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                if (c == QLatin1Char('\\')) {
                    if (i >= n) return std::nullopt;
                    // The character after a backslash is taken literally, so an escaped quote does
                    // not close the word.
                    word += line[i++];
                } else {
                    word += c;
                }
            }
            if (!closed) return std::nullopt;
        } else {
            while (i < n && !line[i].isSpace())
                word += line[i++];
        }
        word.replace(QStringLiteral("%%"), QStringLiteral("%"));
        // The first word is the program, whose "$" quotedWord left single, so a "$$" there is two
        // real characters and must stay.
        if (!words.isEmpty()) word.replace(QStringLiteral("$$"), QStringLiteral("$")); // arguments only
        words << word;
    }
    return words;
}

std::optional<UnitFiles> unitFilesForJob(const QVariantMap& job, const QString& sleepProgram,
                                         QString* reason) {
    // Every refusal goes through here, so nullopt comes with a reason whenever the caller passed
    // somewhere to put it.
    auto refuse = [&](const QString& why) -> std::optional<UnitFiles> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    const QString label = job.value(LabelKey).toString();
    if (!isValidLabel(label)) return refuse(QStringLiteral("the label '%1' cannot name a unit").arg(label));
    const QStringList arguments = stringList(job.value(ProgramArgumentsKey));
    if (arguments.isEmpty() || !QDir::isAbsolutePath(arguments.first()))
        return refuse(QStringLiteral("the job has no program given by an absolute path"));
    const QStringList watchPaths = stringList(job.value(WatchPathsKey));
    if (watchPaths.isEmpty()) return refuse(QStringLiteral("the job watches no path"));
    // A missing or non-numeric interval reads as 0, which leaves out the waiting line below.
    const qint64 throttle = job.value(ThrottleIntervalKey).toLongLong();
    const bool runAtLoad = job.value(RunAtLoadKey).toBool();

    QString pathUnit =
        QStringLiteral("[Unit]\nDescription=Source Tarnwick job %1: watches its paths\n\n[Path]\n")
            .arg(label);
    for (const QString& path : watchPaths) {
        if (!isExpressiblePath(path))
            return refuse(QStringLiteral("the watched path '%1' cannot be written to a unit file").arg(path));
        pathUnit += QStringLiteral("PathChanged=%1\n").arg(escapeSpecifiers(path));
    }
    pathUnit += QStringLiteral("Unit=%1.service\n\n[Install]\nWantedBy=default.target\n").arg(label);

    QStringList command;
    for (const QString& argument : arguments) {
        // The command list is empty only for the first argument, which is how that one gets the
        // stricter program rules.
        const QString word = quotedWord(argument, command.isEmpty());
        if (word.isEmpty())
            return refuse(QStringLiteral("the argument '%1' cannot be written to a unit file").arg(argument));
        command << word;
    }
    // Starts of the service are at least the interval apart: the watch is off while it runs.
    QString serviceUnit =
        QStringLiteral("[Unit]\nDescription=Source Tarnwick job %1\nStartLimitIntervalSec=0\n\n[Service]\n"
                       "Type=oneshot\n")
            .arg(label);
    // With an interval of 2 and a sleep program at /usr/bin/sleep, this writes
    // ExecStartPre="/usr/bin/sleep" 2. StartLimitIntervalSec=0 above switches off systemd's start
    // limit, so frequent changes do not put the service into a failed state.
    if (throttle > 0) {
        const QString sleep = quotedWord(sleepProgram, true);
        if (sleep.isEmpty() || !QDir::isAbsolutePath(sleepProgram))
            return refuse(QStringLiteral("no program to wait out the throttle interval"));
        serviceUnit += QStringLiteral("ExecStartPre=%1 %2\n").arg(sleep).arg(throttle);
    }
    serviceUnit += QStringLiteral("ExecStart=%1\n").arg(command.join(QLatin1Char(' ')));
    // This section lets the service be enabled by itself, and its presence is also how
    // jobFromUnitFiles recognises RunAtLoad.
    if (runAtLoad) serviceUnit += QStringLiteral("\n[Install]\nWantedBy=default.target\n");
    return UnitFiles{pathUnit, serviceUnit};
}

std::optional<QVariantMap> jobFromUnitFiles(const QString& label, const QString& pathUnit,
                                            const QString& serviceUnit) {
    const Sections path = parseUnit(pathUnit);
    const QStringList watched = valuesOf(path, QStringLiteral("Path"), QStringLiteral("PathChanged"));
    // Only the watched paths are indispensable. An absent or unreadable ExecStart or ExecStartPre
    // merely leaves its key out of the job.
    if (watched.isEmpty()) return std::nullopt;
    QVariantList watchPaths;
    for (const QString& value : watched)
        watchPaths << unescapeSpecifiers(value);
    QVariantMap job{{LabelKey, label}, {WatchPathsKey, watchPaths}, {RunAtLoadKey, false}};

    const Sections service = parseUnit(serviceUnit);
    const QStringList starts = valuesOf(service, QStringLiteral("Service"), QStringLiteral("ExecStart"));
    if (!starts.isEmpty()) {
        if (const auto words = splitWords(starts.first())) {
            QVariantList arguments;
            for (const QString& word : *words)
                arguments << word;
            job.insert(ProgramArgumentsKey, arguments);
        }
    }
    const QStringList before = valuesOf(service, QStringLiteral("Service"), QStringLiteral("ExecStartPre"));
    if (!before.isEmpty()) {
        const auto words = splitWords(before.first());
        bool ok = false;
        // The line must be exactly a program and a number. In other cases ok stays false and no
        // interval is reported, rather than a false 0.
        const qint64 seconds = words && words->size() == 2 ? words->at(1).toLongLong(&ok) : 0;
        if (ok) job.insert(ThrottleIntervalKey, seconds);
    }
    if (!valuesOf(service, QStringLiteral("Install"), QStringLiteral("WantedBy")).isEmpty())
        job.insert(RunAtLoadKey, true);
    return job;
}

} // namespace Gamewarden::Systemd
