/*
 * Lays out the directory and checksum sections of a cache fixture as raw bytes. The fixture's
 * paths become a tree of nodes, which is numbered depth first; these numbers are the item indices
 * that entries, hash table and checksum map then rely on. Entries, names and hash table are built
 * in separate buffers, because the header in front of them needs their sizes. The hash and
 * checksum functions here serve both sections, and the returned parts also tell the caller where
 * each fixture file ended up.
 */
#include "GCFDirectoryWriter.h"

#include "../ByteWriter.h"

#include <algorithm>
#include <array>
#include <memory>

namespace TestSupport {

// Adler-32, but with the low sum starting at 0 instead of 1, so empty input gives 0. For the bytes
// 1, 2 the sums go a=1, b=1, then a=3, b=4, and the result is 0x00040003.
uint32_t cacheAdler32Seed0(const uint8_t* data, size_t length) {
    uint32_t a = 0;
    uint32_t b = 0;
    for (size_t i = 0; i < length; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// The common reflected CRC-32, with its table built on the first call. Empty input gives 0.
uint32_t cacheCrc32(const uint8_t* data, size_t length) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Repeatable filler: the same seed gives the same bytes, and a longer request starts with the
// shorter one's bytes. Unsigned overflow is intended, and the top byte is taken because the low
// bits of such a generator repeat quickly.
std::vector<uint8_t> cachePattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

namespace CacheWriting {
namespace {

// Stands for no parent, no file ID (folders) and an empty hash bucket.
constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t HASH_BUCKETS = 4;
constexpr uint32_t CHUNK = 0x8000;

// Children are held by pointer, so a Node* stays valid while its parent's list grows.
struct Node {
    std::string name;
    std::string path;
    bool isFile = false;
    int file = -1; // index into the fixture's files
    std::vector<std::unique_ptr<Node>> children;
    uint32_t index = 0;
};

// Reuses a folder of exactly this name, case included, or appends a new one. Files are passed
// over, so a file and a folder can share a name.
Node* childNamed(Node& parent, const std::string& name, const std::string& path) {
    for (auto& child : parent.children)
        if (!child->isFile && child->name == name) return child.get();
    auto child = std::make_unique<Node>();
    child->name = name;
    child->path = path;
    parent.children.push_back(std::move(child));
    return parent.children.back().get();
}

// The folders of `path` (all of it when `includeLast`), created as needed.
Node* folderFor(Node& root, const std::string& path, bool includeLast, std::string& last) {
    Node* node = &root;
    size_t start = 0;
    while (true) {
        // For "a/b/c.txt" this makes folder "a" with path "a", then "b" with path "a/b", and
        // leaves "c.txt" in `last`.
        const size_t slash = path.find('/', start);
        if (slash == std::string::npos) break;
        node = childNamed(*node, path.substr(start, slash - start), path.substr(0, slash));
        start = slash + 1;
    }
    last = path.substr(start);
    // After a trailing slash `last` is empty, and the folder was already made in the loop.
    if (includeLast && !last.empty()) node = childNamed(*node, last, path);
    return node;
}

// A parent is numbered before its children, so the root is 0. Siblings need not be neighbours: a
// subfolder's contents come between it and the next sibling, which is why entries carry sibling
// links.
void number(Node& node, std::vector<Node*>& order) {
    node.index = static_cast<uint32_t>(order.size());
    order.push_back(&node);
    for (auto& child : node.children)
        number(*child, order);
}

// The mixing step of lookup2. Each line uses results of the lines before it, so neither order nor
// shifts can change without changing the hashes.
void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

// Little-endian, put together byte by byte so that neither the host's byte order nor the key's
// alignment matters.
uint32_t word(const uint8_t* k) {
    return k[0] | static_cast<uint32_t>(k[1]) << 8 | static_cast<uint32_t>(k[2]) << 16 |
           static_cast<uint32_t>(k[3]) << 24;
}

} // namespace

uint32_t lookup2(const uint8_t* key, size_t length, uint32_t initval) {
    uint32_t a = 0x9E3779B9u;
    uint32_t b = 0x9E3779B9u;
    uint32_t c = initval;
    size_t left = length;
    while (left >= 12) {
        a += word(key);
        b += word(key + 4);
        c += word(key + 8);
        mix(a, b, c);
        key += 12;
        left -= 12;
    }
    c += static_cast<uint32_t>(length);
    // The tail: bytes 8-10 go to c from bit 8 up (its low byte holds the length).
    for (size_t i = left; i-- > 0;) {
        // A 14-byte key leaves two bytes after one full block, which go to a at shifts 0 and 8. In
        // a longer tail, byte 8 goes to c at shift 8 and byte 10 at shift 24.
        const uint32_t byte = key[i];
        if (i >= 8)
            c += byte << (8 * (i - 7));
        else if (i >= 4)
            b += byte << (8 * (i - 4));
        else
            a += byte << (8 * i);
    }
    mix(a, b, c);
    return c;
}

DirectoryParts buildDirectory(const CacheFixture& fixture) {
    Node root;
    std::string last;
    // Folders named on their own are made first, so empty ones exist too and come before folders
    // that only file paths bring in.
    for (const std::string& folder : fixture.folders)
        folderFor(root, folder, true, last);
    for (size_t i = 0; i < fixture.files.size(); ++i) {
        Node* parent = folderFor(root, fixture.files[i].path, false, last);
        auto node = std::make_unique<Node>();
        node->name = last;
        node->path = fixture.files[i].path;
        node->isFile = true;
        node->file = static_cast<int>(i);
        // Added without a search for the same path: a repeated path gives two items, and
        // parts.items keeps the later one.
        parent->children.push_back(std::move(node));
    }
    std::vector<Node*> order;
    // The tree must be complete by now; a node added later would have no valid index.
    number(root, order);

    DirectoryParts parts;
    parts.itemCount = static_cast<uint32_t>(order.size());
    parts.fileItems.resize(fixture.files.size());
    parts.itemIsFolder.resize(order.size());

    ByteWriter names;
    std::vector<uint32_t> nameOffsets(order.size());
    names.u8(0); // the root's empty name
    for (size_t i = 1; i < order.size(); ++i) {
        // Offset 0 is the root's empty name. If item 1 is called "a" it sits at 1, and item 2
        // starts at 3.
        nameOffsets[i] = static_cast<uint32_t>(names.size());
        names.cstr(order[i]->name);
    }

    // Entries; file ids in item order.
    ByteWriter entries;
    std::vector<uint32_t> parentOf(order.size(), NONE);
    for (Node* node : order)
        for (auto& child : node->children)
            parentOf[child->index] = node->index;
    uint32_t fileCount = 0;
    std::vector<int> fileOfItem(order.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) {
        Node* node = order[i];
        // 0 ends a sibling list, and likewise marks a folder without children below. It can't be
        // mistaken for an item, since the root is nobody's sibling or child.
        uint32_t next = 0;
        if (parentOf[i] != NONE) {
            const auto& siblings = order[parentOf[i]]->children;
            for (size_t s = 0; s + 1 < siblings.size(); ++s)
                if (siblings[s].get() == node) next = siblings[s + 1]->index;
        }
        const uint32_t first = node->children.empty() ? 0 : node->children.front()->index;
        parts.items[node->path] = node->index;
        parts.itemIsFolder[i] = !node->isFile;
        if (node->isFile) {
            const CacheFixtureFile& file = fixture.files[static_cast<size_t>(node->file)];
            // IDs follow item order, which can differ from the fixture's order; this keeps the way
            // from fixture file to item.
            parts.fileItems[static_cast<size_t>(node->file)] = node->index;
            fileOfItem[i] = node->file;
            // Seven words make an entry of 28 bytes: name offset, size, file ID, flags, parent,
            // next sibling, first child. Folders put their number of children in the size field.
            entries.u32(nameOffsets[i]).u32(static_cast<uint32_t>(file.data.size())).u32(fileCount++);
            entries.u32(0x4000 | file.extraFlags).u32(parentOf[i]).u32(next).u32(0);
        } else {
            entries.u32(nameOffsets[i]).u32(static_cast<uint32_t>(node->children.size())).u32(NONE);
            entries.u32(0).u32(parentOf[i]).u32(next).u32(first);
        }
    }

    // Name hash table: buckets of the lower-cased names, each run's last chain entry marked.
    std::vector<std::vector<uint32_t>> buckets(HASH_BUCKETS);
    // The root takes part too, with its empty name.
    for (size_t i = 0; i < order.size(); ++i) {
        std::string lower = order[i]->name;
        for (char& ch : lower)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        const uint32_t h = lookup2(reinterpret_cast<const uint8_t*>(lower.data()), lower.size(), 1);
        buckets[h % HASH_BUCKETS].push_back(static_cast<uint32_t>(i));
    }
    ByteWriter hash;
    ByteWriter chain;
    uint32_t position = 0;
    for (const auto& bucket : buckets) {
        // Positions count from the start of the bucket table, with the chain right behind its four
        // buckets. Buckets of 2, 0 and 3 items give 4, NONE and 6, and the fourth bucket would
        // start at 9.
        hash.u32(bucket.empty() ? NONE : position + HASH_BUCKETS);
        for (size_t k = 0; k < bucket.size(); ++k)
            chain.u32(bucket[k] | (k + 1 == bucket.size() ? 0x80000000u : 0));
        position += static_cast<uint32_t>(bucket.size());
    }

    // 56 is the header of 14 words written below.
    const uint32_t directorySize =
        static_cast<uint32_t>(56 + entries.size() + names.size() + hash.size() + chain.size());
    ByteWriter dir;
    dir.u32(4).u32(fixture.cacheId).u32(fixture.cacheVersion).u32(parts.itemCount).u32(fileCount).u32(CHUNK);
    dir.u32(directorySize).u32(static_cast<uint32_t>(names.size())).u32(HASH_BUCKETS).u32(0).u32(0).u32(0);
    dir.u32(0).u32(0); // fingerprint and checksum, filled below
    dir.raw(entries.bytes());
    parts.namesOffset = dir.size();
    dir.raw(names.bytes()).raw(hash.bytes()).raw(chain.bytes());
    // The checksum covers the directory with its own field and the fingerprint still zero, so it
    // has to be taken before either is patched in.
    dir.patch32(0x34, cacheAdler32Seed0(dir.bytes().data(), dir.size()));
    dir.patch32(0x30, 0x5EEDF00Du);
    parts.directory = std::move(dir.bytes());

    // Checksums of every 32 KiB chunk of each file, by file id.
    ByteWriter map;
    ByteWriter sums;
    uint32_t checksumCount = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // Walking the items in order, without folders, gives the same sequence as the file IDs
        // handed out above.
        if (fileOfItem[i] < 0) continue;
        const std::vector<uint8_t>& data = fixture.files[static_cast<size_t>(fileOfItem[i])].data;
        // Rounded up: 40000 bytes make two chunks, of 32768 and 7232 bytes. An empty file has none
        // but keeps its map record, so that the map can be indexed by file ID.
        const uint32_t count = static_cast<uint32_t>((data.size() + CHUNK - 1) / CHUNK);
        map.u32(count).u32(checksumCount);
        for (uint32_t c = 0; c < count; ++c) {
            const size_t start = size_t{c} * CHUNK;
            const size_t length = std::min<size_t>(CHUNK, data.size() - start);
            sums.u32(cacheAdler32Seed0(data.data() + start, length) ^
                     cacheCrc32(data.data() + start, length));
        }
        checksumCount += count;
    }
    ByteWriter checksums;
    // The size leaves out these first two words: 16 bytes for the next four, then map, checksums
    // and 128 zero bytes in the signature's place.
    checksums.u32(1).u32(static_cast<uint32_t>(16 + map.size() + sums.size() + 128));
    checksums.u32(0x14893721).u32(1).u32(fileCount).u32(checksumCount);
    checksums.raw(map.bytes()).raw(sums.bytes()).zeros(128);
    parts.checksums = std::move(checksums.bytes());
    return parts;
}

} // namespace CacheWriting
} // namespace TestSupport
