/*
 * Finds the items of one package whose name or kind contains a text. The first search walks the
 * tree in timed steps to build a flat item list, while the newest text waits in gatherText_. Later
 * searches filter that list, or the last results, either at once or in a one-thread pool. Each
 * request raises generation_, and deliver drops results that carry an older number. Worker tasks
 * only filter; the object's state changes on the GUI thread, so it has no locks.
 */
#include "app/documents/archive/TWArchiveSearch.h"

#include "archive/AKArchiveFile.h"
#include "archive/AKFolder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

TWArchiveSearch::TWArchiveSearch(AKArchiveFile* archive, QObject* parent)
    : QObject(parent), archive_(archive) {
    pool_.setMaxThreadCount(1);
    debounce_.setSingleShot(true);
    debounce_.setInterval(DebounceMilliseconds);
    connect(&debounce_, &QTimer::timeout, this, [this] { search(pendingText_); });
    gatherTimer_.setSingleShot(true);
    // A zero interval fires once the waiting window events are handled, so input and painting get
    // their turn between steps.
    gatherTimer_.setInterval(0);
    connect(&gatherTimer_, &QTimer::timeout, this, &TWArchiveSearch::gatherStep);
}

TWArchiveSearch::~TWArchiveSearch() {
    ++generation_;
    // A filter under way is not interrupted, so destruction may take as long as the searches still
    // in the pool.
    pool_.waitForDone();
}

namespace {

// One UTF-16 unit with its case folded; ASCII without a table lookup, since names mostly are.
inline char16_t folded(char16_t unit) {
    // 'K' (0x4B) plus 0x20 is 'k' (0x6B).
    if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
    // One unit folds to one unit, so text keeps its length and positions; half of a surrogate pair
    // stays as it is.
    return QChar(unit).toCaseFolded().unicode();
}

QString foldedText(const QString& text) {
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = QChar(folded(text[i].unicode()));
    return result;
}

// Whether `haystack` contains `needle` (already folded), ignoring case.
bool containsFolded(QStringView haystack, QStringView needle) {
    const qsizetype length = needle.size();
    if (length == 0) return true;
    const char16_t* hay = reinterpret_cast<const char16_t*>(haystack.data());
    const char16_t* pin = reinterpret_cast<const char16_t*>(needle.data());
    // For "me" in "readme" the starts run from 0 to 4, and 4 matches. A needle longer than the
    // haystack never enters the loop.
    for (qsizetype start = 0; start + length <= haystack.size(); ++start) {
        if (folded(hay[start]) != pin[0]) continue;
        qsizetype matched = 1;
        while (matched < length && folded(hay[start + matched]) == pin[matched])
            ++matched;
        if (matched == length) return true;
    }
    return false;
}

// Matches items against one text. Items of one kind share the kind's text, so each kind is
// looked at once.
class Matcher {
public:
    explicit Matcher(const QString& text) : needle_(foldedText(text)) {}
    bool operator()(const AKItem& item) {
        if (containsFolded(item.name(), needle_)) return true;
        const QString kind = item.kind();
        // The key is the address of the characters, not their content, which makes the lookup
        // cheap; equal texts stored apart are merely searched once each.
        const auto known = kinds_.constFind(kind.constData());
        if (known != kinds_.constEnd()) return *known;
        const bool found = containsFolded(kind, needle_);
        kinds_.insert(kind.constData(), found);
        kindTexts_ << kind; // keeps the text alive while its address is a key
        return found;
    }

private:
    QString needle_;
    QHash<const QChar*, bool> kinds_;
    QList<QString> kindTexts_;
};

} // namespace

bool TWArchiveSearch::matches(const AKItem& item, const QString& text) {
    return Matcher(text)(item);
}

QList<AKItem*> TWArchiveSearch::filter(const QList<AKItem*>& items, const QString& text) {
    // Each call has its own matcher and so its own cache, which lets several filters run at once.
    Matcher matches(text);
    QList<AKItem*> found;
    for (AKItem* item : items)
        if (item && matches(*item)) found << item;
    return found;
}

QList<AKItem*> TWArchiveSearch::filterInParallel(const QList<AKItem*>& items, const QString& text) {
    constexpr qsizetype ChunkSize = 16384;
    // 20000 items give 2 chunks of 10000; 100000 would need 7, are held to 4, and get 25000 each.
    // Rounding the step up keeps the loop from making an extra part.
    const qsizetype chunks = std::min<qsizetype>((items.size() + ChunkSize - 1) / ChunkSize, 4);
    if (chunks <= 1) return filter(items, text);
    const qsizetype step = (items.size() + chunks - 1) / chunks;
    QList<QFuture<QList<AKItem*>>> parts;
    for (qsizetype first = 0; first < items.size(); first += step)
        parts << QtConcurrent::run(
            [&items, &text, first, step] { return filter(items.mid(first, step), text); });
    QList<AKItem*> found;
    // Taking the parts in order keeps the items' order. Waiting for them here also keeps the
    // references captured above valid until every part is done.
    for (QFuture<QList<AKItem*>>& part : parts)
        found += part.result();
    return found;
}

