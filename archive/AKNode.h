#pragma once

#include "AKSortDescriptor.h"
#include "AKTreeObserver.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AKArchiveFile;

// A node of an archive's tree. A node owns its children; `parent` and `container` are plain
// back references. `children` stays absent until first needed; `visibleChildren` is always
// the visible subset of `children` in the same order.
//
// The contract an item model stands on:
// - Once the lists exist, the counts are the lists' sizes, and `childAtIndex(i)` for every
//   i below the count is a child whose `indexInParent()` is i (the same for the visible
//   family). A child knows both rows in O(1).
// - Every change to a list (insert, remove, reorder by an explicit sort, a child's
//   visibility) is announced to the archive's observers (AKTreeObserver.h). Nothing re-sorts
//   a list except `sortChildren` and `recursiveSortChildren`: new keys apply to lists built
//   later, and an inserted child goes to its place among the others without moving them.
// - Every read or change of the lists takes the tree lock of the container, so a copy thread
//   and the main thread may ask for the same folder's children at once. Changes (insert,
//   remove, sort, visibility) belong to the thread that owns the views; other threads read.
//   Sorting reads the children's values in short locked steps and sorts outside the lock.
// - No operation recurses along the depth of the tree, so any depth is safe.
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

    // This node's row in its parent's `children`, and in its parent's `visibleChildren`
    // (NotFound while it is invisible, or without a parent).
    int64_t indexInParent() const;
    int64_t visibleIndexInParent() const;

    // Nodes compare by identity, so both lookups find the same child; O(1).
    int64_t indexOfChild(const AKNode* child);
    int64_t indexOfChildIdenticalTo(const AKNode* child);

    // Each new child goes to its place under the sort keys, after the children it equals,
    // without moving the others; with no keys the children go in at `index` (clamped).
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
    // Re-sorts this node's existing lists by its keys; true when the order changed (announced
    // as a reorder).
    bool sortChildren();
    // Re-sorts the existing lists of this node and of every node below it.
    void recursiveSortChildren();

    bool isLeaf() const { return isLeaf_; }
    void setLeaf(bool leaf) { isLeaf_ = leaf; }
    bool isVisible() const { return isVisible_.load(std::memory_order_relaxed); }
    // Moves the node into or out of its parent's `visibleChildren` when those exist.
    void setVisible(bool visible);
    bool showInvisibleItems() const { return showInvisibleItems_; }
    // Passes the flag down to the existing non-leaf children; the lists do not change.
    void setShowInvisibleItems(bool show);

    // Key-value access used by the sort keys and the views' columns. A null value set on a
    // boolean key sets it to false.
    virtual QVariant valueForKey(const QString& key) const;
    virtual void setValueForKey(const QString& key, const QVariant& value);
    // The numerical sort key of the text value of `key` when it can be made without the text
    // (see AKNumericalSortKey); false when the value must be read.
    virtual bool numericalSortKeyForKey(const QString& key, std::string* sortKey) const;

    // The lock that guards the child lists of this node's tree.
    std::recursive_mutex& treeLock() const;

protected:
    // Puts lists built and sorted by the caller in place, announcing nothing, unless another
    // thread built them first (then `built` is dropped). Takes the tree lock.
    void installChildren(std::vector<std::unique_ptr<AKNode>> built);

private:
    void ensureLists();
    // Renumbers both rows of every child and rebuilds `visibleChildren`; under the tree lock.
    void reindexChildren();
    const AKTreeObservers* observers() const;
    int64_t insertionRow(const AKSortValues& values, const AKSortDescriptors& keys) const;

    // What only a node with children needs, made the first time it is needed, so a file costs
    // none of it.
    struct Branch {
        std::optional<std::vector<std::unique_ptr<AKNode>>> children;
        std::optional<std::vector<AKNode*>> visibleChildren;
        AKSortDescriptors sortDescriptors;
        // Changes at every insert, remove and reorder, so a sort made outside the lock knows
        // whether the list it read is still the list.
        uint64_t listGeneration = 0;
    };
    Branch& branch();
    bool hasLists() const { return branch_ && branch_->children.has_value(); }

    // Rows are kept in 32 bits (a package's folder holds fewer entries); this one means absent.
    static constexpr uint32_t NoRow = std::numeric_limits<uint32_t>::max();

    AKArchiveFile* container_ = nullptr;
    AKNode* parent_ = nullptr;
    std::unique_ptr<Branch> branch_;
    uint32_t indexInParent_ = NoRow;
    // Visible siblings before this node: its row in the visible list when it is visible.
    uint32_t visibleBefore_ = 0;
    std::atomic<bool> isVisible_ = true;
    // Set while the node is built or under the tree lock; bits, so an item's own small
    // fields fit beside them.
    bool isLeaf_ : 1 = false;
    bool showInvisibleItems_ : 1 = false;
};
