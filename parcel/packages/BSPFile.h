#pragma once

#include "../Package.h"
#include "../PackageKinds.h"
#include "MipTexture.h"

#include <vector>

namespace Parcel {

// A Half-Life level (BSP version 30). Shows its entity lump as "<level name>.ent" text and
// each texture embedded in the level as "<name>.bmp", like a WAD texture; textures the level
// takes from outside WADs are not listed.
class CBSPFile final : public CPackage {
public:
    CBSPFile() = default;
    ~CBSPFile() override;

    EPackageType GetType() const override { return PACKAGE_BSP; }

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override;

private:
    struct Item {
        uint64_t offset = 0;
        uint64_t length = 0;
        bool bitmap = false;
        MipTexture::Layout layout;
    };
    std::vector<Item> items_;
};

// Half-Life level (BSP version 30).
extern const SPackageKind BSPPackageKind;

} // namespace Parcel
