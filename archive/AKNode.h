#pragma once

#include "AKSortDescriptor.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AKArchiveFile;

// A node of an archive's tree. A node owns its children; `parent` and `container` are plain
// back references. `children` stays absent until first needed; `visibleChildren` is always
// the visible subset of `children`, and both follow the node's sort keys.
//
// Every read or change of the child lists happens under the tree lock of the container, so a
// copy thread and the main thread may ask for the same folder's children at once.
class AKNode {
public:
    // The answer of the index lookups for a child that is absent.
    static constexpr int64_t NotFound = std::numeric_limits<int64_t>::max();

    AKNode(AKNode* parent, std::optional<std::vector<std::unique_ptr<AKNode>>> children,
           AKSortDescriptors sortDescriptors, AKArchiveFile* container);
    virtual ~AKNode();
    AKNode(const AKNode&) = delete;
    AKNode& operator=(const AKNode&) = delete;

    AKArchiveFile* container() const { return container_; }
    void setContainer(AKArchiveFile* container) { container_ = container; }
    AKNode* parent() const { return parent_; }
    void setParent(AKNode* parent) { parent_ = parent; }
    bool isRootNode() const { return parent_ == nullptr; }

    // The list readers return copies.
    virtual QList<AKNode*> children();
    virtual uint64_t countOfChildren();
    virtual AKNode* childAtIndex(int64_t index);
    virtual QList<AKNode*> visibleChildren();
    virtual uint64_t countOfVisibleChildren();
    virtual AKNode* visibleChildAtIndex(int64_t index);
    // Whether the child lists exist yet (they are built lazily by folders).
    bool hasChildren() const;

    // Nodes compare by identity, so both lookups find the same child.
    int64_t indexOfChild(const AKNode* child);
    int64_t indexOfChildIdenticalTo(const AKNode* child);

    void insertChild(std::unique_ptr<AKNode> child, int64_t index);
    void insertChildren(std::vector<std::unique_ptr<AKNode>> newChildren, int64_t index);
    // Hands the child back to the caller, or nothing when it is not a child of this node.
    std::unique_ptr<AKNode> removeChild(AKNode* child);
    std::unique_ptr<AKNode> removeFromParent();

    bool isDescendantOfNode(const AKNode* node) const;
    bool isDescendantOfNodeOrIsEqualToNode(const AKNode* node) const;
    bool isDescendantOfNodes(const QList<AKNode*>& nodes) const;
    bool isContainedInNodes(const QList<AKNode*>& nodes) const;

    AKSortDescriptors sortDescriptors() const;
    // Stores the keys (and hands them to existing children when recursive); never re-sorts.
    void setSortDescriptors(const AKSortDescriptors& descriptors) { setSortDescriptors(descriptors, true); }
    void setSortDescriptors(const AKSortDescriptors& descriptors, bool recursively);
    // Re-sorts the existing lists of this node and of every node below it.
    void recursiveSortChildren();

    bool isLeaf() const { return isLeaf_; }
    void setLeaf(bool leaf) { isLeaf_ = leaf; }
    bool isVisible() const { return isVisible_; }
    void setVisible(bool visible) { isVisible_ = visible; }
    bool showInvisibleItems() const { return showInvisibleItems_; }
    // Passes the flag down to the existing non-leaf children; the lists do not change.
    void setShowInvisibleItems(bool show);

    // Key-value access used by the sort keys and the views' columns. A null value set on a
    // boolean key sets it to false.
    virtual QVariant valueForKey(const QString& key) const;
    virtual void setValueForKey(const QString& key, const QVariant& value);

    // The lock that guards the child lists of this node's tree.
    std::recursive_mutex& treeLock() const;

protected:
    // Sorts both lists by this node's keys; the caller holds the tree lock.
    void sortLists();
    // Creates both lists empty when absent; the caller holds the tree lock.
    void ensureLists();

private:
    AKArchiveFile* container_ = nullptr;
    AKNode* parent_ = nullptr;
    std::optional<std::vector<std::unique_ptr<AKNode>>> children_;
    std::optional<std::vector<AKNode*>> visibleChildren_;
    AKSortDescriptors sortDescriptors_;
    bool isLeaf_ = false;
    bool isVisible_ = true;
    bool showInvisibleItems_ = false;
};
