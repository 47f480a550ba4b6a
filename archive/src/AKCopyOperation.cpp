#include "AKCopyOperation.h"

#include "AKDestinationFolder.h"
#include "AKFile.h"
#include "AKFolder.h"
#include "AKPlatform.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char* const ClassName = "AKCopyOperation";

// Bytes per in-kernel copy: large enough that a big entry takes few calls, small enough that
// cancelling and progress stay prompt.
constexpr int64_t KernelCopyChunk = 8 * 1024 * 1024;

// A reason that says what happened to this item, not just a code.
TWError describedNotExtractable(const AKItem& item) {
    return akError(AKItemNotExtractableError,
                   QStringLiteral("The data of \"%1\" cannot be read out of the package (it is damaged, "
                                  "missing or encrypted).")
                       .arg(item.name()));
}

} // namespace

QList<const AKCopyItemResult*> AKCopyResult::cancelledItems() const {
    QList<const AKCopyItemResult*> stopped;
    for (const AKCopyItemResult& item : items)
        if (item.outcome == AKCopyItemOutcome::Cancelled) stopped << &item;
    return stopped;
}

struct AKCopyOperation::Run {
    std::unique_ptr<AKDestinationFolder> destination;
    AKCopyResult result;
    AKCopyProgress progress;
    std::chrono::steady_clock::time_point lastReport;
    // Bytes of files written and being written; writers add as they go.
    std::atomic<uint64_t> bytesWritten{0};
    // What parallel writers hand back to the running thread.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<qsizetype> finished;
    QString latestPath; // the file a writer ended last
    int writersDone = 0;
};

AKItemsAndPaths AKCopyOperation::itemsAndPathsForItems(const QList<AKItem*>& items,
                                                       QStringList* topLevelNames) {
    if (topLevelNames) topLevelNames->clear();
    QList<AKItem*> tops;
    for (AKItem* item : items) {
        if (!item || tops.contains(item)) continue;
        const bool inside = std::any_of(items.begin(), items.end(), [item](AKItem* other) {
            return other && other != item && item->isDescendantOfNode(other);
        });
        if (!inside) tops << item;
    }
    AKItemsAndPaths plan;
    for (AKItem* top : tops) {
        plan.append({top->name(), top});
        if (topLevelNames) topLevelNames->append(top->name());
        if (auto* folder = dynamic_cast<AKFolder*>(top))
            plan.append(
                folder->visibleDescendantsAndPathsRelativeToItem(static_cast<AKItem*>(top->parent())));
    }
    return plan;
}

AKCopyOperation::AKCopyOperation(QString destination, AKItemsAndPaths itemsAndPaths)
    : destination_(std::move(destination)), itemsAndPaths_(std::move(itemsAndPaths)) {}

AKCopyOperation::~AKCopyOperation() = default;

void AKCopyOperation::setProgressHandler(ProgressHandler handler, std::chrono::milliseconds interval) {
    progress_ = std::move(handler);
    interval_ = interval;
}

void AKCopyOperation::setItemHandler(ItemHandler handler) {
    itemHandler_ = std::move(handler);
}

uint64_t AKCopyOperation::totalBytes() const {
    uint64_t total = 0;
    for (const auto& [relative, item] : itemsAndPaths_)
        if (item && item->isLeaf()) total += uint64_t(std::max<int64_t>(0, item->size()));
    return total;
}

void AKCopyOperation::report(Run& run, AKCopyStage stage, bool force) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - run.lastReport < interval_) return;
    run.lastReport = now;
    run.progress.stage = stage;
    run.progress.currentItemIndex = run.result.writtenItemCount + run.result.failedItemCount;
    run.progress.failedItemCount = run.result.failedItemCount;
    run.progress.currentBytes = run.bytesWritten.load(std::memory_order_relaxed);
    progress_(run.progress);
}

