/*
 * Opens GCF caches and gives access to the files stored in them. OpenPackage parses the tables,
 * walks the directory and works out which runs of the cache hold each file's bytes; files it
 * cannot extract are still added to the tree. The run table and checksum indexes are looked up by
 * directory index, which is also the id a file gets in the tree. CreateFileStream reads through
 * that table, while CreateEntryCheck fetches the expected chunk checksums for comparison as data
 * is fed in.
 */
#include "GCFFile.h"

#include "../Log.h"
#include "../Verify.h"
#include "GCFStream.h"

#include <algorithm>
#include <zlib.h>

namespace Parcel {

using namespace SteamCache;

CGCFFile::~CGCFFile() = default;

// The package's own members are set only at the end, so a failed open leaves them as they were,
// though root may already have received folders and files.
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
    // Quick verify skips only the directory checksum, whose mismatch is logged and does not fail
    // the open; the bounds checks still run.
    const bool deepChecks = (mode & PARCEL_MODE_QUICK_VERIFY) == 0;
    if (!directory.Parse(bytes, directoryOffset, header, deepChecks, reason)) return false;
    if (!blocks.ParseAfterDirectory(directory.End(), directory.ItemCount(), reason)) return false;

    std::vector<TreeItem> items;
    if (!WalkTree(directory, items, reason)) return false;

    // Runs parallel to items and stays null for files. Folders come before their children in the
    // walk, so a parent's pointer is set by the time a child needs it.
    std::vector<CDirectoryFolder*> folders(items.size(), nullptr);
    folders[0] = &root;
    BlockTables::Survey survey(blocks);
    auto runs = std::make_shared<StoredRuns>();
    runs->file = file;
    runs->byItem.assign(directory.ItemCount(), {0, 0});
    std::vector<Piece> pieces;
    std::vector<uint32_t> checksumIndex(directory.ItemCount(), 0xFFFFFFFFu);
    for (size_t slot = 1; slot < items.size(); ++slot) {
        TreeItem& item = items[slot];
        CDirectoryFolder* parent = folders[item.parentSlot];
        if (!item.isFile) {
            folders[slot] = parent->AddFolder(std::move(item.name));
            continue;
        }
        checksumIndex[item.index] = directory.Entry(item.index).checksumIndex;
        StoredFile stored;
        if (!blocks.SurveyFile(item.index, item.size, survey, stored, reason)) return false;
        const bool encrypted = (item.flags & ITEM_FLAG_ENCRYPTED) != 0 || stored.encryptedData;
        bool extractable = stored.complete && !encrypted;
        // The runs are kept in walk order, so streaming a folder reads this table in order.
        if (extractable && blocks.Pieces(item.index, item.size, pieces)) {
            runs->byItem[item.index] = {static_cast<uint32_t>(runs->runs.size()),
                                        static_cast<uint32_t>(pieces.size())};
            runs->runs.insert(runs->runs.end(), pieces.begin(), pieces.end());
        } else {
            extractable = false;
        }
        parent->AddFile(std::move(item.name), item.index, item.size, extractable);
    }
    header_ = header;
    blocks_ = blocks;
    runs_ = std::move(runs);
    checksumIndex_ = std::move(checksumIndex);
    return true;
}

