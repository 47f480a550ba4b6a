#pragma once

#include "AKFileHandle.h"
#include "AKItem.h"

#include <QByteArray>
#include <memory>

namespace Parcel {
class CDirectoryFile;
class CReadWindow;
namespace Streams {
class IStream;
}
} // namespace Parcel

class AKFile;
class AKFolderDescriptor;

// One write of an entry's data to disk, chunk by chunk: the entry's open package stream and
// the output handle. Writers are independent, so one entry may be written by several
// operations at once, each on its own thread.
class AKFileWriter {
public:
    // A writer of `file` to `name` in an open folder, or null with `error` filled: not
    // extractable (AKItemNotExtractableError), an unsafe name (AKUnsafeFileNameError), data
    // that cannot be read (AKUnreadableEntryError) or a file that cannot be created (POSIX).
    // Nothing is created on disk when it fails. `method` names the caller in the log.
    static std::unique_ptr<AKFileWriter> begin(const AKFile& file,
                                               std::shared_ptr<const AKFolderDescriptor> folder,
                                               const QString& name, AKFileHandleNaming naming,
                                               const char* method, TWError* error);
    ~AKFileWriter(); // an unfinished write is cancelled
    AKFileWriter(const AKFileWriter&) = delete;
    AKFileWriter& operator=(const AKFileWriter&) = delete;

    // Writes the next chunk. False at the end of the data (`length` 0) and when the write
    // failed (`error` filled with the cause and the path; `length` the bytes that did land).
    // A stream that copies between descriptors goes through the kernel, `kernelChunk` bytes at
    // a time; every other one through memory, AKFile::ChunkSize at a time.
    bool writeNextChunk(int64_t* length, TWError* error, int64_t kernelChunk = 0);
    // Closes the stream and puts the file in place. False, with nothing under the name, when
    // a write failed (its POSIX error) or fewer bytes came from the package than it holds
    // (AKIncompleteWriteError).
    bool finish(QString* resultingPath, TWError* error);
    // Removes the partial file; the folder is left as it was.
    bool cancel(TWError* error);
    // Small pieces of the entry are read through `window`, the writing thread's own.
    void useReadWindow(Parcel::CReadWindow* window);

    // The path the file will take (after `finish`, the one it took).
    QString path() const { return handle_ ? handle_->path() : finalPath_; }
    int64_t bytesWritten() const { return bytesWritten_; }

private:
    AKFileWriter() = default;
    void releaseStream();

    const AKFile* file_ = nullptr;
    std::unique_ptr<AKFileHandle> handle_;
    Parcel::Streams::IStream* stream_ = nullptr;
    int64_t bytesWritten_ = 0;
    QString finalPath_;
};

// A file entry of a package, and the ways its data leaves the package.
class AKFile : public AKItem {
public:
    // Every read from a package stream asks for this many bytes; it is also the unit of
    // progress of a partial write.
    static constexpr int64_t ChunkSize = 131072;

    AKFile(AKNode* parent, const Parcel::CDirectoryFile* directoryFile, AKArchiveFile* container);
    // An unfinished partial write is cancelled, so its partial file does not linger.
    ~AKFile() override;

    const char* className() const override { return "AKFile"; }
    const Parcel::CDirectoryFile* directoryFile() const;

    // The whole content; null when the entry is not extractable, empty when its stream
    // cannot be read.
    QByteArray data() const;

    // Writes the whole file in one call; true when every byte of the stream was written. A
    // file that cannot be written completely is not left under the path.
    bool writeToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                     TWError* error) override;

    // A write in chunks the caller drives: begin, continue until it answers false, then
    // finish, or cancel at any point (which removes the partial file). The path's folders are
    // made as needed; links in the path given are followed (the caller chose it).
    bool beginWritingToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                            TWError* error);
    // Writes the next chunk; false with `length` 0 at the end of the data.
    bool continueWritingPartialBytesOfLength(int64_t* length, TWError* error);
    // Closes the stream and puts the file in place. False, with nothing put in place, when a
    // write failed (its POSIX error) or fewer bytes came from the package than it holds
    // (AKIncompleteWriteError).
    bool finishWritingWithError(TWError* error);
    // The same, also giving the path the file took (a unique name may have moved on).
    bool finishWritingWithError(TWError* error, QString* resultingPath);
    bool cancelWritingAndRemovePartialFileWithError(TWError* error);
    bool isWriting() const { return writer_ != nullptr; }

    // The content of an HTML or text entry as a string; null for every other entry.
    QString stringValue() const { return stringValueByExtractingToTempFile(false); }
    QString stringValueByExtractingToTempFile(bool extractToTempFile) const;

private:
    // Held only during a partial write.
    std::unique_ptr<AKFileWriter> writer_;
};
