/*
 * Opens a Source level as a small package: OpenPackage checks the header, finds the entity and
 * pakfile lumps through ReadLump, and lists what they hold. File ids tie the methods together: 0
 * is the entity text, and id n + 1 is entry n of the embedded ZIP, so GetEntryChecksum and
 * CreateFileStream subtract one before asking pakfile_. OpenPackage leaves the place and size of
 * the entity text in entities_, which CreateFileStream later reads. A compressed entity lump is
 * decoded at open to learn its size and again for every stream made from it.
 */
#include "VBSPFile.h"

#include "../ByteReader.h"
#include "../Log.h"
#include "../Names.h"
#include "../Streams.h"

#include <algorithm>
#include <lzma.h>

namespace Parcel {
namespace {

constexpr uint32_t LUMP_COUNT = 64;
constexpr uint32_t LUMP_SIZE = 16;
// 8 + 64 * 16 + 4 = 1036 bytes; a lump that is not empty must start at or after this point to be
// believed.
constexpr uint32_t HEADER_SIZE = 8 + LUMP_COUNT * LUMP_SIZE + 4;
constexpr int32_t FIRST_VERSION = 17;
constexpr int32_t LAST_VERSION = 29;
constexpr uint32_t LZMA_HEADER_SIZE = 17;        // "LZMA", actual size, stored size, 5 property bytes
constexpr uint64_t LARGEST_ENTITIES = 32u << 20; // far above any real level's
constexpr uint32_t ENTITIES_ID = 0;

struct Lump {
    int64_t offset = 0;
    int64_t length = 0;
};

// Lump `index`, in the usual field order or, where that lies outside the file, in the order
// some branches write (version, offset, length).
Lump ReadLump(const CMappedFile& file, uint32_t index) {
    // The file must already be known to hold HEADER_SIZE bytes, as nothing is checked here. Lump
    // 40 has its record at byte 8 + 16 * 40 = 648.
    const uint8_t* p = file.data() + 8 + uint64_t{LUMP_SIZE} * index;
    Lump usual{ReadLE32Signed(p), ReadLE32Signed(p + 4)};
    // The sign tests come first because a negative value cast to unsigned would turn into a huge
    // one. An empty lump fits whatever its offset is.
    const auto fits = [&](const Lump& lump) {
        return lump.offset >= 0 && lump.length >= 0 &&
               (lump.length == 0 ||
                (lump.offset >= HEADER_SIZE &&
                 file.Contains(static_cast<uint64_t>(lump.offset), static_cast<uint64_t>(lump.length))));
    };
    if (fits(usual)) return usual;
    Lump reordered{ReadLE32Signed(p + 4), ReadLE32Signed(p + 8)};
    // With fields 20, 2000, 500 the usual order fails, since 20 lies inside the header, and the
    // other gives offset 2000 and length 500. When neither order fits, the usual one is returned
    // as it stands, so callers must check the range again.
    return fits(reordered) && reordered.length > 0 ? reordered : usual;
}

// "maps/town.v2.bsp" gives "town.v2": only the last suffix goes, and a name that merely starts
// with a dot is kept whole.
std::string LevelName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The text of an "LZMA" lump: the stream after its header, decoded as the "alone" format
// (the property bytes and the size make that format's header). Empty with `error` set when
// the stream does not decode to exactly the size the header gives. Memory follows what the
// stream really gives, not what the header claims: the dictionary is never larger than the
// text, and the text grows as it is decoded.
bool DecodeLzmaLump(const std::vector<uint8_t>& lump, std::vector<uint8_t>& text, std::string& error) {
    // The caller guarantees at least LZMA_HEADER_SIZE bytes in `lump`; the fixed offsets below
    // rely on it.
    const uint32_t actual = ReadLE32(lump.data() + 4);
    std::vector<uint8_t> alone(lump.begin() + 12, lump.begin() + LZMA_HEADER_SIZE);
    // A match cannot reach back further than the text already produced, so a smaller dictionary
    // decodes the same. A text of 100 bytes whose header asks for 16 MiB gets 4096.
    const uint32_t dictionary = std::min(ReadLE32(alone.data() + 1), std::max<uint32_t>(actual, 4096));
    for (int i = 0; i < 4; ++i)
        alone[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
    // The "alone" header wants a 64-bit size after the 5 property bytes, so the upper four bytes
    // are zero.
    for (int i = 0; i < 8; ++i)
        alone.push_back(static_cast<uint8_t>(i < 4 ? actual >> (8 * i) : 0));
    alone.insert(alone.end(), lump.begin() + LZMA_HEADER_SIZE, lump.end());
    lzma_stream stream = LZMA_STREAM_INIT;
    // UINT64_MAX means no memory limit in liblzma; the reduced dictionary is what bounds the
    // decoder's memory.
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) {
        error = "the LZMA decoder cannot start";
        return false;
    }
    stream.next_in = alone.data();
    stream.avail_in = alone.size();
    text.clear();
    lzma_ret result = LZMA_OK;
    // A size of 0 skips the loop and succeeds with an empty text.
    while (result == LZMA_OK && text.size() < actual) {
        const size_t at = text.size();
        // For 200000 bytes the buffer grows to 65536, 131072 and then 200000, each step only after
        // the previous one was filled.
        text.resize(std::min<size_t>(actual, std::max<size_t>(at * 2, 1u << 16)));
        // Set anew on every round, because the resize may have moved the buffer.
        stream.next_out = text.data() + at;
        stream.avail_out = text.size() - at;
        result = lzma_code(&stream, LZMA_FINISH);
        // Cut back to the bytes really written, so text.size() is the progress made.
        text.resize(text.size() - stream.avail_out);
        if (result == LZMA_OK && stream.avail_out > 0) break; // no progress: the input ran out
    }
    const uint64_t produced = stream.total_out;
    lzma_end(&stream);
    // LZMA_OK is accepted too: the loop ends once the text is full, which can be before the
    // decoder reports the end of the stream. The byte count then decides.
    if ((result != LZMA_STREAM_END && result != LZMA_OK) || produced != actual) {
        error = "the LZMA entity lump does not decode (liblzma result " + std::to_string(result) + ", " +
                std::to_string(produced) + " of " + std::to_string(actual) + " bytes)";
        text.clear();
        return false;
    }
    return true;
}

// The entity text ends at its NUL.
uint64_t TextLength(const std::vector<uint8_t>& text) {
    // Without a NUL the whole buffer counts as text.
    const auto nul = std::find(text.begin(), text.end(), uint8_t{0});
    return static_cast<uint64_t>(nul - text.begin());
}

} // namespace

CVBSPFile::~CVBSPFile() = default;

bool CVBSPFile::GetAttribute(uint32_t attribute, ParcelAttribute& value) const {
    if (!IsOpened()) return false;
    if (attribute == VBSP_ATTRIBUTE_VERSION)
        value.uiValue = version_;
    else if (attribute == VBSP_ATTRIBUTE_MAP_REVISION)
        value.uiValue = mapRevision_;
    else
        return false;
    return true;
}

bool CVBSPFile::GetEntryChecksum(const CDirectoryFile& file, uint32_t& crc) const {
    // The entity text has no stored checksum, and without a pakfile there is no entry to look up.
    if (file.GetPackage() != this || file.GetID() == ENTITIES_ID || !pakfile_) return false;
    const size_t entry = file.GetID() - 1u;
    if (entry >= pakfile_->Entries().size()) return false;
    crc = pakfile_->Entries()[entry].crc;
    return true;
}

bool CVBSPFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned, CDirectoryFolder& root,
                            std::string& reason) {
    const CMappedFile& bsp = *file;
    // Every fixed-offset read of the header below, including those in ReadLump, depends on this
    // check.
    if (bsp.size() < HEADER_SIZE) {
        reason = "file of " + std::to_string(bsp.size()) + " bytes is shorter than a VBSP header";
        return false;
    }
    const int32_t version = ReadLE32Signed(bsp.data() + 4);
    if (version < FIRST_VERSION || version > LAST_VERSION) {
        reason = "VBSP version " + std::to_string(version) + " is not supported";
        return false;
    }
    version_ = static_cast<uint32_t>(version);
    mapRevision_ = ReadLE32(bsp.data() + 8 + LUMP_COUNT * LUMP_SIZE);
    CEntryProblems problems("[Parcel VBSP] " + bsp.path() + ":");
    const std::string entName = DecodeName(LevelName(bsp.path())) + ".ent";

    const Lump entities = ReadLump(bsp, LUMP_ENTITIES);
    // ReadLump can return a lump that does not fit, hence the second range check.
    bool extractable =
        entities.length > 0 && entities.offset >= 0 &&
        bsp.Contains(static_cast<uint64_t>(entities.offset), static_cast<uint64_t>(entities.length));
    if (extractable) {
        entities_.offset = static_cast<uint64_t>(entities.offset);
        entities_.length = static_cast<uint64_t>(entities.length);
        const uint8_t* text = bsp.data() + entities_.offset;
        if (entities_.length >= 4 && std::string_view(reinterpret_cast<const char*>(text), 4) == "LZMA") {
            entities_.compressed = true;
            // A lump shorter than the header reads as zeros here and is refused by the first test
            // below, before text[12] is touched.
            const uint64_t actual = entities_.length >= LZMA_HEADER_SIZE ? ReadLE32(text + 4) : 0;
            const uint64_t stored = entities_.length >= LZMA_HEADER_SIZE ? ReadLE32(text + 8) : 0;
            // The header must hold together before anything is decoded.
            if (entities_.length < LZMA_HEADER_SIZE || stored > entities_.length - LZMA_HEADER_SIZE ||
                actual > LARGEST_ENTITIES || text[12] >= 9 * 5 * 5) {
                problems.Add(entName + " is not extractable: its LZMA header does not match the lump");
                extractable = false;
            } else {
                // Decoded once here, so the listed size is the text's (up to its NUL) and a
                // stream that does not decode is known before anyone extracts it.
                entities_.length = LZMA_HEADER_SIZE + stored;
                const std::span<const uint8_t> lump = bsp.Range(entities_.offset, entities_.length);
                std::vector<uint8_t> decoded;
                std::string why;
                if (DecodeLzmaLump({lump.begin(), lump.end()}, decoded, why)) {
                    // Only the size is kept; the decoded text is released at the end of this
                    // block.
                    entities_.size = TextLength(decoded);
                } else {
                    problems.Add(entName + " is not extractable: " + why);
                    extractable = false;
                }
            }
        } else {
            // Counts up from the zero that ClosePackage restores, and stops at the lump's end if
            // there is no NUL.
            while (entities_.size < entities_.length && text[entities_.size] != 0)
                ++entities_.size;
        }
    } else if (entities.length != 0) {
        problems.Add(entName + " is not extractable: the entity lump lies outside the file");
    }
    // An empty entity lump is listed as well, with size 0 and not extractable, and no problem is
    // logged for it.
    root.AddFile(entName, ENTITIES_ID, entities_.size, extractable);
    // Must follow AddFile, which still needs the size.
    if (!extractable) entities_ = {};

    const Lump pakfile = ReadLump(bsp, LUMP_PAKFILE);
    if (pakfile.length > 0) {
        std::string why;
        if (pakfile.offset < 0 ||
            !bsp.Contains(static_cast<uint64_t>(pakfile.offset), static_cast<uint64_t>(pakfile.length)))
            why = "it lies outside the file";
        else
            pakfile_ = CZipArchive::Open(bsp.path(), static_cast<uint64_t>(pakfile.offset),
                                         static_cast<uint64_t>(pakfile.length), why);
        if (pakfile_)
            pakfile_->AddEntries(root, ENTITIES_ID + 1);
        else
            problems.Add("the pakfile lump is not listed: " + why);
    }
    // A bad pakfile or entity lump has only been logged by now; the level still opens.
    return true;
}

