#include "Workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Texcodex::Workers {
namespace {

// One job at a time: callers queue on `running`; workers take task numbers from `next`.
class Pool {
public:
    Pool() {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned extra = cores > 1 ? std::min(cores - 1, 15u) : 0u;
        for (unsigned i = 0; i < extra; ++i)
            std::thread([this] { Work(); }).detach();
        workers_ = extra;
    }

    void Run(uint32_t count, const std::function<void(uint32_t)>& task) {
        std::lock_guard serial(running_);
        {
            std::lock_guard lock(mutex_);
            task_.store(&task);
            count_.store(count);
            next_.store(0);
            done_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        Drain();
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_ == count_.load(); });
        task_.store(nullptr);
    }

    unsigned workers() const { return workers_; }

private:
    void Drain() {
        // A worker woken late may take numbers of the caller's next job; it then runs that job's
        // task, which the atomics make safe, and counts towards that job.
        uint32_t finished = 0;
        for (uint32_t i = next_.fetch_add(1); i < count_.load(); i = next_.fetch_add(1)) {
            (*task_.load())(i);
            ++finished;
        }
        if (finished == 0) return;
        std::lock_guard lock(mutex_);
        done_ += finished;
        if (done_ == count_.load()) finished_.notify_all();
    }

    void Work() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen && task_.load() != nullptr; });
                seen = generation_;
            }
            Drain();
        }
    }

    std::mutex running_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::atomic<const std::function<void(uint32_t)>*> task_{nullptr};
    std::atomic<uint32_t> count_{0};
    std::atomic<uint32_t> next_{0};
    uint32_t done_ = 0;
    uint64_t generation_ = 0;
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

} // namespace Texcodex::Workers
