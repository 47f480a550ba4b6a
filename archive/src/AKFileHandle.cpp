#include "AKFileHandle.h"

#include "AKDestinationFolder.h"
#include "AKPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const ClassName = "AKFileHandle";
std::atomic<bool> unnamedFilesEnabled{true};
// A name taken again and again at close by others gives up after this many tries.
constexpr int NamingAttempts = 100;

QString errnoText(int code) {
    return QStringLiteral("%1 (%2)").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

// ".name.XXXXXX.part" beside the final file: hidden, and never a name the package uses.
QString temporaryNameFor(const QString& name) {
    const QString suffix = QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36);
    return QStringLiteral(".") + name.left(96) + QLatin1Char('.') + suffix + QStringLiteral(".part");
}

// Whether descriptors can be reached by path (to name unnamed files, and to ask the unique
// name rule about names in an open folder).
bool haveProcFileDescriptors() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

QString procPath(int fd) {
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// The shared unique-name rule, asked about names in the open folder itself.
QString nextUniqueName(const AKFolderDescriptor& folder, const QString& name) {
    const QString base = haveProcFileDescriptors() ? procPath(folder.fd()) : folder.path();
    return QFileInfo(akUniqueFilename(base + QLatin1Char('/') + name)).fileName();
}

bool somethingNamed(const AKFolderDescriptor& folder, const QByteArray& name, struct stat* info) {
    return ::fstatat(folder.fd(), name.constData(), info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::unique_ptr<AKFileHandle> AKFileHandle::fileHandleForWritingAtPath(const QString& path) {
    return initForWritingAtPath(path);
}

std::unique_ptr<AKFileHandle> AKFileHandle::initForWritingAtPath(const QString& path) {
    const QFileInfo info(path);
    AKFolderRef folder = AKFolderDescriptor::open(info.path(), nullptr);
    if (!folder) {
        akLog(ClassName, "initForWritingAtPath:", QStringLiteral("failed to get parentRef"));
        return nullptr;
    }
    return fileHandleForWritingInFolder(std::move(folder), info.fileName(),
                                        AKFileHandleNaming::ReplaceExisting, nullptr);
}

std::unique_ptr<AKFileHandle> AKFileHandle::fileHandleForWritingInFolder(AKFolderRef folder,
                                                                         const QString& name,
                                                                         AKFileHandleNaming naming,
                                                                         TWError* error) {
    static const char* method = "initForWritingAtPath:";
    std::unique_ptr<AKFileHandle> handle(new AKFileHandle);
    handle->folder_ = std::move(folder);
    handle->name_ = name;
    handle->naming_ = naming;
    const int dir = handle->folder_->fd();
    const auto refuse = [&](int code) -> std::unique_ptr<AKFileHandle> {
        akLog(ClassName, method,
              QStringLiteral("open() returned %1 for %2").arg(errnoText(code), handle->path()));
        if (error) *error = akPosixError(code, handle->path());
        return nullptr;
    };
    // A unique name is found when the file takes it (the link fails on any taken name), so
    // nothing is asked of the folder here; replacing refuses a folder in the way at once.
    struct stat existing {};
    if (naming == AKFileHandleNaming::ReplaceExisting &&
        somethingNamed(*handle->folder_, QFile::encodeName(name), &existing) && S_ISDIR(existing.st_mode))
        return refuse(EISDIR);
    // Best: a file with no name at all, named when complete, so nothing half-written is ever
    // visible and a crash leaves nothing behind.
    if (haveProcFileDescriptors() && unnamedFilesEnabled.load(std::memory_order_relaxed)) {
        handle->fd_ = ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
        if (handle->fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return refuse(errno);
    }
    // Otherwise (a file system without unnamed files) a hidden temporary name.
    for (int attempt = 0; attempt < 16 && handle->fd_ < 0; ++attempt) {
        handle->temporaryName_ = temporaryNameFor(name);
        handle->fd_ = ::openat(dir, QFile::encodeName(handle->temporaryName_).constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (handle->fd_ < 0 && errno != EEXIST) break;
    }
    if (handle->fd_ < 0) {
        handle->temporaryName_.clear();
        return refuse(errno);
    }
    return handle;
}

void AKFileHandle::setUnnamedFilesEnabled(bool enabled) {
    unnamedFilesEnabled.store(enabled, std::memory_order_relaxed);
}

AKFileHandle::~AKFileHandle() {
    closeFile();
}

QString AKFileHandle::path() const {
    return folder_ ? folder_->pathOf(name_) : QString();
}

void AKFileHandle::setPath(const QString& path) {
    const QFileInfo info(path);
    if (!folder_ || info.path() != folder_->path()) {
        if (AKFolderRef folder = AKFolderDescriptor::open(info.path(), nullptr)) folder_ = std::move(folder);
    }
    name_ = info.fileName();
}

QString AKFileHandle::temporaryPath() const {
    return temporaryName_.isEmpty() || !folder_ ? QString() : folder_->pathOf(temporaryName_);
}

void AKFileHandle::fail(const char* method, const char* call, int code) {
    akLog(ClassName, method,
          QStringLiteral("%1 returned %2 for %3").arg(QLatin1String(call), errnoText(code), path()));
    if (!failed_) error_ = akPosixError(code, path()); // the first cause is the one to tell
    failed_ = true;
}

int64_t AKFileHandle::writeData(const void* bytes, int64_t length) {
    if (fd_ < 0 || length <= 0) return 0;
    const char* at = static_cast<const char*>(bytes);
    int64_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd_, at + written, size_t(length - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : ENOSPC;
            fail("writeData:", "write()", code);
            errno = code;
            break;
        }
        written += n;
    }
    return written;
}

bool AKFileHandle::writeByCopy(const std::function<int64_t(int descriptor, int& writeError)>& copy) {
    if (fd_ < 0) return false;
    int writeError = 0;
    copy(fd_, writeError);
    if (writeError == 0) return true;
    fail("writeData:", "write()", writeError);
    errno = writeError;
    return false;
}

void AKFileHandle::synchronizeFile() {
    if (fd_ < 0) return;
    if (::fdatasync(fd_) != 0) fail("synchronizeFile", "fdatasync(fd)", errno);
}

bool AKFileHandle::closeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        fail("closeFile", "close(fd)", errno);
        return false;
    }
    return true;
}

// The unnamed file gets its name while still open (it vanishes with its descriptor), and
// loses it again if the closing reports a late write error.
bool AKFileHandle::placeUnnamed() {
    const int dir = folder_->fd();
    const QByteArray source = QFile::encodeName(procPath(fd_));
    const auto link = [&](const QString& name) {
        return ::linkat(AT_FDCWD, source.constData(), dir, QFile::encodeName(name).constData(),
                        AT_SYMLINK_FOLLOW);
    };
    int code = EEXIST;
    for (int attempt = 0; attempt < NamingAttempts && code == EEXIST; ++attempt) {
        code = link(name_) == 0 ? 0 : errno;
        if (code != EEXIST) break;
        if (naming_ == AKFileHandleNaming::UniqueName) {
            name_ = nextUniqueName(*folder_, name_); // taken meanwhile: the next free form
            continue;
        }
        // Replacing: a hidden name first, then a rename over the old file after the close.
        for (int hidden = 0; hidden < 16 && code == EEXIST; ++hidden) {
            temporaryName_ = temporaryNameFor(name_);
            if (link(temporaryName_) == 0) return placeHidden();
            code = errno;
        }
        temporaryName_.clear();
        break;
    }
    if (code != 0) {
        fail("closeFile", "linkat()", code);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!closeDescriptor()) {
        ::unlinkat(dir, QFile::encodeName(name_).constData(), 0);
        return false;
    }
    return true;
}

// The file has a hidden name: close it, then rename it to its final name.
bool AKFileHandle::placeHidden() {
    const int dir = folder_->fd();
    const QByteArray from = QFile::encodeName(temporaryName_);
    const auto dropTemporary = [&] {
        const int code = errno;
        ::unlinkat(dir, from.constData(), 0);
        temporaryName_.clear();
        errno = code;
    };
    if (!closeDescriptor()) {
        dropTemporary();
        return false;
    }
    int code = EEXIST;
    for (int attempt = 0; attempt < NamingAttempts && code == EEXIST; ++attempt) {
        const QByteArray to = QFile::encodeName(name_);
        int result = 0;
        if (naming_ == AKFileHandleNaming::ReplaceExisting) {
            result = ::renameat(dir, from.constData(), dir, to.constData());
        } else {
            result = ::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // No exclusive rename here: a link never replaces either.
                result = ::linkat(dir, from.constData(), dir, to.constData(), 0);
                if (result == 0) ::unlinkat(dir, from.constData(), 0);
            }
        }
        code = result == 0 ? 0 : errno;
        if (code == EEXIST && naming_ == AKFileHandleNaming::UniqueName)
            name_ = nextUniqueName(*folder_, name_);
    }
    if (code != 0) {
        fail("closeFile", "rename()", code);
        errno = code;
        dropTemporary();
        return false;
    }
    temporaryName_.clear();
    return true;
}

bool AKFileHandle::closeFile() {
    if (fd_ < 0) return !failed_;
    // Nothing incomplete takes a name. There is no fsync per file: it would make extracting
    // many small files several times slower than copying them; write and close errors are
    // what is checked.
    if (failed_) {
        discardFile();
        return false;
    }
    return temporaryName_.isEmpty() ? placeUnnamed() : placeHidden();
}

bool AKFileHandle::discardFile() {
    if (fd_ < 0) return true;
    ::close(fd_);
    fd_ = -1;
    if (temporaryName_.isEmpty()) return true; // an unnamed file vanishes with its descriptor
    const bool removed = ::unlinkat(folder_->fd(), QFile::encodeName(temporaryName_).constData(), 0) == 0;
    if (!removed) {
        const int code = errno;
        akLog(ClassName, "discardFile", QStringLiteral("unlink() returned %1").arg(errnoText(code)));
        errno = code;
    }
    temporaryName_.clear();
    return removed;
}

uint64_t AKFileHandle::offsetInFile() const {
    if (fd_ < 0) return 0;
    const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
    if (offset < 0) {
        akLog(ClassName, "offsetInFile", QStringLiteral("lseek() returned %1").arg(errnoText(errno)));
        return 0;
    }
    return uint64_t(offset);
}

void AKFileHandle::seekToFileOffset(uint64_t offset) {
    if (fd_ < 0) return;
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        akLog(ClassName, "seekToFileOffset:", QStringLiteral("lseek(fd) returned %1").arg(errnoText(errno)));
}

uint64_t AKFileHandle::seekToEndOfFile() {
    if (fd_ < 0) return 0;
    if (::lseek(fd_, 0, SEEK_END) < 0)
        akLog(ClassName, "seekToEndOfFile", QStringLiteral("lseek(fd) returned %1").arg(errnoText(errno)));
    return offsetInFile();
}

void AKFileHandle::truncateFileAtOffset(uint64_t offset) {
    if (fd_ < 0) return;
    if (::ftruncate(fd_, off_t(offset)) != 0)
        akLog(ClassName,
              "truncateFileAtOffset:", QStringLiteral("ftruncate(fd) returned %1").arg(errnoText(errno)));
}
