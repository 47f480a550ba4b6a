#include "AKFile.h"

#include "AKFileHandle.h"
#include "AKPlatform.h"
#include "parcel/Package.h"

#include <QDir>
#include <QFileInfo>

using Parcel::Streams::IStream;

AKFile::AKFile(AKNode* parent, const Parcel::CDirectoryFile* directoryFile, AKArchiveFile* container)
    : AKItem(parent, std::nullopt, {}, container), file_(directoryFile) {
    bool extractable = false;
    if (file_) {
        setNameFromParcel(file_->GetName());
        extractable = file_->GetExtractable();
        // The 64-bit size: entries of 4 GiB and more exist in VPK archives.
        setSize(file_->GetPackage() ? int64_t(file_->GetPackage()->GetFileSize64(file_))
                                    : int64_t(file_->GetSize()));
    }
    setExtractable(extractable);
    setVisible(extractable); // data that cannot be read makes an invisible item
    const AKTypeInfo info = akTypeInfoForExtension(nameExtension());
    setType(info.type);
    setKind(info.kind);
    setFileType(extractable ? info.fileType : AKItemNotExtractableFileType);
    setLeaf(true);
}

AKFile::~AKFile() {
    if (isWriting()) cancelWritingAndRemovePartialFileWithError(nullptr);
}

namespace {

// A stream over the entry, created and opened; null (logged) on failure.
IStream* openStream(const AKFile& item, const char* method) {
    const Parcel::CDirectoryFile* file = item.directoryFile();
    Parcel::CPackage* package = file ? file->GetPackage() : nullptr;
    IStream* stream = nullptr;
    if (!package || !package->CreateStream(file, stream) || !stream) {
        akLog(item.className(), method, QStringLiteral("file->GetPackage()-CreateStream() failed!"));
        return nullptr;
    }
    if (!stream->Open(Parcel::PARCEL_MODE_READ)) {
        akLog(item.className(), method,
              QStringLiteral("pInput->Open(PARCEL_MODE_READ) failed for item == %1").arg(item.description()));
        package->ReleaseStream(stream);
        return nullptr;
    }
    return stream;
}

// One chunk buffer per thread: nothing stays in it between calls, so the reads of every
// entry share it and no write allocates per file.
char* chunkBuffer() {
    thread_local std::unique_ptr<char[]> buffer(new char[AKFile::ChunkSize]);
    return buffer.get();
}

void closeStream(const AKFile& item, IStream*& stream) {
    if (!stream) return;
    stream->Close();
    item.directoryFile()->GetPackage()->ReleaseStream(stream);
    stream = nullptr;
}

} // namespace

QByteArray AKFile::data() const {
    if (!isExtractable()) return {};
    QByteArray bytes;
    IStream* stream = openStream(*this, "data");
    if (!stream) return QByteArray("");
    char* chunk = chunkBuffer();
    // Grows by what is actually read, never by what the package claims.
    while (const size_t read = stream->Read(chunk, ChunkSize))
        bytes.append(chunk, qsizetype(read));
    (void)stream->GetStreamSize();
    closeStream(*this, stream);
    return bytes.isNull() ? QByteArray("") : bytes;
}

namespace {

// Steps shared by the one-call and the partial write: the extractable and name checks, the
// parent folder chain and the unique name. Gives the final path, or null on failure.
QString preparePath(const AKFile& item, const char* method, const QString& path, bool assureUniqueFilename,
                    TWError* error) {
    if (!item.isExtractable()) {
        if (error) *error = akError(AKItemNotExtractableError);
        return {};
    }
    if (!item.checkSafeNamesForWriting(method, error)) return {};
    const QString parentPath = QFileInfo(path).path();
    TWError failure;
    if (!akCreateDirectory(parentPath, &failure)) {
        if (error) *error = failure;
        akLog(item.className(), method,
              QStringLiteral("failed to create directory at path == %1").arg(parentPath));
        return {};
    }
    return assureUniqueFilename ? akUniqueFilename(path) : path;
}

} // namespace

