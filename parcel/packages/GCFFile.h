#pragma once

#include "../Package.h"
#include "../PackageKinds.h"
#include "GCFBlocks.h"
#include "GCFDirectory.h"
#include "GCFStream.h"

namespace Parcel {

// A Steam cache file: a directory plus a data area of fixed-size blocks that may be only
// partly downloaded. Files whose bytes are all present and stored plain are extractable;
// the others are listed but cannot be streamed.
class CGCFFile final : public CPackage {
public:
    // The attributes a cache offers.
    enum : uint32_t {
        GCF_ATTRIBUTE_VERSION = 0,             // format version (3, 5 or 6)
        GCF_ATTRIBUTE_ID = 1,                  // cache ID
        GCF_ATTRIBUTE_BLOCK_COUNT = 2,         // data blocks in the file
        GCF_ATTRIBUTE_USED_BLOCKS = 3,         // data blocks holding data
        GCF_ATTRIBUTE_BLOCK_SIZE = 4,          // bytes per data block
        GCF_ATTRIBUTE_LAST_VERSION_PLAYED = 5, // the cache's content version
        GCF_ATTRIBUTE_COUNT = 6,
    };

    CGCFFile() = default;
    ~CGCFFile() override;

    EPackageType GetType() const override { return PACKAGE_GCF; }
    bool GetAttribute(uint32_t attribute, ParcelAttribute& value) const override;
    // The checksum of every 32 KiB chunk (Adler-32 from 0 XOR CRC-32) from the checksum map.
    std::unique_ptr<IEntryCheck> CreateEntryCheck(const CDirectoryFile& file) const override;

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override;

private:
    SteamCache::FileHeader header_;
    SteamCache::BlockTables blocks_;
    std::shared_ptr<const SteamCache::StoredRuns> runs_;
    std::vector<uint32_t> checksumIndex_; // by directory index (0xFFFFFFFF: none)
};

// Steam cache file.
extern const SPackageKind GCFPackageKind;

} // namespace Parcel
