#pragma once

// A ZIP archive read through libzip, from a whole file or from a range of one (a level's
// pakfile lump). Shared by the package that lists it and the streams that read its entries;
// libzip's archive object is not safe on several threads at once, so every call into it
// takes the archive's lock.

#include "../Directory.h"
#include "../Stream.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct zip;

namespace Parcel {

class CZipArchive : public std::enable_shared_from_this<CZipArchive> {
public:
    struct Entry {
        uint64_t index = 0; // libzip's
        uint64_t size = 0;
        uint32_t crc = 0;
        bool extractable = false;
    };

    // Null with `reason` when the bytes [start, start + length) of `path` are no ZIP archive
    // libzip can read (length 0: to the end of the file).
    static std::shared_ptr<CZipArchive> Open(const std::string& path, uint64_t start, uint64_t length,
                                             std::string& reason);
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // Adds every entry under `root`: names as UTF-8 (or CP437 when the entry says so), split
    // into folders at '/' and '\'; a name ending in '/' is a folder only. Entry i of the
    // result has the id `firstId` + i. Encrypted entries and unknown methods are listed but
    // not extractable.
    void AddEntries(CDirectoryFolder& root, uint32_t firstId);
    const std::vector<Entry>& Entries() const { return entries_; }
    // A stream over entry `entry`'s uncompressed bytes; libzip checks the CRC-32 at the end
    // and a mismatch is the stream's error.
    std::unique_ptr<Streams::IStream> CreateStream(size_t entry) const;
    const std::string& path() const { return path_; }

private:
    friend class CZipStream;
    CZipArchive() = default;
    std::string path_;
    mutable std::mutex mutex_;
    struct zip* zip_ = nullptr;
    std::vector<Entry> entries_;
};

} // namespace Parcel
