/*
 * Lays out an XZP package in memory, with the data offsets worked out before the first byte is
 * written. Entries are handled by index: the data keeps the caller's order, while the directory,
 * the preload items and the name table follow the hashes, and arrays indexed by entry tie them
 * together. Hashes and stored names both go through StoredName, so they agree on the spelling.
 */
#include "XZPWriter.h"

#include "../ByteWriter.h"

#include <algorithm>
#include <tuple>

namespace TestSupport {
namespace {

// Only ASCII letters are lowered, so "Maps/A.BSP" becomes "maps\a.bsp" and bytes from 0x80 up pass
// unchanged.
std::string StoredName(const std::string& path) {
    std::string name = path;
    for (char& c : name) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

} // namespace

uint32_t XZPNameHash(const std::string& path) {
    // Each byte is sign-extended before it is added, whether or not the platform's char is signed:
    // 0xE9 adds -23, modulo 2^32.
    uint32_t hash = 0xAAAAAAAA;
    for (char c : StoredName(path))
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return hash;
}

std::vector<uint8_t> BuildXZP(const XZPFixture& package) {
    const auto& entries = package.entries;
    const uint32_t count = static_cast<uint32_t>(entries.size());
    std::vector<uint32_t> hashes;
    for (const auto& entry : entries)
        hashes.push_back(XZPNameHash(entry.path));

    // Data offsets first: the directory is sorted by (hash, length, offset).
    std::vector<uint32_t> preloaded;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].preloadBytes > 0) preloaded.push_back(i);
    const uint32_t preloadCount = static_cast<uint32_t>(preloaded.size());
    // The header is nine 4-byte fields, and a directory row is three.
    const uint32_t directoryEnd = 36 + 12 * count;
    uint32_t preloadDataSize = 0;
    for (uint32_t i : preloaded)
        preloadDataSize +=
            std::min<uint32_t>(entries[i].preloadBytes, static_cast<uint32_t>(entries[i].data.size()));
    const uint32_t preloadSection = preloadCount > 0 ? 12 * preloadCount + 2 * count + preloadDataSize : 0;
    // With two entries, one of them preloading 10 bytes, the directory ends at 60, the preload
    // section takes 12 + 4 + 10 = 26, and 86 rounds up to 512.
    const uint32_t dataStart = (directoryEnd + preloadSection + 511) / 512 * 512;
    std::vector<uint32_t> offsets(count);
    uint32_t at = dataStart;
    for (uint32_t i = 0; i < count; ++i) {
        offsets[i] = at;
        // An empty entry takes no unit, so the next entry gets the same offset.
        at += (static_cast<uint32_t>(entries[i].data.size()) + 511) / 512 * 512;
    }
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::tuple(hashes[a], entries[a].data.size(), offsets[a]) <
               std::tuple(hashes[b], entries[b].data.size(), offsets[b]);
    });

    ByteWriter out;
    out.raw("piZx").u32(6).u32(preloadCount).u32(count).u32(preloadSection).u32(36).u32(0).u32(0).u32(0);
    // One slot for each directory row; 0xFFFF marks a row without preload data.
    std::vector<uint16_t> mapping(count, 0xFFFF);
    for (uint32_t i : order) {
        const auto& entry = entries[i];
        out.u32(hashes[i]);
        out.u32(entry.storedLength.value_or(static_cast<uint32_t>(entry.data.size())));
        out.i32(entry.storedOffset.value_or(static_cast<int32_t>(offsets[i])));
    }
    if (preloadCount > 0) {
        // The mapping is indexed by sorted row, not by entry, so the sort has to be inverted
        // first.
        std::vector<uint32_t> rowOf(count);
        for (uint32_t row = 0; row < count; ++row)
            rowOf[order[row]] = row;
        uint32_t preloadAt = directoryEnd + 12 * preloadCount + 2 * count;
        std::vector<uint32_t> preloadOrder = preloaded;
        std::sort(preloadOrder.begin(), preloadOrder.end(),
                  [&](uint32_t a, uint32_t b) { return hashes[a] < hashes[b]; });
        for (uint32_t k = 0; k < preloadCount; ++k) {
            const uint32_t i = preloadOrder[k];
            const uint32_t length =
                std::min<uint32_t>(entries[i].preloadBytes, static_cast<uint32_t>(entries[i].data.size()));
            out.u32(hashes[i]).u32(length).u32(preloadAt);
            preloadAt += length;
            mapping[rowOf[i]] = static_cast<uint16_t>(k);
        }
        for (uint16_t m : mapping)
            out.u16(m);
        // This must be the order of the items above, whose offsets were summed in it.
        for (uint32_t i : preloadOrder)
            out.raw(entries[i].data.data(),
                    std::min<size_t>(entries[i].preloadBytes, entries[i].data.size()));
    }
    // The padding has to end at dataStart, where the directory rows already point.
    out.alignTo(512);
    for (uint32_t i = 0; i < count; ++i)
        out.raw(entries[i].data).alignTo(512);

    std::vector<uint32_t> named;
    for (uint32_t i : order)
        if (entries[i].named) named.push_back(i);
    const uint32_t tableStart = static_cast<uint32_t>(out.size());
    const uint32_t stringsStart = tableStart + 12 * static_cast<uint32_t>(named.size());
    uint32_t stringAt = stringsStart;
    for (uint32_t i : named) {
        out.u32(hashes[i]).u32(stringAt).u32(0);
        stringAt += static_cast<uint32_t>(StoredName(entries[i].path).size()) + 1;
    }
    for (uint32_t i : named)
        out.cstr(StoredName(entries[i].path));
    // Without named entries the count, start and size of the name table stay 0 in the header.
    if (!named.empty()) {
        out.patch32(24, static_cast<uint32_t>(named.size()));
        out.patch32(28, tableStart);
        out.patch32(32, static_cast<uint32_t>(out.size()) - tableStart);
    }
    // The footer gives the size of the whole file, its own 8 bytes included.
    out.u32(static_cast<uint32_t>(out.size()) + 8).raw("tFzX");
    return std::move(out.bytes());
}

} // namespace TestSupport
