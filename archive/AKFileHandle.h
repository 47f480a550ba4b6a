#pragma once

#include "platform/TWError.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class AKFolderDescriptor;

// How a finished file takes its name in its folder.
enum class AKFileHandleNaming {
    // A file already there is replaced, at close and not before; a folder there is refused.
    ReplaceExisting,
    // Nothing is ever replaced: when the name is taken at close (by anyone, at any moment
    // before), the next free unique form of it is taken instead.
    UniqueName,
};

// An output file being extracted. The data goes to a temporary file in the destination
// folder, unnamed where the file system allows it and otherwise under a hidden name, which
// takes the final name only when the handle closes after every write succeeded, so a
// half-written or failed file never carries that name. Discarding removes the temporary
// file and leaves the folder as it was. The folder is held by its descriptor: the name is
// always one component in it, so no link on the way is followed at close.
class AKFileHandle {
public:
    // A new handle, or null (logged) when the file cannot be created: no parent folder, a
    // folder in the way, no permission. An existing file is replaced at close.
    static std::unique_ptr<AKFileHandle> fileHandleForWritingAtPath(const QString& path);
    static std::unique_ptr<AKFileHandle> initForWritingAtPath(const QString& path);
    // A new handle for `name` in an open folder; null with `error` (POSIX, with the path)
    // when the file cannot be created.
    static std::unique_ptr<AKFileHandle>
    fileHandleForWritingInFolder(std::shared_ptr<const AKFolderDescriptor> folder, const QString& name,
                                 AKFileHandleNaming naming, TWError* error);
    ~AKFileHandle(); // closes the file
    AKFileHandle(const AKFileHandle&) = delete;
    AKFileHandle& operator=(const AKFileHandle&) = delete;

    // Writes all bytes at the current position; returns the number actually written (a
    // failure is logged and remembered, see `hasFailed` and `error`).
    int64_t writeData(const void* bytes, int64_t length);
    int64_t writeData(const QByteArray& bytes) { return writeData(bytes.constData(), bytes.size()); }
    // Lets `copy` write straight to the file's descriptor at its position; `copy` gives the
    // bytes written and the errno of a failed write, which fails the handle as writeData does.
    // False when the write failed.
    bool writeByCopy(const std::function<int64_t(int descriptor, int& writeError)>& copy);
    void synchronizeFile();
    // Closes the file and puts it in place under its name (which a unique naming may have
    // moved on, see `path`); false (logged, `error` filled) when a write or the closing
    // failed, in which case the temporary file is dropped and nothing takes the name.
    bool closeFile();
    // Closes and removes the temporary file; the path is left untouched.
    bool discardFile();
    uint64_t offsetInFile() const;
    void seekToFileOffset(uint64_t offset);
    uint64_t seekToEndOfFile();
    void truncateFileAtOffset(uint64_t offset);

    // The final path; after a close with unique naming, the name the file actually took.
    QString path() const;
    void setPath(const QString& path);

    // Whether unnamed files are tried before hidden temporary names; on by default. Tests turn
    // it off to cover file systems without unnamed files.
    static void setUnnamedFilesEnabled(bool enabled);
    // The hidden name of the file being written; empty while it has no name.
    QString temporaryPath() const;
    bool isOpen() const { return fd_ >= 0; }
    // Whether some write or the closing failed, and why (POSIX error with the path).
    bool hasFailed() const { return failed_; }
    TWError error() const { return error_; }

private:
    AKFileHandle() = default;
    void fail(const char* method, const char* call, int code);
    bool placeUnnamed();
    bool placeHidden();
    bool closeDescriptor();

    std::shared_ptr<const AKFolderDescriptor> folder_;
    QString name_;
    QString temporaryName_;
    int fd_ = -1;
    AKFileHandleNaming naming_ = AKFileHandleNaming::ReplaceExisting;
    bool failed_ = false;
    TWError error_;
};
