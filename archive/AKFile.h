#pragma once

#include "AKItem.h"

#include <QByteArray>
#include <memory>

namespace Parcel {
class CDirectoryFile;
namespace Streams {
class IStream;
}
} // namespace Parcel

class AKFileHandle;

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
    const Parcel::CDirectoryFile* directoryFile() const { return file_; }

    // The whole content; null when the entry is not extractable, empty when its stream
    // cannot be read.
    QByteArray data() const;

    // Writes the whole file in one call; true when every byte of the stream was written.
    bool writeToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                     TWError* error) override;

    // A write in chunks the caller drives: begin, continue until it answers false, then
    // finish, or cancel at any point (which removes the partial file).
    bool beginWritingToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                            TWError* error);
    // Writes the next chunk; false with `length` 0 at the end of the data.
    bool continueWritingPartialBytesOfLength(int64_t* length, TWError* error);
    // Closes the stream and puts the file in place. False (AKIncompleteWriteError) when fewer
    // bytes reached the disk than the stream held or the file could not be put in place.
    bool finishWritingWithError(TWError* error);
    bool cancelWritingAndRemovePartialFileWithError(TWError* error);
    bool isWriting() const { return handle_ != nullptr; }

    // The content of an HTML or text entry as a string; null for every other entry.
    QString stringValue() const { return stringValueByExtractingToTempFile(false); }
    QString stringValueByExtractingToTempFile(bool extractToTempFile) const;

private:
    void releaseStream();

    const Parcel::CDirectoryFile* file_;
    // Held only during a partial write.
    std::unique_ptr<AKFileHandle> handle_;
    Parcel::Streams::IStream* stream_ = nullptr;
    int64_t bytesWritten_ = 0;
};
