#pragma once

#include "AKItem.h"

namespace Parcel {
class CDirectoryFolder;
}

// A folder entry of a package. Its children are built the first time a child reader other
// than the two counters is used; the counters read the package directly.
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
    void appendDescendants(QList<AKItem*>& list, bool visibleOnly);

    const Parcel::CDirectoryFolder* folder_;
    uint64_t countOfVisibleChildren_ = uint64_t(std::numeric_limits<int64_t>::max()); // not computed yet
};
