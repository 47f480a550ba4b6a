/*
 * Stores a file's Finder information and resource fork in a companion file beside it, in the
 * AppleDouble format. The reading calls turn a path into its side path, load the whole side file
 * and decode it into one contents value; a missing side file reads as empty contents, not as an
 * error. The changing calls for one part read everything, replace that part and hand the result to
 * write, which encodes it and swaps the file in whole. These changes run under one process-wide
 * lock that the nested calls take again. Failures come back as false, with the details in an
 * optional error.
 */
#include "platform/TWAppleDouble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Four bytes of magic number, four of version, sixteen of filler and two of entry count.
constexpr int kHeaderSize = 26;
// An entry's ID, offset and length, four bytes each.
constexpr int kDescriptorSize = 12;
// Accepted when decoding only; encode writes Version.
constexpr quint32 kAppleDoubleVersion1 = 0x00010000;

// Does no bounds check, so the caller must know that four bytes exist at offset. Reading through
// unsigned char keeps a byte such as 0xFF from being sign-extended into the higher bits.
quint32 be32(const QByteArray& bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The caller must know that two bytes exist at offset. The bytes 01 02 give 258.
quint16 be16(const QByteArray& bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    return quint16((p[0] << 8) | p[1]);
}

void putBE32(QByteArray& bytes, quint32 value) {
    bytes += char(value >> 24);
    bytes += char(value >> 16);
    bytes += char(value >> 8);
    bytes += char(value);
}

// Returns the false of TWSetError, so a check can fail in one return statement. decode knows no
// path and leaves it out; readSide adds it afterwards.
bool formatError(TWError* error, const QString& detail, const QString& path = {}) {
    QVariantMap info{
        {NSLocalizedDescriptionKey, QStringLiteral("The AppleDouble file is damaged: ") + detail}};
    if (!path.isEmpty()) info.insert(NSFilePathErrorKey, path);
    return TWSetError(error, NSOSStatusErrorDomain, TWSideFileFormatErr, info);
}

// The OSStatus code merges many errno values, so the exact one travels along as the underlying
// POSIX error.
bool errnoError(TWError* error, int errnum, const QString& path) {
    return TWSetError(error, NSOSStatusErrorDomain, TWOSStatusFromErrno(errnum),
                      {{NSFilePathErrorKey, path},
                       {NSLocalizedDescriptionKey, QString::fromLocal8Bit(strerror(errnum))},
                       {NSUnderlyingErrorKey, TWPOSIXError(errnum, path).toVariantMap()}});
}

// Uses lstat, so a dangling link counts as an existing item.
bool itemExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Reads the side file at sidePath; a missing one gives empty contents.
bool readSide(const QString& sidePath, TWAppleDoubleContents* contents, TWError* error) {
    *contents = TWAppleDoubleContents();
    // A link at the side path is not followed; it fails the regular-file test below.
    struct stat st {};
    if (::lstat(QFile::encodeName(sidePath).constData(), &st) != 0) {
        // Only a missing file counts as empty. A folder that can't be searched, for example, is an
        // error, so callers don't mistake unreadable data for none.
        if (errno == ENOENT) return true;
        return errnoError(error, errno, sidePath);
    }
    if (!S_ISREG(st.st_mode)) return formatError(error, QStringLiteral("not a regular file"), sidePath);
    // Checked before the read, so an oversized file is refused without being loaded.
    if (st.st_size > TWAppleDouble::MaximumSize)
        return formatError(error, QStringLiteral("too large"), sidePath);
    QFile file(sidePath);
    if (!file.open(QIODevice::ReadOnly)) return errnoError(error, EACCES, sidePath);
    const QByteArray bytes = file.read(TWAppleDouble::MaximumSize + 1);
    if (file.error() != QFileDevice::NoError) return errnoError(error, EIO, sidePath);
    if (!TWAppleDouble::decode(bytes, contents, error)) {
        // decode reports what is wrong with the bytes but has no path to name.
        if (error) error->userInfo.insert(NSFilePathErrorKey, sidePath);
        return false;
    }
    return true;
}

// Changes are read-modify-write of a whole side file; one lock keeps two threads of this
// process from losing each other's change (the Finder information and the fork, say).
QRecursiveMutex& changeLock() {
    // Recursive because writeFinderInfo and writeResourceFork hold it while calling write, which
    // locks again; a plain mutex would deadlock there.
    static QRecursiveMutex lock;
    return lock;
}

// The goal is that no side file exists, so ENOENT is a success.
bool removeIfPresent(const QString& sidePath, TWError* error) {
    if (::unlink(QFile::encodeName(sidePath).constData()) == 0 || errno == ENOENT) return true;
    return errnoError(error, errno, sidePath);
}

} // namespace

