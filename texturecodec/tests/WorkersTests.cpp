// The shared worker threads: every task number runs exactly once per job, whoever calls.

#include "texturecodec/src/Workers.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Texcodex;

TEST(Workers, EveryTaskRunsOnceAndRunReturnsAfterAll) {
    // Jobs of changing sizes back to back, from several callers at once: a task number run
    // twice or not at all, or a Run that returns before its tasks end, shows in the counts.
    constexpr int Callers = 4;
    constexpr int Jobs = 3000;
    std::atomic<int> faults{0};
    auto caller = [&](int seed) {
        for (int job = 0; job < Jobs; ++job) {
            const uint32_t count = 2 + static_cast<uint32_t>((job * 7 + seed * 13) % 61);
            std::vector<std::atomic<int>> runs(count);
            Workers::Run(count, [&](uint32_t i) {
                if (i >= count) {
                    ++faults;
                    return;
                }
                runs[i].fetch_add(1, std::memory_order_relaxed);
            });
            for (uint32_t i = 0; i < count; ++i)
                if (runs[i].load(std::memory_order_relaxed) != 1) ++faults;
        }
    };
    std::vector<std::thread> threads;
    for (int seed = 0; seed < Callers; ++seed)
        threads.emplace_back(caller, seed);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
}

TEST(Workers, ATaskMayRunAJobOfItsOwn) {
    // Bands of a texture's levels may themselves be split; the inner job must not wait for the
    // outer one to end.
    std::atomic<uint32_t> total{0};
    Workers::Run(8, [&](uint32_t) { Workers::Run(16, [&](uint32_t) { total.fetch_add(1); }); });
    EXPECT_EQ(total.load(), 8u * 16u);
}
