/*
 * Reads desktop entry files, finds the application that handles a MIME type and converts between
 * an Exec line and a list of arguments. Files are parsed one group at a time into key maps whose
 * values stay escaped. A lookup goes from MIME type to desktop ID to file path, walking user
 * folders before system ones. For writing, an argument goes through quoteExecArgument and then
 * escapeValue; splitExec and execArguments undo those steps in reverse.
 */
#include "app/shell/TWDesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/TWLocations.h"

namespace {

// Replaces backslash escapes. An unknown escape keeps its character and loses the backslash, so \;
// becomes ;, while a single backslash at the very end stays as it is.
QString unescape(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += next; break;
        }
    }
    return out;
}

// The keys of one group of a key file.
QMap<QString, QString> readGroup(const QString& path, const QString& group) {
    QMap<QString, QString> keys;
    QFile file(path);
    // An unreadable file looks like one without the group, so callers can try a list of paths
    // without checking that each exists.
    if (!file.open(QIODevice::ReadOnly)) return keys;
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any header line ends the previous group. If the wanted group appears twice, its keys
            // are merged.
            inGroup = line == header;
            continue;
        }
        if (!inGroup || line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no equals sign and lines with nothing before it.
        if (equals <= 0) continue;
        // A repeated key keeps its last value. Values are stored raw; unescaping is left to the
        // reader, as in splitExec.
        keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

QStringList listValue(const QString& value) {
    QStringList items = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& item : items) item = item.trimmed();
    return items;
}

QStringList configFolders() {
    // The user's own folder comes first, so its associations are found before the system's.
    QStringList folders{TWLocations::configHomePath()};
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/etc/xdg");
    folders += dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return folders;
}

} // namespace

// A missing file still yields an entry, with its path set and no keys.
TWDesktopEntry TWDesktopEntry::fromFile(const QString& path) {
    TWDesktopEntry entry;
    entry.path_ = path;
    entry.keys_ = readGroup(path, QStringLiteral("Desktop Entry"));
    return entry;
}

QStringList TWDesktopEntry::applicationFolders() {
    QStringList folders{TWLocations::dataHomePath() + QStringLiteral("/applications")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    // Keeps the first of each duplicate, so the order of precedence survives.
    folders.removeDuplicates();
    return folders;
}

QString TWDesktopEntry::pathForDesktopID(const QString& desktopID) {
    if (desktopID.isEmpty() || desktopID.contains(QLatin1Char('/'))) return {};
    for (const QString& folder : applicationFolders()) {
        // A desktop ID's "-" may stand for a subfolder's "/".
        const QString candidates[] = {folder + QLatin1Char('/') + desktopID,
                                      folder + QLatin1Char('/') + QString(desktopID).replace(QLatin1Char('-'), QLatin1Char('/'))};
        // Within a folder the literal name wins: a-b.desktop is tried before a/b.desktop. A nested
        // match in an earlier folder still beats a literal one in a later folder.
        for (const QString& candidate : candidates)
            if (QFileInfo(candidate).isFile()) return candidate;
    }
    return {};
}

// Explicit defaults in the mimeapps.list files are tried first, configuration folders before
// application folders, and then the mimeinfo.cache files. An ID whose desktop file can't be found
// is passed over for the next one, so a stale association doesn't end the search. An empty result
// means that no listed application was found.
QString TWDesktopEntry::defaultApplicationForMimeType(const QString& mimeType) {
    QStringList lists;
    for (const QString& folder : configFolders()) lists << folder + QStringLiteral("/mimeapps.list");
    for (const QString& folder : applicationFolders()) lists << folder + QStringLiteral("/mimeapps.list");
    for (const QString& list : lists) {
        const auto defaults = readGroup(list, QStringLiteral("Default Applications"));
        for (const QString& id : listValue(defaults.value(mimeType)))
            if (const QString path = pathForDesktopID(id); !path.isEmpty()) return path;
    }
    for (const QString& folder : applicationFolders()) {
        const auto cache = readGroup(folder + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"));
        for (const QString& id : listValue(cache.value(mimeType)))
            if (const QString path = pathForDesktopID(id); !path.isEmpty()) return path;
    }
    return {};
}

// Splits in two passes: value escapes are undone over the whole line first, then quotes are read.
// Thus "a\\$b" in the file becomes "a\$b" and then the single word a$b.
QStringList TWDesktopEntry::splitExec(const QString& exec) {
    QStringList words;
    QString word;
    // inWord is kept apart from the text of the word so that a pair of empty quotes still yields
    // an empty argument.
    bool inWord = false, quoted = false;
    const QString line = unescape(exec);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote may open in the middle of a word: a"b c"d is the one word ab cd.
            quoted = inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Also ends a word whose closing quote is absent.
    if (inWord) words << word;
    return words;
}

QStringList TWDesktopEntry::execArguments(const QStringList& files) const {
    QStringList arguments;
    // Field codes are expanded after splitting, so a file name with spaces stays one argument.
    for (const QString& word : splitExec(value(QStringLiteral("Exec")))) {
        if (word == QLatin1String("%f") || word == QLatin1String("%u")) {
            // With no files the code vanishes instead of leaving an empty argument; with several,
            // the first is used.
            if (!files.isEmpty()) arguments << files.first();
        } else if (word == QLatin1String("%F") || word == QLatin1String("%U")) {
            arguments << files;
        } else if (word == QLatin1String("%i")) {
            if (!value(QStringLiteral("Icon")).isEmpty()) arguments << QStringLiteral("--icon") << value(QStringLiteral("Icon"));
        } else if (word == QLatin1String("%c")) {
            arguments << value(QStringLiteral("Name"));
        } else if (word == QLatin1String("%k")) {
            arguments << path_;
        } else if (word.size() == 2 && word.startsWith(QLatin1Char('%')) && word[1] != QLatin1Char('%')) {
            continue; // deprecated field codes
        } else {
            arguments << QString(word).replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
    }
    return arguments;
}

// Makes one argument fit for an Exec line. An empty argument becomes a pair of quotes, since
// splitExec would otherwise see no word at all.
QString TWDesktopEntry::quoteExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c)) needsQuotes = true;
    QString word;
    if (needsQuotes) {
        word = QStringLiteral("\"");
        for (const QChar c : argument) {
            // These four characters keep a special meaning inside quotes, so each gets a
            // backslash, which splitExec removes.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                word += QLatin1Char('\\');
            word += c;
        }
        word += QLatin1Char('"');
    } else {
        word = argument;
    }
    // Doubles percent signs so that execArguments doesn't take them for field codes: %f is written
    // %%f and read back as %f.
    return word.replace(QStringLiteral("%"), QStringLiteral("%%"));
}

QString TWDesktopEntry::escapeValue(const QString& value) {
    QString out;
    for (const QChar c : value) {
        // Backslashes from quoteExecArgument are doubled here, so \$ is stored as \\$ and survives
        // unescape.
        if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}