// Makes the block exactly Size bytes: longer input is cut, shorter input is padded with zeros. The
// fixed-offset reads and writes below depend on this length.
TWFinderInfo::TWFinderInfo(const QByteArray& bytes) : bytes_(bytes.left(Size)) {
    if (bytes_.size() < Size) bytes_.append(QByteArray(Size - bytes_.size(), '\0'));
}

bool TWFinderInfo::isZero() const {
    return std::all_of(bytes_.cbegin(), bytes_.cend(), [](char c) { return c == 0; });
}
quint32 TWFinderInfo::read32(int offset) const {
    return be32(bytes_, offset);
}
quint16 TWFinderInfo::read16(int offset) const {
    return be16(bytes_, offset);
}

// Stores the highest byte first: the shifts are 24, 16, 8 and 0, so 0x41420000 becomes 41 42 00
// 00.
void TWFinderInfo::write32(int offset, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes_[offset + i] = char(value >> (24 - 8 * i));
}

void TWFinderInfo::write16(int offset, quint16 value) {
    bytes_[offset] = char(value >> 8);
    bytes_[offset + 1] = char(value);
}

// "/a/b.txt" gives "/a/._b.txt" and a bare "b.txt" gives "._b.txt". Cleaning first drops a
// trailing slash, so the folder "/a/b/" gives "/a/._b" and not a file inside it.
QString TWAppleDouble::sidePathForPath(const QString& path) {
    QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral("._") + cleaned;
    return cleaned.left(slash + 1) + QStringLiteral("._") + cleaned.mid(slash + 1);
}

// Judges by the prefix alone; the content is not looked at.
bool TWAppleDouble::isSideFileName(const QString& fileName) {
    return fileName.startsWith(QLatin1String("._"));
}

// Lays out header, descriptor table and data in that order. The Finder information and the fork
// get a descriptor even when the fork is empty, so the table has at least two entries.
QByteArray TWAppleDouble::encode(const TWAppleDoubleContents& contents) {
    // Finder information first and the resource fork last, as the system's own writer
    // expects, with any other entries in between.
    struct Piece {
        quint32 id;
        // Points into the contents passed to encode, which outlive the list.
        const QByteArray* data;
    };
    QList<Piece> pieces{{TWAppleDoubleFinderInfoEntry, &contents.finderInfo.bytes()}};
    for (const auto& entry : contents.otherEntries)
        pieces.append({entry.id, &entry.data});
    pieces.append({TWAppleDoubleResourceForkEntry, &contents.resourceFork});

    QByteArray bytes;
    putBE32(bytes, Magic);
    putBE32(bytes, Version);
    bytes.append(16, '\0');
    bytes += char(pieces.size() >> 8);
    bytes += char(pieces.size());
    // Data starts right after the table. With just the two standard entries that is 26 + 2 * 12 =
    // 50, so the Finder information lies at 50 and the fork at 50 + 32 = 82.
    quint32 offset = quint32(kHeaderSize + kDescriptorSize * pieces.size());
    for (const Piece& piece : pieces) {
        putBE32(bytes, piece.id);
        putBE32(bytes, offset);
        putBE32(bytes, quint32(piece.data->size()));
        offset += quint32(piece.data->size());
    }
    // Must run in the same order as the descriptor loop, because the offsets were added up in that
    // order.
    for (const Piece& piece : pieces)
        bytes += *piece.data;
    return bytes;
}

