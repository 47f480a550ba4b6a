#pragma once

#include "../Package.h"
#include "../PackageKinds.h"

#include <vector>

namespace Parcel {

// A Quake-style PAK: a flat list of slash-separated names, shown as folders. An entry whose
// bytes lie outside the file is listed but not extractable.
class CPAKFile final : public CPackage {
public:
    CPAKFile() = default;
    ~CPAKFile() override;

    EPackageType GetType() const override { return PACKAGE_PAK; }

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override;

private:
    struct Entry {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    std::vector<Entry> entries_;
};

// PAK package.
extern const SPackageKind PAKPackageKind;

} // namespace Parcel
