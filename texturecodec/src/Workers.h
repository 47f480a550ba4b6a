#pragma once

#include <cstdint>
#include <functional>

namespace Texcodex::Workers {

// Runs task(0) .. task(count - 1), spread over the calling thread and a process-wide set of
// worker threads, and returns when all have finished. Tasks must not share writable state.
void Run(uint32_t count, const std::function<void(uint32_t)>& task);

} // namespace Texcodex::Workers