std::unique_ptr<Streams::IStream> CVBSPFile::CreateFileStream(const CDirectoryFile& file) const {
    if (file.GetID() != ENTITIES_ID) return pakfile_ ? pakfile_->CreateStream(file.GetID() - 1u) : nullptr;
    // Plain text is streamed straight from the level file. The segment is `size` long, not
    // `length`, so it ends before the NUL.
    if (!entities_.compressed) {
        std::vector<Streams::CSegmentStream::Segment> segments;
        segments.push_back({GetMappedFile(), entities_.offset, entities_.size});
        return std::make_unique<Streams::CSegmentStream>(std::move(segments));
    }
    std::vector<uint8_t> lump, text;
    std::string error;
    if (!GetMappedFile()->ReadRange(entities_.offset, entities_.length, lump, error) ||
        !DecodeLzmaLump(lump, text, error)) {
        Log("[Parcel VBSP] " + std::string(file.GetName()) + ": " + error);
        return nullptr;
    }
    // The size found at open leaves out the NUL and what follows it; the min keeps resize from
    // padding a shorter text with zeros.
    text.resize(std::min<size_t>(text.size(), entities_.size));
    return std::make_unique<Streams::CBufferStream>(std::move(text));
}

// Returns the fields to their initial values, which OpenPackage counts on: it adds to
// entities_.size and sets pakfile_ only when the lump is not empty.
void CVBSPFile::ClosePackage() {
    entities_ = {};
    pakfile_.reset();
    version_ = 0;
    mapRevision_ = 0;
}

// OpenPackage does not compare these four bytes itself; it starts with the version that follows
// them.
const SPackageKind VBSPPackageKind{PACKAGE_VBSP, "VBSP", "VBSP", nullptr,
                                   [] { return std::unique_ptr<CPackage>(new CVBSPFile); }};

} // namespace Parcel
