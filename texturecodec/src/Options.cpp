/*
 * Holds the process-wide library settings behind one mutex, and the decoded-pixel limit apart from
 * them in an atomic. Readers get a copy of the settings, so a conversion can keep using its
 * snapshot while another thread changes them. Size checks read the limit without taking the lock.
 */
#include "texturecodec/Options.h"

#include <atomic>
#include <mutex>

namespace Texcodex {
namespace {

std::mutex& OptionsMutex() {
    static std::mutex mutex;
    return mutex;
}

SLibraryOptions& StoredOptions() {
    static SLibraryOptions options;
    return options;
}

std::atomic<uint64_t> maxDecodedPixels{DefaultMaxDecodedPixels};

} // namespace

SLibraryOptions GetLibraryOptions() {
    std::lock_guard lock(OptionsMutex());
    return StoredOptions();
}

void SetLibraryOptions(const SLibraryOptions& options) {
    std::lock_guard lock(OptionsMutex());
    StoredOptions() = options;
}

// The callback runs with the mutex held, which makes read-modify-write one step. It must not call
// the other option functions: the mutex is not recursive.
void ChangeLibraryOptions(const std::function<void(SLibraryOptions&)>& change) {
    std::lock_guard lock(OptionsMutex());
    change(StoredOptions());
}

uint64_t MaxDecodedPixels() {
    return maxDecodedPixels.load(std::memory_order_relaxed);
}

void SetMaxDecodedPixels(uint64_t pixels) {
    maxDecodedPixels.store(pixels == 0 ? DefaultMaxDecodedPixels : pixels, std::memory_order_relaxed);
}

bool FitsDecodedPixelLimit(uint64_t width, uint64_t height, uint64_t depth) {
    // Divisions instead of the product, which could overflow for sides of outside data.
    if (width == 0 || height == 0 || depth == 0) return true;
    const uint64_t limit = MaxDecodedPixels();
    // With a limit of 100, height 10 and depth 4 pass since 4 <= 100 / 10; width may then be at
    // most 100 / 40 = 2. This test also keeps height * depth below from overflowing.
    if (height > limit || depth > limit / height) return false;
    return width <= limit / (height * depth);
}

} // namespace Texcodex
