/*
 * Keeps a tree in which a node owns its children and points back at its parent, plus a second list
 * of the children that are visible. A change to a filled list runs under the tree lock in a fixed
 * order: observers hear that it is coming, the list changes, reindexChildren renews the stored
 * rows, and observers hear that it is done. installChildren fills a node for the first time
 * without telling them. The stored rows answer lookups without a search, and the list generation
 * lets sortChildren work mostly outside the lock and notice a list that changed meanwhile.
 */
#include "AKNode.h"

#include "AKArchiveFile.h"

#include <algorithm>

// With nullopt for the children no lists are made, while an empty vector makes empty ones. The
// sort descriptors are stored first because insertChildren orders by them. The parent is just
// linked upward here; the node is not put into its list.
AKNode::AKNode(AKNode* parent, std::optional<std::vector<std::unique_ptr<AKNode>>> children,
               AKSortDescriptors sortDescriptors, AKArchiveFile* container)
    : container_(container), parent_(parent) {
    if (!sortDescriptors.isEmpty()) branch().sortDescriptors = std::move(sortDescriptors);
    if (children) insertChildren(std::move(*children), 0);
}

AKNode::~AKNode() {
    container_ = nullptr;
    parent_ = nullptr;
    // Takes the subtree apart from the bottom through a work list: destroying it the plain
    // way would nest one destructor per level.
    if (!hasLists()) return;
    std::vector<std::unique_ptr<AKNode>> pending = std::move(*branch_->children);
    branch_->children.reset();
    branch_->visibleChildren.reset();
    while (!pending.empty()) {
        std::unique_ptr<AKNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->hasLists()) {
            node->branch_->visibleChildren.reset();
            // The children leave before node is destroyed at the end of this turn, so its own
            // destructor finds no lists and returns at once, however deep the tree goes.
            for (auto& child : *node->branch_->children)
                pending.push_back(std::move(child));
            node->branch_->children.reset();
        }
    }
}

// Has to be recursive, because locked methods call one another, as removeChild calls
// indexOfChildIdenticalTo.
std::recursive_mutex& AKNode::treeLock() const {
    // Nodes outside any archive (built by hand) share one lock.
    static std::recursive_mutex looseNodes;
    return container_ ? container_->treeMutex() : looseNodes;
}

const AKTreeObservers* AKNode::observers() const {
    return container_ ? &container_->treeObservers() : nullptr;
}

bool AKNode::hasChildren() const {
    std::lock_guard lock(treeLock());
    return hasLists();
}

AKNode::Branch& AKNode::branch() {
    if (!branch_) branch_ = std::make_unique<Branch>();
    return *branch_;
}

void AKNode::ensureLists() {
    Branch& lists = branch();
    if (!lists.children) lists.children.emplace();
    if (!lists.visibleChildren) lists.visibleChildren.emplace();
}

// Has to run under the lock after a change in the order, number or visibility of the children. For
// A and C visible with B hidden between them, indexInParent_ becomes 0, 1, 2 and visibleBefore_ 0,
// 1, 1: a hidden child holds the visible row it would get if shown.
void AKNode::reindexChildren() {
    ensureLists();
    branch_->visibleChildren->clear();
    branch_->visibleChildren->reserve(branch_->children->size());
    for (size_t row = 0; row < branch_->children->size(); ++row) {
        AKNode* child = (*branch_->children)[row].get();
        child->indexInParent_ = uint32_t(row);
        child->visibleBefore_ = uint32_t(branch_->visibleChildren->size());
        if (child->isVisible()) branch_->visibleChildren->push_back(child);
    }
    ++branch_->listGeneration;
}

// Gives a copy, so the caller can walk it after the lock is gone; the nodes in it still belong to
// this node.
QList<AKNode*> AKNode::children() {
    std::lock_guard lock(treeLock());
    QList<AKNode*> list;
    if (hasLists()) {
        list.reserve(qsizetype(branch_->children->size()));
        for (const auto& child : *branch_->children)
            list.append(child.get());
    }
    return list;
}

uint64_t AKNode::countOfChildren() {
    std::lock_guard lock(treeLock());
    return hasLists() ? branch_->children->size() : 0;
}

