/*
 * Opens package files read-only and serves their bytes, either as views into a memory mapping or
 * by positioned reads on the descriptor. Map and OpenUnmapped share Open, which first has
 * OpenRegularFile turn away anything that is not a regular file. The reading methods build on
 * ReadDirect and ReadAt, which take explicit offsets and leave the descriptor's file position
 * alone, so calls do not disturb one another. They return the number of bytes delivered and put
 * the reason for a shortfall in an error string.
 */
#include "../MappedFile.h"

#include "../ReadWindow.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Parcel {
namespace {

const char* WhatItIs(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a package";
    if (S_ISFIFO(mode)) return "is a named pipe, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    return "is not a regular file";
}

} // namespace

// On success the caller owns the descriptor. On failure the reason comes without the path, which
// the caller can put in front as Open does.
int OpenRegularFile(const std::string& path, std::string& reason) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. Both matter because the type is
    // checked only afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = errno == ENOENT ? std::string("no such file")
                                 : std::string("cannot be read: ") + std::strerror(errno);
        return -1;
    }
    // Asking the descriptor, not the path, makes the check apply to the very file that was opened,
    // even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = WhatItIs(info.st_mode);
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never block anyway; clear the flag so nothing depends on it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::shared_ptr<const CMappedFile> CMappedFile::Map(const std::string& path, std::string& reason) {
    return Open(path, true, reason);
}

std::shared_ptr<const CMappedFile> CMappedFile::OpenUnmapped(const std::string& path, std::string& reason) {
    return Open(path, false, reason);
}

