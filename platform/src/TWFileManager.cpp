/*
 * Presents a file's metadata as one map of named attributes and applies such a map back to the
 * file. Reading merges three sources: the stat data, the file system's inode flags and the Finder
 * information in the AppleDouble side file. One private reader gathers the standard attributes for
 * both public calls, and attributesOfItemAtPath adds the Finder flags and the label. Writing sorts
 * the keys into those Finder extras and the standard ones and applies them step by step. It stops
 * at the first failure, and the steps already done are not undone.
 */
#include "platform/TWFileManager.h"

#include "platform/TWAppleDouble.h"
#include "platform/TWLog.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString NSFileType = QStringLiteral("NSFileType");
const QString NSFileSize = QStringLiteral("NSFileSize");
const QString NSFileModificationDate = QStringLiteral("NSFileModificationDate");
const QString NSFileCreationDate = QStringLiteral("NSFileCreationDate");
const QString NSFilePosixPermissions = QStringLiteral("NSFilePosixPermissions");
const QString NSFileReferenceCount = QStringLiteral("NSFileReferenceCount");
const QString NSFileSystemNumber = QStringLiteral("NSFileSystemNumber");
const QString NSFileSystemFileNumber = QStringLiteral("NSFileSystemFileNumber");
const QString NSFileOwnerAccountID = QStringLiteral("NSFileOwnerAccountID");
const QString NSFileGroupOwnerAccountID = QStringLiteral("NSFileGroupOwnerAccountID");
const QString NSFileOwnerAccountName = QStringLiteral("NSFileOwnerAccountName");
const QString NSFileGroupOwnerAccountName = QStringLiteral("NSFileGroupOwnerAccountName");
const QString NSFileExtensionHidden = QStringLiteral("NSFileExtensionHidden");
const QString NSFileHFSCreatorCode = QStringLiteral("NSFileHFSCreatorCode");
const QString NSFileHFSTypeCode = QStringLiteral("NSFileHFSTypeCode");
const QString NSFileImmutable = QStringLiteral("NSFileImmutable");
const QString NSFileAppendOnly = QStringLiteral("NSFileAppendOnly");

const QString NSFileTypeRegular = QStringLiteral("NSFileTypeRegular");
const QString NSFileTypeDirectory = QStringLiteral("NSFileTypeDirectory");
const QString NSFileTypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
const QString NSFileTypeSocket = QStringLiteral("NSFileTypeSocket");
const QString NSFileTypeCharacterSpecial = QStringLiteral("NSFileTypeCharacterSpecial");
const QString NSFileTypeBlockSpecial = QStringLiteral("NSFileTypeBlockSpecial");
const QString NSFileTypeUnknown = QStringLiteral("NSFileTypeUnknown");

const QString TWFileLabelNumber = QStringLiteral("TWFileLabelNumber");
const QString TWFileHasCustomIcon = QStringLiteral("TWFileHasCustomIcon");
const QString TWFileIsStationery = QStringLiteral("TWFileIsStationery");
const QString TWFileNameLocked = QStringLiteral("TWFileNameLocked");
const QString TWFileIsPackage = QStringLiteral("TWFileIsPackage");
const QString TWFileIsInvisible = QStringLiteral("TWFileIsInvisible");
const QString TWFileIsAliasFile = QStringLiteral("TWFileIsAliasFile");

