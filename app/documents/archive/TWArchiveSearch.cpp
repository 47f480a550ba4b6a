#include "app/documents/archive/TWArchiveSearch.h"

#include "archive/AKArchiveFile.h"

TWArchiveSearch::TWArchiveSearch(AKArchiveFile* archive, QObject* parent) : QObject(parent), archive_(archive) {
    pool_.setMaxThreadCount(1);
    debounce_.setSingleShot(true);
    debounce_.setInterval(DebounceMilliseconds);
    connect(&debounce_, &QTimer::timeout, this, [this] { search(pendingText_); });
}

TWArchiveSearch::~TWArchiveSearch() {
    ++generation_;
    pool_.waitForDone();
}

bool TWArchiveSearch::matches(const AKItem& item, const QString& text) {
    return item.name().contains(text, Qt::CaseInsensitive) || item.kind().contains(text, Qt::CaseInsensitive);
}

QList<AKItem*> TWArchiveSearch::filter(const QList<AKItem*>& items, const QString& text) {
    QList<AKItem*> found;
    for (AKItem* item : items)
        if (item && matches(*item, text)) found << item;
    return found;
}

void TWArchiveSearch::searchLater(const QString& text) {
    pendingText_ = text;
    if (text.isEmpty()) {
        debounce_.stop();
        ++generation_; // a search still running is no longer wanted
        return;
    }
    debounce_.start();
}

QList<AKItem*> TWArchiveSearch::candidatesFor(const QString& text) const {
    // Every match of a longer text containing the last one is among the last results.
    if (!lastText_.isEmpty() && text.contains(lastText_, Qt::CaseInsensitive)) return lastResults_;
    return allItems_;
}

void TWArchiveSearch::search(const QString& text) {
    debounce_.stop();
    const quint64 generation = ++generation_;
    if (!archive_ || text.isEmpty()) {
        deliver(generation, text, {}, {});
        return;
    }
    if (gathered_ && allItems_.size() < LargePackageItemCount) {
        deliver(generation, text, filter(candidatesFor(text), text), {});
        return;
    }
    const bool gather = !gathered_;
    const QList<AKItem*> candidates = gather ? QList<AKItem*>() : candidatesFor(text);
    AKArchiveFile* archive = archive_;
    ++running_;
    // The destructor waits for the pool, so `this` outlives the task; the queued delivery is
    // dropped if the object is gone by then.
    pool_.start([this, archive, gather, candidates, text, generation] {
        const QList<AKItem*> gathered = gather ? archive->allItems() : QList<AKItem*>();
        const QList<AKItem*> results = filter(gather ? gathered : candidates, text);
        QMetaObject::invokeMethod(
            this, [this, generation, text, results, gathered] {
                --running_;
                deliver(generation, text, results, gathered);
            },
            Qt::QueuedConnection);
    });
}

void TWArchiveSearch::deliver(quint64 generation, const QString& text, const QList<AKItem*>& results,
                              const QList<AKItem*>& gathered) {
    if (!gathered.isEmpty() && !gathered_) {
        allItems_ = gathered;
        gathered_ = true;
    }
    if (generation != generation_) return;
    lastText_ = text;
    lastResults_ = results;
    emit resultsReady(text, results);
}
