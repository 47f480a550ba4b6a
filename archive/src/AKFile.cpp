/*
 * Turns one package entry into bytes in memory or into a file on disk. Every read goes through a
 * stream that the entry's package creates and must get back, so opening and closing are paired in
 * two helpers. Writing to disk is the work of AKFileWriter, which owns a stream and a file handle
 * together: begin opens both, writeNextChunk moves the bytes, and finish or cancel ends the write.
 * A file gets its final name only in finish, after the byte count has been compared with the
 * stream's size. AKFile offers this in one call or as begin, continue and finish steps that share
 * writer_.
 */
#include "AKFile.h"

#include "AKDestinationFolder.h"
#include "AKFileHandle.h"
#include "AKPlatform.h"
#include "parcel/Package.h"

#include <QDir>
#include <QFileInfo>

using Parcel::Streams::IStream;

// A null directoryFile is accepted: the item then takes no name or size from the package and ends
// up not extractable and invisible.
AKFile::AKFile(AKNode* parent, const Parcel::CDirectoryFile* directoryFile, AKArchiveFile* container)
    : AKItem(parent, std::nullopt, {}, container) {
    bool extractable = false;
    if (directoryFile) {
        setNameFromParcel(directoryFile);
        extractable = directoryFile->GetExtractable();
        // The 64-bit size: entries of 4 GiB and more exist in VPK archives.
        setSize(directoryFile->GetPackage() ? int64_t(directoryFile->GetPackage()->GetFileSize64(directoryFile))
                                            : int64_t(directoryFile->GetSize()));
    }
    setExtractable(extractable);
    setVisible(extractable); // data that cannot be read makes an invisible item
    // Called for every item, but the type it returns is used only for an extractable one; the
    // others get the not-extractable type.
    const AKItemFileType fileType = takeSharedTexts(false);
    setFileType(extractable ? fileType : AKItemNotExtractableFileType);
    setLeaf(true);
}

AKFile::~AKFile() = default; // an unfinished writer cancels itself

const Parcel::CDirectoryFile* AKFile::directoryFile() const {
    // The cast is unchecked, so it holds only while the entry behind a file item is a
    // CDirectoryFile, the one kind the constructor takes.
    return static_cast<const Parcel::CDirectoryFile*>(directoryEntry());
}

namespace {

// A stream over the entry, created and opened; null (logged) on failure.
IStream* openStream(const AKFile& item, const char* method) {
    // On success the caller owns an open stream and has to hand it to closeStream. A missing
    // entry, a missing package and a failed CreateStream all end in the same log line and null.
    const Parcel::CDirectoryFile* file = item.directoryFile();
    Parcel::CPackage* package = file ? file->GetPackage() : nullptr;
    IStream* stream = nullptr;
    if (!package || !package->CreateStream(file, stream) || !stream) {
        akLog(item.className(), method, QStringLiteral("file->GetPackage()-CreateStream() failed!"));
        return nullptr;
    }
    // A stream that was created but did not open still belongs to the package, so it is released
    // here, without a Close.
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
    // The pointer is the same on each call from one thread, so a caller must be done with the
    // bytes before anything else on that thread fills the buffer.
    thread_local std::unique_ptr<char[]> buffer(new char[AKFile::ChunkSize]);
    return buffer.get();
}

// Takes the pointer by reference and nulls it, so a second call does nothing and the stream is not
// released twice.
void closeStream(const AKFile& item, IStream*& stream) {
    if (!stream) return;
    stream->Close();
    item.directoryFile()->GetPackage()->ReleaseStream(stream);
    stream = nullptr;
}

} // namespace

// Null and empty differ here: null means the item is not extractable, while an entry of zero
// bytes, or one whose stream cannot be opened, gives an empty array that is not null.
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
    // If no chunk was appended the array is still null, so it is swapped for an empty one to keep
    // that difference.
    return bytes.isNull() ? QByteArray("") : bytes;
}

namespace {

QString incompleteMessage(const QString& path, int64_t written, uint64_t size) {
    return QStringLiteral(
               "The file \"%1\" could not be written completely: the package gave %2 of its %3 bytes.")
        .arg(QFileInfo(path).fileName())
        .arg(written)
        .arg(size);
}

} // namespace

