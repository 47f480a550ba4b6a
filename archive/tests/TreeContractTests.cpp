// What an item model relies on: counts, lists and rows agree after every kind of change, and
// every change is announced with rows that let a mirror of the lists follow it exactly.
#include "MemoryArchive.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <utility>

using namespace ArkivoTest;

namespace {

// Checks one node's lists against its counts and each child's rows.
void expectConsistent(AKNode& node, const std::string& step) {
    SCOPED_TRACE(step);
    const QList<AKNode*> all = node.children();
    const QList<AKNode*> visible = node.visibleChildren();
    ASSERT_EQ(node.countOfChildren(), uint64_t(all.size()));
    ASSERT_EQ(node.countOfVisibleChildren(), uint64_t(visible.size()));
    QList<AKNode*> expectedVisible;
    for (qsizetype row = 0; row < all.size(); ++row) {
        AKNode* child = all[row];
        EXPECT_EQ(child->parent(), &node);
        EXPECT_EQ(node.childAtIndex(row), child);
        EXPECT_EQ(child->indexInParent(), row);
        EXPECT_EQ(node.indexOfChild(child), row);
        if (child->isVisible()) {
            EXPECT_EQ(child->visibleIndexInParent(), expectedVisible.size());
            expectedVisible.append(child);
        } else {
            EXPECT_EQ(child->visibleIndexInParent(), AKNode::NotFound);
        }
    }
    EXPECT_EQ(visible, expectedVisible) << "the visible list is the visible subset, in order";
    for (qsizetype row = 0; row < visible.size(); ++row)
        EXPECT_EQ(node.visibleChildAtIndex(row), visible[row]);
    EXPECT_EQ(node.childAtIndex(int64_t(all.size())), nullptr);
    EXPECT_EQ(node.visibleChildAtIndex(int64_t(visible.size())), nullptr);
}

// Follows the announcements the way an item model does, keeping its own copy of the rows of
// each parent it has seen, and checks each announcement against the lists at that moment.
class MirrorObserver : public AKTreeObserver {
public:
    struct Rows {
        std::vector<AKNode*> all, visible;
    };

    void track(AKNode* parent) {
        mirror_[parent] = {vectorOf(parent->children()), vectorOf(parent->visibleChildren())};
    }
    const Rows& rows(AKNode* parent) { return mirror_.at(parent); }
    int announcements = 0;
    int reorders = 0;

