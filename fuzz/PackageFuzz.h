/*
 * Lets a fuzz target exercise one package reader by calling FuzzPackage with the reader's class as
 * the template argument. Nothing is compared: the results are thrown away, and a fault shows
 * itself as a crash, a hang or a sanitizer report. The bytes sit in a MemoryFile that must outlive
 * the package opened from it, and ReadAll then goes down from the root folder.
 */
#pragma once

// Shared body of the package fuzz targets: the input becomes a package file, which is
// opened, walked in full, and every extractable stream read to its end.

#include "parcel/Log.h"
#include "parcel/Parcel.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace FuzzSupport {

// The input as a file the readers can map: an anonymous in-memory file named by /proc.
class MemoryFile {
public:
    // write() may take less than it was given, so the loop goes on from where it stopped. If no
    // file can be made, path() stays empty.
    MemoryFile(const uint8_t* data, size_t size) {
        fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) return;
        size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd_, data + written, size - written);
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

inline void ReadAll(Parcel::CPackage& package, Parcel::CDirectoryFolder* folder, int depth) {
    // The depth limit keeps deeply nested or circular folders from using up the stack.
    if (folder == nullptr || depth > 512) return;
    // One static buffer serves all levels of the recursion, so 128 KiB is not taken from the stack
    // at each. Its content is never used, so levels may overwrite it.
    static uint8_t buffer[131072];
    for (uint32_t i = 0; i < folder->GetCount(); ++i) {
        Parcel::CDirectoryItem* item = folder->GetItem(i);
        if (item == nullptr) continue;
        (void)item->GetName();
        if (item->GetType() == Parcel::DIRECTORY_ITEM_FOLDER) {
            ReadAll(package, static_cast<Parcel::CDirectoryFolder*>(item), depth + 1);
        } else if (item->GetType() == Parcel::DIRECTORY_ITEM_FILE) {
            auto* file = static_cast<Parcel::CDirectoryFile*>(item);
            (void)package.GetFileSize(file);
            if (!file->GetExtractable()) continue;
            Parcel::Streams::IStream* stream = nullptr;
            if (!package.CreateStream(file, stream)) continue;
            if (stream->Open(Parcel::PARCEL_MODE_READ)) {
                // Reads until a call returns 0, which ends the stream whether through its end or
                // an error.
                while (stream->Read(buffer, sizeof buffer) != 0) {
                }
                (void)stream->GetStreamSize();
                stream->Close();
            }
            package.ReleaseStream(stream);
        }
    }
}

template <typename Package> int FuzzPackage(const uint8_t* data, size_t size) {
    // A static initialiser runs once for each reader class, so the log is silenced on the first
    // input and not set again for every one.
    static const bool quiet = [] {
        Parcel::SetLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    // Declared before the package so that it is destroyed after it, keeping the descriptor behind
    // the path open for as long as the reader may use it.
    MemoryFile file(data, size);
    Package package;
    if (package.Open(file.path().c_str(), Parcel::PARCEL_MODE_READ | Parcel::PARCEL_MODE_VOLATILE)) {
        Parcel::ParcelAttribute attribute;
        // Asks for eight attributes however many the format has, so indexes past the end are tried
        // as well.
        for (uint32_t a = 0; a < 8; ++a) (void)package.GetAttribute(a, attribute);
        ReadAll(package, package.GetRoot(), 0);
    }
    package.Close();
    return 0;
}

} // namespace FuzzSupport
