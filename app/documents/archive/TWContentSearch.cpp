/*
 * Searches the contents of a package's entries on a worker thread and brings the matches back to
 * the GUI thread as items. Each search is a Run holding its cancel flag, thread and found entries;
 * runs_ owns them all, while current_ points at the one whose results are wanted. The worker
 * gathers an entry's matches, moves batches into the Run under its lock and posts deliver, then
 * posts ended as its last act. Cancelling only sets the flag and forgets current_, so a stopped
 * Run stays in runs_ until its ended call joins and erases it.
 */
#include "app/documents/archive/TWContentSearch.h"

#include "archive/AKArchiveFile.h"
#include "archive/AKFolder.h"
#include "parcel/Directory.h"
#include "parcel/search/ContentSearch.h"
#include "platform/TWLog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <atomic>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <thread>

// An entry's matches as the worker gathers them, before its path becomes an item.
struct TWFoundEntry {
    // The path doubles as the marker for "nothing pending": the worker pushes an entry only when
    // its path is not empty.
    std::string path;
    bool binary = false;
    uint64_t firstLine = 0;
    std::string firstText;
    uint64_t lines = 0;
};

// Lives on the heap, so the worker's pointer and the address of the cancel flag stay good while
// runs_ grows or shrinks.
struct TWContentSearch::Run {
    QString text;
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> bytesTotal{0};
    Parcel::CContentSearch search;
    std::thread thread;
    // Entries found and not yet taken by the GUI thread. Handed over under our own lock, so
    // the hand-over does not rest on the event queue's locking alone.
    std::mutex foundLock;
    std::vector<TWFoundEntry> found;

    // Takes everything at once and leaves an empty list. A later deliver call may therefore find
    // nothing, which is harmless.
    std::vector<TWFoundEntry> takeFound() {
        std::lock_guard lock(foundLock);
        return std::exchange(found, {});
    }
};

namespace {

// Every byte a search reads: the sizes of the readable entries.
uint64_t readableBytes(const Parcel::CDirectoryFolder* root, const std::atomic<bool>& cancel) {
    // Walks with its own stack instead of recursion. The cancel flag is looked at between folders,
    // so a cancelled walk returns a partial sum.
    uint64_t total = 0;
    std::vector<const Parcel::CDirectoryFolder*> folders{root};
    while (!folders.empty() && !cancel) {
        const Parcel::CDirectoryFolder* folder = folders.back();
        folders.pop_back();
        for (uint32_t i = 0; i < folder->GetCount(); ++i) {
            const Parcel::CDirectoryItem* item = folder->GetItem(i);
            if (item->GetType() == Parcel::DIRECTORY_ITEM_FOLDER)
                folders.push_back(static_cast<const Parcel::CDirectoryFolder*>(item));
            else if (const auto* file = static_cast<const Parcel::CDirectoryFile*>(item); file->GetExtractable())
                total += file->GetSize();
        }
    }
    return total;
}

// A line as the tool tip shows it: not the whole of a minified file.
QString shownLine(const std::string& text) {
    constexpr qsizetype Longest = 200;
    QString line = QString::fromUtf8(text).trimmed();
    // A line of 500 characters becomes its first 200 and an ellipsis.
    if (line.size() > Longest) line = line.left(Longest) + QChar(0x2026);
    return line;
}

} // namespace

TWContentSearch::TWContentSearch(AKArchiveFile* archive, QObject* parent) : QObject(parent), archive_(archive) {
    qRegisterMetaType<TWContentMatch>();
    debounce_.setSingleShot(true);
    debounce_.setInterval(DebounceMilliseconds);
    connect(&debounce_, &QTimer::timeout, this, [this] { search(pendingText_); });
    progressTimer_.setInterval(100);
    connect(&progressTimer_, &QTimer::timeout, this, &TWContentSearch::reportProgress);
}

// The workers use this object and the archive, so all of them are joined here, stopped ones
// included. Calls they have posted but that have not run are dropped with the object.
TWContentSearch::~TWContentSearch() {
    cancel();
    for (const std::unique_ptr<Run>& run : runs_)
        if (run->thread.joinable()) run->thread.join();
}

int TWContentSearch::stoppingCount() const {
    // With three runs held and one of them current, two are stopping.
    return int(runs_.size()) - (current_ ? 1 : 0);
}

void TWContentSearch::searchLater(const QString& text) {
    pendingText_ = text;
    if (text.isEmpty()) {
        cancel();
        return;
    }
    debounce_.start();
}

// Does not wait: the worker sees the flag and winds down, and whatever it still posts is ignored
// because its Run is no longer current_.
void TWContentSearch::cancel() {
    debounce_.stop();
    progressTimer_.stop();
    if (current_) current_->cancel = true;
    current_ = nullptr;
    text_.clear();
}

