/*
 * Finds, names and re-finds files. A reference is just an absolute path whose existence is checked
 * when it is made and again when it is read. An alias record also stores device and inode, so a
 * file can be found after a rename within its folder. Creating a record resolves links first and
 * then encodes the fields as text; resolving decodes them, tries the recorded path and then
 * searches the folder. The remaining functions only shape paths for display or for length.
 */
#include "shared/TWPathAdditions.h"

#include "platform/TWLog.h"
#include "platform/TWUniquePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <sys/stat.h>

namespace TWAdditions {

namespace {

constexpr const char* kClass = "NSString";
constexpr int kMaximumReferencePathBytes = 1024;
const QByteArray kAliasMagic = QByteArrayLiteral("TWAlias 1");

// Follows links, so a link whose target is gone counts as missing. On failure errno holds the
// reason, and a caller that wants it must read it before making other calls.
bool statPath(const QString& path, struct stat* st) {
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// Works on the text alone: "a/../b" in folder /home becomes "/home/b", and links are not resolved.
QString absoluteClean(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct AliasRecord {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    QString kind;
};

// One "key=value" line per field after the magic line; the path is percent-encoded so that any
// byte of a file name survives.
QByteArray encodeRecord(const AliasRecord& record) {
    QByteArray bytes = kAliasMagic + '\n';
    // Percent-encoding also covers line breaks, so a file name cannot start a new field. "/" is
    // left readable: "/a b" is stored as "path=/a%20b".
    bytes += "path=" + QFile::encodeName(record.path).toPercentEncoding("/") + '\n';
    bytes += "device=" + QByteArray::number(record.device) + '\n';
    bytes += "inode=" + QByteArray::number(record.inode) + '\n';
    bytes += "kind=" + record.kind.toUtf8() + '\n';
    return bytes;
}

// Fields may come in any order, unknown keys are skipped and a repeated key overrides the earlier
// one. Path, device and inode are required, kind is not. On false the record may be partly filled
// and must not be used.
bool decodeRecord(const QByteArray& bytes, AliasRecord* record) {
    if (bytes.size() > 64 * 1024) return false;
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() != kAliasMagic) return false;
    bool havePath = false, haveDevice = false, haveInode = false;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf('=');
        // This also skips the empty piece after the final line break.
        if (equals < 0) continue;
        const QByteArray key = line.left(equals), value = line.mid(equals + 1);
        if (key == "path") {
            record->path = QFile::decodeName(QByteArray::fromPercentEncoding(value));
            // A relative path would depend on the current folder, so it counts as missing.
            havePath = QDir::isAbsolutePath(record->path);
        } else if (key == "device") {
            record->device = value.toULongLong(&haveDevice);
        } else if (key == "inode") {
            record->inode = value.toULongLong(&haveInode);
        } else if (key == "kind") {
            record->kind = QString::fromUtf8(value);
        }
    }
    return havePath && haveDevice && haveInode;
}

QString kindOf(const struct stat& st) {
    return S_ISDIR(st.st_mode)   ? QStringLiteral("folder")
           : S_ISREG(st.st_mode) ? QStringLiteral("file")
                                 : QStringLiteral("other");
}

// Inode numbers are unique only within one device, so both must match.
bool sameFile(const struct stat& st, const AliasRecord& record) {
    return quint64(st.st_dev) == record.device && quint64(st.st_ino) == record.inode;
}

} // namespace

QString stringByAssuringUniqueFilename(const QString& path) {
    return TWUniquePath(path);
}

QString displayPath(const QString& path) {
    if (path.isEmpty()) return {};
    struct stat st {};
    const QString absolute = absoluteClean(path);
    // lstat looks at the item itself, so a link with a missing target still has a display path,
    // whereas getFSRef refuses it.
    if (::lstat(QFile::encodeName(absolute).constData(), &st) != 0) return {};
    const QStringList components = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return QLatin1Char('/') + components.join(QLatin1Char('/'));
}

bool getFSRef(const QString& path, FSRef* ref, TWError* error) {
    struct stat st {};
    if (path.isEmpty() || !statPath(path, &st)) {
        // An empty path never reaches stat, so errno would be meaningless and fnfErr is given
        // directly.
        const int status = path.isEmpty() ? fnfErr : TWOSStatusFromErrno(errno);
        return TWSetError(error, NSOSStatusErrorDomain, status, {{NSFilePathErrorKey, path}});
    }
    // A null ref turns the call into a pure existence check. On failure the reference stays
    // untouched.
    if (ref) ref->path = QFile::encodeName(absoluteClean(path));
    return true;
}

QString stringWithFSRef(const FSRef& ref) {
    if (ref.path.isEmpty() || ref.path.size() > kMaximumReferencePathBytes) return {};
    const QString path = QFile::decodeName(ref.path);
    struct stat st {};
    // The item may have gone since the reference was made, so existence is tested again.
    if (!QDir::isAbsolutePath(path) || !statPath(path, &st)) return {};
    return path;
}

QByteArray bookmarkDataWithOptions(const QString& path, unsigned options, TWError* error) {
    const char* method = "bookmarkDataWithOptions:error:";
    // The canonical path is empty when the item or the target of a link is missing. The device and
    // inode recorded below are those of the target, not of the link.
    const QString resolved = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    struct stat st {};
    if (resolved.isEmpty() || !statPath(resolved, &st)) {
        TWLog::method(kClass, method, QStringLiteral("no file exists at ") + path);
        TWSetError(error, NSOSStatusErrorDomain, fnfErr, {{NSFilePathErrorKey, path}});
        return {};
    }
    // This comes after the existence check: a missing file reports fnfErr whatever the options,
    // while an existing one without the bit gives an empty result with no error set.
    if (!(options & TWBookmarkCreationMinimal)) return {};
    return encodeRecord({resolved, quint64(st.st_dev), quint64(st.st_ino), kindOf(st)});
}

QString stringByResolvingBookmarkData(const QByteArray& data, unsigned options, bool* isStale,
                                      TWError* error) {
    const char* method = "stringByResolvingBookmarkData:options:bookmarkDataIsStale:error:";
    (void)options; // resolution never asks the user anything here
    // Cleared first, so it reads false after a failure as well as after an exact match.
    if (isStale) *isStale = false;
    AliasRecord record;
    if (!decodeRecord(data, &record)) {
        TWLog::format(kClass, method, "PtrToHand() returned %hi", short(paramErr));
        TWSetError(error, NSOSStatusErrorDomain, paramErr);
        return {};
    }
    struct stat st {};
    const bool pathExists = statPath(record.path, &st);
    if (pathExists && sameFile(st, record)) return record.path;

    // Moved or renamed within its folder: the same device and inode under another name.
    const QString folder = QFileInfo(record.path).absolutePath();
    QDir dir(folder);
    // Hidden and System bring in dot files and special items too. Sorting by name settles which
    // path wins when several hard links share the inode.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString candidate = folder + QLatin1Char('/') + name;
        struct stat other {};
        // lstat keeps a link that points to the wanted file from being taken for the file. This
        // search runs before the recorded path is accepted as replaced: if notes.txt was renamed
        // to notes.bak and a new notes.txt written, the result is notes.bak.
        if (::lstat(QFile::encodeName(candidate).constData(), &other) == 0 && sameFile(other, record)) {
            if (isStale) *isStale = true;
            return candidate;
        }
    }
    // Replaced: something else now has the recorded path; the record no longer describes it.
    if (pathExists) {
        if (isStale) *isStale = true;
        return record.path;
    }
    TWLog::format(kClass, method, "FSResolveAliasWithMountFlags() returned %hi", short(fnfErr));
    TWSetError(error, NSOSStatusErrorDomain, fnfErr, {{NSFilePathErrorKey, record.path}});
    return {};
}

QString stringByAbbreviatingFilenameTo31Characters(const QString& path) {
    constexpr qsizetype kLimit = 31;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Without a slash the index is -1, so the folder is empty and the whole path is the name.
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    if (name.size() <= kLimit - 1) return path;

    QString tail;
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    // The test for open > 0 also protects the look at the character before the parenthesis, a
    // blank that is kept with the tail.
    if (name.endsWith(QLatin1Char(')')) && open > 0)
        tail = name.mid(name.at(open - 1) == QLatin1Char(' ') ? open - 1 : open);
    else if (const qsizetype blank = name.lastIndexOf(QLatin1Char(' ')); blank > 0)
        tail = name.mid(blank);
    if (tail.size() > kLimit - 2) tail.clear(); // leave room for at least one leading character
    // Head, ellipsis and tail add up to 31. "Quarterly report for the north (draft 2)" has a
    // 10-character tail, so 20 characters of the head stay: "Quarterly report for… (draft 2)".
    const qsizetype head = kLimit - 1 - tail.size();
    return folder + name.left(head) + QChar(0x2026) + tail;
}

} // namespace TWAdditions