AKNode* AKNode::childAtIndex(int64_t index) {
    std::lock_guard lock(treeLock());
    if (!hasLists() || index < 0 || uint64_t(index) >= branch_->children->size()) return nullptr;
    return (*branch_->children)[size_t(index)].get();
}

QList<AKNode*> AKNode::visibleChildren() {
    std::lock_guard lock(treeLock());
    return hasLists() ? QList<AKNode*>(branch_->visibleChildren->begin(), branch_->visibleChildren->end())
                            : QList<AKNode*>();
}

uint64_t AKNode::countOfVisibleChildren() {
    std::lock_guard lock(treeLock());
    return hasLists() ? branch_->visibleChildren->size() : 0;
}

AKNode* AKNode::visibleChildAtIndex(int64_t index) {
    std::lock_guard lock(treeLock());
    if (!hasLists() || index < 0 || uint64_t(index) >= branch_->visibleChildren->size()) return nullptr;
    return (*branch_->visibleChildren)[size_t(index)];
}

int64_t AKNode::indexInParent() const {
    std::lock_guard lock(treeLock());
    return parent_ && indexInParent_ != NoRow ? int64_t(indexInParent_) : NotFound;
}

// A hidden node has a visibleBefore_ too, but that is where it would go and not where it is, so it
// reports NotFound.
int64_t AKNode::visibleIndexInParent() const {
    std::lock_guard lock(treeLock());
    return parent_ && isVisible() && indexInParent_ != NoRow ? int64_t(visibleBefore_) : NotFound;
}

int64_t AKNode::indexOfChild(const AKNode* child) {
    return indexOfChildIdenticalTo(child);
}

int64_t AKNode::indexOfChildIdenticalTo(const AKNode* child) {
    std::lock_guard lock(treeLock());
    if (!child || !hasLists() || child->parent_ != this || child->indexInParent_ == NoRow) return NotFound;
    const int64_t row = child->indexInParent_;
    // The parent link alone could be stale on a node handed out by removeChild and put back.
    if (uint64_t(row) >= branch_->children->size() || (*branch_->children)[size_t(row)].get() != child)
        return NotFound;
    return row;
}

void AKNode::insertChild(std::unique_ptr<AKNode> child, int64_t index) {
    if (!child) return;
    std::vector<std::unique_ptr<AKNode>> one;
    one.push_back(std::move(child));
    insertChildren(std::move(one), index);
}