// Checks run from the cheapest to the one that touches the disk: extractable, the entry's own
// names, the name wanted on disk, the stream, then the file handle. The writer keeps a plain
// pointer to the file item, so the item must outlive it.
std::unique_ptr<AKFileWriter> AKFileWriter::begin(const AKFile& file, AKFolderRef folder, const QString& name,
                                                  AKFileHandleNaming naming, const char* method,
                                                  TWError* error) {
    if (error) *error = TWError();
    if (!file.isExtractable()) {
        if (error) *error = akError(AKItemNotExtractableError);
        return nullptr;
    }
    if (!file.checkSafeNamesForWriting(method, error)) return nullptr;
    // The name on disk can differ from the entry's own, so it is checked separately from the names
    // in the package.
    if (!AKItem::isSafeFileName(name)) {
        if (error)
            *error = akError(AKUnsafeFileNameError,
                             QStringLiteral("The name \"%1\" cannot be used for a file on disk.").arg(name));
        return nullptr;
    }
    std::unique_ptr<AKFileWriter> writer(new AKFileWriter);
    // Set before the stream is opened, because the destructor can release a stream only through
    // file_.
    writer->file_ = &file;
    // The stream first: data that cannot be read leaves nothing behind on disk.
    writer->stream_ = openStream(file, method);
    if (!writer->stream_) {
        if (error)
            *error = akError(
                AKUnreadableEntryError,
                QStringLiteral("The data of \"%1\" cannot be read from the package.").arg(file.name()));
        return nullptr;
    }
    // Worked out before the folder reference is moved into the handle; afterwards it could not be
    // used for the log line.
    const QString path = folder ? folder->pathOf(name) : name;
    writer->handle_ = AKFileHandle::fileHandleForWritingInFolder(std::move(folder), name, naming, error);
    if (!writer->handle_) {
        akLog(file.className(), method,
              QStringLiteral("failed to create fileHandle at path == %1").arg(path));
        return nullptr; // the writer releases its stream
    }
    return writer;
}

AKFileWriter::~AKFileWriter() {
    // A handle still present means that neither finish nor cancel has run, so the partial file is
    // dropped. After finish the handle is gone and the placed file stays.
    if (handle_) cancel(nullptr);
    // Covers a writer whose stream opened but whose file handle could not be made.
    releaseStream();
}

void AKFileWriter::useReadWindow(Parcel::CReadWindow* window) {
    if (stream_) stream_->UseReadWindow(window);
}

void AKFileWriter::releaseStream() {
    if (file_) closeStream(*file_, stream_);
}

// Moves at most one chunk. False means the end of the data, a failure, or a writer already ended;
// error is filled only for a write failure, so a caller has to go on to finish to learn whether
// the file is complete.
bool AKFileWriter::writeNextChunk(int64_t* length, TWError* error, int64_t kernelChunk) {
    if (length) *length = 0;
    if (!stream_ || !handle_) return false;
    if (stream_->CopiesToDescriptors()) {
        // The bytes go from the package's descriptor to the file's without passing through
        // this process, so memory stays flat whatever the entry's size.
        const size_t want = size_t(kernelChunk > 0 ? kernelChunk : AKFile::ChunkSize);
        size_t copied = 0;
        // The lambda stores the count in copied because writeByCopy returns only success or
        // failure.
        const bool wrote = handle_->writeByCopy([&](int out, int& writeError) {
            copied = stream_->CopyToDescriptor(out, want, writeError);
            return int64_t(copied);
        });
        // Added before the failure check, so bytes that went out ahead of an error are counted
        // too.
        bytesWritten_ += int64_t(copied);
        if (length) *length = int64_t(copied);
        if (!wrote) {
            if (error) *error = handle_->error();
            return false;
        }
        return copied > 0;
    }
    char* chunk = chunkBuffer();
    const size_t read = stream_->Read(chunk, AKFile::ChunkSize);
    if (read == 0) return false; // the end, or a read error that `finish` tells apart
    const int64_t written = handle_->writeData(chunk, int64_t(read));
    bytesWritten_ += written;
    if (length) *length = written;
    // writeData already retries partial writes, so a smaller count means that the write itself
    // failed.
    if (written != int64_t(read)) {
        if (error) *error = handle_->error();
        return false;
    }
    return true;
}

// Ends the write in a fixed order: read the expected size, give back the stream, reject failed or
// short data, then let the handle place the file. With no handle the write was already ended, and
// that counts as success.
bool AKFileWriter::finish(QString* resultingPath, TWError* error) {
    if (!handle_) return true;
    // Must be asked before the stream is released on the next line.
    const uint64_t streamSize = stream_ ? stream_->GetStreamSize() : 0;
    releaseStream();
    // Common exit for a file that must not be placed. The path is saved first because the handle
    // is gone afterwards.
    const auto drop = [&](const TWError& reason) {
        finalPath_ = handle_->path();
        handle_->discardFile();
        handle_.reset();
        akLog(file_->className(), "finishWritingWithError:",
              QStringLiteral("incomplete file at %1: %2").arg(finalPath_, reason.localizedDescription()));
        if (error) *error = reason;
        return false;
    };
    // Tested before the byte count: a full disk also leaves too few bytes, and it should be
    // reported as the write error, not as a short package.
    if (handle_->hasFailed()) return drop(handle_->error());
    // A package cut short under us: nothing short is ever put in place.
    if (uint64_t(bytesWritten_) != streamSize)
        return drop(
            akError(AKIncompleteWriteError, incompleteMessage(handle_->path(), bytesWritten_, streamSize)));
    const bool placed = handle_->closeFile();
    // Read after closeFile, which may have moved on to another name when unique naming found the
    // first one taken.
    finalPath_ = handle_->path();
    const TWError closing = handle_->error();
    handle_.reset();
    if (!placed) {
        akLog(file_->className(), "finishWritingWithError:",
              QStringLiteral("incomplete file at %1: %2").arg(finalPath_, closing.localizedDescription()));
        if (error) *error = closing;
        return false;
    }
    if (resultingPath) *resultingPath = finalPath_;
    return true;
}

