#include "AKCopyOperation.h"

#include "AKDestinationFolder.h"
#include "AKFile.h"
#include "AKFolder.h"
#include "AKPlatform.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const char* const ClassName = "AKCopyOperation";

// A reason that says what happened to this item, not just a code.
TWError describedNotExtractable(const AKItem& item) {
    return akError(AKItemNotExtractableError,
                   QStringLiteral("The data of \"%1\" cannot be read out of the package (it is damaged, "
                                  "missing or encrypted).")
                       .arg(item.name()));
}

} // namespace

const AKCopyItemResult* AKCopyResult::cancelledItem() const {
    for (const AKCopyItemResult& item : items)
        if (item.outcome == AKCopyItemOutcome::Cancelled) return &item;
    return nullptr;
}

struct AKCopyOperation::Run {
    std::unique_ptr<AKDestinationFolder> destination;
    AKCopyResult result;
    AKCopyProgress progress;
    std::chrono::steady_clock::time_point lastReport;
};

AKItemsAndPaths AKCopyOperation::itemsAndPathsForItems(const QList<AKItem*>& items, QStringList* topLevelNames) {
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
            plan.append(folder->visibleDescendantsAndPathsRelativeToItem(static_cast<AKItem*>(top->parent())));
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
    run.progress.currentBytes = run.result.bytesWritten;
    progress_(run.progress);
}

void AKCopyOperation::finishItem(Run& run, AKCopyItemResult& result) {
    if (result.outcome == AKCopyItemOutcome::Written) ++run.result.writtenItemCount;
    if (result.outcome == AKCopyItemOutcome::Failed) {
        ++run.result.failedItemCount;
        akLog(ClassName, "run",
              QStringLiteral("failed to copy %1: %2").arg(result.relativePath, result.error.localizedDescription()));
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
    // Folders first, so a folder keeps its name whatever the order of a file of that name.
    for (const bool folders : {true, false}) {
        for (AKCopyItemResult& result : run.result.items) {
            if (!result.item || result.item->isLeaf() == folders) continue;
            if (isCancelled()) break;
            report(run, AKCopyStage::Copying, false);
            run.progress.currentPath = result.relativePath;
            if (folders)
                copyFolder(run, result);
            else
                copyFile(run, result);
            finishItem(run, result);
            if (result.outcome == AKCopyItemOutcome::Cancelled) break;
        }
    }
    run.result.cancelled = isCancelled();
    report(run, run.result.cancelled ? AKCopyStage::Cancelled : AKCopyStage::Finished, true);
    return std::move(run.result);
}

void AKCopyOperation::copyFolder(Run& run, AKCopyItemResult& result) {
    result.outcome = AKCopyItemOutcome::Failed;
    if (!result.item->checkSafeNamesForWriting("run", &result.error)) return;
    if (!run.destination->folderAt(result.relativePath, true, &result.error)) return;
    result.outcome = AKCopyItemOutcome::Written;
    result.resultingPath = run.destination->root()->pathOf(result.relativePath);
}

void AKCopyOperation::copyFile(Run& run, AKCopyItemResult& result) {
    result.outcome = AKCopyItemOutcome::Failed;
    auto* file = dynamic_cast<AKFile*>(result.item);
    if (!file) {
        result.error = akError(AKItemNotExtractableError,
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
            run.result.bytesWritten -= result.bytesWritten;
            result.bytesWritten = 0;
            result.resultingPath.clear();
            result.outcome = AKCopyItemOutcome::Cancelled;
            return;
        }
        const bool more = writer->writeNextChunk(&length, &failure);
        result.bytesWritten += uint64_t(length);
        run.result.bytesWritten += uint64_t(length);
        if (!more) break;
        report(run, AKCopyStage::Copying, false);
    }
    TWError finishing;
    const bool placed = writer->finish(&result.resultingPath, &finishing);
    if (!placed || !failure.isNull()) {
        result.error = failure.isNull() ? finishing : failure;
        result.resultingPath.clear();
        run.result.bytesWritten -= result.bytesWritten; // dropped with the file
        return;
    }
    result.outcome = AKCopyItemOutcome::Written;
}
