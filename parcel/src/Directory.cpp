#include "../Directory.h"

namespace Parcel {

CDirectoryFolder::~CDirectoryFolder() {
    std::vector<std::unique_ptr<CDirectoryItem>> pending = std::move(items_);
    while (!pending.empty()) {
        std::unique_ptr<CDirectoryItem> item = std::move(pending.back());
        pending.pop_back();
        if (item->GetType() != DIRECTORY_ITEM_FOLDER) continue;
        auto& below = static_cast<CDirectoryFolder&>(*item).items_;
        for (auto& child : below)
            pending.push_back(std::move(child));
        below.clear();
    }
}

CDirectoryFolder* CDirectoryFolder::AddFolder(std::string name) {
    auto folder = std::make_unique<CDirectoryFolder>(std::move(name), GetPackage(), this);
    CDirectoryFolder* result = folder.get();
    items_.push_back(std::move(folder));
    return result;
}

CDirectoryFile* CDirectoryFolder::AddFile(std::string name, uint32_t id, uint64_t size, bool extractable) {
    auto file = std::make_unique<CDirectoryFile>(std::move(name), GetPackage(), this, id, size, extractable);
    CDirectoryFile* result = file.get();
    items_.push_back(std::move(file));
    return result;
}

CDirectoryFolder* CDirectoryFolder::FolderNamed(const std::string& name) {
    // Newest first: packages that store full paths usually list a folder's files together.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if ((*it)->GetType() == DIRECTORY_ITEM_FOLDER && name == (*it)->GetName())
            return static_cast<CDirectoryFolder*>(it->get());
    }
    return AddFolder(name);
}

} // namespace Parcel
