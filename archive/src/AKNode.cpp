#include "AKNode.h"

#include "AKArchiveFile.h"

#include <QVarLengthArray>
#include <algorithm>

AKNode::AKNode(AKNode* parent, std::optional<std::vector<std::unique_ptr<AKNode>>> children,
               AKSortDescriptors sortDescriptors, AKArchiveFile* container)
    : container_(container), parent_(parent), sortDescriptors_(std::move(sortDescriptors)) {
    if (children) insertChildren(std::move(*children), 0);
}

AKNode::~AKNode() {
    container_ = nullptr;
    parent_ = nullptr;
}

std::recursive_mutex& AKNode::treeLock() const {
    // Nodes outside any archive (built by hand) share one lock.
    static std::recursive_mutex looseNodes;
    return container_ ? container_->treeMutex() : looseNodes;
}

bool AKNode::hasChildren() const {
    std::lock_guard lock(treeLock());
    return children_.has_value();
}

void AKNode::ensureLists() {
    if (!children_) children_.emplace();
    if (!visibleChildren_) visibleChildren_.emplace();
}

namespace {

// Sorts by the keys, reading each node's values once rather than at every comparison (a
// large folder is compared n log n times). Stable, so equal items keep their order.
template <typename Element, typename NodeOf>
void sortByKeys(std::vector<Element>& list, const AKSortDescriptors& keys, NodeOf nodeOf) {
    if (list.size() < 2 || keys.isEmpty()) return;
    struct Row {
        size_t index;
        QVarLengthArray<QVariant, 2> values;
    };
    std::vector<Row> rows(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        rows[i].index = i;
        for (const AKSortDescriptor& key : keys)
            rows[i].values.append(nodeOf(list[i])->valueForKey(key.key));
    }
    std::stable_sort(rows.begin(), rows.end(), [&keys](const Row& a, const Row& b) {
        for (qsizetype k = 0; k < keys.size(); ++k) {
            int result = AKSortDescriptor::compareValues(a.values[k], b.values[k], keys[k].comparison);
            if (!keys[k].ascending) result = -result;
            if (result != 0) return result < 0;
        }
        return false;
    });
    std::vector<Element> sorted;
    sorted.reserve(list.size());
    for (Row& row : rows)
        sorted.push_back(std::move(list[row.index]));
    list.swap(sorted);
}

} // namespace

void AKNode::sortLists() {
    if (children_)
        sortByKeys(*children_, sortDescriptors_,
                   [](const std::unique_ptr<AKNode>& node) { return node.get(); });
    if (visibleChildren_) sortByKeys(*visibleChildren_, sortDescriptors_, [](AKNode* node) { return node; });
}

QList<AKNode*> AKNode::children() {
    std::lock_guard lock(treeLock());
    QList<AKNode*> list;
    if (children_) {
        list.reserve(qsizetype(children_->size()));
        for (const auto& child : *children_)
            list.append(child.get());
    }
    return list;
}

uint64_t AKNode::countOfChildren() {
    std::lock_guard lock(treeLock());
    return children_ ? children_->size() : 0;
}

AKNode* AKNode::childAtIndex(int64_t index) {
    std::lock_guard lock(treeLock());
    if (!children_ || index < 0 || uint64_t(index) >= children_->size()) return nullptr;
    return (*children_)[size_t(index)].get();
}

QList<AKNode*> AKNode::visibleChildren() {
    std::lock_guard lock(treeLock());
    return visibleChildren_ ? QList<AKNode*>(visibleChildren_->begin(), visibleChildren_->end())
                            : QList<AKNode*>();
}

uint64_t AKNode::countOfVisibleChildren() {
    std::lock_guard lock(treeLock());
    return visibleChildren_ ? visibleChildren_->size() : 0;
}

AKNode* AKNode::visibleChildAtIndex(int64_t index) {
    std::lock_guard lock(treeLock());
    if (!visibleChildren_ || index < 0 || uint64_t(index) >= visibleChildren_->size()) return nullptr;
    return (*visibleChildren_)[size_t(index)];
}

int64_t AKNode::indexOfChild(const AKNode* child) {
    return indexOfChildIdenticalTo(child);
}

