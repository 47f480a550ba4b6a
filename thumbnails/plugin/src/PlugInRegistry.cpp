// Live instances per factory, so a host knows when the library may be unloaded.

#include "thumbnails/plugin/Texpeek.h"

#include <mutex>
#include <vector>

namespace {

// An entry stays in the list with count 0 after its last instance is gone and is used again if the
// factory makes another.
struct Entry {
    TWUUIDBytes factoryID;
    uint32_t count;
};

// A function-local static is built on first use, so the registry works even when called during
// static initialisation elsewhere.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

// The caller must hold the registry lock. The pointer leads into the vector, so a later
// push_back() may invalidate it.
Entry* find(TWUUIDBytes factoryID) {
    for (Entry& entry : registry())
        if (TWUUIDBytesEqual(entry.factoryID, factoryID)) return &entry;
    return nullptr;
}

} // namespace

extern "C" {

void TWPlugInAddInstanceForFactory(TWUUIDBytes factoryID) {
    const std::lock_guard<std::mutex> guard(registryLock());
    if (Entry* entry = find(factoryID))
        ++entry->count;
    else
        registry().push_back({factoryID, 1});
}

void TWPlugInRemoveInstanceForFactory(TWUUIDBytes factoryID) {
    const std::lock_guard<std::mutex> guard(registryLock());
    // Unknown factories and a count of 0 are left alone, which keeps the unsigned count from
    // wrapping.
    if (Entry* entry = find(factoryID); entry != nullptr && entry->count > 0) --entry->count;
}

uint32_t TWPlugInInstanceCountForFactory(TWUUIDBytes factoryID) {
    const std::lock_guard<std::mutex> guard(registryLock());
    const Entry* entry = find(factoryID);
    return entry != nullptr ? entry->count : 0;
}

} // extern "C"
