#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// An output file being extracted. The data goes to a temporary file in the destination
// folder, unnamed where the file system allows it and otherwise under a hidden name, which
// takes the final name only when the handle closes, so a half-written file never carries
// that name. A file already at the path is replaced at close, not before; discarding removes
// the temporary file and leaves the path as it was.
class AKFileHandle {
public:
    // A new handle, or null (logged) when the file cannot be created: no parent folder, a
    // folder in the way, no permission.
    static std::unique_ptr<AKFileHandle> fileHandleForWritingAtPath(const QString& path);
    static std::unique_ptr<AKFileHandle> initForWritingAtPath(const QString& path);
    ~AKFileHandle(); // closes the file
    AKFileHandle(const AKFileHandle&) = delete;
    AKFileHandle& operator=(const AKFileHandle&) = delete;

    // Writes all bytes at the current position; returns the number actually written (a
    // failure is logged and remembered, see `hasFailed`).
    int64_t writeData(const void* bytes, int64_t length);
    int64_t writeData(const QByteArray& bytes) { return writeData(bytes.constData(), bytes.size()); }
    void synchronizeFile();
    // Closes the file and puts it in place under `path`; false (logged) when that fails.
    bool closeFile();
    // Closes and removes the temporary file; the path is left untouched.
    bool discardFile();
    uint64_t offsetInFile() const;
    void seekToFileOffset(uint64_t offset);
    uint64_t seekToEndOfFile();
    void truncateFileAtOffset(uint64_t offset);

    QString path() const { return path_; }
    void setPath(const QString& path) { path_ = path; }
    // The hidden name of the file being written; empty while it has no name.
    QString temporaryPath() const { return temporaryPath_; }
    bool isOpen() const { return fd_ >= 0; }
    // Whether some write or the closing failed.
    bool hasFailed() const { return failed_; }

private:
    AKFileHandle() = default;

    QString path_;
    QString temporaryPath_;
    int fd_ = -1;
    // Nothing was at the path when the handle opened, so closing must not replace anything.
    bool pathWasFree_ = true;
    bool failed_ = false;
};