std::shared_ptr<const CMappedFile> CMappedFile::Open(const std::string& path, bool map, std::string& reason) {
    const int fd = OpenRegularFile(path, reason);
    if (fd < 0) {
        reason = "cannot open " + path + ": " + reason;
        return nullptr;
    }
    struct stat info {};
    ::fstat(fd, &info);
    std::shared_ptr<CMappedFile> file(new CMappedFile);
    static std::atomic<uint64_t> serials{0};
    // From here the object owns the descriptor, so the early return below closes it through the
    // destructor.
    file->fd_ = fd;
    // The counter is atomic and raised before use, so files opened on several threads get
    // different serials, starting at 1.
    file->serial_ = ++serials;
    file->path_ = path;
    file->size_ = static_cast<uint64_t>(info.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // mmap refuses a length of zero. An empty file therefore opens successfully with data_ left
    // null.
    if (map && file->size_ > 0) {
        void* address = ::mmap(nullptr, static_cast<size_t>(file->size_), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            reason = "cannot map " + path + ": " + std::strerror(errno);
            file->size_ = 0;
            return nullptr;
        }
        file->data_ = static_cast<const uint8_t*>(address);
    }
    return file;
}

CMappedFile::~CMappedFile() {
    // size_ must still be the length that was mapped, or munmap would release the wrong range.
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
    if (fd_ >= 0) ::close(fd_);
}

// Reaching the end of the file is not an error here: the count is short and `error` stays as it
// was. ReadAt turns that case into a message.
size_t CMappedFile::ReadDirect(uint64_t offset, void* out, size_t length, std::string& error) const {
    size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(fd_, static_cast<uint8_t*>(out) + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path_ + ": " + std::strerror(errno);
            break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t CMappedFile::ReadAt(uint64_t offset, void* out, size_t length, std::string& error) const {
    const size_t done = ReadDirect(offset, out, length, error);
    // A read failure has already set its own message. Otherwise the file ended early: 20 bytes
    // asked at offset 90 of a 100-byte file give 10, and the message names byte 100 and 10 bytes
    // still to read.
    if (done < length && error.empty())
        error = path_ + " ends at byte " + std::to_string(offset + done) + ", before the " +
                std::to_string(length - done) + " bytes still to read: it was cut short while open";
    return done;
}

// Fills `out` and then `ahead` from consecutive bytes in one system call where possible. A result
// above `length` means that the excess lies in `ahead`; a short `ahead` is not reported as an
// error.
size_t CMappedFile::ReadAtAndAhead(uint64_t offset, void* out, size_t length, void* ahead, size_t aheadLength,
                                   std::string& error) const {
    iovec parts[2] = {{out, length}, {ahead, aheadLength}};
    const size_t total = length + aheadLength;
    size_t done = 0;
    while (done < total) {
        // The parts not yet filled, from where the last read stopped.
        iovec rest[2];
        int count = 0;
        // With parts of 100 and 50 bytes and 120 done, the first part is passed over, skip drops
        // to 20, and the one remaining part starts 20 bytes into `ahead` with 30 to go.
        for (size_t skip = done; const iovec& part : parts) {
            if (skip >= part.iov_len) {
                skip -= part.iov_len;
                continue;
            }
            rest[count++] = {static_cast<uint8_t*>(part.iov_base) + skip, part.iov_len - skip};
            skip = 0;
        }
        const ssize_t got = ::preadv(fd_, rest, count, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    // The piece itself short: read its rest alone, so the error tells what happened to it.
    if (done < length) done += ReadAt(offset + done, static_cast<uint8_t*>(out) + done, length - done, error);
    return done;
}

namespace {

constexpr uint64_t PageBytes = 4096;
constexpr size_t KernelCopyMinimum = 64 * 1024;

// Writes all of `bytes`; false with the errno in `writeError`.
bool writeAll(int out, const uint8_t* bytes, size_t length, int& writeError) {
    while (length > 0) {
        const ssize_t n = ::write(out, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so a full disk is reported; that way
            // writeError is nonzero after every failure.
            writeError = n < 0 ? errno : ENOSPC;
            return false;
        }
        // A write may take only part of the bytes, so the next round goes on behind them.
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

// Appends at the current position of `out`. writeError stays 0 unless the output failed, which
// tells a write failure from a read failure described in `error`. A piece whose write failed is
// left out of the result, even if some of it was written.
size_t CMappedFile::CopyTo(uint64_t offset, int out, size_t length, std::string& error, int& writeError,
                           CReadWindow* window) const {
    writeError = 0;
    size_t done = 0;
    // In the kernel when the bytes sit at the same place in their pages on both sides; across
    // page boundaries the kernel copy is slower than reads and writes. Any refusal or failure
    // falls to reads and writes, which also tell whether the package or the output was at fault.
    // Small pieces gain nothing from it and would pay for asking where the output stands.
    const off_t position = length >= KernelCopyMinimum ? ::lseek(out, 0, SEEK_CUR) : -1;
    // An output that cannot seek gives -1 and is never aligned. Output position 8292 and offset
    // 4196 both lie 100 bytes into a page, so they qualify.
    const bool aligned = position >= 0 && uint64_t(position) % PageBytes == offset % PageBytes;
    while (aligned && done < length) {
        // The source offset is passed explicitly, while the null output offset makes the kernel
        // advance the position of `out`. The writes below can thus continue from `done`.
        loff_t from = loff_t(offset + done);
        const ssize_t n = ::copy_file_range(fd_, &from, out, nullptr, length - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    constexpr size_t BufferSize = 128 * 1024;
    // One buffer per thread, allocated on first need and kept for later calls.
    thread_local std::unique_ptr<uint8_t[]> buffer;
    while (done < length) {
        const size_t want = std::min(BufferSize, length - done);
        size_t got = 0;
        if (window != nullptr && want <= CReadWindow::LargestPiece) {
            // Written from the window itself: no copy into a buffer of our own.
            const std::span<const uint8_t> bytes = window->Bytes(*this, offset + done, want, error);
            got = bytes.size();
            if (got > 0 && !writeAll(out, bytes.data(), got, writeError)) break;
        } else {
            if (!buffer) buffer.reset(new uint8_t[BufferSize]);
            got = ReadAt(offset + done, buffer.get(), want, error);
            if (got > 0 && !writeAll(out, buffer.get(), got, writeError)) break;
        }
        done += got;
        // A short read ends the copy, but only after the bytes it did deliver were written.
        if (got < want) break;
    }
    return done;
}

void CMappedFile::Prefetch(uint64_t offset, uint64_t length) const {
    // For posix_fadvise a length of 0 means up to the end of the file, so an empty range must not
    // reach it.
    if (length > 0) ::posix_fadvise(fd_, off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
}

bool CMappedFile::ReadRange(uint64_t offset, uint64_t length, std::vector<uint8_t>& out,
                            std::string& error) const {
    out.clear();
    // Checked before the resize, so an impossible length is refused before memory is reserved for
    // it. On any failure `out` is left empty.
    if (!Contains(offset, length)) {
        error = "bytes " + std::to_string(offset) + "+" + std::to_string(length) + " lie beyond the end of " +
                path_;
        return false;
    }
    out.resize(static_cast<size_t>(length));
    if (ReadAt(offset, out.data(), out.size(), error) == out.size()) return true;
    out.clear();
    return false;
}

// The view points into the mapping and is valid only while this object lives. A file without a
// mapping gives an empty span even for a range inside it.
std::span<const uint8_t> CMappedFile::Range(uint64_t offset, uint64_t length) const {
    if (!Contains(offset, length) || data_ == nullptr) return {};
    return {data_ + offset, static_cast<size_t>(length)};
}

} // namespace Parcel
