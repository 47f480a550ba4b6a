// The folder extraction writes into, and every folder below it, reached through descriptors.
#pragma once

#include "platform/TWError.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

// One open folder: the descriptor (O_PATH) and the path it was reached by, for messages.
class AKFolderDescriptor {
public:
    AKFolderDescriptor(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    ~AKFolderDescriptor();
    AKFolderDescriptor(const AKFolderDescriptor&) = delete;
    AKFolderDescriptor& operator=(const AKFolderDescriptor&) = delete;

    int fd() const { return fd_; }
    QString path() const { return path_; }
    QString pathOf(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Opens the folder a caller named; links in that path are the caller's own choice.
    static std::shared_ptr<const AKFolderDescriptor> open(const QString& path, TWError* error);

private:
    int fd_;
    QString path_;
};
using AKFolderRef = std::shared_ptr<const AKFolderDescriptor>;

// The destination of an extraction. Folders below it are walked one component at a time
// relative to its descriptor and never through a symbolic link: a link already in the
// destination cannot send a write elsewhere. Extraction itself never makes links, so every
// link met was put there by someone else. Safe to use from several threads.
class AKDestinationFolder {
public:
    static std::unique_ptr<AKDestinationFolder> open(const QString& path, TWError* error);

    QString path() const { return root_->path(); }
    const AKFolderRef& root() const { return root_; }

    // The folder at `relative` ("a/b"; empty for the destination itself), its missing folders
    // made when `create` is set. Null when a component is a symbolic link (AKErrorDomain
    // AKSymbolicLinkInPathError, naming the link), something other than a folder or cannot
    // be made (the POSIX error, with the path).
    AKFolderRef folderAt(const QString& relative, bool create, TWError* error);

    // Whether the kernel's own refusal of links (openat2) is tried before the component
    // walk; on by default where the kernel has it. Tests turn it off to cover the walk.
    static void setKernelResolutionEnabled(bool enabled);

private:
    explicit AKDestinationFolder(AKFolderRef root) : root_(std::move(root)) {}
    AKFolderRef walk(const QString& relative, bool create, TWError* error);
    AKFolderRef cached(const QString& relative);
    void remember(const QString& relative, const AKFolderRef& folder);

    AKFolderRef root_;
    // Many files share a folder; each folder is walked once. Bounded: descriptors are few.
    std::mutex lock_;
    QHash<QString, AKFolderRef> opened_;
};
