#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Parcel {

class CPackage;
class CDirectoryFolder;

enum EDirectoryItemType : int { DIRECTORY_ITEM_NONE = 0, DIRECTORY_ITEM_FOLDER = 1, DIRECTORY_ITEM_FILE = 2 };

// One entry of a package directory. Names are kept as the package spells them (UTF-8).
class CDirectoryItem {
public:
    virtual ~CDirectoryItem() = default;
    CDirectoryItem(const CDirectoryItem&) = delete;
    CDirectoryItem& operator=(const CDirectoryItem&) = delete;

    virtual int GetType() const = 0;
    const char* GetName() const { return name_.c_str(); }
    CPackage* GetPackage() const { return package_; }
    CDirectoryFolder* GetParent() const { return parent_; }

protected:
    CDirectoryItem(std::string name, CPackage* package, CDirectoryFolder* parent)
        : name_(std::move(name)), package_(package), parent_(parent) {}

private:
    std::string name_;
    CPackage* package_;
    CDirectoryFolder* parent_;
};

// A file entry. `id` is the package kind's own index of the entry (its row in the kind's
// table); `size` its length in bytes; `extractable` whether all its bytes can be read.
class CDirectoryFile final : public CDirectoryItem {
public:
    CDirectoryFile(std::string name, CPackage* package, CDirectoryFolder* parent, uint32_t id, uint64_t size,
                   bool extractable)
        : CDirectoryItem(std::move(name), package, parent), id_(id), size_(size), extractable_(extractable) {}

    int GetType() const override { return DIRECTORY_ITEM_FILE; }
    bool GetExtractable() const { return extractable_; }
    uint32_t GetID() const { return id_; }
    uint64_t GetSize() const { return size_; }

private:
    uint32_t id_;
    uint64_t size_;
    bool extractable_;
};

class CDirectoryFolder final : public CDirectoryItem {
public:
    CDirectoryFolder(std::string name, CPackage* package, CDirectoryFolder* parent)
        : CDirectoryItem(std::move(name), package, parent) {}
    // Takes the subtree apart through a work list: the plain way nests a destructor per level.
    ~CDirectoryFolder() override;

    int GetType() const override { return DIRECTORY_ITEM_FOLDER; }
    uint32_t GetCount() const { return static_cast<uint32_t>(items_.size()); }
    CDirectoryItem* GetItem(uint32_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }

    // Building the tree (package kinds only, during Open).
    CDirectoryFolder* AddFolder(std::string name);
    CDirectoryFile* AddFile(std::string name, uint32_t id, uint64_t size, bool extractable);
    // The sub-folder of that name, created when absent (for kinds that store full paths).
    CDirectoryFolder* FolderNamed(const std::string& name);
    void Reserve(size_t count) { items_.reserve(count); }

private:
    std::vector<std::unique_ptr<CDirectoryItem>> items_;
};

} // namespace Parcel
