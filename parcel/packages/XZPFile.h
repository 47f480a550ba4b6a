#pragma once

#include "../Package.h"
#include "../PackageKinds.h"

#include <vector>

namespace Parcel {

// An Xbox package (XZP version 6). Entries are found by the hash of their name; the names
// come from the package's name table, split into folders at '\'. An entry the table does not
// name is listed at the root under its hash in hexadecimal.
class CXZPFile final : public CPackage {
public:
    CXZPFile() = default;
    ~CXZPFile() override;

    EPackageType GetType() const override { return PACKAGE_XZP; }

    // The hash the package keys its entries by.
    static uint32_t NameHash(std::string_view path);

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

// Xbox package.
extern const SPackageKind XZPPackageKind;

} // namespace Parcel
