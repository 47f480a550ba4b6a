#include "AKFileHandle.h"

#include "AKPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const ClassName = "AKFileHandle";

QString errnoText(int code) {
    return QStringLiteral("%1 (%2)").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

// ".name.XXXXXX.part" beside the final file: hidden, and never a name the package uses.
QString temporaryPathFor(const QString& path) {
    const QFileInfo info(path);
    QString stem = info.fileName().left(96);
    const QString suffix = QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36);
    return info.path() + QStringLiteral("/.") + stem + QLatin1Char('.') + suffix + QStringLiteral(".part");
}

} // namespace

std::unique_ptr<AKFileHandle> AKFileHandle::fileHandleForWritingAtPath(const QString& path) {
    return initForWritingAtPath(path);
}

// Whether unnamed files can be given a name later (through /proc/self/fd).
bool canNameUnnamedFiles() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::unique_ptr<AKFileHandle> AKFileHandle::initForWritingAtPath(const QString& path) {
    static const char* method = "initForWritingAtPath:";
    std::unique_ptr<AKFileHandle> handle(new AKFileHandle);
    handle->path_ = path;
    const QByteArray native = QFile::encodeName(path);
    struct stat existing {};
    if (::lstat(native.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            akLog(ClassName, method,
                  QStringLiteral("open() returned %1 for %2").arg(errnoText(EISDIR), path));
            return nullptr;
        }
        handle->pathWasFree_ = false;
    }
    // Best: a file with no name at all in the destination folder, named when complete, so
    // nothing half-written is ever visible and a crash leaves nothing behind.
    if (canNameUnnamedFiles()) {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
        handle->fd_ = ::open(folder.constData(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
        if (handle->fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) {
            akLog(ClassName, method, QStringLiteral("failed to get parentRef"));
            return nullptr;
        }
    }
    // Otherwise (a file system without unnamed files) a hidden temporary name.
    for (int attempt = 0; attempt < 16 && handle->fd_ < 0; ++attempt) {
        handle->temporaryPath_ = temporaryPathFor(path);
        handle->fd_ = ::open(QFile::encodeName(handle->temporaryPath_).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle->fd_ < 0 && errno != EEXIST) break;
    }
    if (handle->fd_ < 0) {
        handle->temporaryPath_.clear();
        if (errno == ENOENT || errno == ENOTDIR)
            akLog(ClassName, method, QStringLiteral("failed to get parentRef"));
        else
            akLog(ClassName, method, QStringLiteral("open() returned %1 for %2").arg(errnoText(errno), path));
        return nullptr;
    }
    return handle;
}

AKFileHandle::~AKFileHandle() {
    closeFile();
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
            akLog(ClassName, "writeData:", QStringLiteral("write() returned %1").arg(errnoText(code)));
            failed_ = true;
            errno = code;
            break;
        }
        written += n;
    }
    return written;
}

void AKFileHandle::synchronizeFile() {
    if (fd_ < 0) return;
    if (::fdatasync(fd_) != 0)
        akLog(ClassName, "synchronizeFile",
              QStringLiteral("fdatasync(fd) returned %1").arg(errnoText(errno)));
}

namespace {

// Names an unnamed file; EEXIST when something is at `to`.
int linkUnnamed(int fd, const QByteArray& to) {
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW);
}

} // namespace

bool AKFileHandle::closeFile() {
    if (fd_ < 0) return !failed_;
    // Closing puts the finished file in place. There is no fsync per file: it would make
    // extracting many small files several times slower than copying them.
    const QByteArray to = QFile::encodeName(path_);
    int result = 0;
    if (temporaryPath_.isEmpty()) {
        if (pathWasFree_) {
            // Linking never replaces what may have appeared at the path meanwhile.
            result = linkUnnamed(fd_, to);
        } else {
            // Replacing: give the file a hidden name, then rename it over the old one.
            for (int attempt = 0; attempt < 16; ++attempt) {
                temporaryPath_ = temporaryPathFor(path_);
                result = linkUnnamed(fd_, QFile::encodeName(temporaryPath_));
                if (result == 0 || errno != EEXIST) break;
            }
            if (result != 0) temporaryPath_.clear();
        }
    }
    if (::close(fd_) != 0 && result == 0) {
        akLog(ClassName, "closeFile", QStringLiteral("close(fd) returned %1").arg(errnoText(errno)));
        failed_ = true;
    }
    fd_ = -1;
    if (result == 0 && !temporaryPath_.isEmpty()) {
        const QByteArray from = QFile::encodeName(temporaryPath_);
        if (pathWasFree_) {
            result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS))
                result = ::rename(from.constData(), to.constData());
        } else {
            result = ::rename(from.constData(), to.constData());
        }
        if (result != 0) {
            const int code = errno;
            ::unlink(from.constData());
            errno = code;
        }
    }
    if (result != 0) {
        akLog(ClassName, "closeFile",
              QStringLiteral("putting the file in place returned %1 for %2").arg(errnoText(errno), path_));
        failed_ = true;
    }
    return !failed_;
}

bool AKFileHandle::discardFile() {
    if (fd_ < 0) return true;
    ::close(fd_);
    fd_ = -1;
    if (temporaryPath_.isEmpty()) return true; // an unnamed file vanishes with its descriptor
    if (::unlink(QFile::encodeName(temporaryPath_).constData()) != 0) {
        const int code = errno;
        akLog(ClassName, "discardFile", QStringLiteral("unlink() returned %1").arg(errnoText(code)));
        errno = code;
        return false;
    }
    return true;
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
