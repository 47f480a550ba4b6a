#pragma once

#include "AKItem.h"

#include <functional>

namespace Parcel {
class CDirectoryFolder;
}

// A folder entry of a package. Its children are built the first time a child reader other
// than the two counters is used; until then the counters read the package directly, counting
// what the lists will hold, and afterwards they are the lists' sizes.
class AKFolder : public AKItem {
public:
    AKFolder(AKNode* parent, const Parcel::CDirectoryFolder* directoryFolder, bool showInvisibleItems,
             AKSortDescriptors sortDescriptors, AKArchiveFile* container);

    const char* className() const override { return "AKFolder"; }
    const Parcel::CDirectoryFolder* directoryFolder() const { return folder_; }

    void populateChildrenIfNeeded();

    QList<AKNode*> children() override;
    uint64_t countOfChildren() override;
    AKNode* childAtIndex(int64_t index) override;
    QList<AKNode*> visibleChildren() override;
    uint64_t countOfVisibleChildren() override;
    AKNode* visibleChildAtIndex(int64_t index) override;

    QList<AKItem*> descendants() override;
    QList<AKItem*> visibleDescendants() override;
    // Calls `visit` for every item below (visible ones only when asked), depth-first,
    // pre-order, each folder's children in their list order, building folders as it goes;
    // stops when `visit` answers false. Uses no stack per level, so any depth is safe.
    void enumerateDescendants(bool visibleOnly, const std::function<bool(AKItem&)>& visit);
    // Each visible descendant under its path relative to `item`; those without one are left out.
    AKItemsAndPaths visibleDescendantsAndPathsRelativeToItem(const AKItem* item);
    // The item at a "/"-separated path below this folder (leading and doubled slashes are
    // ignored, letter case matters), invisible items included; null when there is none.
    AKItem* descendantAtPath(const QString& path);

    // Creates the folder (with any missing parents) at `path`; an existing folder is fine. No
    // unique name is ever made for a folder, and the tag is not used.
    bool writeToFile(const QString& path, bool assureUniqueFilename, int64_t tag, QString* resultingPath,
                     TWError* error);
    bool writeToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                     TWError* error) override;

private:
    // Counts the package's entries as population will build them; under the tree lock.
    void countEntriesIfNeeded();

    const Parcel::CDirectoryFolder* folder_;
    // Both counts as read from the package, before the lists exist.
    uint64_t countOfChildren_ = 0;
    uint64_t countOfVisibleChildren_ = uint64_t(std::numeric_limits<int64_t>::max()); // not computed yet
};
