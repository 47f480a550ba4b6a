/*
 * Lists the lumps of a WAD3 file directly under the package root and streams them back out.
 * Opening checks the header and directory bounds, then turns each named record into a Lump and a
 * directory file whose id is that Lump's index in lumps_. Streaming goes from the id back to the
 * Lump and either builds a BMP in memory or reads the mapped bytes. A bad header or directory
 * fails the open, while a named lump with bad data is reported and stays listed as not
 * extractable.
 */
#include "WADFile.h"

#include "../ByteReader.h"
#include "../Log.h"
#include "../Names.h"
#include "../Streams.h"

#include <cstring>

namespace Parcel {
namespace {

constexpr uint32_t HEADER_SIZE = 12;
constexpr uint32_t ENTRY_SIZE = 32;

} // namespace

CWADFile::~CWADFile() = default;

bool CWADFile::OpenPackage(const std::shared_ptr<const CMappedFile>& file, unsigned, CDirectoryFolder& root,
                           std::string& reason) {
    const CMappedFile& wad = *file;
    if (wad.size() < HEADER_SIZE || std::memcmp(wad.data(), "WAD3", 4) != 0) {
        reason = wad.size() < HEADER_SIZE ? "file is shorter than a WAD header" : "no WAD3 signature";
        return false;
    }
    const int32_t count = ReadLE32Signed(wad.data() + 4);
    const int32_t directoryOffset = ReadLE32Signed(wad.data() + 8);
    // Negative values are refused before the casts, which would turn -1 into 4294967295. The
    // product is taken in 64 bits because 200,000,000 lumps need 6,400,000,000 bytes, more than 32
    // bits hold.
    if (count < 0 || directoryOffset < 0 ||
        !wad.Contains(static_cast<uint32_t>(directoryOffset),
                      uint64_t(static_cast<uint32_t>(count)) * ENTRY_SIZE)) {
        reason = "directory of " + std::to_string(count) + " lumps at " + std::to_string(directoryOffset) +
                 " lies outside the file";
        return false;
    }
    CEntryProblems problems("[Parcel WAD] " + wad.path() + ":");
    lumps_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record =
            wad.data() + directoryOffset + uint64_t(static_cast<uint32_t>(i)) * ENTRY_SIZE;
        const int32_t offset = ReadLE32Signed(record);
        const int32_t length = ReadLE32Signed(record + 4);
        const uint8_t type = record[12];
        const uint8_t compression = record[13];
        const std::string name = DecodeName(FixedName(record + 16, 16));
        if (name.empty()) {
            problems.Add("lump " + std::to_string(i) + " has no name and is left out");
            continue;
        }
        Lump lump;
        std::string why;
        const bool inside = offset >= 0 && length >= 0 &&
                            wad.Contains(static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
        if (!inside) {
            why = "its " + std::to_string(length) + " bytes at " + std::to_string(offset) +
                  " lie outside the file";
        } else if (compression != 0) {
            why = "it is compressed (method " + std::to_string(compression) + ")";
        } else {
            lump.offset = static_cast<uint32_t>(offset);
            lump.length = static_cast<uint32_t>(length);
        }
        // For a lump rejected above, offset and length are still 0, so its bad values never reach
        // Range.
        const std::span<const uint8_t> bytes = wad.Range(lump.offset, lump.length);
        const bool texture = type == LUMP_TYPE_MIP_TEXTURE;
        if (why.empty() && (texture || type == LUMP_TYPE_PALETTE)) {
            std::string notTexture;
            lump.bitmap = MipTexture::Parse(bytes, !texture, lump.layout, notTexture);
            // Only a mip texture has to parse. A palette lump that does not parse is no error and
            // keeps its raw bytes.
            if (texture && !lump.bitmap) why = notTexture;
        }
        uint64_t size = length > 0 ? static_cast<uint64_t>(length) : 0;
        std::string shownName = name;
        // The listed size is that of the BMP the stream will produce, not that of the lump.
        if (lump.bitmap) size = MipTexture::BitmapSize(lump.layout);
        if (lump.bitmap || texture) shownName += ".bmp";
        if (!why.empty()) {
            lump = {};
            if (texture) size = 0;
            problems.Add(shownName + " is not extractable: " + why);
        }
        // Unextractable lumps are pushed below too, so an id stays equal to the index in lumps_.
        // Nameless lumps take no id: if lump 1 has no name, lump 2 gets id 1.
        root.AddFile(std::move(shownName), static_cast<uint32_t>(lumps_.size()), size, why.empty());
        lumps_.push_back(lump);
    }
    return true;
}

std::unique_ptr<Streams::IStream> CWADFile::CreateFileStream(const CDirectoryFile& file) const {
    if (file.GetID() >= lumps_.size()) return nullptr;
    const Lump& lump = lumps_[file.GetID()];
    if (lump.bitmap) {
        std::vector<uint8_t> texture;
        std::string error;
        // The texture is copied out of the file because the BMP is built from the complete lump.
        if (!GetMappedFile()->ReadRange(lump.offset, lump.length, texture, error)) {
            Log("[Parcel WAD] " + std::string(file.GetName()) + ": " + error);
            return nullptr;
        }
        return std::make_unique<Streams::CBufferStream>(MipTexture::MakeBitmap(texture, lump.layout));
    }
    std::vector<Streams::CSegmentStream::Segment> segments;
    segments.push_back({GetMappedFile(), lump.offset, lump.length});
    return std::make_unique<Streams::CSegmentStream>(std::move(segments));
}

void CWADFile::ClosePackage() {
    lumps_.clear();
}

const SPackageKind WADPackageKind{PACKAGE_WAD, "WAD", "WAD3", nullptr,
                                  [] { return std::unique_ptr<CPackage>(new CWADFile); }};

} // namespace Parcel