namespace {

constexpr uint32_t CHECKSUM_CHUNK = 0x8000;

// Cuts incoming data into 32 KiB chunks, whatever sizes it arrives in, and compares each with the
// checksum at the same position in the list. A shorter last chunk is checked only in Finish.
class CChunkChecksums final : public IEntryCheck {
public:
    explicit CChunkChecksums(std::vector<uint32_t> expected) : expected_(std::move(expected)) {
        chunk_.reserve(CHECKSUM_CHUNK);
    }
    void Add(const uint8_t* data, size_t size) override {
        while (size > 0) {
            // With 32000 bytes buffered and 1000 arriving, 768 complete the chunk and the other
            // 232 start the next one.
            const size_t take = std::min<size_t>(size, CHECKSUM_CHUNK - chunk_.size());
            chunk_.insert(chunk_.end(), data, data + take);
            data += take;
            size -= take;
            if (chunk_.size() == CHECKSUM_CHUNK) Flush();
        }
    }
    // An empty result means success. A mismatch is reported ahead of a wrong chunk count, and an
    // empty file passes if no checksums are listed for it.
    std::string Finish() override {
        Flush();
        if (!problem_.empty()) return problem_;
        return chunks_ == expected_.size()
                   ? std::string()
                   : "the checksum map holds " + std::to_string(expected_.size()) + " chunk checksums for " +
                         std::to_string(chunks_) + " chunks";
    }

private:
    void Flush() {
        if (chunk_.empty()) return;
        const uint32_t sum = Adler32Seed0(chunk_) ^
                             static_cast<uint32_t>(crc32(0, chunk_.data(), static_cast<uInt>(chunk_.size())));
        // Chunks past the end of the list are only counted, which lets Finish report the
        // difference. Only the first mismatch is kept.
        if (chunks_ < expected_.size() && sum != expected_[chunks_] && problem_.empty()) {
            const uint64_t start = uint64_t{chunks_} * CHECKSUM_CHUNK;
            problem_ = "checksum of bytes " + std::to_string(start) + "+" + std::to_string(chunk_.size()) +
                       " does not match the checksum map";
        }
        ++chunks_;
        chunk_.clear();
    }
    std::vector<uint32_t> expected_;
    std::vector<uint8_t> chunk_;
    size_t chunks_ = 0;
    std::string problem_;
};

} // namespace

std::unique_ptr<IEntryCheck> CGCFFile::CreateEntryCheck(const CDirectoryFile& file) const {
    if (file.GetPackage() != this || file.GetID() >= checksumIndex_.size() || blocks_.ChecksumMapSize() < 16)
        return nullptr;
    const uint32_t fileId = checksumIndex_[file.GetID()];
    std::vector<uint8_t> map;
    std::string error;
    if (fileId == 0xFFFFFFFFu ||
        !GetMappedFile()->ReadRange(blocks_.ChecksumMapOffset(), blocks_.ChecksumMapSize(), map, error))
        return nullptr;
    const uint64_t fileIds = ReadU32(map.data() + 8);
    const uint64_t total = ReadU32(map.data() + 12);
    // The map holds a 16-byte header, then a count and first-index pair per file id, then the
    // checksums. With 10 ids the checksums start at 96, and the pair of id 3 is at 40.
    const uint64_t sums = 16 + 8 * fileIds;
    if (fileId >= fileIds || sums + 4 * total > map.size()) return nullptr;
    const uint32_t count = ReadU32(map.data() + 16 + 8ull * fileId);
    const uint32_t first = ReadU32(map.data() + 20 + 8ull * fileId);
    // Added in 64 bits, or a large first plus count could wrap and pass the test.
    if (uint64_t{first} + count > total) return nullptr;
    std::vector<uint32_t> expected(count);
    for (uint32_t j = 0; j < count; ++j)
        expected[j] = ReadU32(map.data() + sums + 4 * (uint64_t{first} + j));
    return std::make_unique<CChunkChecksums>(std::move(expected));
}

std::unique_ptr<Streams::IStream> CGCFFile::CreateFileStream(const CDirectoryFile& file) const {
    if (!runs_ || file.GetID() >= runs_->byItem.size()) return nullptr;
    const auto [first, count] = runs_->byItem[file.GetID()];
    return std::make_unique<CCacheFileStream>(runs_, first, count);
}

void CGCFFile::ClosePackage() {
    header_ = FileHeader{};
    blocks_ = BlockTables{};
    runs_.reset();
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
        // This is the cache version from the file header; the application version that
        // ParseAfterDirectory steps over is not used here.
        value.uiValue = header_.cacheVersion;
        return true;
    default:
        return false;
    }
}

// The eight bytes are header version 1 and cache type 1 in little-endian order, as ReadFileHeader
// expects. The length is given explicitly because string_view would otherwise stop at the first
// zero byte, after one character.
const SPackageKind GCFPackageKind{PACKAGE_GCF, "GCF", std::string_view("\x01\x00\x00\x00\x01\x00\x00\x00", 8),
                                  nullptr, [] { return std::unique_ptr<CPackage>(new CGCFFile); }};

} // namespace Parcel
