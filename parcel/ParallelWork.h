#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Parcel {

// The worker count of a job: `asked`, or the machine's cores (at most 8) when 0.
inline unsigned WorkerCount(unsigned asked) {
    if (asked > 0) return asked;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs task(i) for every i below `count` on worker threads, each taking the next index. The
// calling thread waits and calls `tick` about every 50 ms. Work stops early when a task
// returns false or `cancel` becomes true; the result says whether every task ran and succeeded.
inline bool RunInParallel(size_t count, unsigned threads, const std::function<bool(size_t)>& task,
                          const std::function<void()>& tick, const std::atomic<bool>* cancel) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::condition_variable finished;
    unsigned running =
        std::min<unsigned>(WorkerCount(threads), static_cast<unsigned>(std::max<size_t>(count, 1)));
    const auto stopped = [&] { return failed.load() || (cancel && cancel->load()); };
    std::vector<std::thread> workers;
    workers.reserve(running);
    const unsigned started = running;
    for (unsigned w = 0; w < started; ++w)
        workers.emplace_back([&] {
            for (size_t i; !stopped() && (i = next.fetch_add(1)) < count;)
                if (!task(i)) failed = true;
            std::lock_guard guard(lock);
            if (--running == 0) finished.notify_all();
        });
    {
        std::unique_lock guard(lock);
        while (running > 0) {
            finished.wait_for(guard, std::chrono::milliseconds(50));
            if (tick && running > 0) {
                guard.unlock();
                tick();
                guard.lock();
            }
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    return !stopped() && next.load() >= count;
}

} // namespace Parcel