namespace {

constexpr const char* kClass = "TWFileManager";

// Ties an attribute key to its bit in the Finder flags.
struct FlagKey {
    const QString* key;
    quint16 mask;
    // Applies to whatever is not a folder, so links and devices count as files here.
    bool files;
    bool folders;
};

// The Finder-flag keys other than the label, and the kinds of item each applies to.
const FlagKey kFlagKeys[] = {
    {&TWFileHasCustomIcon, kHasCustomIcon, true, true}, {&TWFileIsStationery, kIsStationery, true, false},
    {&TWFileNameLocked, kNameLocked, true, true},       {&TWFileIsPackage, kHasBundle, false, true},
    {&TWFileIsInvisible, kIsInvisible, true, true},     {&TWFileIsAliasFile, kIsAlias, true, false},
};

// Decides which half of setAttributes a key belongs to. A key unknown to both halves counts as
// standard and is then ignored there.
bool isExtraKey(const QString& key) {
    if (key == TWFileLabelNumber) return true;
    for (const FlagKey& flag : kFlagKeys)
        if (key == *flag.key) return true;
    return false;
}

// The type must be numeric or Bool: the string "1" doesn't count. An absent key yields an invalid
// QVariant, which is also false, so callers need no separate test for presence.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString typeOfMode(mode_t mode) {
    if (S_ISREG(mode)) return NSFileTypeRegular;
    if (S_ISDIR(mode)) return NSFileTypeDirectory;
    if (S_ISLNK(mode)) return NSFileTypeSymbolicLink;
    if (S_ISSOCK(mode)) return NSFileTypeSocket;
    if (S_ISCHR(mode)) return NSFileTypeCharacterSpecial;
    if (S_ISBLK(mode)) return NSFileTypeBlockSpecial;
    // Named pipes end here, as there is no type string for them.
    return NSFileTypeUnknown;
}

QString userName(uid_t uid) {
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    // A user that doesn't exist is reported as success with a null result, so both are checked.
    // The name points into the local buffer and is converted before that goes away.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &result) == 0 && result)
        return QString::fromLocal8Bit(result->pw_name);
    return {};
}

// Works like userName: no entry, or one too large for the buffer, gives an empty name, and the
// attribute is then left out.
QString groupName(gid_t gid) {
    struct group entry {};
    struct group* result = nullptr;
    char buffer[4096];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &result) == 0 && result)
        return QString::fromLocal8Bit(result->gr_name);
    return {};
}

// The file system's inode flags (immutable, append-only); 0 where the file system has none.
long inodeFlags(const QString& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer. O_NOFOLLOW makes it fail
    // on a link, which then reports no flags.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    long flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    ::close(fd);
    return flags;
}

// Returns 0 or the errno of the step that failed. The current flags are read first, because the
// set call replaces all of them and the others must survive.
int setInodeFlag(const QString& path, long mask, bool on) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    long flags = 0;
    int result = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        result = errno;
    else if (bool(flags & mask) != on) {
        // Reached only when the bit differs, so asking for the state a file already has needs no
        // special privilege.
        flags = on ? (flags | mask) : (flags & ~mask);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) result = errno;
    }
    ::close(fd);
    return result;
}

// Whole milliseconds are kept and finer digits dropped. tv_nsec is never negative, so times before
// 1970 work too: -1 s plus 500000000 ns gives -500 ms.
QDateTime fromTimespec(const struct timespec& time) {
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

// The result is 0 on failure, which is also root's ID, so the caller must test *ok before using
// it.
uid_t lookupUser(const QString& name, bool* ok) {
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    *ok = getpwnam_r(QFile::encodeName(name).constData(), &entry, buffer, sizeof buffer, &result) == 0 &&
          result;
    return *ok ? result->pw_uid : 0;
}

gid_t lookupGroup(const QString& name, bool* ok) {
    struct group entry {};
    struct group* result = nullptr;
    char buffer[4096];
    *ok = getgrnam_r(QFile::encodeName(name).constData(), &entry, buffer, sizeof buffer, &result) == 0 &&
          result;
    return *ok ? result->gr_gid : 0;
}

// A code given as a number, or as its four characters ("APPL").
OSType codeValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return TWOSTypeFromString(value.toString());
    return OSType(value.toLongLong());
}

// Reports the errno as a writing error; used by the setting side only.
bool failWithErrno(TWError* error, int errnum, const QString& path) {
    if (error) *error = TWCocoaFileError(errnum, path, true);
    return false;
}

} // namespace