// A binary search that reads the sort values of just the children it meets. With values 1, 3, 3, 5
// a new 3 first meets the 3 at row 2 and moves low to 3, then meets the 5 and moves high to 3, so
// it goes in at row 3.
int64_t AKNode::insertionRow(const AKSortValues& values, const AKSortDescriptors& keys) const {
    // After every child that sorts before or with it; a list sorted by older keys still gives
    // a valid row.
    int64_t low = 0, high = int64_t(branch_->children->size());
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        const AKSortValues other = AKSortValuesOf(*(*branch_->children)[size_t(middle)], keys);
        if (AKCompareSortValues(values, other, keys) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Takes ownership of the newcomers. With sort descriptors they go where they sort and index is
// ignored; without them they go in together at index, in the order given.
void AKNode::insertChildren(std::vector<std::unique_ptr<AKNode>> newChildren, int64_t index) {
    std::erase(newChildren, nullptr);
    const AKSortDescriptors keys = sortDescriptors();
    // The newcomers belong to nobody else yet: their order is settled outside the lock.
    std::vector<AKSortValues> values(newChildren.size());
    if (!keys.isEmpty()) {
        for (size_t i = 0; i < newChildren.size(); ++i)
            values[i] = AKSortValuesOf(*newChildren[i], keys);
        // order[i] names the old place of the element that goes to place i. Nodes and values move
        // together, so values[i] still describes newChildren[i].
        const std::vector<size_t> order = AKSortedOrder(values, keys);
        std::vector<std::unique_ptr<AKNode>> sorted;
        std::vector<AKSortValues> sortedValues;
        sorted.reserve(order.size());
        sortedValues.reserve(order.size());
        for (size_t from : order) {
            sorted.push_back(std::move(newChildren[from]));
            sortedValues.push_back(std::move(values[from]));
        }
        newChildren.swap(sorted);
        values.swap(sortedValues);
    }

    std::lock_guard lock(treeLock());
    ensureLists();
    if (newChildren.empty()) return;
    // Rows in the list as it is now, one per newcomer, never decreasing.
    std::vector<int64_t> rows(newChildren.size());
    // Positions out of range are pulled in: -1 means the front, and a number past the end appends.
    const int64_t clamped = std::clamp<int64_t>(index, 0, int64_t(branch_->children->size()));
    for (size_t i = 0; i < newChildren.size(); ++i)
        rows[i] = keys.isEmpty() ? clamped : insertionRow(values[i], keys);

    // Each run of newcomers going to one row is one announced insertion; the last run goes
    // first so that the rows of the earlier runs stay right.
    const AKTreeObservers* watchers = observers();
    // Say the list is B, D and A, C, E arrive: their rows are 0, 1, 2. E goes in at 2, then C at
    // 1, then A at 0, giving A to E in order. Starting with A would shift B and D and make the
    // rows of C and E wrong.
    size_t runEnd = newChildren.size();
    while (runEnd > 0) {
        size_t runStart = runEnd - 1;
        while (runStart > 0 && rows[runStart - 1] == rows[runEnd - 1])
            --runStart;
        const int64_t row = rows[runStart];
        int64_t visibleCount = 0;
        for (size_t i = runStart; i < runEnd; ++i) {
            newChildren[i]->setParent(this);
            if (newChildren[i]->isVisible()) ++visibleCount;
        }
        // Has to be read before the insertion: the child now at row knows how many visible ones
        // precede it, and past the last child the answer is the length of the visible list.
        const int64_t visibleRow = uint64_t(row) < branch_->children->size()
                                       ? (*branch_->children)[size_t(row)]->visibleBefore_
                                       : int64_t(branch_->visibleChildren->size());
        const AKRowRange range{row, int64_t(runEnd - runStart)};
        const AKRowRange visibleRange{visibleRow, visibleCount};
        if (watchers)
            watchers->notify([&](AKTreeObserver& o) { o.willInsertChildren(this, range, visibleRange); });
        branch_->children->insert(branch_->children->begin() + row,
                          std::make_move_iterator(newChildren.begin() + long(runStart)),
                          std::make_move_iterator(newChildren.begin() + long(runEnd)));
        // Comes before the announcement so that observers find current rows, and before the next
        // run, which reads visibleBefore_ again.
        reindexChildren();
        if (watchers)
            watchers->notify([&](AKTreeObserver& o) { o.didInsertChildren(this, range, visibleRange); });
        runEnd = runStart;
    }
}

// Adopts the children in the order given, neither sorting them nor telling observers, unlike
// insertChildren.
void AKNode::installChildren(std::vector<std::unique_ptr<AKNode>> built) {
    std::lock_guard lock(treeLock());
    if (hasLists()) return; // another thread was first; `built` goes
    branch().children.emplace(std::move(built));
    for (const auto& child : *branch_->children)
        child->setParent(this);
    reindexChildren();
}

// Hands the child with its subtree to the caller, or nullptr if it is not in this list. A hidden
// child is announced with a visible range of length 0.
std::unique_ptr<AKNode> AKNode::removeChild(AKNode* child) {
    std::lock_guard lock(treeLock());
    const int64_t row = indexOfChildIdenticalTo(child);
    if (row == NotFound) return nullptr;
    const AKRowRange range{row, 1};
    const AKRowRange visibleRange{child->visibleBefore_, child->isVisible() ? 1 : 0};
    const AKTreeObservers* watchers = observers();
    if (watchers)
        watchers->notify([&](AKTreeObserver& o) { o.willRemoveChildren(this, range, visibleRange); });
    std::unique_ptr<AKNode> removed = std::move((*branch_->children)[size_t(row)]);
    branch_->children->erase(branch_->children->begin() + row);
    reindexChildren();
    removed->setParent(nullptr);
    // Clears the old row, so the node reports NotFound until it is inserted again.
    removed->indexInParent_ = NoRow;
    removed->visibleBefore_ = 0;
    if (watchers)
        watchers->notify([&](AKTreeObserver& o) { o.didRemoveChildren(this, range, visibleRange); });
    return removed;
}

// The caller has to keep the result: letting it go destroys this very node. A node without a
// parent gives nullptr.
std::unique_ptr<AKNode> AKNode::removeFromParent() {
    return parent_ ? parent_->removeChild(this) : nullptr;
}

void AKNode::setVisible(bool visible) {
    if (visible == isVisible()) return; // the common case while a folder is built: no lock
    std::lock_guard lock(treeLock());
    AKNode* parent = parent_;
    // A node not yet in its parent's list has no row to announce, so the flag alone changes;
    // reindexChildren reads it once the node is in the list.
    if (!parent || parent->indexOfChildIdenticalTo(this) == NotFound) {
        isVisible_ = visible;
        return;
    }
    const AKRowRange none{};
    // One row serves both directions, since visibleBefore_ counts the nodes before this one and
    // its own flag plays no part. With A and C shown and B hidden between them, showing B
    // announces visible row 1. The full list keeps its rows, hence none for it.
    const AKRowRange visibleRange{visibleBefore_, 1};
    const AKTreeObservers* watchers = observers();
    if (watchers)
        watchers->notify([&](AKTreeObserver& o) {
            visible ? o.willInsertChildren(parent, none, visibleRange)
                    : o.willRemoveChildren(parent, none, visibleRange);
        });
    isVisible_ = visible;
    parent->reindexChildren();
    if (watchers)
        watchers->notify([&](AKTreeObserver& o) {
            visible ? o.didInsertChildren(parent, none, visibleRange)
                    : o.didRemoveChildren(parent, none, visibleRange);
        });
}

bool AKNode::isDescendantOfNode(const AKNode* node) const {
    if (!node || node->isLeaf()) return false;
    for (const AKNode* above = parent_; above; above = above->parent_)
        if (above == node) return true;
    return false;
}

bool AKNode::isDescendantOfNodeOrIsEqualToNode(const AKNode* node) const {
    return this == node || isDescendantOfNode(node);
}

// Both walk up the parent links, which match the child lists, so nothing gets populated.
bool AKNode::isDescendantOfNodes(const QList<AKNode*>& nodes) const {
    return std::any_of(nodes.begin(), nodes.end(),
                       [this](const AKNode* node) { return isDescendantOfNode(node); });
}

bool AKNode::isContainedInNodes(const QList<AKNode*>& nodes) const {
    return std::any_of(nodes.begin(), nodes.end(),
                       [this](const AKNode* node) { return node == this || isDescendantOfNode(node); });
}

AKSortDescriptors AKNode::sortDescriptors() const {
    std::lock_guard lock(treeLock());
    return branch_ ? branch_->sortDescriptors : AKSortDescriptors();
}

// Stores the keys without moving a child; sortChildren or recursiveSortChildren does that. On the
// way down, folders without lists get the keys too, ready for a later insertChildren.
void AKNode::setSortDescriptors(const AKSortDescriptors& descriptors, bool recursively) {
    if (isLeaf_) return;
    std::lock_guard lock(treeLock());
    branch().sortDescriptors = descriptors;
    if (!recursively || !hasLists()) return;
    std::vector<AKNode*> pending{this};
    while (!pending.empty()) {
        AKNode* node = pending.back();
        pending.pop_back();
        node->branch().sortDescriptors = descriptors;
        if (!node->hasLists()) continue;
        for (const auto& child : *node->branch_->children)
            if (!child->isLeaf_) pending.push_back(child.get());
    }
}

namespace {
// Children whose values are read in one locked step while sorting: short enough that a copy
// thread waiting for the lock does not notice.
constexpr size_t SortReadStep = 2048;
} // namespace

// Returns true just when the order changed. The lock is taken in short steps to copy the list,
// read the sort values and put the result in place; the sort itself runs without it. If the
// generation moved in between, the work is thrown away and begun again.
bool AKNode::sortChildren() {
    if (isLeaf_) return false;
    for (int attempt = 0;; ++attempt) {
        // After a few lists changed under it, the last try holds the lock throughout.
        const bool holdLock = attempt >= 3;
        // Attempts 0 to 2 may be overtaken; attempt 3 keeps the lock from start to end, so no
        // other thread can change the list and the loop ends. The inner locks then just nest, as
        // the mutex is recursive.
        std::unique_lock whole(treeLock(), std::defer_lock);
        if (holdLock) whole.lock();
        std::vector<AKNode*> snapshot;
        AKSortDescriptors keys;
        uint64_t generation = 0;
        {
            std::lock_guard lock(treeLock());
            if (!hasLists()) return false;
            keys = branch_->sortDescriptors;
            generation = branch_->listGeneration;
            snapshot.reserve(branch_->children->size());
            for (const auto& child : *branch_->children)
                snapshot.push_back(child.get());
        }
        if (keys.isEmpty() || snapshot.size() < 2) return false;

        std::vector<AKSortValues> values(snapshot.size());
        bool stale = false;
        for (size_t start = 0; start < snapshot.size() && !stale; start += SortReadStep) {
            std::lock_guard lock(treeLock());
            // Has to come before the snapshot is read: a child removed since then may be destroyed
            // and its pointer dangling. 5000 children take three such steps, of 2048, 2048 and
            // 904.
            if (branch_->listGeneration != generation) {
                stale = true;
                break;
            }
            const size_t end = std::min(snapshot.size(), start + SortReadStep);
            for (size_t i = start; i < end; ++i)
                values[i] = AKSortValuesOf(*snapshot[i], keys);
        }
        if (stale) continue;

        const std::vector<size_t> order = AKSortedOrder(values, keys);
        bool moved = false;
        for (size_t i = 0; i < order.size() && !moved; ++i)
            moved = order[i] != i;
        if (!moved) return false;

        std::lock_guard lock(treeLock());
        if (branch_->listGeneration != generation) continue;
        const AKTreeObservers* watchers = observers();
        if (watchers) watchers->notify([&](AKTreeObserver& o) { o.willReorderChildren(this); });
        std::vector<std::unique_ptr<AKNode>> sorted;
        sorted.reserve(order.size());
        // An order of 2, 0, 1 turns A, B, C into C, A, B.
        for (size_t from : order)
            sorted.push_back(std::move((*branch_->children)[from]));
        branch_->children->swap(sorted);
        reindexChildren();
        if (watchers) watchers->notify([&](AKTreeObserver& o) { o.didReorderChildren(this); });
        return true;
    }
}

void AKNode::recursiveSortChildren() {
    std::vector<AKNode*> pending{this};
    while (!pending.empty()) {
        AKNode* node = pending.back();
        pending.pop_back();
        if (node->isLeaf_) continue;
        // Outside the lock taken below, so other threads can get their turn between folders.
        node->sortChildren();
        std::lock_guard lock(treeLock());
        if (!node->hasLists()) continue;
        for (const auto& child : *node->branch_->children)
            if (!child->isLeaf_ && child->hasLists()) pending.push_back(child.get());
    }
}

// Sets the flag on the folders below too. The visible lists do not depend on it and stay as they
// are.
void AKNode::setShowInvisibleItems(bool show) {
    std::lock_guard lock(treeLock());
    showInvisibleItems_ = show;
    if (isLeaf_ || !hasLists()) return; // every folder as it is built: no work list
    std::vector<AKNode*> pending{this};
    while (!pending.empty()) {
        AKNode* node = pending.back();
        pending.pop_back();
        node->showInvisibleItems_ = show;
        if (node->isLeaf_ || !node->hasLists()) continue;
        for (const auto& child : *node->branch_->children)
            if (!child->isLeaf_) pending.push_back(child.get());
    }
}

QVariant AKNode::valueForKey(const QString& key) const {
    if (key == QLatin1String("isLeaf")) return isLeaf_;
    if (key == QLatin1String("isVisible")) return isVisible();
    if (key == QLatin1String("showInvisibleItems")) return showInvisibleItems_;
    if (key == QLatin1String("isRootNode")) return isRootNode();
    return {};
}

// No ready key here; AKItem offers one for names.
bool AKNode::numericalSortKeyForKey(const QString&, std::string*) const {
    return false;
}

void AKNode::setValueForKey(const QString& key, const QVariant& value) {
    // A null value turns a flag off.
    const bool flag = !value.isNull() && value.toBool();
    // isVisible goes through setVisible, so a change by key also updates the parent's visible list
    // and reaches observers. Unknown keys are ignored.
    if (key == QLatin1String("isLeaf"))
        setLeaf(flag);
    else if (key == QLatin1String("isVisible"))
        setVisible(flag);
    else if (key == QLatin1String("showInvisibleItems"))
        setShowInvisibleItems(flag);
}
