#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Parcel {

class CPackage;
class CDirectoryFolder;

enum EDirectoryItemType : int { DIRECTORY_ITEM_NONE = 0, DIRECTORY_ITEM_FOLDER = 1, DIRECTORY_ITEM_FILE = 2 };

class CDirectoryStorage;

// One entry of a package directory. Names are kept as the package spells them (UTF-8).
class CDirectoryItem {
public:
    virtual ~CDirectoryItem() = default;
    CDirectoryItem(const CDirectoryItem&) = delete;
    CDirectoryItem& operator=(const CDirectoryItem&) = delete;

    virtual int GetType() const = 0;
    // NUL-terminated; lives as long as the tree.
    const char* GetName() const { return name_; }
    CPackage* GetPackage() const { return package_; }
    CDirectoryFolder* GetParent() const { return parent_; }

protected:
    CDirectoryItem(const char* name, CPackage* package, CDirectoryFolder* parent)
        : name_(name), package_(package), parent_(parent) {}

private:
    const char* name_; // in the tree's storage
    CPackage* package_;
    CDirectoryFolder* parent_;
};

// A file entry. `id` is the package kind's own index of the entry (its row in the kind's
// table); `size` its length in bytes; `extractable` whether all its bytes can be read.
class CDirectoryFile final : public CDirectoryItem {
public:
    CDirectoryFile(const char* name, CPackage* package, CDirectoryFolder* parent, uint32_t id, uint64_t size,
                   bool extractable)
        : CDirectoryItem(name, package, parent), id_(id), extractable_(extractable), size_(size) {}

    int GetType() const override { return DIRECTORY_ITEM_FILE; }
    bool GetExtractable() const { return extractable_; }
    uint32_t GetID() const { return id_; }
    uint64_t GetSize() const { return size_; }

private:
    uint32_t id_;
    bool extractable_;
    uint64_t size_;
};

// A folder. The root owns every item and name of its tree in one storage (a few large
// blocks rather than a heap block per entry); the items of a folder are views into it.
class CDirectoryFolder final : public CDirectoryItem {
public:
    // A root: a tree of its own.
    CDirectoryFolder(std::string_view name, CPackage* package);
    ~CDirectoryFolder() override;

    int GetType() const override { return DIRECTORY_ITEM_FOLDER; }
    uint32_t GetCount() const { return static_cast<uint32_t>(items_.size()); }
    CDirectoryItem* GetItem(uint32_t index) const { return index < items_.size() ? items_[index] : nullptr; }

    // Building the tree (package kinds only, during Open). Names are copied.
    CDirectoryFolder* AddFolder(std::string_view name);
    CDirectoryFile* AddFile(std::string_view name, uint32_t id, uint64_t size, bool extractable);
    // The sub-folder of that name, created when absent (for kinds that store full paths).
    CDirectoryFolder* FolderNamed(std::string_view name);
    void Reserve(size_t count) { items_.reserve(count); }

    // Made by AddFolder only.
    CDirectoryFolder(const char* name, CPackage* package, CDirectoryFolder* parent, CDirectoryStorage& storage);

private:
    CDirectoryFolder(std::string_view name, CPackage* package, std::unique_ptr<CDirectoryStorage> storage);

    CDirectoryStorage& storage_;
    std::unique_ptr<CDirectoryStorage> ownStorage_; // the root's
    std::vector<CDirectoryItem*> items_;
};

} // namespace Parcel
