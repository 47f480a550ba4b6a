#pragma once

#include "../Package.h"
#include "../PackageKinds.h"

#include <unordered_map>
#include <vector>

namespace Parcel {

// A VPK package, version 1 or 2: either one file holding its directory and data, or a set
// whose directory file name_dir.vpk names archives name_000.vpk, name_001.vpk, ... Opening
// the directory file (or, by mistake, one of the archives) opens the whole set. An entry whose
// archive is missing, or whose bytes lie beyond its archive's end, is listed but not
// extractable.
class CVPKFile final : public CPackage {
public:
    enum : uint32_t {
        VPK_ATTRIBUTE_ARCHIVE_COUNT = 0, // archive files of the set (highest index used + 1)
        VPK_ATTRIBUTE_VERSION = 1,       // 1 or 2
        VPK_ATTRIBUTE_COUNT = 2,
    };
    static constexpr uint16_t EMBEDDED_ARCHIVE = 0x7FFF;

    CVPKFile() = default;
    ~CVPKFile() override;

    EPackageType GetType() const override { return PACKAGE_VPK; }
    bool GetAttribute(uint32_t attribute, ParcelAttribute& value) const override;
    bool GetEntryChecksum(const CDirectoryFile& file, uint32_t& crc) const override;
    // Version 2: the sections add up to the directory file, and the tree, archive-MD5 section,
    // whole-file and archive chunk MD5s match.
    void VerifyRecords(SVerifyReport& report) const override;

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode, CDirectoryFolder& root,
                     std::string& reason) override;
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile& file) const override;
    void ClosePackage() override;

private:
    struct Entry {
        uint32_t crc = 0;
        uint32_t preloadOffset = 0; // in the directory file
        uint16_t preloadBytes = 0;
        uint16_t archiveIndex = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    // The archive file of `index`, mapped on first use; null when it cannot be opened.
    const std::shared_ptr<const CMappedFile>& Archive(uint16_t index, std::string& reason);
    // The file of the set's folder whose name matches `path`'s but for case, or "".
    std::string SameNameInOtherCase(const std::string& path);

    std::shared_ptr<const CMappedFile> directory_;
    std::string archiveStem_; // archive N is archiveStem_ + "_%03d" + archiveExtension_
    std::string archiveExtension_;
    std::vector<std::shared_ptr<const CMappedFile>> archives_;
    std::vector<std::string> archiveErrors_;
    std::vector<bool> archiveTried_;
    std::unordered_map<std::string, std::string> folderNames_; // lower-cased -> as on disk
    bool folderListed_ = false;
    std::vector<Entry> entries_;
    uint64_t embeddedStart_ = 0;
    uint32_t treeSize_ = 0;
    uint32_t sectionSizes_[4] = {}; // version 2: embedded data, archive MD5s, other MD5s, signature
    uint32_t version_ = 0;
    uint32_t archiveCount_ = 0;
};

// VPK package; an archive of a set, which has no header, is known by its name.
extern const SPackageKind VPKPackageKind;

} // namespace Parcel