    void willInsertChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override {
        Rows& m = checkedMirror(parent);
        EXPECT_LE(rows.first, int64_t(m.all.size()));
        EXPECT_LE(visibleRows.first, int64_t(m.visible.size()));
        EXPECT_EQ(int64_t(m.all.size()), int64_t(parent->countOfChildren())) << "still the old lists";
    }
    void didInsertChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override {
        Rows& m = mirror_.at(parent);
        ++announcements;
        for (int64_t i = 0; i < rows.count; ++i)
            m.all.insert(m.all.begin() + rows.first + i, parent->childAtIndex(rows.first + i));
        for (int64_t i = 0; i < visibleRows.count; ++i)
            m.visible.insert(m.visible.begin() + visibleRows.first + i,
                             parent->visibleChildAtIndex(visibleRows.first + i));
        expectMatches(parent);
    }
    void willRemoveChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override {
        Rows& m = checkedMirror(parent);
        // The rows named are exactly the children about to go.
        for (int64_t i = 0; i < rows.count; ++i)
            EXPECT_EQ(m.all.at(size_t(rows.first + i)), parent->childAtIndex(rows.first + i));
        for (int64_t i = 0; i < visibleRows.count; ++i)
            EXPECT_EQ(m.visible.at(size_t(visibleRows.first + i)),
                      parent->visibleChildAtIndex(visibleRows.first + i));
    }
    void didRemoveChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override {
        Rows& m = mirror_.at(parent);
        ++announcements;
        m.all.erase(m.all.begin() + rows.first, m.all.begin() + rows.first + rows.count);
        m.visible.erase(m.visible.begin() + visibleRows.first,
                        m.visible.begin() + visibleRows.first + visibleRows.count);
        expectMatches(parent);
    }
    void willReorderChildren(AKNode* parent) override { checkedMirror(parent); }
    void didReorderChildren(AKNode* parent) override {
        // A model moves its persistent rows to each node's new row: the same nodes, moved.
        Rows& m = mirror_.at(parent);
        ++announcements;
        ++reorders;
        std::vector<AKNode*> all(m.all.size()), visible(m.visible.size());
        for (AKNode* node : m.all) {
            ASSERT_LT(uint64_t(node->indexInParent()), all.size());
            all[size_t(node->indexInParent())] = node;
        }
        for (AKNode* node : m.visible) {
            ASSERT_LT(uint64_t(node->visibleIndexInParent()), visible.size());
            visible[size_t(node->visibleIndexInParent())] = node;
        }
        m.all = all;
        m.visible = visible;
        expectMatches(parent);
    }

private:
    static std::vector<AKNode*> vectorOf(const QList<AKNode*>& list) { return {list.begin(), list.end()}; }
    Rows& checkedMirror(AKNode* parent) {
        EXPECT_TRUE(mirror_.count(parent)) << "announced for a parent whose rows nobody read";
        Rows& m = mirror_[parent];
        expectMatches(parent);
        return m;
    }
    void expectMatches(AKNode* parent) {
        const Rows& m = mirror_[parent];
        EXPECT_EQ(m.all, vectorOf(parent->children()));
        EXPECT_EQ(m.visible, vectorOf(parent->visibleChildren()));
    }
    std::map<AKNode*, Rows> mirror_;
};

struct Observed {
    Scratch scratch;
    std::unique_ptr<MemoryArchive> archive;
    MirrorObserver mirror;
    explicit Observed(std::vector<Entry> entries,
                      const AKSortDescriptors& keys = {AKSortDescriptor::byName()}) {
        archive = MemoryArchive::open(scratch.backing, std::move(entries), true, keys);
        archive->treeObservers().add(&mirror);
    }
    ~Observed() { archive->treeObservers().remove(&mirror); }
};

std::unique_ptr<AKItem> looseItem(const QString& name, bool visible = true, int64_t size = 0) {
    auto item = std::make_unique<AKItem>();
    item->setName(name);
    item->setLeaf(true);
    item->setVisible(visible);
    item->setSize(size);
    return item;
}

std::vector<Entry> folderOf(int files, const std::string& folder = "big") {
    std::vector<Entry> entries;
    for (int i = 0; i < files; ++i)
        entries.push_back({folder + "|f" + std::to_string((i * 7919) % files) + ".txt",
                           std::string(size_t(i % 5), 'x'), i % 4 != 0});
    return entries;
}

// Every kind of change, one after another on one folder, each checked against the counts,
// the rows and a mirror that only knows what was announced.
TEST(ArkivoTreeContract, CountsListsAndRowsAgreeAfterEveryKindOfChange) {
    Observed tree(folderOf(40));
    AKFolder* root = tree.archive->items();
    auto* big = static_cast<AKFolder*>(tree.archive->itemAtPath(QStringLiteral("big")));
    ASSERT_NE(big, nullptr);

    // Lazy population: the counts read from the package are the counts of the built lists.
    EXPECT_FALSE(big->hasChildren());
    const uint64_t all = big->countOfChildren(), visible = big->countOfVisibleChildren();
    EXPECT_EQ(all, 40u);
    EXPECT_EQ(visible, 30u);
    EXPECT_FALSE(big->hasChildren());
    tree.mirror.track(big);
    EXPECT_TRUE(big->hasChildren());
    EXPECT_EQ(big->countOfChildren(), all);
    EXPECT_EQ(big->countOfVisibleChildren(), visible);
    EXPECT_EQ(tree.mirror.announcements, 0) << "population announces nothing";
    expectConsistent(*big, "populated");
    expectConsistent(*root, "root");

    // Removal: the counts follow the lists at once.
    AKNode* shown = big->visibleChildAtIndex(3);
    AKNode* hidden = nullptr;
    for (AKNode* child : big->children())
        if (!child->isVisible()) hidden = child;
    ASSERT_NE(hidden, nullptr);
    std::unique_ptr<AKNode> removedShown = big->removeChild(shown);
    ASSERT_EQ(removedShown.get(), shown);
    EXPECT_EQ(removedShown->indexInParent(), AKNode::NotFound);
    expectConsistent(*big, "visible child removed");
    EXPECT_EQ(big->countOfChildren(), 39u);
    EXPECT_NE(big->childAtIndex(int64_t(big->countOfChildren()) - 1), nullptr);
    std::unique_ptr<AKNode> removedHidden = big->removeChild(hidden);
    expectConsistent(*big, "invisible child removed");
    EXPECT_EQ(big->countOfChildren(), 38u);
    EXPECT_EQ(big->countOfVisibleChildren(), 29u);

    // Insertion: one child, several at once (visible and not), and one put back.
    big->insertChild(looseItem(QStringLiteral("f10a.txt")), 0);
    expectConsistent(*big, "one inserted");
    std::vector<std::unique_ptr<AKNode>> several;
    several.push_back(looseItem(QStringLiteral("zzz.txt")));
    several.push_back(looseItem(QStringLiteral("a0.txt"), false));
    several.push_back(looseItem(QStringLiteral("f25b.txt")));
    several.push_back(looseItem(QStringLiteral("f25c.txt"), false));
    big->insertChildren(std::move(several), 7);
    expectConsistent(*big, "several inserted");
    big->insertChild(std::move(removedShown), 0);
    expectConsistent(*big, "removed child put back");
    EXPECT_EQ(big->countOfChildren(), 44u);

    // Visibility toggles move a child into and out of the visible list only.
    AKNode* toggled = big->childAtIndex(5);
    const bool wasVisible = toggled->isVisible();
    toggled->setVisible(!wasVisible);
    expectConsistent(*big, "visibility toggled");
    toggled->setValueForKey(QStringLiteral("isVisible"), wasVisible);
    expectConsistent(*big, "visibility toggled back");
    EXPECT_EQ(toggled->indexInParent(), 5) << "the full list keeps its rows";

    // Sorting by other keys: a reorder, after which every row is new and right.
    const int reordersBefore = tree.mirror.reorders;
    big->setSortDescriptors({AKSortDescriptor::bySize(false), AKSortDescriptor::byName(false)});
    expectConsistent(*big, "keys changed, not sorted");
    EXPECT_EQ(tree.mirror.reorders, reordersBefore) << "new keys alone re-sort nothing";
    EXPECT_TRUE(big->sortChildren());
    EXPECT_EQ(tree.mirror.reorders, reordersBefore + 1);
    expectConsistent(*big, "sorted by size");
    EXPECT_FALSE(big->sortChildren()) << "already in order: no change, no announcement";
    EXPECT_EQ(tree.mirror.reorders, reordersBefore + 1);
    root->setSortDescriptors({AKSortDescriptor::byName()});
    root->recursiveSortChildren();
    expectConsistent(*big, "sorted again by name through the root");
    EXPECT_EQ(names(big->children()).first(), QStringLiteral("a0.txt"));
}

// Changed keys apply to the lists built later; a child inserted meanwhile goes to a row of
// its own and the others stay where the view shows them.
TEST(ArkivoTreeContract, InsertingNeverReordersTheOthers) {
    Observed tree({{"d|b.txt", "1"}, {"d|c.txt", "22"}, {"d|a.txt", "333"}});
    auto* d = static_cast<AKFolder*>(tree.archive->itemAtPath(QStringLiteral("d")));
    tree.mirror.track(d);
    EXPECT_EQ(names(d->children()), QStringList({"a.txt", "b.txt", "c.txt"}));
    d->setSortDescriptors({AKSortDescriptor::byName(false)});
    d->insertChild(looseItem(QStringLiteral("bb.txt")), 0);
    QStringList others = names(d->children());
    EXPECT_TRUE(others.contains(QStringLiteral("bb.txt")));
    others.removeAll(QStringLiteral("bb.txt"));
    EXPECT_EQ(others, QStringList({"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(tree.mirror.reorders, 0);
    expectConsistent(*d, "inserted under changed keys");
}

// A sorted insertion of a list that falls into several places comes as one announcement per
// contiguous run, and without keys the list goes in at the index asked for.
TEST(ArkivoTreeContract, InsertionRunsAndUnsortedIndexes) {
    struct Case {
        const char* name;
        AKSortDescriptors keys;
        QStringList inserted;
        int64_t index;
        QStringList expected;
        int announcements;
    };
    const Case cases[] = {
        {"sorted, three places",
         {AKSortDescriptor::byName()},
         {"e", "a", "c", "f"},
         0,
         {"a", "b", "c", "d", "e", "f"},
         3},
        {"sorted, one place", {AKSortDescriptor::byName()}, {"e", "f"}, 1, {"b", "d", "e", "f"}, 1},
        {"no keys, at an index", {}, {"x", "y"}, 1, {"b", "x", "y", "d"}, 1},
        {"no keys, index past the end", {}, {"x"}, 99, {"b", "d", "x"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Observed tree({{"d|b", "1"}, {"d|d", "1"}}, c.keys);
        auto* d = static_cast<AKFolder*>(tree.archive->itemAtPath(QStringLiteral("d")));
        tree.mirror.track(d);
        std::vector<std::unique_ptr<AKNode>> batch;
        for (const QString& name : c.inserted)
            batch.push_back(looseItem(name));
        d->insertChildren(std::move(batch), c.index);
        EXPECT_EQ(names(d->children()), c.expected);
        EXPECT_EQ(tree.mirror.announcements, c.announcements);
        expectConsistent(*d, c.name);
    }
}

// Sorting reads the children's values in steps and sorts between them; a list that changes
// meanwhile must not get the order of the list that was read.
class ReadProbe : public AKItem {
public:
    std::function<void()> onRead;
    QVariant valueForKey(const QString& key) const override {
        if (onRead) std::exchange(const_cast<ReadProbe*>(this)->onRead, nullptr)();
        return AKItem::valueForKey(key);
    }
};

TEST(ArkivoTreeContract, ASortOverAListChangedWhileReadingStartsAgain) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, {{"d|", ""}}, true, {});
    auto* d = static_cast<AKFolder*>(archive->itemAtPath(QStringLiteral("d")));
    const int count = 5000; // more than one reading step
    std::vector<std::unique_ptr<AKNode>> batch;
    ReadProbe* probe = nullptr;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<ReadProbe>();
        item->setName(QStringLiteral("n%1").arg(count - i, 5, 10, QLatin1Char('0')));
        item->setLeaf(true);
        if (i == 3000) probe = item.get();
        batch.push_back(std::move(item));
    }
    d->insertChildren(std::move(batch), 0);
    std::unique_ptr<AKNode> taken;
    AKNode* victim = d->childAtIndex(10);
    probe->onRead = [&] { taken = d->removeChild(victim); };
    d->setSortDescriptors({AKSortDescriptor::byName()});
    EXPECT_TRUE(d->sortChildren());
    ASSERT_EQ(taken.get(), victim);
    EXPECT_EQ(d->indexOfChild(victim), AKNode::NotFound);
    expectConsistent(*d, "sorted after a removal during the read");
    const QStringList sorted = names(d->children());
    EXPECT_EQ(sorted.size(), count - 1);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

// The tree of a real package is built from the package in two families; every folder agrees
// with its own counts, populated from a copy thread while the main thread reads.
TEST(ArkivoTreeContract, FoldersBuiltOnTwoThreadsKeepTheirRows) {
    Scratch scratch;
    std::vector<Entry> entries = folderOf(3000, "one");
    for (Entry& entry : folderOf(3000, "two"))
        entries.push_back(entry);
    auto archive = MemoryArchive::open(scratch.backing, entries, true, {AKSortDescriptor::byName()});
    auto* one = static_cast<AKFolder*>(archive->itemAtPath(QStringLiteral("one")));
    auto* two = static_cast<AKFolder*>(archive->itemAtPath(QStringLiteral("two")));
    const uint64_t counted = two->countOfVisibleChildren();
    std::thread copy([&] {
        (void)one->children();
        (void)two->visibleChildren();
    });
    (void)two->childAtIndex(0);
    (void)one->visibleChildAtIndex(0);
    copy.join();
    EXPECT_EQ(two->countOfVisibleChildren(), counted);
    expectConsistent(*one, "one");
    expectConsistent(*two, "two");
}

} // namespace
