#pragma once

#include "../Package.h"
#include "../PackageKinds.h"
#include "GCFDirectory.h"

#include <string>
#include <vector>

namespace Parcel {

// A Steam non-cache file: the directory of a cache whose files are ordinary files on disk,
// under <folder of the .ncf>/common/<name of the .ncf without its extension>/. A file is
// extractable when its data file is there with the size the directory gives.
class CNCFFile final : public CPackage {
public:
    // The attributes a non-cache file offers (numbered as a cache's).
    enum : uint32_t {
        NCF_ATTRIBUTE_VERSION = 0,
        NCF_ATTRIBUTE_ID = 1,
        NCF_ATTRIBUTE_LAST_VERSION_PLAYED = 5,
    };

    CNCFFile() = default;
    ~CNCFFile() override;

    EPackageType GetType() const override { return PACKAGE_NCF; }
    bool GetAttribute(uint32_t attribute, ParcelAttribute& value) const override;
    // The folder holding the data files (set once opened).
    const std::string& GetDataRoot() const { return dataRoot_; }

    // Where the data files of the non-cache file at `path` live.
    static std::string DataRootFor(const std::string& path);

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override;

private:
    SteamCache::FileHeader header_;
    std::string dataRoot_;
    std::vector<std::string> dataPaths_; // by directory index; empty for items without data
};

// Steam non-cache file.
extern const SPackageKind NCFPackageKind;

} // namespace Parcel