void TWContentSearch::search(const QString& text) {
    cancel();
    if (text.isEmpty() || !archive_ || !archive_->package()) return;
    text_ = text;
    auto owned = std::make_unique<Run>();
    Run* run = owned.get();
    run->text = text;
    Parcel::SContentSearchOptions options;
    options.pattern = text.toStdString();
    options.fixed = true;
    options.ignoreCase = true;
    std::string error;
    if (!run->search.Compile(options, error)) {
        // A pattern that does not compile is reported at once, before the Run joins runs_ and
        // without a started signal.
        emit finished(text, QString::fromStdString(error));
        return;
    }
    run->search.SetCancelFlag(&run->cancel);
    runs_.push_back(std::move(owned));
    current_ = run;
    emit started(text);
    progressTimer_.start();

    Parcel::CPackage* package = archive_->package();
    QPointer<TWContentSearch> self(this);
    run->thread = std::thread([this, self, run, package] {
        // Linux allows 15 characters for a thread name; this one has 13.
        pthread_setname_np(pthread_self(), "contentSearch");
        run->bytesTotal = readableBytes(package->GetRoot(), run->cancel);
        std::vector<TWFoundEntry> batch;
        TWFoundEntry pending;
        QElapsedTimer sinceFlush;
        sinceFlush.start();
        // Moves the batch under the lock, then posts one call for it. Posted calls run in order,
        // so each deliver comes before the ended call that destroys the Run.
        const auto flush = [&] {
            if (batch.empty()) return;
            {
                std::lock_guard lock(run->foundLock);
                std::move(batch.begin(), batch.end(), std::back_inserter(run->found));
            }
            QMetaObject::invokeMethod(self.data(), [this, self, run] {
                if (self) deliver(run, run->takeFound());
            }, Qt::QueuedConnection);
            batch.clear();
            sinceFlush.restart();
        };
        // Matches come entry by entry, each entry's all at once, so at the end of a hand-over
        // every entry seen is complete.
        const auto takePending = [&] {
            if (!pending.path.empty()) batch.push_back(std::move(pending));
            pending = {};
        };
        run->search.SetMatchHandler([&](const Parcel::SContentMatch& match) {
            if (match.path != pending.path) {
                takePending();
                // The first match of a new path sets the line shown for the entry; further matches
                // only raise its line count. The count starts at 0 and stays there for a binary
                // entry.
                pending = {match.path, match.binary, match.line, match.text, 0};
            }
            if (!match.binary) ++pending.lines;
        });
        // Flushes at most about every 100 ms, so a search with many hits does not flood the event
        // queue. What is left over goes out in the flush after Run returns.
        run->search.SetHandOverHandler([&] {
            takePending();
            if (sinceFlush.elapsed() >= 100) flush();
        });
        std::string reason;
        const bool completed = run->search.Run(*package, reason);
        takePending();
        flush();
        // A cancelled search is no problem to report, so it passes an empty text, as a completed
        // one does.
        const QString problem = completed || run->search.WasCancelled() ? QString() : QString::fromStdString(reason);
        QMetaObject::invokeMethod(self.data(), [this, self, run, completed, problem] {
            if (self) ended(run, completed, problem);
        }, Qt::QueuedConnection);
    });
}

// Walks down from the root by name; "a//b" reads as "a/b". A name that is not found, or a path
// that leads only to the root, gives null. Among children with equal names the last one wins, as
// it replaces the earlier in the table.
AKItem* TWContentSearch::itemForPath(const QString& path) {
    AKFolder* root = archive_ ? archive_->items() : nullptr;
    if (!root) return nullptr;
    AKNode* node = root;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& component : components) {
        // One table of names per folder, so many matches in a large folder cost no scans.
        auto names = namesInFolder_.find(node);
        if (names == namesInFolder_.end()) {
            QHash<QString, AKItem*> table;
            for (AKNode* child : node->children())
                table.insert(static_cast<AKItem*>(child)->name(), static_cast<AKItem*>(child));
            names = namesInFolder_.insert(node, table);
        }
        AKItem* child = names->value(component);
        if (!child) return nullptr;
        node = child;
    }
    return node == root ? nullptr : static_cast<AKItem*>(node);
}

void TWContentSearch::deliver(Run* run, std::vector<TWFoundEntry> found) {
    if (run != current_) return; // stopped: its results are not wanted
    QList<TWContentMatch> matches;
    matches.reserve(qsizetype(found.size()));
    for (const TWFoundEntry& entry : found) {
        AKItem* item = itemForPath(QString::fromUtf8(entry.path));
        if (!item) continue;
        // The line number goes in first and holds no percent sign, so markers within the found
        // text stay as they are.
        matches.append({item,
                        entry.binary ? tr("Binary file matches")
                                     : tr("%1: %2").arg(entry.firstLine).arg(shownLine(entry.firstText)),
                        entry.lines});
    }
    if (!matches.isEmpty()) emit matchesFound(run->text, matches);
}

void TWContentSearch::reportProgress() {
    if (current_) emit progressed(current_->text, current_->search.BytesRead(), current_->bytesTotal.load());
}

void TWContentSearch::ended(Run* run, bool completed, const QString& problem) {
    if (run->thread.joinable()) run->thread.join(); // its last act was to post this
    // Copied, because the Run is erased before the text is last used.
    const QString text = run->text;
    const bool wasCurrent = run == current_;
    if (wasCurrent) {
        // One last report, while current_ is still set, brings listeners to the final byte count.
        reportProgress();
        current_ = nullptr;
        progressTimer_.stop();
    }
    std::erase_if(runs_, [run](const std::unique_ptr<Run>& owned) { return owned.get() == run; });
    if (!wasCurrent) return;
    if (!completed && !problem.isEmpty())
        TWLog::method("TWContentSearch", "search", QStringLiteral("\"%1\": %2").arg(text, problem));
    emit finished(text, problem);
}
