#pragma once

#include <cstdint>
#include <functional>

namespace Texcodex::Workers {

// Runs task(0) .. task(count - 1), spread over the calling thread and a process-wide set of
// worker threads, and returns when all have finished. Tasks must not share writable state; a
// task may itself call Run.
void Run(uint32_t count, const std::function<void(uint32_t)>& task);

// Run for tasks that can fail: true when all succeeded; otherwise false, with the last error
// of the lowest-numbered failed task recorded on the calling thread (each task's message is
// recorded on the thread that ran it).
bool RunAll(uint32_t count, const std::function<bool(uint32_t)>& task);

} // namespace Texcodex::Workers
