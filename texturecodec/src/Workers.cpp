#include "Workers.h"

#include "texturecodec/Error.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace Texcodex::Workers {
namespace {

// One call of Run: its own counters, read and written only under the pool's lock, so a worker
// can never take a number of one job and count it towards another.
struct Job {
    const std::function<void(uint32_t)>* task;
    uint32_t count;
    uint32_t next = 0; // the next number to hand out
    uint32_t done = 0; // numbers whose task has returned
};

// Jobs waiting for hands, oldest first. Several callers may run jobs at once, and a task may
// run a job of its own: every caller works on its own job until all its numbers are handed
// out, so no job waits for another to end.
class Pool {
public:
    Pool() {
        const unsigned cores = std::thread::hardware_concurrency();
        workers_ = cores > 1 ? std::min(cores - 1, 15u) : 0u;
        for (unsigned i = 0; i < workers_; ++i)
            std::thread([this] { Work(); }).detach();
    }

    void Run(uint32_t count, const std::function<void(uint32_t)>& task) {
        Job job{&task, count};
        std::unique_lock lock(mutex_);
        open_.push_back(&job);
        wake_.notify_all();
        while (job.next < job.count)
            RunOne(job, lock);
        finished_.wait(lock, [&] { return job.done == job.count; });
    }

    unsigned workers() const { return workers_; }

private:
    // Takes the job's next number, runs its task without the lock, then counts it.
    void RunOne(Job& job, std::unique_lock<std::mutex>& lock) {
        const uint32_t number = job.next++;
        if (job.next == job.count) open_.remove(&job);
        lock.unlock();
        (*job.task)(number);
        lock.lock();
        if (++job.done == job.count) finished_.notify_all();
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !open_.empty(); });
            RunOne(*open_.front(), lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::list<Job*> open_; // jobs with numbers left to hand out
    unsigned workers_ = 0;
};

} // namespace

void Run(uint32_t count, const std::function<void(uint32_t)>& task) {
    static Pool* pool = new Pool; // never destroyed: workers may still be parked at exit
    if (count < 2 || pool->workers() == 0) {
        for (uint32_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    pool->Run(count, task);
}

bool RunAll(uint32_t count, const std::function<bool(uint32_t)>& task) {
    std::mutex mutex;
    uint32_t firstFailure = count;
    std::string message;
    Run(count, [&](uint32_t number) {
        if (task(number)) return;
        std::lock_guard lock(mutex);
        if (number < firstFailure) {
            firstFailure = number;
            message = LastError().Get();
        }
    });
    if (firstFailure == count) return true;
    LastError().Set(message.c_str());
    return false;
}

} // namespace Texcodex::Workers
