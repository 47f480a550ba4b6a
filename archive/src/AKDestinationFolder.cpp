#include "AKDestinationFolder.h"

#include "AKItem.h"
#include "AKPlatform.h"

#include <QFile>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int FolderOpenFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr qsizetype MaximumCachedFolders = 64;

std::atomic<bool> openat2Missing{false};
std::atomic<bool> kernelResolutionOff{false};

// The whole chain in one call when the kernel can refuse links and escapes itself; -1 with
// errno otherwise (ENOSYS and its kin switch this path off for the process).
int openBeneath(int root, const QByteArray& relative) {
    if (openat2Missing.load(std::memory_order_relaxed) ||
        kernelResolutionOff.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = uint64_t(O_PATH | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == E2BIG || errno == EPERM))
        openat2Missing.store(true, std::memory_order_relaxed);
    return int(fd);
}

TWError linkError(const QString& link, const QString& destination) {
    TWError error = akError(
        AKSymbolicLinkInPathError,
        QStringLiteral("\"%1\" in the destination is a symbolic link; extraction does not follow links.")
            .arg(link));
    error.userInfo.insert(NSFilePathErrorKey, destination + QLatin1Char('/') + link);
    return error;
}

} // namespace

void AKDestinationFolder::setKernelResolutionEnabled(bool enabled) {
    kernelResolutionOff.store(!enabled, std::memory_order_relaxed);
}

AKFolderDescriptor::~AKFolderDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

AKFolderRef AKFolderDescriptor::open(const QString& path, TWError* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = akPosixError(errno, path);
        return nullptr;
    }
    return std::make_shared<const AKFolderDescriptor>(fd, path);
}

std::unique_ptr<AKDestinationFolder> AKDestinationFolder::open(const QString& path, TWError* error) {
    AKFolderRef root = AKFolderDescriptor::open(path, error);
    if (!root) return nullptr;
    return std::unique_ptr<AKDestinationFolder>(new AKDestinationFolder(std::move(root)));
}

AKFolderRef AKDestinationFolder::cached(const QString& relative) {
    std::lock_guard guard(lock_);
    return opened_.value(relative);
}

void AKDestinationFolder::remember(const QString& relative, const AKFolderRef& folder) {
    std::lock_guard guard(lock_);
    if (opened_.size() >= MaximumCachedFolders) opened_.clear();
    opened_.insert(relative, folder);
}

AKFolderRef AKDestinationFolder::folderAt(const QString& relative, bool create, TWError* error) {
    if (relative.isEmpty()) return root_;
    if (AKFolderRef folder = cached(relative)) return folder;
    const QByteArray native = QFile::encodeName(relative);
    const int fd = openBeneath(root_->fd(), native);
    if (fd >= 0) {
        auto folder = std::make_shared<const AKFolderDescriptor>(fd, root_->pathOf(relative));
        remember(relative, folder);
        return folder;
    }
    // Missing folders to make, a link to name, or no openat2: one component at a time.
    return walk(relative, create, error);
}

AKFolderRef AKDestinationFolder::walk(const QString& relative, bool create, TWError* error) {
    const QStringList components = relative.split(QLatin1Char('/'));
    AKFolderRef folder = root_;
    QString reached;
    for (const QString& component : components) {
        if (!AKItem::isSafeFileName(component)) {
            if (error)
                *error = akError(
                    AKUnsafeFileNameError,
                    QStringLiteral("The name \"%1\" cannot be used for a file on disk.").arg(component));
            return nullptr;
        }
        reached = reached.isEmpty() ? component : reached + QLatin1Char('/') + component;
        if (AKFolderRef known = cached(reached)) {
            folder = std::move(known);
            continue;
        }
        const QByteArray name = QFile::encodeName(component);
        int fd = ::openat(folder->fd(), name.constData(), FolderOpenFlags);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder->fd(), name.constData(), 0777) != 0 && errno != EEXIST) {
                if (error) *error = akPosixError(errno, root_->pathOf(reached));
                return nullptr;
            }
            fd = ::openat(folder->fd(), name.constData(), FolderOpenFlags);
        }
        if (fd < 0) {
            const int code = errno;
            struct stat info {};
            if (::fstatat(folder->fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode)) {
                if (error) *error = linkError(reached, root_->path());
            } else if (error) {
                *error = akPosixError(code == ELOOP ? ENOTDIR : code, root_->pathOf(reached));
            }
            return nullptr;
        }
        folder = std::make_shared<const AKFolderDescriptor>(fd, root_->pathOf(reached));
        remember(reached, folder);
    }
    return folder;
}
