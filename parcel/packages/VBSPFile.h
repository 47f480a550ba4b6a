#pragma once

#include "../Package.h"
#include "../PackageKinds.h"
#include "ZipArchive.h"

#include <vector>

namespace Parcel {

// A Source level (VBSP, versions 17 to 29, which share the header: 64 lumps of offset,
// length, version and four-character code, then the map revision). Its tree is the files of
// the embedded ZIP in the pakfile lump (40), plus the entity lump (0) as "<level>.ent" text.
// An entity lump compressed with the "LZMA" header is decoded with liblzma; one whose header
// does not hold together is listed but not extractable. A pakfile that is no readable ZIP is
// logged and leaves the level with its entities only.
class CVBSPFile final : public CPackage {
public:
    enum : uint32_t {
        VBSP_ATTRIBUTE_VERSION = 0,
        VBSP_ATTRIBUTE_MAP_REVISION = 1,
    };
    static constexpr uint32_t LUMP_ENTITIES = 0;
    static constexpr uint32_t LUMP_PAKFILE = 40;

    CVBSPFile() = default;
    ~CVBSPFile() override;

    EPackageType GetType() const override { return PACKAGE_VBSP; }
    bool GetAttribute(uint32_t attribute, ParcelAttribute& value) const override;
    bool GetEntryChecksum(const CDirectoryFile& file, uint32_t& crc) const override;

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override;

private:
    struct Entities {
        uint64_t offset = 0;
        uint64_t length = 0; // stored bytes (the text, or the LZMA header and stream)
        uint64_t size = 0;   // the text's size
        bool compressed = false;
    };
    Entities entities_;
    std::shared_ptr<CZipArchive> pakfile_;
    uint32_t version_ = 0;
    uint32_t mapRevision_ = 0;
};

// Source level.
extern const SPackageKind VBSPPackageKind;

} // namespace Parcel