namespace TWFileAttributes {

// 0 is a valid label number, so a missing key needs its own answer.
qint64 fileLabelColor(const QVariantMap& attributes) {
    const auto it = attributes.constFind(TWFileLabelNumber);
    return it == attributes.constEnd() ? NSNotFound : it->toLongLong();
}
// As in the accessors that follow, a missing key reads like a cleared one: false, 0, an empty
// string or an invalid date.
bool fileHasCustomIcon(const QVariantMap& a) {
    return a.value(TWFileHasCustomIcon).toBool();
}
bool fileIsStationery(const QVariantMap& a) {
    return a.value(TWFileIsStationery).toBool();
}
bool fileNameLocked(const QVariantMap& a) {
    return a.value(TWFileNameLocked).toBool();
}
bool fileIsPackage(const QVariantMap& a) {
    return a.value(TWFileIsPackage).toBool();
}
bool fileIsInvisible(const QVariantMap& a) {
    return a.value(TWFileIsInvisible).toBool();
}
bool fileIsAlias(const QVariantMap& a) {
    return a.value(TWFileIsAliasFile).toBool();
}
qint64 fileSize(const QVariantMap& a) {
    return a.value(NSFileSize).toLongLong();
}
QString fileType(const QVariantMap& a) {
    return a.value(NSFileType).toString();
}
QDateTime fileModificationDate(const QVariantMap& a) {
    return a.value(NSFileModificationDate).toDateTime();
}
int filePosixPermissions(const QVariantMap& a) {
    return a.value(NSFilePosixPermissions).toInt();
}
// Codes are stored as qint64 so that those above 0x7FFFFFFF stay positive in the map; the cast
// brings the 32 bits back.
OSType fileHFSCreatorCode(const QVariantMap& a) {
    return OSType(a.value(NSFileHFSCreatorCode).toLongLong());
}
OSType fileHFSTypeCode(const QVariantMap& a) {
    return OSType(a.value(NSFileHFSTypeCode).toLongLong());
}

} // namespace TWFileAttributes

TWFileManager& TWFileManager::defaultManager() {
    // Created on first use and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static TWFileManager* manager = new TWFileManager;
    return *manager;
}

// Fails, with an empty map and *error set, only when the stat call fails or the path is empty. A
// side file that can't be read is logged, and the map comes back without the attributes that
// depend on it.
QVariantMap TWFileManager::attributes(const QString& path, bool traverseLink, const char* method,
                                      TWError* error) {
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (path.isEmpty() ||
        (traverseLink ? ::stat(encoded.constData(), &st) : ::lstat(encoded.constData(), &st)) != 0) {
        // For an empty path no system call was made, so errno would be stale; ENOENT is given
        // instead.
        if (error) *error = TWCocoaFileError(path.isEmpty() ? ENOENT : errno, path, false);
        return {};
    }
    QVariantMap result;
    result.insert(NSFileType, typeOfMode(st.st_mode));
    result.insert(NSFileSize, qint64(st.st_size));
    result.insert(NSFileModificationDate, fromTimespec(st.st_mtim));
    if (traverseLink || !S_ISLNK(st.st_mode)) { // QFileInfo's times are those of a link's target
        const QDateTime birth = QFileInfo(path).birthTime();
        // Some file systems record no creation time; the key is then absent.
        if (birth.isValid()) result.insert(NSFileCreationDate, birth);
    }
    // Drops the file-type bits and keeps the permissions together with setuid, setgid and sticky.
    result.insert(NSFilePosixPermissions, int(st.st_mode & 07777));
    result.insert(NSFileReferenceCount, qint64(st.st_nlink));
    result.insert(NSFileSystemNumber, qint64(st.st_dev));
    result.insert(NSFileSystemFileNumber, qint64(st.st_ino));
    result.insert(NSFileOwnerAccountID, qint64(st.st_uid));
    result.insert(NSFileGroupOwnerAccountID, qint64(st.st_gid));
    const QString owner = userName(st.st_uid), group = groupName(st.st_gid);
    if (!owner.isEmpty()) result.insert(NSFileOwnerAccountName, owner);
    if (!group.isEmpty()) result.insert(NSFileGroupOwnerAccountName, group);
    // Other kinds are skipped because reading the flags means opening the item, and opening a
    // device can have effects of its own.
    const long flags = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? inodeFlags(path) : 0;
    result.insert(NSFileImmutable, bool(flags & FS_IMMUTABLE_FL));
    result.insert(NSFileAppendOnly, bool(flags & FS_APPEND_FL));

    // Followed links take the Finder information of what they point to.
    QString sidePath = path;
    // The side file lies beside the target, under the target's name, so the link's own path would
    // miss it.
    if (traverseLink && QFileInfo(path).isSymLink()) sidePath = QFileInfo(path).canonicalFilePath();
    TWAppleDoubleContents side;
    TWError sideError;
    if (!TWAppleDouble::read(sidePath, &side, &sideError)) {
        TWLog::format(kClass, method, "FSGetCatalogInfo() returned %hi", short(sideError.code));
        if (S_ISREG(st.st_mode))
            TWLog::format(kClass, method, "FSGetTotalForkSizes() returned %hi", short(sideError.code));
        return result;
    }
    const TWFinderInfo& info = side.finderInfo;
    const bool isFolder = S_ISDIR(st.st_mode);
    result.insert(NSFileExtensionHidden, bool(info.finderFlags() & kIsExtensionHidden));
    // In a folder's Finder information these bytes hold other data, not codes, so 0 is reported.
    result.insert(NSFileHFSCreatorCode, qint64(isFolder ? 0 : info.fileCreator()));
    result.insert(NSFileHFSTypeCode, qint64(isFolder ? 0 : info.fileType()));
    // Replaces the size set above with both forks together: 1000 bytes of data and a 286-byte
    // resource fork give 1286.
    if (S_ISREG(st.st_mode)) result.insert(NSFileSize, qint64(st.st_size) + side.resourceFork.size());
    return result;
}

