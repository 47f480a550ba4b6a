#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

class AKNode;

// Rows [first, first + count) of one of a node's child lists.
struct AKRowRange {
    int64_t first = 0;
    int64_t count = 0;

    bool isEmpty() const { return count <= 0; }
    int64_t last() const { return first + count - 1; }
    bool operator==(const AKRowRange&) const = default;
};

// Told of every change to a child list of an archive's tree, so that an item model can
// announce it to its views. Each change comes as a will/did pair, on the thread that makes
// it, with the tree lock held from the will to the did: at "will" the lists are still as
// before, at "did" they are as after.
//
// `rows` are rows of `children`, `visibleRows` rows of `visibleChildren`; a change that
// leaves one of the lists alone gives an empty range for it (a visibility toggle changes only
// `visibleChildren`). Inserting several children may come as several insertions, one per
// contiguous run of rows. A reorder keeps the same children in both lists; each child's
// `indexInParent` and `visibleIndexInParent` give its new rows at "did".
//
// Building a folder's lists the first time announces nothing: its counts before (read from
// the package) and after (the lists' sizes) are the same.
class AKTreeObserver {
public:
    virtual ~AKTreeObserver() = default;

    virtual void willInsertChildren(AKNode* /*parent*/, AKRowRange /*rows*/, AKRowRange /*visibleRows*/) {}
    virtual void didInsertChildren(AKNode* /*parent*/, AKRowRange /*rows*/, AKRowRange /*visibleRows*/) {}
    virtual void willRemoveChildren(AKNode* /*parent*/, AKRowRange /*rows*/, AKRowRange /*visibleRows*/) {}
    virtual void didRemoveChildren(AKNode* /*parent*/, AKRowRange /*rows*/, AKRowRange /*visibleRows*/) {}
    virtual void willReorderChildren(AKNode* /*parent*/) {}
    virtual void didReorderChildren(AKNode* /*parent*/) {}
};

// The observers of one tree, guarded by that tree's lock. Observers are not owned; one must
// be removed before it is destroyed.
class AKTreeObservers {
public:
    explicit AKTreeObservers(std::recursive_mutex& treeLock) : lock_(treeLock) {}

    void add(AKTreeObserver* observer) {
        std::lock_guard lock(lock_);
        if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }
    void remove(AKTreeObserver* observer) {
        std::lock_guard lock(lock_);
        std::erase(observers_, observer);
    }

    // Calls `call(observer)` for each; an observer may add or remove observers meanwhile.
    template <typename Call> void notify(Call call) const {
        std::lock_guard lock(lock_);
        if (observers_.empty()) return;
        const std::vector<AKTreeObserver*> current = observers_;
        for (AKTreeObserver* observer : current)
            call(*observer);
    }

private:
    std::recursive_mutex& lock_;
    std::vector<AKTreeObserver*> observers_;
};
