#pragma once

#include "../Package.h"
#include "../PackageKinds.h"
#include "ZipArchive.h"

namespace Parcel {

// A ZIP package, read through libzip: stored and deflated entries (and whatever else libzip
// decompresses), ZIP64, folders from the paths. Encrypted entries are listed but not
// extractable.
class CZIPFile final : public CPackage {
public:
    CZIPFile() = default;
    ~CZIPFile() override;

    EPackageType GetType() const override { return PACKAGE_ZIP; }
    // The archive behind the package while it is open (for checking entries' CRC-32).
    const std::shared_ptr<CZipArchive>& GetArchive() const { return archive_; }

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override { archive_.reset(); }

private:
    std::shared_ptr<CZipArchive> archive_;
};

// ZIP package ("PK" first).
extern const SPackageKind ZIPPackageKind;

} // namespace Parcel
