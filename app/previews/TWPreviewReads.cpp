/*
 * Runs preview reads on a pool of two threads and counts them per package. run() raises the count
 * before queuing and the worker lowers it after the work. waitForReadsOf() sleeps until the
 * package has no entry left in the map.
 */
#include "app/previews/TWPreviewReads.h"

#include <QHash>
#include <QThreadPool>
#include <QtConcurrent>
#include <condition_variable>
#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    std::condition_variable idle;
    QHash<AKArchiveFile*, int> counts;
};

Registry& registry() {
    static Registry* shared = new Registry; // outlives the pool's threads at exit
    return *shared;
}

QThreadPool& pool() {
    static QThreadPool* shared = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *shared;
}

} // namespace

namespace TWPreviewReads {

QFuture<void> run(AKArchiveFile* archive, std::function<void()> work) {
    Registry& shared = registry();
    {
        std::lock_guard guard(shared.lock);
        // Counted before queuing, so a wait begun right after run() already sees this read.
        ++shared.counts[archive];
    }
    return QtConcurrent::run(&pool(), [archive, work = std::move(work)] {
        work();
        Registry& done = registry();
        std::lock_guard guard(done.lock);
        // The wait tests for the key, so a zero left behind would block it forever.
        if (--done.counts[archive] == 0) done.counts.remove(archive);
        done.idle.notify_all();
    });
}

void waitForReadsOf(AKArchiveFile* archive) {
    Registry& shared = registry();
    std::unique_lock guard(shared.lock);
    shared.idle.wait(guard, [&] { return !shared.counts.contains(archive); });
}

int readsInFlight(AKArchiveFile* archive) {
    Registry& shared = registry();
    std::lock_guard guard(shared.lock);
    // value() gives 0 for an unknown package without inserting an entry.
    return shared.counts.value(archive);
}

} // namespace TWPreviewReads