// Describes a link itself, not its target. To the standard attributes it adds the label and those
// flags that apply to the kind of item; a flag that doesn't apply is absent instead of false.
QVariantMap TWFileManager::attributesOfItemAtPath(const QString& path, TWError* error) {
    const char* method = "attributesOfItemAtPath:error:";
    QVariantMap result = attributes(path, false, method, error);
    if (result.isEmpty()) return result;
    TWFinderInfo info;
    if (!TWAppleDouble::readFinderInfo(path, &info, nullptr)) return result; // logged above
    const bool isFolder = result.value(NSFileType) == NSFileTypeDirectory;
    const quint16 flags = info.finderFlags();
    // The label sits one bit up in the flags: label 6 is stored as 12, and 12 >> 1 gives 6 again.
    result.insert(TWFileLabelNumber, int((flags & kColor) >> 1));
    for (const FlagKey& flag : kFlagKeys)
        if (isFolder ? flag.folders : flag.files) result.insert(*flag.key, bool(flags & flag.mask));
    return result;
}

// Offers only the standard attributes, without the label and the flag keys. A failure shows as an
// empty map, as there is no error parameter.
QVariantMap TWFileManager::fileAttributesAtPath(const QString& path, bool traverseLink) {
    return attributes(path, traverseLink, "fileAttributesAtPath:traverseLink:", nullptr);
}