void AKCopyOperation::finishItem(Run& run, AKCopyItemResult& result) {
    if (result.outcome == AKCopyItemOutcome::Written) ++run.result.writtenItemCount;
    if (result.outcome == AKCopyItemOutcome::Failed) {
        ++run.result.failedItemCount;
        akLog(ClassName, "run",
              QStringLiteral("failed to copy %1: %2")
                  .arg(result.relativePath, result.error.localizedDescription()));
    }
    run.progress.currentPath.clear();
    if (itemHandler_) itemHandler_(result);
}

AKCopyResult AKCopyOperation::run() {
    Run run;
    if (ran_) return run.result;
    ran_ = true;
    for (const auto& [relative, item] : itemsAndPaths_) {
        AKCopyItemResult planned;
        planned.relativePath = relative;
        planned.item = item;
        run.result.items.append(planned);
    }
    run.result.totalBytes = totalBytes();
    run.progress.destination = destination_;
    run.progress.totalItemCount = uint64_t(itemsAndPaths_.size());
    run.progress.totalBytes = run.result.totalBytes;
    report(run, AKCopyStage::Preparing, true);

    run.destination = AKDestinationFolder::open(destination_, &run.result.error);
    if (!run.destination) {
        akLog(ClassName, "run",
              QStringLiteral("cannot open the destination %1: %2")
                  .arg(destination_, run.result.error.localizedDescription()));
        report(run, AKCopyStage::Finished, true);
        return std::move(run.result);
    }
    // Folders first and in order, so a folder keeps its name whatever the order of a file of
    // that name, and files find their folders made.
    for (AKCopyItemResult& result : run.result.items) {
        if (!result.item || result.item->isLeaf()) continue;
        if (isCancelled()) break;
        report(run, AKCopyStage::Copying, false);
        run.progress.currentPath = result.relativePath;
        copyFolder(run, result);
        finishItem(run, result);
    }
    QList<qsizetype> files;
    for (qsizetype index = 0; index < run.result.items.size(); ++index)
        if (run.result.items[index].item && run.result.items[index].item->isLeaf()) files << index;
    const int writers = writerCountFor(files.size());
    if (writers > 1)
        copyFilesInParallel(run, files, writers);
    else
        copyFilesInOrder(run, files);
    run.result.bytesWritten = run.bytesWritten.load();
    run.result.cancelled = isCancelled();
    report(run, run.result.cancelled ? AKCopyStage::Cancelled : AKCopyStage::Finished, true);
    return std::move(run.result);
}

int AKCopyOperation::writerCountFor(qsizetype fileCount) const {
    if (writerCount_ > 0) return writerCount_;
    // Many small files are bound by system calls per file, which several threads overlap;
    // a few files gain nothing.
    if (fileCount < ParallelFileThreshold) return 1;
    return int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, unsigned(AutomaticWriterCount)));
}

void AKCopyOperation::copyFilesInOrder(Run& run, const QList<qsizetype>& files) {
    for (const qsizetype index : files) {
        if (isCancelled()) break;
        AKCopyItemResult& result = run.result.items[index];
        report(run, AKCopyStage::Copying, false);
        run.progress.currentPath = result.relativePath;
        copyFile(run, result, [&] { report(run, AKCopyStage::Copying, false); });
        finishItem(run, result);
        if (result.outcome == AKCopyItemOutcome::Cancelled) break;
    }
}

