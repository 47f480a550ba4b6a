/*
 * Converts a resource fork between its big-endian bytes and a list of resources. Reading first
 * checks the header, the map and the offsets in it, and only then walks the references and copies
 * out names and data; a fork that fails at any point yields nothing. Writing builds the data, type
 * list, references and names in separate buffers, since their sizes decide the offsets, and joins
 * them at the end. It refuses contents whose offsets would not fit their fields.
 */
#include "ResourceForkFormat.h"

#include <map>

namespace Gamewarden {
namespace {

constexpr qint64 kHeaderSize = 16;
constexpr qint64 kMapHeaderSize = 28;
constexpr qint64 kTypeEntrySize = 8;
constexpr qint64 kReferenceSize = 12;
constexpr qint64 kDataAreaStart = 256;
constexpr uint8_t kResChangedBit = 0x02;
constexpr uint16_t kMapChangedBit = 0x0020;

// Reads through uint8_t because char may be signed and would spread its sign bit over the higher
// bytes. There is no bounds check: callers must have tested the length.
uint32_t be32(const QByteArray& bytes, qint64 at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t be16(const QByteArray& bytes, qint64 at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
    return uint16_t((p[0] << 8) | p[1]);
}
uint8_t byteAt(const QByteArray& bytes, qint64 at) {
    return static_cast<uint8_t>(bytes.at(at));
}

void putBe32(QByteArray& out, uint32_t v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}
void putBe16(QByteArray& out, uint16_t v) {
    out.append(char(v >> 8)).append(char(v));
}

// The fields are 64-bit so that the sum of two 32-bit values from the file, such as offset plus
// length, cannot wrap and slip past a range check.
struct Header {
    qint64 dataOffset, mapOffset, dataLength, mapLength;
};

Header readHeader(const QByteArray& fork) {
    return {be32(fork, 0), be32(fork, 4), be32(fork, 8), be32(fork, 12)};
}

// Walks every reference of a sane fork's map: fn(type, mapOffsetOfReference).
template <typename Fn> void forEachReference(const QByteArray& map, Fn&& fn) {
    // The count is stored less one and read as signed: 0xFFFF is -1 and gives no types, 0 gives
    // one. The reference counts below are unsigned, so 0xFFFF there means 65536.
    const int typeCount = int(int16_t(be16(map, kMapHeaderSize))) + 1;
    for (int t = 0; t < typeCount; ++t) {
        const qint64 entry = kMapHeaderSize + 2 + t * kTypeEntrySize;
        const uint32_t type = be32(map, entry);
        const qint64 referenceCount = qint64(be16(map, entry + 4)) + 1;
        // List offsets count from the start of the type list, right after the 28-byte map header:
        // with one type, offset 10 leads to map position 38.
        const qint64 list = kMapHeaderSize + be16(map, entry + 6);
        for (qint64 r = 0; r < referenceCount; ++r)
            fn(type, list + r * kReferenceSize);
    }
}

} // namespace

bool isResourceForkSane(const QByteArray& fork) {
    const qint64 forkSize = fork.size();
    if (forkSize < kHeaderSize) return false;
    const Header h = readHeader(fork);
    if (h.mapLength <= kMapHeaderSize) return false;
    if (h.dataOffset > 0xFFFFFF || h.mapOffset > 0xFFFFFF) return false;
    if (forkSize < h.dataOffset + h.dataLength || forkSize < h.mapOffset + h.mapLength) return false;
    const bool apart =
        h.mapOffset >= h.dataOffset + h.dataLength || h.dataOffset >= h.mapOffset + h.mapLength;
    if (!apart) return false;

    const QByteArray map = fork.mid(h.mapOffset, h.mapLength);
    const qint64 mapLength = map.size();
    if (be16(map, 24) != kMapHeaderSize) return false;
    const qint64 nameList = be16(map, 26);
    if (nameList < kMapHeaderSize || nameList > mapLength || nameList % 2 != 0) return false;

    if (kMapHeaderSize + 2 > mapLength) return false;
    const int typeCount = int(int16_t(be16(map, kMapHeaderSize))) + 1;
    if (typeCount < 0) return false;
    const qint64 typeListEnd = kMapHeaderSize + 2 + typeCount * kTypeEntrySize;
    if (typeListEnd > mapLength) return false;

    for (int t = 0; t < typeCount; ++t) {
        const qint64 entry = kMapHeaderSize + 2 + t * kTypeEntrySize;
        const qint64 referenceCount = qint64(be16(map, entry + 4)) + 1;
        const qint64 list = kMapHeaderSize + be16(map, entry + 6);
        if (list < typeListEnd || list >= nameList || list % 2 != 0) return false;
        // The whole list must lie in the map, or reading it would leave the buffer.
        if (list + referenceCount * kReferenceSize > mapLength) return false;
    }

    bool sane = true;
    // forEachReference() cannot be stopped early, so the flag makes the remaining calls return at
    // once. The walk must come after the checks of the type entries and lists, because it reads
    // them without any of its own.
    forEachReference(map, [&](uint32_t, qint64 reference) {
        if (!sane) return;
        const uint16_t nameOffset = be16(map, reference + 2);
        if (nameOffset != 0xFFFF) {
            const qint64 at = nameList + nameOffset;
            // A name is one length byte followed by that many bytes. The test of the start has to
            // come first, as it keeps byteAt() inside the map.
            if (at >= mapLength || at + 1 + byteAt(map, at) > mapLength) sane = false;
        }
        const qint64 dataOffset = be32(map, reference + 4) & 0xFFFFFF;
        if (h.dataOffset + dataOffset >= h.dataOffset + h.dataLength) sane = false;
    });
    return sane;
}

std::optional<ResourceForkContents> parseResourceFork(const QByteArray& fork) {
    if (!isResourceForkSane(fork)) return std::nullopt;
    const Header h = readHeader(fork);
    const QByteArray map = fork.mid(h.mapOffset, h.mapLength);
    const qint64 nameList = be16(map, 26);

    ResourceForkContents contents;
    contents.mapAttributes = be16(map, 22);
    bool fits = true;
    forEachReference(map, [&](uint32_t type, qint64 reference) {
        if (!fits) return;
        ForkResource resource;
        resource.type = type;
        resource.id = int16_t(be16(map, reference));
        const uint16_t nameOffset = be16(map, reference + 2);
        if (nameOffset != 0xFFFF) {
            const qint64 at = nameList + nameOffset;
            resource.name = map.mid(at + 1, byteAt(map, at));
        }
        const uint32_t word = be32(map, reference + 4);
        resource.attributes = uint8_t(word >> 24);
        const qint64 offset = word & 0xFFFFFF;
        // The sanity check only looks at where the data starts: with 10 data bytes, offset 8
        // passes it, but the four-byte length would end at 12.
        if (offset + 4 > h.dataLength) {
            fits = false;
            return;
        }
        const qint64 length = be32(fork, h.dataOffset + offset);
        if (offset + 4 + length > h.dataLength) {
            fits = false;
            return;
        }
        resource.data = fork.mid(h.dataOffset + offset + 4, length);
        contents.resources.push_back(std::move(resource));
    });
    if (!fits) return std::nullopt;
    return contents;
}

std::optional<QByteArray> serializeResourceFork(const ResourceForkContents& contents) {
    // Group by type, keeping the order in which types first appear.
    std::vector<uint32_t> types;
    // Holds pointers into contents.resources, which must not change while they are in use. This
    // map sorts by type code, so the separate list of types is what keeps the order: A1, B1, A2 is
    // written as A1, A2, B1.
    std::map<uint32_t, std::vector<const ForkResource*>> byType;
    for (const ForkResource& resource : contents.resources) {
        auto& list = byType[resource.type];
        if (list.empty()) types.push_back(resource.type);
        list.push_back(&resource);
    }
    if (types.size() > 0x10000) return std::nullopt;

    QByteArray data;
    QByteArray names;
    QByteArray typeList;
    QByteArray references;
    const qint64 typeListSize = 2 + qint64(types.size()) * kTypeEntrySize;
    putBe16(typeList, uint16_t(types.size() - 1)); // 0xFFFF for no types
    for (uint32_t type : types) {
        const auto& list = byType[type];
        if (list.size() > 0x10000) return std::nullopt;
        // At this point references holds the lists of the earlier types, so its size tells where
        // this one starts. The 16-bit limit also holds the number of types to 8191, since the type
        // list itself counts.
        const qint64 listOffset = typeListSize + references.size();
        if (listOffset > 0xFFFF) return std::nullopt;
        putBe32(typeList, type);
        putBe16(typeList, uint16_t(list.size() - 1));
        putBe16(typeList, uint16_t(listOffset));
        for (const ForkResource* resource : list) {
            if (data.size() > 0xFFFFFF) return std::nullopt;
            const uint32_t dataOffset = uint32_t(data.size());
            putBe32(data, uint32_t(resource->data.size()));
            data.append(resource->data);

            uint16_t nameOffset = 0xFFFF;
            if (resource->name) {
                // An offset of 0xFFFF stands for no name, so the last one that can be given out is
                // 0xFFFE. The length must fit its single byte.
                if (names.size() > 0xFFFE || resource->name->size() > 255) return std::nullopt;
                nameOffset = uint16_t(names.size());
                names.append(char(resource->name->size())).append(*resource->name);
            }
            putBe16(references, uint16_t(resource->id));
            putBe16(references, nameOffset);
            const uint8_t attributes = resource->attributes & uint8_t(~kResChangedBit);
            putBe32(references, (uint32_t(attributes) << 24) | dataOffset);
            putBe32(references, 0); // handle, meaningful only in memory
        }
    }
    // For one resource of 5 bytes named ab, the type list takes 10 bytes and the references 12, so
    // names start at 28 + 10 + 12 = 50 and the map is 53 bytes long. The data takes 9 bytes with
    // its length field, which puts the map at 256 + 9 = 265.
    const qint64 nameListOffset = kMapHeaderSize + typeListSize + references.size();
    if (nameListOffset > 0xFFFF) return std::nullopt;
    const qint64 mapLength = nameListOffset + names.size();
    const qint64 mapOffset = kDataAreaStart + data.size();
    if (mapOffset > 0xFFFFFF) return std::nullopt;

    QByteArray header;
    putBe32(header, uint32_t(kDataAreaStart));
    putBe32(header, uint32_t(mapOffset));
    putBe32(header, uint32_t(data.size()));
    putBe32(header, uint32_t(mapLength));

    QByteArray fork = header;
    fork.append(QByteArray(kDataAreaStart - kHeaderSize, '\0'));
    fork.append(data);
    fork.append(header); // the map begins with a copy of the header
    putBe32(fork, 0);    // next-map handle
    putBe16(fork, 0);    // file reference number
    // Lands at map offset 22, after the 16-byte header copy and the two fields of 4 and 2 bytes,
    // where parseResourceFork() reads it. The next two values land at 24 and 26.
    putBe16(fork, contents.mapAttributes & uint16_t(~kMapChangedBit));
    putBe16(fork, uint16_t(kMapHeaderSize));
    putBe16(fork, uint16_t(nameListOffset));
    fork.append(typeList).append(references).append(names);
    return fork;
}

} // namespace Gamewarden