// Applies the Finder extras, then codes, ownership, permissions, modification date and inode
// flags. The order matters where one step would undo or block another.
bool TWFileManager::setAttributes(const QVariantMap& attributes, const QString& path, TWError* error) {
    const char* method = "setAttributes:ofItemAtPath:error:";
    // Returns false and leaves *error as it was.
    if (attributes.isEmpty() || path.isEmpty()) return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return failWithErrno(error, errno, path);
    const bool isFolder = S_ISDIR(st.st_mode);

    bool hasExtraKeys = false, hasStandardKeys = false;
    // Any key that isn't a Finder extra counts as standard, so a map of unknown keys passes
    // through the second half, changes nothing and returns true.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        (isExtraKey(it.key()) ? hasExtraKeys : hasStandardKeys) = true;

    if (hasExtraKeys) {
        TWFinderInfo info;
        TWError readError;
        if (!TWAppleDouble::readFinderInfo(path, &info, &readError)) {
            TWLog::format(kClass, method, "FSGetCatalogInfo() returned %hi", short(readError.code));
            if (error) *error = readError;
            return false;
        }
        // Kept for comparison, so that setting values already in place neither creates nor
        // rewrites a side file.
        const TWFinderInfo original = info;
        quint16 flags = info.finderFlags();
        const QVariant label = attributes.value(TWFileLabelNumber);
        if (isNumber(label)) {
            const qint64 number = label.toLongLong();
            // An out-of-range label is only logged: the old label stays, the other attributes are
            // still applied and the call can succeed.
            if (number < 0 || number > 7)
                TWLog::format(kClass, method,
                              "Invalid value (%lu) passed for TWFileLabelColor; must be in the range 0 - 7",
                              static_cast<unsigned long>(number));
            else
                flags = quint16((flags & ~kColor) | (number << 1));
        }
        for (const FlagKey& flag : kFlagKeys) {
            const QVariant value = attributes.value(*flag.key);
            // Flags that don't fit the kind of item are skipped silently, such as the package flag
            // on a file.
            if (!isNumber(value) || !(isFolder ? flag.folders : flag.files)) continue;
            // Any non-zero number sets the flag, including 0.5, which an integer conversion could
            // turn into 0.
            flags = value.toDouble() != 0 ? quint16(flags | flag.mask) : quint16(flags & ~flag.mask);
        }
        info.setFinderFlags(flags);
        TWError writeError;
        if (info != original && !TWAppleDouble::writeFinderInfo(path, info, &writeError)) {
            TWLog::format(kClass, method, "FSSetCatalogInfo() returned %hi", short(writeError.code));
            if (error) *error = writeError;
            return false;
        }
    }
    if (!hasStandardKeys) return true;

    const QByteArray encoded = QFile::encodeName(path);
    // Finder information of the standard keys (codes, extension hidden).
    const bool hasCodes = attributes.contains(NSFileHFSCreatorCode) ||
                          attributes.contains(NSFileHFSTypeCode) ||
                          attributes.contains(NSFileExtensionHidden);
    if (hasCodes) {
        // Read again instead of reusing the earlier value, because the extras may just have been
        // written and must not be overwritten with old flags.
        TWFinderInfo info;
        if (!TWAppleDouble::readFinderInfo(path, &info, error)) return false;
        const TWFinderInfo original = info;
        // Codes given for a folder are ignored without an error.
        if (!isFolder && attributes.contains(NSFileHFSCreatorCode))
            info.setFileCreator(codeValue(attributes.value(NSFileHFSCreatorCode)));
        if (!isFolder && attributes.contains(NSFileHFSTypeCode))
            info.setFileType(codeValue(attributes.value(NSFileHFSTypeCode)));
        if (attributes.contains(NSFileExtensionHidden)) {
            const quint16 flags = info.finderFlags();
            info.setFinderFlags(attributes.value(NSFileExtensionHidden).toBool()
                                    ? quint16(flags | kIsExtensionHidden)
                                    : quint16(flags & ~kIsExtensionHidden));
        }
        if (info != original && !TWAppleDouble::writeFinderInfo(path, info, error)) return false;
    }
    if (attributes.contains(NSFileOwnerAccountID) || attributes.contains(NSFileGroupOwnerAccountID) ||
        attributes.contains(NSFileOwnerAccountName) || attributes.contains(NSFileGroupOwnerAccountName)) {
        // For lchown, -1 means leave unchanged, so giving just the owner keeps the group and the
        // reverse.
        uid_t uid = uid_t(-1);
        gid_t gid = gid_t(-1);
        bool ok = true;
        if (attributes.contains(NSFileOwnerAccountName))
            uid = lookupUser(attributes.value(NSFileOwnerAccountName).toString(), &ok);
        // An unknown name fails before lchown runs, so neither owner nor group has changed.
        if (!ok) return failWithErrno(error, EINVAL, path);
        if (attributes.contains(NSFileGroupOwnerAccountName))
            gid = lookupGroup(attributes.value(NSFileGroupOwnerAccountName).toString(), &ok);
        if (!ok) return failWithErrno(error, EINVAL, path);
        // Runs after the name lookup, so a numeric ID wins when both are given.
        if (attributes.contains(NSFileOwnerAccountID))
            uid = uid_t(attributes.value(NSFileOwnerAccountID).toLongLong());
        if (attributes.contains(NSFileGroupOwnerAccountID))
            gid = gid_t(attributes.value(NSFileGroupOwnerAccountID).toLongLong());
        // Comes before the permissions because changing the owner can clear the setuid and setgid
        // bits, which chmod then sets as asked.
        if (::lchown(encoded.constData(), uid, gid) != 0) return failWithErrno(error, errno, path);
    }
    // chmod follows links and would change the target, so links are skipped.
    if (attributes.contains(NSFilePosixPermissions) && !S_ISLNK(st.st_mode)) {
        if (::chmod(encoded.constData(), mode_t(attributes.value(NSFilePosixPermissions).toInt() & 07777)) !=
            0)
            return failWithErrno(error, errno, path);
    }
    if (attributes.contains(NSFileModificationDate)) {
        const QDateTime date = attributes.value(NSFileModificationDate).toDateTime();
        if (!date.isValid()) return failWithErrno(error, EINVAL, path);
        const qint64 ms = date.toMSecsSinceEpoch();
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is; the seconds beside it are ignored.
        times[0].tv_nsec = UTIME_OMIT;
        // Division rounds toward zero, but tv_nsec must not be negative, so earlier times borrow a
        // second. For -1500 ms, -1 becomes -2 and the rest is (-500 + 1000) % 1000 = 500 ms,
        // together -1.5 s.
        times[1].tv_sec = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
        times[1].tv_nsec = long(((ms % 1000) + 1000) % 1000) * 1000000;
        if (::utimensat(AT_FDCWD, encoded.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return failWithErrno(error, errno, path);
    }
    // Comes last because an immutable file would refuse the changes of owner, mode and date made
    // above.
    for (const auto& [key, mask] : {std::pair{&NSFileImmutable, long(FS_IMMUTABLE_FL)},
                                    std::pair{&NSFileAppendOnly, long(FS_APPEND_FL)}}) {
        if (!attributes.contains(*key)) continue;
        const bool on = attributes.value(*key).toBool();
        if (!on && !(inodeFlags(path) & mask)) continue; // nothing to clear, even where flags are unsupported
        if (const int failure = setInodeFlag(path, mask, on)) return failWithErrno(error, failure, path);
    }
    return true;
}

// Predicts whether the entry could be removed from its folder without trying it. Removal is a
// change to the folder, so the item's own permission bits play no part. Whether a folder still has
// contents isn't examined.
bool TWFileManager::isDeletableFileAtPath(const QString& path) {
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    // lstat makes a dangling link count as an item that can be deleted.
    if (path.isEmpty() || ::lstat(encoded.constData(), &st) != 0) return false;
    const QString parent = QFileInfo(path).absolutePath();
    const QByteArray encodedParent = QFile::encodeName(parent);
    struct stat parentStat {};
    if (::stat(encodedParent.constData(), &parentStat) != 0) return false;
    // Removing an entry needs both write and search permission on the folder.
    if (::access(encodedParent.constData(), W_OK | X_OK) != 0) return false;
    const uid_t me = ::geteuid();
    // In a sticky folder such as /tmp, write permission isn't enough: only root, the item's owner
    // or the folder's owner may remove an entry.
    if ((parentStat.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && parentStat.st_uid != me) return false;
    // Either flag on the item blocks its removal, even for root. Links are skipped because
    // inodeFlags can't open them.
    if (!S_ISLNK(st.st_mode) && (inodeFlags(path) & (FS_IMMUTABLE_FL | FS_APPEND_FL))) return false;
    // An immutable folder accepts no changes, and an append-only one lets entries be added but not
    // removed.
    if (inodeFlags(parent) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) return false;
    return true;
}
