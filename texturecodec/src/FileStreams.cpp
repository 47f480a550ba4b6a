/*
 * Implements a file reader and a file writer over POSIX descriptors. Both share the helpers for
 * size, position and seeking, and use a descriptor of -1 to mean closed. Open must succeed before
 * data can move: on a closed stream the transfers, sizes and positions all come back as 0. Failed
 * opens, reads and writes leave a message in LastError, while failed seeks and size queries do
 * not.
 */
#include "texturecodec/Error.h"
#include "texturecodec/Readers.h"
#include "texturecodec/Writers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Texcodex::IO {

namespace {

int Whence(SeekMode mode) {
    switch (mode) {
    case SeekMode::Current:
        return SEEK_CUR;
    case SeekMode::End:
        return SEEK_END;
    case SeekMode::Begin:
    default:
        return SEEK_SET;
    }
}

uint32_t SizeOf(int descriptor) {
    struct stat status {};
    // Zero stands for a closed stream or a failed query as well as for an empty file, so it does
    // not prove that the file is empty.
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return 0;
    // Streams are 32-bit: larger files are seen as truncated and fail their size checks.
    return status.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(status.st_size);
}

uint32_t PointerOf(int descriptor) {
    if (descriptor < 0) return 0;
    // Seeking by zero from the current position reports the offset without moving it.
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

uint32_t SeekIn(int descriptor, int64_t offset, SeekMode mode) {
    if (descriptor < 0) return 0;
    const off_t position = lseek(descriptor, static_cast<off_t>(offset), Whence(mode));
    // A refused seek leaves the offset alone, so the unchanged position is returned. Callers
    // detect failure by comparing the result with the position they asked for.
    return position < 0 ? PointerOf(descriptor) : static_cast<uint32_t>(position);
}

} // namespace

namespace Readers {

CFileReader::CFileReader(const char* path) : path(path != nullptr ? path : "") {}

CFileReader::~CFileReader() {
    Close();
}

bool CFileReader::Open() {
    // Closing first lets the same object be opened again without leaking the earlier descriptor.
    Close();
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        LastError().Set("Error opening file.", true);
        return false;
    }
    return true;
}

void CFileReader::Close() {
    if (descriptor >= 0) {
        ::close(descriptor);
        // Resetting makes a second Close harmless, including the one from the destructor.
        descriptor = -1;
    }
}

uint32_t CFileReader::GetStreamSize() const {
    return SizeOf(descriptor);
}
uint32_t CFileReader::GetStreamPointer() const {
    return PointerOf(descriptor);
}
uint32_t CFileReader::Seek(int64_t offset, SeekMode mode) {
    return SeekIn(descriptor, offset, mode);
}

bool CFileReader::Read(char& byte) {
    return Read(&byte, 1) == 1;
}

uint32_t CFileReader::Read(void* buffer, uint32_t count) {
    if (descriptor < 0) return 0;
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    // One read may deliver less than requested, so the loop continues until the count is met, the
    // file ends or an error occurs. A result below count therefore means end of file or failure.
    while (done < count) {
        const ssize_t got = ::read(descriptor, out + done, count - done);
        if (got < 0) {
            // A signal interrupted the call before any data moved, so it is simply repeated.
            if (errno == EINTR) continue;
            LastError().Set("read() failed.", true);
            break;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

} // namespace Readers

namespace Writers {

CFileWriter::CFileWriter(const char* path) : path(path != nullptr ? path : "") {}

CFileWriter::~CFileWriter() {
    Close();
}

bool CFileWriter::Open() {
    Close();
    // An existing file is emptied as soon as it is opened, before the first write. The mode
    // applies to newly created files and is narrowed by the process umask.
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        LastError().Set("Error opening file.", true);
        return false;
    }
    return true;
}

void CFileWriter::Close() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

uint32_t CFileWriter::GetStreamSize() const {
    return SizeOf(descriptor);
}
uint32_t CFileWriter::GetStreamPointer() const {
    return PointerOf(descriptor);
}
uint32_t CFileWriter::Seek(int64_t offset, SeekMode mode) {
    return SeekIn(descriptor, offset, mode);
}

bool CFileWriter::Write(char byte) {
    return Write(&byte, 1) == 1;
}

uint32_t CFileWriter::Write(const void* buffer, uint32_t count) {
    if (descriptor < 0) return 0;
    const auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(descriptor, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            LastError().Set("write() failed", true);
            break;
        }
        // Stops when no progress is made, which would otherwise loop forever; the caller sees a
        // short count.
        if (put == 0) break;
        done += static_cast<uint32_t>(put);
    }
    return done;
}

} // namespace Writers

} // namespace Texcodex::IO
