/*
 * Reads a level file as a flat list of entries: its entity text first, then a bitmap for each
 * texture whose pixels lie in the file. OpenPackage checks the header and the three lumps it uses,
 * then adds each entry to the root together with a record in items_. The entry's ID is its index
 * in items_, which is how CreateFileStream finds the bytes again. Text is streamed straight from
 * the package, while a texture is read whole and converted in memory when its stream is created.
 */
#include "BSPFile.h"

#include "../ByteReader.h"
#include "../Log.h"
#include "../Names.h"
#include "../Streams.h"

namespace Parcel {
namespace {

constexpr int32_t BSP_VERSION = 30;
constexpr uint32_t LUMP_COUNT = 15;
// The version word, then an offset and a length of 4 bytes each per lump: 4 + 15 * 8 = 124 bytes.
constexpr uint32_t HEADER_SIZE = 4 + LUMP_COUNT * 8;
constexpr uint32_t LUMP_ENTITIES = 0;
constexpr uint32_t LUMP_PLANES = 1;
constexpr uint32_t LUMP_TEXTURES = 2;
constexpr uint32_t PLANE_SIZE = 20;

struct Lump {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The level's name: the file name without folder and extension.
std::string LevelName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so "a.b.bsp" gives "a.b"; a name whose only dot comes first is
    // kept whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

} // namespace

CBSPFile::~CBSPFile() = default;

bool CBSPFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned, CDirectoryFolder& root,
                           std::string& reason) {
    const CMappedFile& bsp = *file;
    if (bsp.size() < HEADER_SIZE) {
        reason = "file of " + std::to_string(bsp.size()) + " bytes is shorter than a BSP header";
        return false;
    }
    const int32_t version = ReadLE32Signed(bsp.data());
    if (version != BSP_VERSION) {
        reason = "BSP version " + std::to_string(version) + " is not supported";
        return false;
    }
    Lump lumps[LUMP_COUNT];
    for (uint32_t i = 0; i < LUMP_COUNT; ++i) {
        const int32_t offset = ReadLE32Signed(bsp.data() + 4 + 8 * i);
        const int32_t length = ReadLE32Signed(bsp.data() + 8 + 8 * i);
        lumps[i] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
        // Only the lumps read below must lie inside the file; bad values in the others do not stop
        // the level from opening.
        const bool used = i == LUMP_ENTITIES || i == LUMP_PLANES || i == LUMP_TEXTURES;
        if (used && (offset < 0 || length < 0 || !bsp.Contains(lumps[i].offset, lumps[i].length))) {
            reason = "lump " + std::to_string(i) + " of " + std::to_string(length) + " bytes at " +
                     std::to_string(offset) + " lies outside the file";
            return false;
        }
    }
    // Some levels swap the first two lumps: planes first, entities second.
    uint32_t entityLump = LUMP_ENTITIES;
    auto startsWithBrace = [&](const Lump& lump) {
        return lump.length > 0 && bsp.data()[lump.offset] == '{';
    };
    // Both signs are needed: lump 0 has no opening brace and is a whole number of 20-byte planes
    // (an empty lump passes too), and lump 1 does start with a brace. Otherwise lump 0 is taken as
    // the text.
    if (!startsWithBrace(lumps[LUMP_ENTITIES]) && lumps[LUMP_ENTITIES].length % PLANE_SIZE == 0 &&
        startsWithBrace(lumps[LUMP_PLANES]))
        entityLump = LUMP_PLANES;

    // The entity text ends at its NUL.
    const Lump& entities = lumps[entityLump];
    uint64_t textLength = 0;
    while (textLength < entities.length && bsp.data()[entities.offset + textLength] != 0)
        ++textLength;
    // The ID is taken before the push below, so it equals the index of the item that push adds.
    root.AddFile(DecodeName(LevelName(bsp.path())) + ".ent", static_cast<uint32_t>(items_.size()), textLength,
                 true);
    items_.push_back({entities.offset, textLength, false, {}});

    const Lump& textures = lumps[LUMP_TEXTURES];
    if (textures.length == 0) return true;
    const std::span<const uint8_t> lump = bsp.Range(textures.offset, textures.length);
    // Dividing the space instead of multiplying the count avoids 32-bit overflow. A 12-byte lump
    // has room for (12 - 4) / 4 = 2 offsets, so a count of 3 is refused.
    if (lump.size() < 4 || (lump.size() - 4) / 4 < ReadLE32(lump.data())) {
        reason = "texture table runs past the end of its lump";
        return false;
    }
    const uint32_t count = ReadLE32(lump.data());
    CEntryProblems problems("[Parcel BSP] " + bsp.path() + ":");
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t offset = ReadLE32Signed(lump.data() + 4 + 4 * uint64_t{i});
        if (offset == -1) continue; // an empty slot
        if (offset < 0 || static_cast<uint64_t>(offset) + MipTexture::HEADER_SIZE > lump.size()) {
            problems.Add("texture " + std::to_string(i) + " at " + std::to_string(offset) +
                         " lies outside the texture lump and is left out");
            continue;
        }
        // Offsets count from the start of the lump. The span runs to the lump's end, not to the
        // next texture.
        const std::span<const uint8_t> texture = lump.subspan(static_cast<uint32_t>(offset));
        if (MipTexture::IsExternal(texture)) continue;
        const std::string_view name = MipTexture::Name(texture);
        std::string shownName = (name.empty() ? "texture" + std::to_string(i) : DecodeName(name)) + ".bmp";
        Item item;
        std::string why;
        item.bitmap = MipTexture::Parse(texture, false, item.layout, why);
        if (item.bitmap) {
            item.offset = textures.offset + static_cast<uint64_t>(offset);
            item.length = texture.size();
        } else {
            problems.Add(shownName + " is not extractable: " + why);
        }
        // A texture that failed to parse is still listed, with size 0 and not extractable. Skipped
        // slots take no ID, so an ID is not the texture's number in the table.
        root.AddFile(std::move(shownName), static_cast<uint32_t>(items_.size()),
                     item.bitmap ? MipTexture::BitmapSize(item.layout) : 0, item.bitmap);
        items_.push_back(item);
    }
    return true;
}

std::unique_ptr<Streams::IStream> CBSPFile::CreateFileStream(const CDirectoryFile& file) const {
    if (file.GetID() >= items_.size()) return nullptr;
    const Item& item = items_[file.GetID()];
    if (item.bitmap) {
        std::vector<uint8_t> texture;
        std::string error;
        if (!GetMappedFile()->ReadRange(item.offset, item.length, texture, error)) {
            Log("[Parcel BSP] " + std::string(file.GetName()) + ": " + error);
            return nullptr;
        }
        return std::make_unique<Streams::CBufferStream>(MipTexture::MakeBitmap(texture, item.layout));
    }
    std::vector<Streams::CSegmentStream::Segment> segments;
    segments.push_back({GetMappedFile(), item.offset, item.length});
    return std::make_unique<Streams::CSegmentStream>(std::move(segments));
}

void CBSPFile::ClosePackage() {
    items_.clear();
}

// The length is given because the signature holds NUL bytes; without it the view would end after
// the first byte. The four bytes are version 30 in little-endian order.
const SPackageKind BSPPackageKind{PACKAGE_BSP, "BSP", std::string_view("\x1E\x00\x00\x00", 4), nullptr,
                                  [] { return std::unique_ptr<CPackage>(new CBSPFile); }};

} // namespace Parcel
