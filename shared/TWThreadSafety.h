#pragma once

#include <mutex>

// Dictionary operations between lock() and unlock() of the caller's lock (QMutex,
// QRecursiveMutex, std::mutex, ...). The value read is a copy, so it stays valid after unlock.
namespace TWThreadSafety {

template <class Map, class Lock>
typename Map::mapped_type threadSafeObjectForKey(const Map& map, const typename Map::key_type& key,
                                                 Lock& lock) {
    std::lock_guard<Lock> guard(lock);
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type() : typename Map::mapped_type(*it);
}

template <class Map, class Lock>
void threadSafeSetObject(Map& map, const typename Map::mapped_type& value, const typename Map::key_type& key,
                         Lock& lock) {
    // The old value is released after unlock, so its destructor never runs under the lock.
    typename Map::mapped_type previous;
    {
        std::lock_guard<Lock> guard(lock);
        auto it = map.find(key);
        if (it != map.end()) {
            previous = std::move(*it);
            *it = value;
        } else {
            map.insert(key, value);
        }
    }
}

template <class Map, class Lock>
void threadSafeRemoveObjectForKey(Map& map, const typename Map::key_type& key, Lock& lock) {
    typename Map::mapped_type previous;
    {
        std::lock_guard<Lock> guard(lock);
        auto it = map.find(key);
        if (it == map.end()) return;
        previous = std::move(*it);
        map.erase(it);
    }
}

} // namespace TWThreadSafety