// Validates the whole table first and copies data second. *contents is reset at the start and
// filled only at the end, so a failed decode leaves it empty, not half filled.
bool TWAppleDouble::decode(const QByteArray& bytes, TWAppleDoubleContents* contents, TWError* error) {
    *contents = TWAppleDoubleContents();
    const qint64 size = bytes.size();
    if (size < kHeaderSize) return formatError(error, QStringLiteral("shorter than its header"));
    if (be32(bytes, 0) != Magic) return formatError(error, QStringLiteral("wrong magic number"));
    const quint32 version = be32(bytes, 4);
    if (version != Version && version != kAppleDoubleVersion1)
        return formatError(error, QStringLiteral("unknown version"));
    // A 16-bit count times 12 stays far inside 64 bits, so headerEnd can't overflow.
    const qint64 count = be16(bytes, 24);
    const qint64 headerEnd = kHeaderSize + kDescriptorSize * count;
    if (headerEnd > size) return formatError(error, QStringLiteral("entry table runs past the end"));

    // Every descriptor is checked before anything is taken; overlaps are found on the sorted
    // ranges, so a table of 65535 entries costs n log n, not n squared.
    struct Range {
        qint64 start, end;
    };
    QList<Range> ranges;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 at = kHeaderSize + kDescriptorSize * i;
        const quint32 id = be32(bytes, at);
        // Held in 64 bits so that offset + length can't wrap: two values near 4 GB would add up to
        // a small 32-bit number and pass the end check.
        const qint64 offset = be32(bytes, at + 4);
        const qint64 length = be32(bytes, at + 8);
        if (id == 0) return formatError(error, QStringLiteral("entry with ID 0"));
        if (offset < headerEnd) return formatError(error, QStringLiteral("entry inside the header"));
        if (offset + length > size) return formatError(error, QStringLiteral("entry runs past the end"));
        if (id == TWAppleDoubleFinderInfoEntry && length < TWFinderInfo::Size)
            return formatError(error, QStringLiteral("Finder information too short"));
        // Empty entries occupy no bytes, so they can't overlap anything and may share an offset.
        if (length > 0) ranges.append({offset, offset + length});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    // With the ranges sorted by start, any overlap shows up between some pair of neighbours.
    // Ranges that merely touch, such as 50 to 82 and 82 to 90, are accepted.
    for (qsizetype i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end)
            return formatError(error, QStringLiteral("overlapping entries"));

    TWAppleDoubleContents result;
    QSet<quint32> seen;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 at = kHeaderSize + kDescriptorSize * i;
        const quint32 id = be32(bytes, at);
        if (seen.contains(id)) continue; // the first of duplicate IDs counts
        seen.insert(id);
        const QByteArray data = bytes.mid(be32(bytes, at + 4), be32(bytes, at + 8));
        if (id == TWAppleDoubleFinderInfoEntry) {
            // A longer entry also carries an extended-attribute block whose offsets refer to
            // this file's layout; it cannot survive a rewrite, so only the 32 bytes are kept.
            result.finderInfo = TWFinderInfo(data);
        } else if (id == TWAppleDoubleResourceForkEntry) {
            result.resourceFork = data;
        } else {
            // Kept as opaque bytes under their ID, so changing the Finder information or the fork
            // doesn't lose them when encode writes the file again.
            result.otherEntries.append({id, data});
        }
    }
    *contents = std::move(result);
    return true;
}

// With null contents this only tests whether the side file can be read and decoded.
bool TWAppleDouble::read(const QString& path, TWAppleDoubleContents* contents, TWError* error) {
    TWAppleDoubleContents scratch;
    if (!contents) contents = &scratch;
    return readSide(sidePathForPath(path), contents, error);
}