void TWArchiveSearch::searchLater(const QString& text) {
    pendingText_ = text;
    if (text.isEmpty()) {
        // No result is emitted for an empty text, unlike in search(). A gathering under way goes
        // on, but no search follows it.
        debounce_.stop();
        ++generation_; // a search still running is no longer wanted
        gatherText_.clear();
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
    if (!archive_ || !archive_->items() || text.isEmpty()) {
        gatherText_.clear();
        deliver(generation, text, {});
        return;
    }
    if (!gathered_) {
        // A newer text replaces the waiting one, so only the last is searched when the walk ends.
        gatherText_ = text;
        // The first step runs right here, so a small package may emit its results before search()
        // returns.
        if (!isGathering()) startGathering();
        return;
    }
    runSearch(text, generation);
}

void TWArchiveSearch::runSearch(const QString& text, quint64 generation) {
    const QList<AKItem*> candidates = candidatesFor(text);
    // The package's size decides, not the number of candidates, so a narrowed search of a large
    // package still goes to the worker.
    if (allItems_.size() < LargePackageItemCount) {
        deliver(generation, text, filter(candidates, text));
        return;
    }
    ++running_;
    // The destructor waits for the pool, so `this` outlives the task; the queued delivery is
    // dropped if the object is gone by then. The items are only read there.
    pool_.start([this, candidates, text, generation] {
        const QList<AKItem*> results = filterInParallel(candidates, text);
        QMetaObject::invokeMethod(
            this,
            [this, generation, text, results] {
                // Counted down for outdated searches too, and before delivery, so a receiver of
                // resultsReady no longer sees this search as running.
                --running_;
                deliver(generation, text, results);
            },
            Qt::QueuedConnection);
    });
}

void TWArchiveSearch::startGathering() {
    gathering_.clear();
    gatherStack_.clear();
    AKFolder* root = archive_->items();
    gathering_ << root;
    gatherStack_.emplace_back(root, 0);
    gatherStep();
}

void TWArchiveSearch::treeDidChange() {
    if (!isGathering()) return;
    // Rows moved under the walk: start again from the root at the next step.
    gathering_ = {archive_->items()};
    gatherStack_.clear();
    gatherStack_.emplace_back(archive_->items(), 0);
    gatherTimer_.start();
}

void TWArchiveSearch::gatherStep() {
    constexpr qint64 StepNanoseconds = 8'000'000; // leaves most of a frame to the window
    QElapsedTimer step;
    step.start();
    int sinceCheck = 0;
    while (!gatherStack_.empty()) {
        auto& [folder, next] = gatherStack_.back();
        if (next >= folder->countOfChildren()) {
            // The folder above resumes at its stored index: a root holding folder A with file x,
            // then file b, is gathered as root, A, x, b.
            gatherStack_.pop_back();
            continue;
        }
        AKNode* child = folder->childAtIndex(int64_t(next++));
        if (!child) continue;
        gathering_ << static_cast<AKItem*>(child);
        // Growing the vector may move its entries, so folder and next must not be used after this;
        // next has already been advanced.
        if (!child->isLeaf()) gatherStack_.emplace_back(child, 0);
        // The clock is read once per 512 items, so a step can run slightly past its limit.
        if (++sinceCheck == 512) {
            sinceCheck = 0;
            if (step.nsecsElapsed() > StepNanoseconds) break;
        }
    }
    if (!gatherStack_.empty()) {
        gatherTimer_.start();
        return;
    }
    allItems_ = std::move(gathering_);
    gathering_.clear();
    gathered_ = true;
    const QString text = std::exchange(gatherText_, QString());
    // During the walk, whatever raises generation_ also sets or clears the waiting text, so the
    // current number belongs to it.
    if (!text.isEmpty()) runSearch(text, generation_);
}

void TWArchiveSearch::deliver(quint64 generation, const QString& text, const QList<AKItem*>& results) {
    if (generation != generation_) return;
    // Stored before the signal, so a search started by a receiver can already narrow these
    // results.
    lastText_ = text;
    lastResults_ = results;
    emit resultsReady(text, results);
}
