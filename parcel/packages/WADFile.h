#pragma once

#include "../Package.h"
#include "../PackageKinds.h"
#include "MipTexture.h"

#include <vector>

namespace Parcel {

// A Half-Life texture package (WAD3): one file per lump. Mip textures are shown as
// "<name>.bmp", an 8-bit BMP of the full-size image made when the file is streamed; every
// other lump keeps its raw bytes under its name.
class CWADFile final : public CPackage {
public:
    static constexpr uint8_t LUMP_TYPE_PALETTE = 0x40; // also used by spray decals in mip texture layout
    static constexpr uint8_t LUMP_TYPE_MIP_TEXTURE = 0x43;

    CWADFile() = default;
    ~CWADFile() override;

    EPackageType GetType() const override { return PACKAGE_WAD; }

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override;

private:
    struct Lump {
        uint32_t offset = 0;
        uint32_t length = 0;
        bool bitmap = false;
        MipTexture::Layout layout;
    };
    std::vector<Lump> lumps_;
};

// WAD texture package.
extern const SPackageKind WADPackageKind;

} // namespace Parcel