// Can be called more than once: without a handle there is nothing to remove and the result is
// true.
bool AKFileWriter::cancel(TWError* error) {
    releaseStream();
    if (!handle_) return true;
    // Taken before discardFile, which clears the temporary name. A file with no temporary name is
    // logged under its final path.
    const QString path = handle_->temporaryPath().isEmpty() ? handle_->path() : handle_->temporaryPath();
    finalPath_ = handle_->path();
    bool removed = handle_->discardFile();
    if (!removed) {
        akLog(file_->className(), "cancelWritingAndRemovePartialFileWithError:",
              QStringLiteral("failed to delete partial file at %1").arg(path));
        if (error) *error = akPosixError(errno, path);
    }
    handle_.reset();
    return removed;
}

namespace {

// The path form's steps before the writer: the entry checks, the parent folder chain and
// the unique name. Gives the final path, or null on failure.
QString preparePath(const AKFile& item, const char* method, const QString& path, bool assureUniqueFilename,
                    TWError* error) {
    // The writer makes these checks again, but they have to come before akCreateDirectory so that
    // a refused entry leaves no new folders on disk.
    if (!item.isExtractable()) {
        if (error) *error = akError(AKItemNotExtractableError, item.damageReason());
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
    // This unique name is only a first choice. If someone takes it before the file is closed, the
    // handle moves to the next free form.
    return assureUniqueFilename ? akUniqueFilename(path) : path;
}

std::unique_ptr<AKFileWriter> beginAtPath(const AKFile& item, const char* method, const QString& path,
                                          bool assureUniqueFilename, QString* resultingPath, TWError* error) {
    if (error) *error = TWError();
    if (resultingPath) *resultingPath = QString();
    const QString finalPath = preparePath(item, method, path, assureUniqueFilename, error);
    // The error was already filled in by preparePath.
    if (finalPath.isNull()) return nullptr;
    const QFileInfo info(finalPath);
    AKFolderRef folder = AKFolderDescriptor::open(info.path(), error);
    if (!folder) {
        akLog(item.className(), method,
              QStringLiteral("failed to create fileHandle at path == %1").arg(finalPath));
        return nullptr;
    }
    auto writer = AKFileWriter::begin(item, std::move(folder), info.fileName(),
                                      assureUniqueFilename ? AKFileHandleNaming::UniqueName
                                                           : AKFileHandleNaming::ReplaceExisting,
                                      method, error);
    // Provisional under unique naming; a successful finish overwrites it with the name really
    // used.
    if (writer && resultingPath) *resultingPath = writer->path();
    return writer;
}

} // namespace

bool AKFile::writeToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                         TWError* error) {
    static const char* method = "writeToFile:assureUniqueFilename:resultingPath:error:";
    auto writer = beginAtPath(*this, method, path, assureUniqueFilename, resultingPath, error);
    if (!writer) return false;
    int64_t length = 0;
    TWError failure;
    // All the work is in the condition. The loop also stops at a read that came up short, which
    // finish then detects by size.
    while (writer->writeNextChunk(&length, &failure)) {
    }
    TWError finishing;
    const bool written = writer->finish(resultingPath, &finishing);
    // The chunk error came first and is the cause, so it wins over what finish reports.
    if (error) *error = failure.isNull() ? finishing : failure;
    return written && failure.isNull();
}

bool AKFile::beginWritingToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                                TWError* error) {
    static const char* method = "beginWritingToFile:assureUniqueFilename:resultingPath:error:";
    if (isWriting()) { // one partial write at a time
        if (error) *error = akPosixError(EBUSY, path);
        return false;
    }
    writer_ = beginAtPath(*this, method, path, assureUniqueFilename, resultingPath, error);
    return writer_ != nullptr;
}

// False with a null error means no more bytes came, or no write is in progress.
bool AKFile::continueWritingPartialBytesOfLength(int64_t* length, TWError* error) {
    if (error) *error = TWError();
    if (length) *length = 0;
    return writer_ && writer_->writeNextChunk(length, error);
}

bool AKFile::finishWritingWithError(TWError* error) {
    return finishWritingWithError(error, nullptr);
}

bool AKFile::finishWritingWithError(TWError* error, QString* resultingPath) {
    if (error) *error = TWError();
    if (resultingPath) *resultingPath = QString();
    // With no write in progress there is nothing to finish, which is reported as success.
    if (!writer_) return true;
    const bool written = writer_->finish(resultingPath, error);
    // Dropped after a failure as well, since finish has already discarded the partial file; a new
    // write can then begin.
    writer_.reset();
    return written;
}

// The result is true in every case; a partial file that could not be removed shows only in error.
bool AKFile::cancelWritingAndRemovePartialFileWithError(TWError* error) {
    if (error) *error = TWError();
    if (writer_) writer_->cancel(error);
    writer_.reset();
    return true;
}