// Files spread over writer threads; the running thread reports. Entries that share an output
// path stay together in plan order, so the first keeps the name as it does in order.
void AKCopyOperation::copyFilesInParallel(Run& run, const QList<qsizetype>& files, int writers) {
    std::vector<std::vector<qsizetype>> units;
    QHash<QString, size_t> unitOfPath;
    for (const qsizetype index : files) {
        const QString& relative = run.result.items[index].relativePath;
        auto found = unitOfPath.constFind(relative);
        if (found == unitOfPath.constEnd()) {
            found = unitOfPath.insert(relative, units.size());
            units.emplace_back();
        }
        units[*found].push_back(index);
    }
    AKCopyItemResult* results = run.result.items.data(); // each writer touches only its own
    std::atomic<size_t> nextUnit{0};
    const auto write = [&] {
        for (size_t unit = nextUnit++; unit < units.size() && !isCancelled(); unit = nextUnit++) {
            for (const qsizetype index : units[unit]) {
                if (isCancelled()) break;
                copyFile(run, results[index], [] {});
                // No wake-up per file: the running thread looks at every turn of its wait, and
                // thousands of small files would each cost it a system call.
                std::lock_guard guard(run.lock);
                run.latestPath = results[index].relativePath;
                run.finished.push_back(index);
            }
        }
        std::lock_guard guard(run.lock);
        ++run.writersDone;
        run.changed.notify_one();
    };
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer)
        threads.emplace_back(write);
    const auto wait = std::clamp(interval_, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
    for (bool done = false; !done;) {
        std::vector<qsizetype> finished;
        {
            std::unique_lock guard(run.lock);
            // Ends are taken in batches, once per turn, so the writers rarely find the lock held.
            run.changed.wait_for(guard, wait, [&] { return run.writersDone == writers; });
            finished.swap(run.finished);
            done = run.writersDone == writers;
            run.progress.currentPath = run.latestPath;
        }
        for (const qsizetype index : finished)
            finishItem(run, results[index]);
        report(run, AKCopyStage::Copying, false);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void AKCopyOperation::copyFolder(Run& run, AKCopyItemResult& result) {
    result.outcome = AKCopyItemOutcome::Failed;
    if (!result.item->checkSafeNamesForWriting("run", &result.error)) return;
    if (!run.destination->folderAt(result.relativePath, true, &result.error)) return;
    result.outcome = AKCopyItemOutcome::Written;
    result.resultingPath = run.destination->root()->pathOf(result.relativePath);
}

void AKCopyOperation::copyFile(Run& run, AKCopyItemResult& result, const std::function<void()>& afterChunk) {
    result.outcome = AKCopyItemOutcome::Failed;
    auto* file = dynamic_cast<AKFile*>(result.item);
    if (!file) {
        result.error =
            akError(AKItemNotExtractableError,
                    QStringLiteral("\"%1\" is neither a file nor a folder.").arg(result.relativePath));
        return;
    }
    if (!file->isExtractable()) {
        result.error = describedNotExtractable(*file);
        return;
    }
    const qsizetype slash = result.relativePath.lastIndexOf(QLatin1Char('/'));
    const QString folderPath = slash < 0 ? QString() : result.relativePath.left(slash);
    const QString name = result.relativePath.mid(slash + 1);
    AKFolderRef folder = run.destination->folderAt(folderPath, true, &result.error);
    if (!folder) return;
    auto writer = AKFileWriter::begin(*file, std::move(folder), name, AKFileHandleNaming::UniqueName, "run",
                                      &result.error);
    if (!writer) return;
    result.resultingPath = writer->path();
    int64_t length = 0;
    TWError failure;
    for (;;) {
        if (isCancelled()) {
            writer->cancel(nullptr);
            run.bytesWritten -= result.bytesWritten;
            result.bytesWritten = 0;
            result.resultingPath.clear();
            result.outcome = AKCopyItemOutcome::Cancelled;
            return;
        }
        const bool more = writer->writeNextChunk(&length, &failure, KernelCopyChunk);
        result.bytesWritten += uint64_t(length);
        run.bytesWritten += uint64_t(length);
        if (!more) break;
        afterChunk();
    }
    TWError finishing;
    const bool placed = writer->finish(&result.resultingPath, &finishing);
    if (!placed || !failure.isNull()) {
        result.error = failure.isNull() ? finishing : failure;
        result.resultingPath.clear();
        run.bytesWritten -= result.bytesWritten; // dropped with the file
        return;
    }
    result.outcome = AKCopyItemOutcome::Written;
}
