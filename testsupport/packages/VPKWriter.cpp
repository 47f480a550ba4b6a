/*
 * Lays out a VPK directory file and passes the bytes that belong in numbered archives to a
 * callback, so the same layout code serves both the in-memory and the on-disk writer.
 * BuildDirectory groups entries by extension and folder, gives each one its offset, and writes its
 * record and preload bytes into the tree. The rest of the content goes to the embedded block or to
 * the callback, which must append in call order for the offsets to hold. For version 2,
 * ChunkHashes digests the archive bytes in that same order, and the digests follow the embedded
 * data.
 */
#include "VPKWriter.h"

#include "../ByteWriter.h"
#include "PackageBytes.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace TestSupport {
namespace {

// A single space stands for "no folder" or "no extension", because an empty string in the tree
// would read as the end of a list.
struct SplitPath {
    std::string folder = " ";
    std::string name;
    std::string extension = " ";
};

// Splits at the last slash and then at the last dot after it: "materials/a.vmt" gives "materials",
// "a" and "vmt", while "readme" gives " ", "readme" and " ". A dot in a folder name is therefore
// not taken for an extension.
SplitPath Split(const std::string& path) {
    SplitPath split;
    std::string base = path;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        split.folder = path.substr(0, slash);
        base = path.substr(slash + 1);
    }
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        split.extension = base.substr(dot + 1);
        base.resize(dot);
    }
    split.name = base;
    return split;
}

// Bytes [offset, offset + count) of the entry's content.
void ContentPiece(const VPKFixtureEntry& entry, uint64_t offset, uint8_t* out, size_t count) {
    if (!entry.data.empty())
        std::copy(entry.data.begin() + static_cast<long>(offset),
                  entry.data.begin() + static_cast<long>(offset + count), out);
    else
        FillPattern(entry.patternSeed, offset, out, count);
}

// Covers the whole true content, preload bytes included, whatever length the record claims.
// Pattern entries are generated in 64 KiB pieces and the CRC is carried from one piece to the
// next.
uint32_t ContentCrc(const VPKFixtureEntry& entry) {
    if (!entry.data.empty()) return Crc32(entry.data.data(), entry.data.size());
    uint32_t crc = 0;
    std::vector<uint8_t> chunk(1 << 16);
    for (uint64_t at = 0; at < entry.patternSize; at += chunk.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), entry.patternSize - at));
        FillPattern(entry.patternSeed, at, chunk.data(), n);
        crc = Crc32(chunk.data(), n, crc);
    }
    return crc;
}

using ArchiveSink = std::function<void(uint16_t archive, const VPKFixtureEntry& entry, uint64_t from)>;

// MD5 of successive 1 MiB chunks of one archive, as its bytes are laid out.
class ChunkHashes {
public:
    // Splits the input at chunk borders, so one chunk can span several entries and one entry
    // several chunks. Calls must follow the archive's byte order, as the hash and offsets simply
    // run on.
    void Add(const uint8_t* data, size_t size) {
        while (size > 0) {
            const size_t take = std::min<size_t>(size, VPK_MD5_CHUNK - inChunk_);
            md5_.addData(QByteArrayView(data, static_cast<qsizetype>(take)));
            inChunk_ += take;
            data += take;
            size -= take;
            if (inChunk_ == VPK_MD5_CHUNK) Flush();
        }
    }
    void AddContent(const VPKFixtureEntry& entry, uint64_t from) {
        std::vector<uint8_t> piece(1 << 16);
        for (uint64_t at = from; at < entry.Size(); at += piece.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), entry.Size() - at));
            ContentPiece(entry, at, piece.data(), n);
            Add(piece.data(), n);
        }
    }
    // Appends the entries of the finished chunks (the last one may be shorter).
    void Finish(uint32_t archive, ByteWriter& section) {
        // Closes the shorter last chunk. An archive of 2.5 MiB gives entries at offsets 0, 1048576
        // and 2097152, the last one 524288 bytes long.
        Flush();
        for (const Chunk& chunk : chunks_) {
            section.u32(archive).u32(static_cast<uint32_t>(chunk.offset)).u32(chunk.length);
            section.raw(chunk.md5.data(), static_cast<size_t>(chunk.md5.size()));
        }
    }

