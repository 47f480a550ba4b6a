/*
 * Opens a directory whose file contents live as ordinary files on disk. OpenPackage walks the tree
 * once, building the package's folders and the matching disk paths side by side, and notes which
 * files are present with the right size. CreateFileStream later needs only that table of paths.
 * The members are assigned after the last check, so a failed open leaves them as they were.
 */
#include "NCFFile.h"

#include "../Streams.h"
#include "NCFDataFolder.h"

#include <sys/stat.h>

namespace Parcel {

using namespace SteamCache;

CNCFFile::~CNCFFile() = default;

// "/games/a.ncf" gives "/games/common/a", "a.ncf" gives "./common/a" and "/a.ncf" gives
// "/common/a". A name whose only dot comes first, such as ".ncf", is kept whole.
std::string CNCFFile::DataRootFor(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return (folder == "/" ? std::string() : folder) + "/common/" + name;
}

bool CNCFFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned mode,
                           CDirectoryFolder& root, std::string& reason) {
    const std::span<const uint8_t> bytes = file->bytes();
    FileHeader header;
    if (!ReadFileHeader(bytes, CACHE_TYPE_NCF, header, reason)) return false;
    if (header.formatVersion != 1) {
        reason = "NCF format version " + std::to_string(header.formatVersion) + " is not supported";
        return false;
    }
    Directory directory;
    if (!directory.Parse(bytes, FILE_HEADER_SIZE, header, (mode & PARCEL_MODE_QUICK_VERIFY) == 0, reason))
        return false;
    std::vector<TreeItem> items;
    if (!WalkTree(directory, items, reason)) return false;

    const std::string dataRoot = DataRootFor(file->path());
    std::vector<std::string> dataPaths(directory.ItemCount());
    // These two are indexed by slot in the walk, whereas dataPaths is indexed by directory index,
    // the ID that each file carries.
    std::vector<CDirectoryFolder*> folders(items.size(), nullptr);
    std::vector<std::string> folderPaths(items.size());
    folders[0] = &root;
    struct stat info {};
    // Without a data root the path stays empty, every lookup below then finds nothing, and the
    // files are still listed but not extractable.
    folderPaths[0] = ::stat(dataRoot.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? dataRoot : std::string();
    DataFolder disk;
    // Slot 0 is the root. The loop relies on a parent having a lower slot than its children, as it
    // reads the parent's folder and path straight away.
    for (size_t slot = 1; slot < items.size(); ++slot) {
        TreeItem& item = items[slot];
        const std::string path = disk.Child(folderPaths[item.parentSlot], item.name);
        CDirectoryFolder* parent = folders[item.parentSlot];
        if (!item.isFile) {
            // A folder missing on disk is still added to the package; its empty path marks
            // everything under it as absent.
            if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                folderPaths[slot] = path;
            folders[slot] = parent->AddFolder(std::move(item.name));
            continue;
        }
        // stat follows symbolic links, so a link to a regular file of the right size counts as
        // present.
        const bool present = !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                             static_cast<uint64_t>(info.st_size) == item.size;
        if (present) dataPaths[item.index] = path;
        parent->AddFile(std::move(item.name), item.index, item.size, present);
    }
    header_ = header;
    dataRoot_ = dataRoot;
    dataPaths_ = std::move(dataPaths);
    return true;
}

std::unique_ptr<Streams::IStream> CNCFFile::CreateFileStream(const CDirectoryFile& file) const {
    // An empty path is how a folder or an absent file shows here, and it yields no stream.
    if (file.GetID() >= dataPaths_.size() || dataPaths_[file.GetID()].empty()) return nullptr;
    return std::make_unique<Streams::CFileStream>(dataPaths_[file.GetID()], file.GetSize());
}

void CNCFFile::ClosePackage() {
    header_ = FileHeader{};
    dataRoot_.clear();
    dataPaths_.clear();
}

bool CNCFFile::GetAttribute(uint32_t attribute, ParcelAttribute& value) const {
    if (!IsOpened()) return false;
    switch (attribute) {
    case NCF_ATTRIBUTE_VERSION:
        value.uiValue = header_.formatVersion;
        return true;
    case NCF_ATTRIBUTE_ID:
        value.uiValue = header_.cacheId;
        return true;
    case NCF_ATTRIBUTE_LAST_VERSION_PLAYED:
        value.uiValue = header_.cacheVersion;
        return true;
    default:
        return false;
    }
}

// The length is given because the signature contains zero bytes; without it the view would end at
// the first one.
const SPackageKind NCFPackageKind{PACKAGE_NCF, "NCF", std::string_view("\x01\x00\x00\x00\x02\x00\x00\x00", 8),
                                  nullptr, [] { return std::unique_ptr<CPackage>(new CNCFFile); }};

} // namespace Parcel
