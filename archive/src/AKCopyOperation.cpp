#include "AKCopyOperation.h"

#include "AKDestinationFolder.h"
#include "AKFile.h"
#include "AKFolder.h"
#include "AKPlatform.h"
#include "parcel/Package.h"
#include "parcel/ReadWindow.h"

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

// Consecutive files one writer takes at once, so its read window sees them in the package's
// order; bounded in bytes, so a large file does not hold back the small ones after it.
constexpr size_t BatchFiles = 64;
constexpr uint64_t BatchBytes = 4u << 20;
// How far the read-ahead runs in front of the writers.
constexpr size_t ReadAheadFiles = 256;
constexpr uint64_t ReadAheadBytes = 32u << 20;

// Asks the package to start reading a file's data, so that a cold package is read with many
// requests in flight instead of one per writer at a time.
void prefetch(const AKItem* item) {
    const auto* file = dynamic_cast<const AKFile*>(item);
    const Parcel::CDirectoryFile* entry = file && file->isExtractable() ? file->directoryFile() : nullptr;
    Parcel::CPackage* package = entry ? entry->GetPackage() : nullptr;
    Parcel::Streams::IStream* stream = nullptr;
    if (!package || !package->CreateStream(entry, stream)) return;
    stream->Prefetch();
    package->ReleaseStream(stream);
}

uint64_t sizeOf(const AKItem* item) {
    return item ? uint64_t(std::max<int64_t>(0, item->size())) : 0;
}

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
    // One block of the final size: growing by doubling held both blocks at once.
    run.result.items.reserve(itemsAndPaths_.size());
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
    Parcel::CReadWindow window;
    for (qsizetype at = 0; at < files.size(); ++at) {
        if (isCancelled()) break;
        AKCopyItemResult& result = run.result.items[files[at]];
        report(run, AKCopyStage::Copying, false);
        run.progress.currentPath = result.relativePath;
        // The next file's data is on its way while this one is written.
        if (at + 1 < files.size()) prefetch(run.result.items[files[at + 1]].item);
        copyFile(run, result, window, [&] { report(run, AKCopyStage::Copying, false); });
        finishItem(run, result);
        if (result.outcome == AKCopyItemOutcome::Cancelled) break;
    }
}

// Files spread over writer threads in batches of consecutive files; the running thread reports,
// and a read-ahead thread asks for the data of the files after those taken. Entries that share
// an output path stay together in plan order, so the first keeps the name as it does in order.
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
    // Batches as ranges of units, and the files in the order the batches hold them.
    std::vector<size_t> batchStarts{0};
    std::vector<qsizetype> order;
    std::vector<size_t> orderOfBatch{0};
    size_t inBatch = 0;
    uint64_t batchBytes = 0;
    for (size_t unit = 0; unit < units.size(); ++unit) {
        for (const qsizetype index : units[unit]) {
            order.push_back(index);
            batchBytes += sizeOf(results[index].item);
            ++inBatch;
        }
        if (inBatch >= BatchFiles || batchBytes >= BatchBytes || unit + 1 == units.size()) {
            batchStarts.push_back(unit + 1);
            orderOfBatch.push_back(order.size());
            inBatch = 0;
            batchBytes = 0;
        }
    }
    const size_t batchCount = batchStarts.size() - 1;
    std::atomic<size_t> nextBatch{0};
    const auto write = [&] {
        Parcel::CReadWindow window;
        for (size_t batch = nextBatch++; batch < batchCount && !isCancelled(); batch = nextBatch++) {
            for (size_t unit = batchStarts[batch]; unit < batchStarts[batch + 1] && !isCancelled(); ++unit) {
                for (const qsizetype index : units[unit]) {
                    if (isCancelled()) break;
                    copyFile(run, results[index], window, [] {});
                    // No wake-up per file: the running thread looks at every turn of its wait, and
                    // thousands of small files would each cost it a system call.
                    std::lock_guard guard(run.lock);
                    run.latestPath = results[index].relativePath;
                    run.finished.push_back(index);
                }
            }
        }
        std::lock_guard guard(run.lock);
        ++run.writersDone;
        run.changed.notify_one();
    };
    std::atomic<bool> writing{true};
    const auto readAhead = [&] {
        size_t advised = 0;
        uint64_t advisedBytes = 0; // of the files from the first one not yet taken
        size_t takenUpTo = 0;
        while (writing.load(std::memory_order_relaxed) && advised < order.size()) {
            const size_t taken = orderOfBatch[std::min(nextBatch.load(), batchCount)];
            for (; takenUpTo < taken; ++takenUpTo)
                if (takenUpTo < advised) advisedBytes -= sizeOf(results[order[takenUpTo]].item);
            advised = std::max(advised, taken);
            while (advised < order.size() && advised < taken + ReadAheadFiles &&
                   (advised == taken || advisedBytes < ReadAheadBytes)) {
                prefetch(results[order[advised]].item);
                advisedBytes += sizeOf(results[order[advised]].item);
                ++advised;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer)
        threads.emplace_back(write);
    std::thread reader(readAhead);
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
    writing.store(false, std::memory_order_relaxed);
    reader.join();
}

void AKCopyOperation::copyFolder(Run& run, AKCopyItemResult& result) {
    result.outcome = AKCopyItemOutcome::Failed;
    if (!result.item->checkSafeNamesForWriting("run", &result.error)) return;
    if (!run.destination->folderAt(result.relativePath, true, &result.error)) return;
    result.outcome = AKCopyItemOutcome::Written;
    result.resultingPath = run.destination->root()->pathOf(result.relativePath);
}

void AKCopyOperation::copyFile(Run& run, AKCopyItemResult& result, Parcel::CReadWindow& window,
                               const std::function<void()>& afterChunk) {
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
    writer->useReadWindow(&window);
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