private:
    struct Chunk {
        uint64_t offset;
        uint32_t length;
        QByteArray md5;
    };
    void Flush() {
        // When the data ended exactly on a chunk border, nothing is pending and no zero-length
        // entry may be added.
        if (inChunk_ == 0) return;
        chunks_.push_back({start_, static_cast<uint32_t>(inChunk_), md5_.result()});
        md5_.reset();
        start_ += inChunk_;
        inChunk_ = 0;
    }
    QCryptographicHash md5_{QCryptographicHash::Md5};
    uint64_t start_ = 0;
    size_t inChunk_ = 0;
    std::vector<Chunk> chunks_;
};

QByteArray Md5(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data() + from, static_cast<qsizetype>(length)),
                                    QCryptographicHash::Md5);
}

// Lays out the tree (extensions, then folders, in sorted order; files in fixture order) and
// hands every archived entry to `sink`, in the order of the offsets given to them.
std::vector<uint8_t> BuildDirectory(const VPKFixture& fixture, const ArchiveSink& sink) {
    // The sorted maps fix the order of the tree, and with it the offsets; the vectors hold indexes
    // into fixture.entries and splits.
    std::map<std::string, std::map<std::string, std::vector<size_t>>> blocks;
    std::vector<SplitPath> splits;
    for (size_t i = 0; i < fixture.entries.size(); ++i) {
        splits.push_back(Split(fixture.entries[i].path));
        blocks[splits[i].extension][splits[i].folder].push_back(i);
    }
    ByteWriter tree;
    std::vector<uint8_t> embedded;
    std::map<uint16_t, uint64_t> archiveSizes;
    std::map<uint16_t, ChunkHashes> archiveHashes;
    const bool sections = fixture.version == 2;
    for (const auto& [extension, folders] : blocks) {
        tree.cstr(extension);
        for (const auto& [folder, files] : folders) {
            tree.cstr(folder);
            for (size_t index : files) {
                const VPKFixtureEntry& entry = fixture.entries[index];
                const uint64_t size = entry.Size();
                // Preload cannot exceed the file: 500 requested bytes of a 200-byte file become
                // 200, which leaves a rest of 0.
                const uint16_t preload = static_cast<uint16_t>(std::min<uint64_t>(entry.preloadBytes, size));
                const uint64_t rest = size - preload;
                uint64_t offset;
                if (entry.archive == VPK_EMBEDDED) {
                    offset = embedded.size();
                    embedded.resize(embedded.size() + rest);
                    ContentPiece(entry, preload, embedded.data() + offset, rest);
                } else {
                    // The running size of an archive is the next entry's offset: rests of 100 and
                    // 50 bytes land at 0 and 100.
                    offset = archiveSizes[entry.archive];
                    archiveSizes[entry.archive] += rest;
                    // Without a rest the callback is not run, so an archive whose entries are all
                    // fully preloaded gets neither data nor digests.
                    if (rest > 0) {
                        if (sections) archiveHashes[entry.archive].AddContent(entry, preload);
                        sink(entry.archive, entry, preload);
                    }
                }
                tree.cstr(splits[index].name);
                tree.u32(ContentCrc(entry));
                tree.u16(preload);
                tree.u16(entry.archive);
                // Overrides change only what the record says; the content stays where the computed
                // offset put it.
                tree.u32(entry.storedOffset.value_or(static_cast<uint32_t>(offset)));
                tree.u32(entry.storedLength.value_or(static_cast<uint32_t>(rest)));
                tree.u16(entry.terminator);
                // The position is kept as an index because zeros() may move the buffer; the
                // pointer is taken only after the room exists.
                const size_t at = tree.size();
                tree.zeros(preload);
                ContentPiece(entry, 0, tree.bytes().data() + at, preload);
            }
            // This zero byte ends the folder's file list; the next two end the extension's folder
            // list and the whole tree.
            tree.u8(0);
        }
        tree.u8(0);
    }
    tree.u8(0);

    // Built ahead of the output because the version 2 header must state its size.
    ByteWriter archiveMD5;
    if (sections) {
        if (fixture.hashEmbedded && !embedded.empty()) {
            ChunkHashes hashes;
            hashes.Add(embedded.data(), embedded.size());
            hashes.Finish(VPK_EMBEDDED, archiveMD5);
        }
        for (auto& [archive, hashes] : archiveHashes)
            hashes.Finish(archive, archiveMD5);
    }

    ByteWriter out;
    out.u32(0x55AA1234).u32(fixture.version).u32(static_cast<uint32_t>(tree.size()));
    if (sections)
        out.u32(static_cast<uint32_t>(embedded.size()))
            .u32(static_cast<uint32_t>(archiveMD5.size()))
            .u32(VPK_OTHER_MD5_SIZE)
            .u32(0);
    out.raw(tree.bytes()).raw(embedded);
    if (sections) {
        out.raw(archiveMD5.bytes());
        const QByteArray treeMD5 = Md5(tree.bytes(), 0, tree.size());
        const QByteArray sectionMD5 = Md5(archiveMD5.bytes(), 0, archiveMD5.size());
        out.raw(treeMD5.constData(), 16).raw(sectionMD5.constData(), 16);
        // Taken last, since it covers everything written so far, including the two digests just
        // added. The three 16-byte digests make up VPK_OTHER_MD5_SIZE.
        const QByteArray wholeMD5 = Md5(out.bytes(), 0, out.size());
        out.raw(wholeMD5.constData(), 16);
    }
    return std::move(out.bytes());
}