int64_t AKNode::indexOfChildIdenticalTo(const AKNode* child) {
    std::lock_guard lock(treeLock());
    if (!children_) return NotFound;
    const auto found = std::find_if(children_->begin(), children_->end(),
                                    [child](const auto& each) { return each.get() == child; });
    return found == children_->end() ? NotFound : int64_t(found - children_->begin());
}

void AKNode::insertChild(std::unique_ptr<AKNode> child, int64_t index) {
    if (!child) return;
    std::vector<std::unique_ptr<AKNode>> one;
    one.push_back(std::move(child));
    insertChildren(std::move(one), index);
}

void AKNode::insertChildren(std::vector<std::unique_ptr<AKNode>> newChildren, int64_t index) {
    std::lock_guard lock(treeLock());
    ensureLists();
    const auto at = std::clamp<int64_t>(index, 0, int64_t(children_->size()));
    std::vector<AKNode*> visible;
    for (auto& child : newChildren) {
        child->setParent(this);
        if (child->isVisible()) visible.push_back(child.get());
    }
    children_->insert(children_->begin() + at, std::make_move_iterator(newChildren.begin()),
                      std::make_move_iterator(newChildren.end()));
    visibleChildren_->insert(visibleChildren_->end(), visible.begin(), visible.end());
    sortLists();
}

std::unique_ptr<AKNode> AKNode::removeChild(AKNode* child) {
    std::lock_guard lock(treeLock());
    const int64_t index = indexOfChild(child);
    if (index == NotFound) return nullptr;
    std::unique_ptr<AKNode> removed = std::move((*children_)[size_t(index)]);
    children_->erase(children_->begin() + index);
    std::erase(*visibleChildren_, child);
    removed->setParent(nullptr);
    return removed;
}

std::unique_ptr<AKNode> AKNode::removeFromParent() {
    return parent_ ? parent_->removeChild(this) : nullptr;
}

bool AKNode::isDescendantOfNode(const AKNode* node) const {
    if (!node || node->isLeaf()) return false;
    return parent_ && parent_->isDescendantOfNodeOrIsEqualToNode(node);
}

bool AKNode::isDescendantOfNodeOrIsEqualToNode(const AKNode* node) const {
    if (this == node) return true;
    if (!node || node->isLeaf()) return false;
    return parent_ && parent_->isDescendantOfNodeOrIsEqualToNode(node);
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
    return sortDescriptors_;
}

void AKNode::setSortDescriptors(const AKSortDescriptors& descriptors, bool recursively) {
    if (isLeaf_) return;
    std::lock_guard lock(treeLock());
    sortDescriptors_ = descriptors;
    if (recursively && children_)
        for (const auto& child : *children_)
            child->setSortDescriptors(descriptors, true);
}

void AKNode::recursiveSortChildren() {
    if (isLeaf_) return;
    std::lock_guard lock(treeLock());
    if (!children_) return;
    sortLists();
    for (const auto& child : *children_)
        child->recursiveSortChildren();
}

void AKNode::setShowInvisibleItems(bool show) {
    std::lock_guard lock(treeLock());
    showInvisibleItems_ = show;
    if (isLeaf_ || !children_) return;
    for (const auto& child : *children_)
        if (!child->isLeaf()) child->setShowInvisibleItems(show);
}

QVariant AKNode::valueForKey(const QString& key) const {
    if (key == QLatin1String("isLeaf")) return isLeaf_;
    if (key == QLatin1String("isVisible")) return isVisible_;
    if (key == QLatin1String("showInvisibleItems")) return showInvisibleItems_;
    if (key == QLatin1String("isRootNode")) return isRootNode();
    return {};
}

void AKNode::setValueForKey(const QString& key, const QVariant& value) {
    // A null value turns a flag off.
    const bool flag = !value.isNull() && value.toBool();
    if (key == QLatin1String("isLeaf"))
        setLeaf(flag);
    else if (key == QLatin1String("isVisible"))
        setVisible(flag);
    else if (key == QLatin1String("showInvisibleItems"))
        setShowInvisibleItems(flag);
}
