#include "GCFFile.h"

#include "../Log.h"
#include "GCFStream.h"

namespace Parcel {

using namespace SteamCache;

CGCFFile::~CGCFFile() = default;

bool CGCFFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode,
                           CDirectoryFolder& root, std::string& reason) {
    const std::span<const uint8_t> bytes = file->bytes();
    FileHeader header;
    if (!ReadFileHeader(bytes, CACHE_TYPE_GCF, header, reason)) return false;
    if (header.formatVersion != 3 && header.formatVersion != 5 && header.formatVersion != 6) {
        reason = "GCF format version " + std::to_string(header.formatVersion) + " is not supported";
        return false;
    }
    if (header.fileSize != bytes.size())
        Log("[Parcel GCF] " + file->path() + ": header gives the file size " +
            std::to_string(header.fileSize) + ", the file has " + std::to_string(bytes.size()) + " bytes");

    BlockTables blocks;
    uint64_t directoryOffset = 0;
    if (!blocks.ParseTables(bytes, header, directoryOffset, reason)) return false;
    Directory directory;
    const bool deepChecks = (mode & PARCEL_MODE_QUICK_VERIFY) == 0;
    if (!directory.Parse(bytes, directoryOffset, header, deepChecks, reason)) return false;
    if (!blocks.ParseAfterDirectory(directory.End(), directory.ItemCount(), reason)) return false;

    std::vector<TreeItem> items;
    if (!WalkTree(directory, items, reason)) return false;

    std::vector<CDirectoryFolder*> folders(items.size(), nullptr);
    folders[0] = &root;
    BlockTables::Survey survey(blocks);
    for (size_t slot = 1; slot < items.size(); ++slot) {
        TreeItem& item = items[slot];
        CDirectoryFolder* parent = folders[item.parentSlot];
        if (!item.isFile) {
            folders[slot] = parent->AddFolder(std::move(item.name));
            continue;
        }
        StoredFile stored;
        if (!blocks.SurveyFile(item.index, item.size, survey, stored, reason)) return false;
        const bool encrypted = (item.flags & ITEM_FLAG_ENCRYPTED) != 0 || stored.encryptedData;
        parent->AddFile(std::move(item.name), item.index, item.size, stored.complete && !encrypted);
    }
    header_ = header;
    blocks_ = blocks;
    return true;
}

std::unique_ptr<Streams::IStream> CGCFFile::CreateFileStream(const CDirectoryFile& file) const {
    std::vector<Piece> pieces;
    pieces.reserve(4);
    if (!blocks_.Pieces(file.GetID(), file.GetSize(), pieces)) return nullptr;
    return std::make_unique<CCacheFileStream>(GetMappedFile(), std::move(pieces));
}

void CGCFFile::ClosePackage() {
    header_ = FileHeader{};
    blocks_ = BlockTables{};
}

bool CGCFFile::GetAttribute(uint32_t attribute, ParcelAttribute& value) const {
    if (!IsOpened()) return false;
    switch (attribute) {
    case GCF_ATTRIBUTE_VERSION:
        value.uiValue = header_.formatVersion;
        return true;
    case GCF_ATTRIBUTE_ID:
        value.uiValue = header_.cacheId;
        return true;
    case GCF_ATTRIBUTE_BLOCK_COUNT:
        value.uiValue = blocks_.BlockCount();
        return true;
    case GCF_ATTRIBUTE_USED_BLOCKS:
        value.uiValue = blocks_.BlocksUsed();
        return true;
    case GCF_ATTRIBUTE_BLOCK_SIZE:
        value.uiValue = blocks_.BlockSize();
        return true;
    case GCF_ATTRIBUTE_LAST_VERSION_PLAYED:
        value.uiValue = header_.cacheVersion;
        return true;
    default:
        return false;
    }
}

} // namespace Parcel
