/*
 * Builds the folder tree of a package inside one growing store of memory. The root folder creates
 * and owns the store, and each folder added below it keeps a reference to the same store and takes
 * names, files and further folders from it. Nothing is freed singly: item pointers stay usable
 * until the root is destroyed, which ends the whole tree.
 */
#include "../Directory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace Parcel {

// Items and names of one tree in blocks that never move, so their addresses stay valid while
// the tree grows; everything goes at once with the root.
class CDirectoryStorage {
public:
    CDirectoryStorage() = default;
    CDirectoryStorage(const CDirectoryStorage&) = delete;
    CDirectoryStorage& operator=(const CDirectoryStorage&) = delete;
    // The body runs before the members are destroyed, so each folder frees its own item list while
    // the block it stands in still exists.
    ~CDirectoryStorage() {
        for (CDirectoryFolder* folder : folders_)
            folder->~CDirectoryFolder();
    }

    const char* Name(std::string_view name) {
        char* copy = static_cast<char*>(Allocate(name.size() + 1, 1));
        if (!name.empty()) std::memcpy(copy, name.data(), name.size());
        copy[name.size()] = '\0';
        return copy;
    }

    // A file holds nothing a destructor would free (its name is here too), so only folders
    // are listed for destruction.
    template <typename T, typename... Arguments>
    T* Make(Arguments&&... arguments) {
        T* item = new (Allocate(sizeof(T), alignof(T))) T(std::forward<Arguments>(arguments)...);
        if constexpr (std::is_same_v<T, CDirectoryFolder>) folders_.push_back(item);
        return item;
    }

private:
    static constexpr size_t BlockSize = 64 * 1024;

    void* Allocate(size_t size, size_t alignment) {
        // Rounds up to the alignment, which must be a power of two: with 13 bytes used and
        // alignment 8, (13 + 7) & ~7 gives 16.
        size_t at = (used_ + alignment - 1) & ~(alignment - 1);
        if (blocks_.empty() || at + size > blockSize_) {
            // A request above 64 KiB gets a block of its own size. The rest of the previous block
            // is given up, since only the last block is filled.
            blockSize_ = std::max(BlockSize, size);
            blocks_.push_back(std::make_unique<std::max_align_t[]>(
                (blockSize_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)));
            at = 0;
        }
        used_ = at + size;
        return reinterpret_cast<char*>(blocks_.back().get()) + at;
    }

    std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
    size_t blockSize_ = 0;
    size_t used_ = 0;
    std::vector<CDirectoryFolder*> folders_;
};

CDirectoryFolder::CDirectoryFolder(std::string_view name, CPackage* package)
    : CDirectoryFolder(name, package, std::make_unique<CDirectoryStorage>()) {}

// The reference must be bound before the pointer is moved from, so storage_ has to be declared
// ahead of ownStorage_.
CDirectoryFolder::CDirectoryFolder(std::string_view name, CPackage* package,
                                   std::unique_ptr<CDirectoryStorage> storage)
    : CDirectoryItem(storage->Name(name), package, nullptr), storage_(*storage), ownStorage_(std::move(storage)) {}

CDirectoryFolder::CDirectoryFolder(const char* name, CPackage* package, CDirectoryFolder* parent,
                                   CDirectoryStorage& storage)
    : CDirectoryItem(name, package, parent), storage_(storage) {}

CDirectoryFolder::~CDirectoryFolder() = default;

// Does not look for an existing folder: adding a name twice gives two folders. FolderNamed is the
// call that reuses one.
CDirectoryFolder* CDirectoryFolder::AddFolder(std::string_view name) {
    CDirectoryFolder* folder = storage_.Make<CDirectoryFolder>(storage_.Name(name), GetPackage(), this, storage_);
    items_.push_back(folder);
    return folder;
}

CDirectoryFile* CDirectoryFolder::AddFile(std::string_view name, uint32_t id, uint64_t size, bool extractable) {
    CDirectoryFile* file =
        storage_.Make<CDirectoryFile>(storage_.Name(name), GetPackage(), this, id, size, extractable);
    items_.push_back(file);
    return file;
}

CDirectoryFolder* CDirectoryFolder::FolderNamed(std::string_view name) {
    // Newest first: packages that store full paths usually list a folder's files together.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if ((*it)->GetType() == DIRECTORY_ITEM_FOLDER && name == (*it)->GetName())
            return static_cast<CDirectoryFolder*>(*it);
    }
    return AddFolder(name);
}

} // namespace Parcel
