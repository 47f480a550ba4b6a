/*
 * Connects the package interface to CZipArchive, which opens the file again by its path, fills the
 * folder tree and makes the streams.
 */
#include "ZIPFile.h"

namespace Parcel {

CZIPFile::~CZIPFile() = default;

bool CZIPFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned, CDirectoryFolder& root,
                           std::string& reason) {
    archive_ = CZipArchive::Open(file->path(), 0, 0, reason);
    if (!archive_) return false;
    // Starting at 0 makes each file id an index into the archive's entries, as CreateStream
    // expects.
    archive_->AddEntries(root, 0);
    return true;
}

std::unique_ptr<Streams::IStream> CZIPFile::CreateFileStream(const CDirectoryFile& file) const {
    return archive_ ? archive_->CreateStream(file.GetID()) : nullptr;
}

const SPackageKind ZIPPackageKind{PACKAGE_ZIP, "ZIP", "PK", nullptr,
                                  [] { return std::unique_ptr<CPackage>(new CZIPFile); }};

} // namespace Parcel