// Replaces all entries with the given contents. A caller that wants to change one part must start
// from what read returned, as writeFinderInfo does.
bool TWAppleDouble::write(const QString& path, const TWAppleDoubleContents& contents, TWError* error) {
    QMutexLocker locker(&changeLock());
    // Prevents a side file without an item to belong to.
    if (!itemExists(path)) return errnoError(error, ENOENT, path);
    const QString sidePath = sidePathForPath(path);
    TWAppleDoubleContents existing;
    if (!readSide(sidePath, &existing, error)) return false; // never replace a damaged side file
    // Empty contents are represented by having no side file.
    if (contents.isEmpty()) return removeIfPresent(sidePath, error);
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves the old
    // side file in place and a reader sees either the old or the new one.
    QSaveFile file(sidePath);
    const QByteArray bytes = encode(contents);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return errnoError(error, file.error() == QFileDevice::PermissionsError ? EACCES : EIO, sidePath);
    return true;
}

bool TWAppleDouble::readFinderInfo(const QString& path, TWFinderInfo* info, TWError* error) {
    TWAppleDoubleContents contents;
    if (!read(path, &contents, error)) return false;
    if (info) *info = contents.finderInfo;
    return true;
}

// The lock spans the read and the write; otherwise a fork stored by another thread in between
// would be overwritten with the older one read here.
bool TWAppleDouble::writeFinderInfo(const QString& path, const TWFinderInfo& info, TWError* error) {
    QMutexLocker locker(&changeLock());
    TWAppleDoubleContents contents;
    if (!read(path, &contents, error)) return false;
    contents.finderInfo = info;
    return write(path, contents, error);
}

bool TWAppleDouble::readResourceFork(const QString& path, QByteArray* fork, TWError* error) {
    TWAppleDoubleContents contents;
    if (!read(path, &contents, error)) return false;
    if (fork) *fork = contents.resourceFork;
    return true;
}

// Carries the Finder information and the other entries over unchanged. An empty fork is how a fork
// gets removed.
bool TWAppleDouble::writeResourceFork(const QString& path, const QByteArray& fork, TWError* error) {
    QMutexLocker locker(&changeLock());
    TWAppleDoubleContents contents;
    if (!read(path, &contents, error)) return false;
    contents.resourceFork = fork;
    return write(path, contents, error);
}

// Gives -1 on failure and 0 when there is no side file, so the two can be told apart. The whole
// file is decoded to find the size.
qint64 TWAppleDouble::resourceForkSize(const QString& path, TWError* error) {
    TWAppleDoubleContents contents;
    if (!read(path, &contents, error)) return -1;
    return contents.resourceFork.size();
}

// Moves only the side file; the item itself is the caller's job. An existing side file at the
// target is replaced, and rename can't cross file systems.
bool TWAppleDouble::moveSideFile(const QString& fromPath, const QString& toPath, TWError* error) {
    QMutexLocker locker(&changeLock());
    const QString from = sidePathForPath(fromPath), to = sidePathForPath(toPath);
    // Without this, a leftover side file at the target would attach itself to an item that had
    // none.
    if (!itemExists(from)) return removeIfPresent(to, error);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return errnoError(error, errno, from);
    return true;
}

// Decodes and encodes again instead of copying bytes, so a damaged source fails before the target
// is touched, and the copy comes out in encode's layout and version.
bool TWAppleDouble::copySideFile(const QString& fromPath, const QString& toPath, TWError* error) {
    QMutexLocker locker(&changeLock());
    TWAppleDoubleContents contents;
    if (!read(fromPath, &contents, error)) return false;
    const QString to = sidePathForPath(toPath);
    if (contents.isEmpty()) return removeIfPresent(to, error);
    QSaveFile file(to);
    const QByteArray bytes = encode(contents);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return errnoError(error, EIO, to);
    return true;
}

bool TWAppleDouble::removeSideFile(const QString& path, TWError* error) {
    return removeIfPresent(sidePathForPath(path), error);
}
