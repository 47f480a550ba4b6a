#pragma once

// The parts a cache and a non-cache fixture share: the directory section and the checksum
// section.

#include "GCFWriter.h"

namespace TestSupport::CacheWriting {

struct DirectoryParts {
    std::vector<uint8_t> directory; // header, entries, names, hash table (no copy/local lists)
    std::vector<uint8_t> checksums; // checksum header, map, checksums, signature
    uint32_t itemCount = 0;
    uint64_t namesOffset = 0;        // inside `directory`
    std::vector<uint32_t> fileItems; // directory index of each fixture file
    std::vector<bool> itemIsFolder;  // by directory index
    std::map<std::string, uint32_t> items;
};

DirectoryParts buildDirectory(const CacheFixture& fixture);

// Bob Jenkins' lookup2 hash, which the cache's name hash table uses.
uint32_t lookup2(const uint8_t* key, size_t length, uint32_t initval);

} // namespace TestSupport::CacheWriting
