#pragma once

#include "AKItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace Parcel {
class CReadWindow;
}

// Where an operation stands, as its progress reports it.
enum class AKCopyStage : unsigned { Preparing = 1, Copying = 2, Finished = 3, Cancelled = 4 };

struct AKCopyProgress {
    AKCopyStage stage = AKCopyStage::Preparing;
    QString destination;
    uint64_t totalItemCount = 0;
    // Items finished so far, written or failed.
    uint64_t currentItemIndex = 0;
    uint64_t failedItemCount = 0;
    uint64_t totalBytes = 0;
    uint64_t currentBytes = 0;
    // The relative path of the item being written (with several writers, of the file that
    // ended last); empty between items.
    QString currentPath;
};

enum class AKCopyItemOutcome {
    NotReached, // the operation was cancelled, or its destination failed, before the item
    Written,
    Failed,
    Cancelled, // stopped while it was written: its partial file was removed
};

struct AKCopyItemResult {
    QString relativePath;
    AKItem* item = nullptr;
    AKCopyItemOutcome outcome = AKCopyItemOutcome::NotReached;
    // Where it was written; a file's name is a unique form when the planned one was taken.
    QString resultingPath;
    // Why it failed; null otherwise.
    TWError error;
    uint64_t bytesWritten = 0;
};

struct AKCopyResult {
    // One per planned item, in plan order.
    QList<AKCopyItemResult> items;
    // The destination itself could not be opened; no item was reached.
    TWError error;
    bool cancelled = false;
    uint64_t writtenItemCount = 0;
    uint64_t failedItemCount = 0;
    uint64_t totalBytes = 0;
    uint64_t bytesWritten = 0;
    // Every item written.
    bool succeeded() const {
        return !cancelled && error.isNull() && writtenItemCount == uint64_t(items.size());
    }
    // The items stopped mid-write (several when several writers ran), in plan order.
    QList<const AKCopyItemResult*> cancelledItems() const;
};

// Copies items of a package into a folder on disk: folders as folders (made first, so a
// folder keeps its name even when a file of the same name comes earlier), then files chunk
// by chunk, each under its planned name or, when that is taken at any moment up to the
// file's completion, under the next unique form of it. Nothing is ever replaced, nothing
// incomplete ever carries a final name, and no path is ever resolved through a symbolic link
// inside the destination. An item that fails is reported and the others go on.
//
// `run` works on the calling thread (the copy window gives each operation its own); the
// package's archive must outlive it. `cancel` may be called from any thread, or from a
// signal handler.
class AKCopyOperation {
public:
    using ProgressHandler = std::function<void(const AKCopyProgress&)>;
    using ItemHandler = std::function<void(const AKCopyItemResult&)>;

    // The plan for a selection: items inside another chosen folder are dropped; each
    // remaining item goes under its own name and a folder brings every visible item below
    // it under its path relative to the folder's parent. `topLevelNames` receives the names
    // of the chosen items kept.
    static AKItemsAndPaths itemsAndPathsForItems(const QList<AKItem*>& items,
                                                 QStringList* topLevelNames = nullptr);

    AKCopyOperation(QString destination, AKItemsAndPaths itemsAndPaths);
    ~AKCopyOperation();
    AKCopyOperation(const AKCopyOperation&) = delete;
    AKCopyOperation& operator=(const AKCopyOperation&) = delete;

    // Called on the running thread: Preparing first, Copying at most once per `interval`,
    // then Finished or Cancelled.
    void setProgressHandler(ProgressHandler handler,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    // Called on the running thread as each item ends (written, failed or cancelled); with
    // several writers, in the order the files end.
    void setItemHandler(ItemHandler handler);
    // Threads writing files at once; 0 (the default) takes a few when the plan holds many
    // files and one otherwise. With one, files are written in plan order on the running thread.
    void setWriterCount(int count) { writerCount_ = std::max(0, count); }

    // Stops before the next item or chunk; the files being written are removed.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // Runs the plan once; later calls give an empty result.
    AKCopyResult run();

    QString destination() const { return destination_; }
    const AKItemsAndPaths& itemsAndPaths() const { return itemsAndPaths_; }
    // The sum of the files' sizes.
    uint64_t totalBytes() const;

private:
    static constexpr qsizetype ParallelFileThreshold = 32;
    static constexpr int AutomaticWriterCount = 4;

    struct Run;
    int writerCountFor(qsizetype fileCount) const;
    void copyFilesInOrder(Run& run, const QList<qsizetype>& files);
    void copyFilesInParallel(Run& run, const QList<qsizetype>& files, int writers);
    void copyFolder(Run& run, AKCopyItemResult& result);
    void copyFile(Run& run, AKCopyItemResult& result, Parcel::CReadWindow& window,
                  const std::function<void()>& afterChunk);
    void report(Run& run, AKCopyStage stage, bool force);
    void finishItem(Run& run, AKCopyItemResult& result);

    QString destination_;
    AKItemsAndPaths itemsAndPaths_;
    ProgressHandler progress_;
    std::chrono::milliseconds interval_{500};
    ItemHandler itemHandler_;
    int writerCount_ = 0;
    std::atomic<bool> cancelled_{false};
    bool ran_ = false;
    static_assert(std::atomic<bool>::is_always_lock_free, "cancel() must be safe in a signal handler");
};