bool AKFile::writeToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                         TWError* error) {
    static const char* method = "writeToFile:assureUniqueFilename:resultingPath:error:";
    if (error) *error = TWError();
    if (resultingPath) *resultingPath = QString();
    const QString finalPath = preparePath(*this, method, path, assureUniqueFilename, error);
    if (finalPath.isNull()) return false;
    std::unique_ptr<AKFileHandle> handle = AKFileHandle::fileHandleForWritingAtPath(finalPath);
    if (!handle) {
        akLog(className(), method,
              QStringLiteral("failed to create fileHandle at path == %1").arg(finalPath));
        return false;
    }
    IStream* stream = openStream(*this, method);
    if (!stream) return false; // the handle closes as it goes, leaving the empty file
    char* chunk = chunkBuffer();
    uint64_t total = 0;
    while (const size_t read = stream->Read(chunk, ChunkSize))
        total += uint64_t(handle->writeData(chunk, int64_t(read))); // bytes that reached the file
    const uint64_t streamSize = stream->GetStreamSize();
    closeStream(*this, stream);
    if (resultingPath) *resultingPath = finalPath;
    if (total != streamSize) {
        handle->discardFile(); // a short file never appears under its name
        return false;
    }
    return handle->closeFile();
}

bool AKFile::beginWritingToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                                TWError* error) {
    static const char* method = "beginWritingToFile:assureUniqueFilename:resultingPath:error:";
    if (error) *error = TWError();
    if (resultingPath) *resultingPath = QString();
    if (isWriting()) return false; // one partial write at a time
    const QString finalPath = preparePath(*this, method, path, assureUniqueFilename, error);
    if (finalPath.isNull()) return false;
    if (resultingPath) *resultingPath = finalPath;
    handle_ = AKFileHandle::fileHandleForWritingAtPath(finalPath);
    if (!handle_) {
        akLog(className(), method,
              QStringLiteral("failed to create fileHandle at path == %1").arg(finalPath));
        return false;
    }
    stream_ = openStream(*this, method);
    if (!stream_) {
        handle_->closeFile();
        handle_.reset();
        return false;
    }
    bytesWritten_ = 0;
    return true;
}

bool AKFile::continueWritingPartialBytesOfLength(int64_t* length, TWError* error) {
    if (error) *error = TWError();
    if (length) *length = 0;
    if (!stream_ || !handle_) return false;
    char* chunk = chunkBuffer();
    const size_t read = stream_->Read(chunk, ChunkSize);
    if (read == 0) return false; // the end (or a read error)
    const int64_t written = handle_->writeData(chunk, int64_t(read));
    bytesWritten_ += written;
    if (length) *length = written;
    if (written != int64_t(read)) {
        if (error) *error = akPosixError(errno);
        return false;
    }
    return true;
}

bool AKFile::finishWritingWithError(TWError* error) {
    if (error) *error = TWError();
    if (!handle_) return true;
    const uint64_t streamSize = stream_ ? stream_->GetStreamSize() : 0;
    releaseStream();
    // A short file never appears under its name.
    const bool complete = uint64_t(bytesWritten_) == streamSize;
    const bool placed = complete ? handle_->closeFile() : (handle_->discardFile(), false);
    const QString path = handle_->path();
    handle_.reset();
    // A short file is not reported as written.
    if (!placed || uint64_t(bytesWritten_) != streamSize) {
        akLog(className(), "finishWritingWithError:",
              QStringLiteral("incomplete file at %1: %2 of %3 bytes written%4")
                  .arg(path)
                  .arg(bytesWritten_)
                  .arg(streamSize)
                  .arg(placed ? QString() : QStringLiteral(", not put in place")));
        if (error)
            *error = akError(AKIncompleteWriteError,
                             QStringLiteral("The file \"%1\" could not be written completely.")
                                 .arg(QFileInfo(path).fileName()));
        return false;
    }
    return true;
}

bool AKFile::cancelWritingAndRemovePartialFileWithError(TWError* error) {
    if (error) *error = TWError();
    releaseStream();
    if (handle_) {
        const QString path = handle_->temporaryPath().isEmpty() ? handle_->path() : handle_->temporaryPath();
        if (!handle_->discardFile()) {
            akLog(className(), "cancelWritingAndRemovePartialFileWithError:",
                  QStringLiteral("failed to delete partial file at %1").arg(path));
            if (error) *error = akPosixError(errno);
        }
        handle_.reset();
    }
    return true;
}

void AKFile::releaseStream() {
    closeStream(*this, stream_);
}
