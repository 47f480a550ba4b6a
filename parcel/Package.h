#pragma once

#include "Directory.h"
#include "MappedFile.h"
#include "PackageType.h"
#include "Stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Parcel {

struct SVerifyReport;
class IEntryCheck;

struct ParcelAttribute {
    uint32_t uiValue = 0;
};

// One opened package. Open maps the file and builds the whole directory; after that the
// package is read-only, so streams may be created, read and released on any thread while
// another thread walks the directory.
class CPackage {
public:
    CPackage() = default;
    virtual ~CPackage();
    CPackage(const CPackage&) = delete;
    CPackage& operator=(const CPackage&) = delete;

    virtual EPackageType GetType() const = 0;
    // "VPK", "GCF", ... from the kind table.
    const char* GetTypeName() const;

    // `mode` is a combination of PARCEL_MODE_* bits. Writing is not supported: a mode with
    // PARCEL_MODE_WRITE fails. A failure logs a one-line reason and leaves no root.
    bool Open(const char* path, unsigned mode);
    void Close();
    bool IsOpened() const { return root_ != nullptr; }
    const std::string& GetPath() const { return path_; }
    // Why the last Open failed (empty after a success).
    const std::string& GetLastError() const { return lastError_; }

    CDirectoryFolder* GetRoot() const { return root_.get(); }
    virtual bool GetAttribute(uint32_t attribute, ParcelAttribute& value) const;

    uint32_t GetFileSize(const CDirectoryFile* file) const;
    uint64_t GetFileSize64(const CDirectoryFile* file) const;

    // Fills `stream` with a new stream over the file's bytes; false (and no stream) when the
    // file is not extractable or belongs to another package. Every stream is handed back
    // through ReleaseStream.
    bool CreateStream(const CDirectoryFile* file, Streams::IStream*& stream);
    void ReleaseStream(Streams::IStream*& stream);

    // The CRC-32 the package stores for a file's whole content, where the format keeps one.
    virtual bool GetEntryChecksum(const CDirectoryFile& file, uint32_t& crc) const;
    // Checks the records the format keeps about its own parts (hash sections), adding what
    // does not match to `report` (Verify.h). The base has none.
    virtual void VerifyRecords(SVerifyReport& report) const;
    // A check of a file's bytes as they are read, where the format keeps more than one CRC-32
    // per file; null when it keeps nothing of the kind.
    virtual std::unique_ptr<IEntryCheck> CreateEntryCheck(const CDirectoryFile& file) const;

protected:
    // Parses the mapped package and builds the directory under `root`. On failure, sets
    // `reason` (one line) and returns false.
    virtual bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode,
                             CDirectoryFolder& root, std::string& reason) = 0;
    // A stream over an extractable file of this package.
    virtual std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const = 0;
    // Drops everything OpenPackage built; the base drops the root and the mapping.
    virtual void ClosePackage() {}

    const std::shared_ptr<const CMappedFile>& GetMappedFile() const { return file_; }

private:
    std::string path_;
    std::string lastError_;
    std::shared_ptr<const CMappedFile> file_;
    std::unique_ptr<CDirectoryFolder> root_;
};

} // namespace Parcel