// Appends the entry's bytes from `from` to its end, so whatever `out` already holds is kept.
// `from` must not exceed the entry's size, or the subtraction would wrap.
void AppendContent(std::vector<uint8_t>& out, const VPKFixtureEntry& entry, uint64_t from) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(entry.Size() - from));
    ContentPiece(entry, from, out.data() + at, out.size() - at);
}

} // namespace

std::vector<uint8_t> VPKFixtureEntry::Content() const {
    return data.empty() ? PatternBytes(patternSeed, patternSize) : data;
}

VPKFiles BuildVPK(const VPKFixture& fixture) {
    VPKFiles files;
    files.directory =
        BuildDirectory(fixture, [&](uint16_t archive, const VPKFixtureEntry& entry, uint64_t from) {
            AppendContent(files.archives[archive], entry, from);
        });
    return files;
}

std::string WriteVPK(const VPKFixture& fixture, const std::string& folder, const std::string& name) {
    bool multi = false;
    for (const auto& entry : fixture.entries)
        multi = multi || entry.archive != VPK_EMBEDDED;
    std::map<uint16_t, FILE*> archives;
    bool ok = true;
    std::vector<uint8_t> buffer;
    const std::vector<uint8_t> directory =
        BuildDirectory(fixture, [&](uint16_t archive, const VPKFixtureEntry& entry, uint64_t from) {
            // The reference lets the handle opened below be stored in the map, so later entries of
            // the same archive continue the same file.
            FILE*& file = archives[archive];
            if (file == nullptr) {
                char number[16];
                // Pads to three digits: archive 7 becomes "_007.vpk".
                std::snprintf(number, sizeof number, "_%03u.vpk", static_cast<unsigned>(archive));
                file = std::fopen((folder + "/" + name + number).c_str(), "wb");
                if (file == nullptr) {
                    ok = false;
                    return;
                }
            }
            // Only one entry's archived bytes are held at a time; the buffer is reused between
            // calls.
            buffer.clear();
            AppendContent(buffer, entry, from);
            // The write stands before `&& ok` so that it runs even after an earlier failure, and a
            // success cannot clear that failure.
            ok = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size() && ok;
        });
    // Closing flushes buffered data, so a failed close counts as a failed write. This comes before
    // the directory file, which is written only if all archives succeeded.
    for (auto& [archive, file] : archives)
        if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    const std::string path = folder + "/" + name + (multi ? "_dir.vpk" : ".vpk");
    if (!ok || !writeFile(path, directory)) return {};
    return path;
}

} // namespace TestSupport
