// Small pieces read through a read window: the same bytes as reading them alone in every
// order, far fewer reads when they follow one another, never the bytes of another or an
// earlier file, and a file cut short failing only the pieces it no longer holds.
#include "PackageTestSupport.h"
#include "parcel/ReadWindow.h"
#include "parcel/Streams.h"
#include "parcel/Parcel.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ParcelTest;

namespace {

// Long enough that 400 pieces averaging about 8 KiB, roughly 3.3 MB, follow one another without
// running off the end.
constexpr size_t FILE_SIZE = 4u << 20;

struct Piece {
    int file; // 0 or 1
    uint64_t offset;
    size_t length;
};

// Entry-like sizes from 1 byte to 16 KiB, one after another from `from`.
std::vector<Piece> Consecutive(int file, uint64_t from, size_t count, size_t stride = 0) {
    // Each piece begins `stride` bytes after the last one ended. The list can hold fewer than
    // `count` pieces, because it stops once the next offset reaches FILE_SIZE.
    std::vector<Piece> pieces;
    uint64_t at = from;
    for (size_t i = 0; i < count && at < FILE_SIZE; ++i) {
        // The multiplier scatters the sizes but repeats them on every run: 1, 14770, 13155, 11540
        // and so on. The last piece is clipped to the file's end: starting 60000 bytes before it,
        // six pieces take 57701 bytes and the seventh is cut from 6695 to 2299.
        const size_t length = std::min<uint64_t>(1 + (i * 2654435761u) % 16384, FILE_SIZE - at);
        pieces.push_back({file, at, length});
        at += length + stride;
    }
    return pieces;
}

struct TwoFiles {
    // Declared first, so it exists before the files are written into it and is destroyed after
    // they are released.
    TempFolder folder;
    // Different first arguments for the two patterns, so that bytes taken from the wrong file show
    // up as a mismatch.
    std::vector<uint8_t> bytes[2] = {TestSupport::PatternBytes(21, FILE_SIZE),
                                     TestSupport::PatternBytes(22, FILE_SIZE)};
    std::shared_ptr<const CMappedFile> files[2];
    TwoFiles() {
        std::string reason;
        files[0] = CMappedFile::OpenUnmapped(folder.Write("a.bin", bytes[0]), reason);
        files[1] = CMappedFile::OpenUnmapped(folder.Write("b.bin", bytes[1]), reason);
    }
};

// Through ReadAt into the caller's buffer, or in place through Bytes.
std::vector<uint8_t> ReadPiece(CReadWindow& window, const CMappedFile& file, const Piece& piece, bool inPlace,
                               std::string& error) {
    std::vector<uint8_t> out(piece.length);
    if (inPlace) {
        // The span is copied out before the window is used again, so the comparison does not
        // depend on how long the window keeps those bytes.
        const std::span<const uint8_t> bytes = window.Bytes(file, piece.offset, piece.length, error);
        return {bytes.begin(), bytes.end()};
    }
    // The buffer keeps its full length while ReadAt fills it, then shrinks to the count returned.
    // Either way of reading thus reports a short piece through the size of the result.
    out.resize(window.ReadAt(file, piece.offset, out.data(), out.size(), error));
    return out;
}

TEST(ReadWindow, GivesEachPiecesBytesInEveryOrder) {
    TwoFiles two;
    std::vector<Piece> interleaved;
    {
        // Both lists must reach their full 300 pieces, since the loop indexes them by `i`. About
        // 2.5 MB each fits in the file, even with the second starting at 5000.
        const std::vector<Piece> a = Consecutive(0, 0, 300), b = Consecutive(1, 5000, 300);
        for (size_t i = 0; i < 300; ++i)
            interleaved.insert(interleaved.end(), {a[i], b[i]});
    }
    std::vector<Piece> scattered;
    // Offsets stay more than 20000 bytes from the end and lengths are at most 16000, so no piece
    // is clipped. For i = 1 this gives file 1, offset 3239853 and length 132.
    for (uint64_t i = 0; i < 300; ++i)
        scattered.push_back({int(i % 2), (i * 7919 * 4099) % (FILE_SIZE - 20000), 1 + size_t(i * 131) % 16000});
    std::vector<Piece> backwards = Consecutive(0, 0, 300);
    std::reverse(backwards.begin(), backwards.end());
    // The bound is what tells the orders apart. Interleaving allows 150 reads for 600 pieces,
    // which fails if each switch of file costs a new read. Scattered and backwards pieces may cost
    // one read each, but no more.
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        // Most reads the window may make: far fewer than the pieces where they follow on.
        size_t mostReads;
    } cases[] = {
        {"one after another", Consecutive(0, 113, 400), 400 / 4},
        {"every other entry skipped", Consecutive(0, 0, 400, 3000), 400},
        {"two files interleaved", interleaved, 600 / 4},
        {"scattered", scattered, 300},
        {"backwards", backwards, 300},
        {"up to the file's end", Consecutive(0, FILE_SIZE - 60000, 100), 100 / 2},
    };
    for (const Case& test : cases) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (inPlace ? ", in place" : ", into a buffer"));
            // A new window for each way of reading, so the counters start afresh and the second
            // pass cannot live off bytes fetched by the first.
            CReadWindow window;
            for (const Piece& piece : test.pieces) {
                // Declared inside the loop, so an error belongs to the piece that was just read.
                std::string error;
                const std::vector<uint8_t> got = ReadPiece(window, *two.files[piece.file], piece, inPlace, error);
                ASSERT_EQ(error, "");
                ASSERT_EQ(got.size(), piece.length) << piece.offset;
                ASSERT_TRUE(std::equal(got.begin(), got.end(), two.bytes[piece.file].begin() + long(piece.offset)))
                    << "piece at " << piece.offset << " of file " << piece.file;
            }
            // Checked once the whole order has been read, because a single read may serve many
            // later pieces.
            EXPECT_LE(window.fileReads(), test.mostReads);
            // Every request counts as one piece served, whether or not it needed a read of the
            // file.
            EXPECT_EQ(window.piecesServed(), test.pieces.size());
        }
    }
}

// A file closed and another opened may share an address (and here the path too): what the
// window read of the first must never be given for the second.
TEST(ReadWindow, AFileOpenedAgainGetsNothingOfTheOneBefore) {
    TempFolder folder;
    // Same length and same path, but other contents: only the bytes can show which of the two
    // files a piece came from.
    const std::vector<uint8_t> before = TestSupport::PatternBytes(31, 1 << 20), after = TestSupport::PatternBytes(32, 1 << 20);
    const std::string path = folder.Write("x.bin", before);
    // Outlives the first file on purpose, so it still exists with whatever it read when the second
    // one is opened.
    CReadWindow window;
    std::string reason, error;
    {
        // This pointer ends with the block, before the path is written again, which leaves its
        // address free for the next file object.
        auto file = CMappedFile::OpenUnmapped(path, reason);
        ASSERT_NE(file, nullptr) << reason;
        // Twenty pieces cover at most 327680 bytes, well inside the 1 MiB file, although
        // Consecutive itself only stops at FILE_SIZE.
        for (const Piece& piece : Consecutive(0, 0, 20))
            ReadPiece(window, *file, piece, false, error);
    }
    folder.Write("x.bin", after);
    auto file = CMappedFile::OpenUnmapped(path, reason);
    ASSERT_NE(file, nullptr) << reason;
    // The same offsets and lengths as before, so anything kept from the first file would fit these
    // requests exactly.
    for (const Piece& piece : Consecutive(0, 0, 20)) {
        const std::vector<uint8_t> got = ReadPiece(window, *file, piece, true, error);
        ASSERT_EQ(got.size(), piece.length);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), after.begin() + long(piece.offset))) << piece.offset;
    }
}

// The read-ahead finding the new end is no fault of a piece that lies before it.
TEST(ReadWindow, AFileCutShortFailsOnlyThePiecesItNoLongerHolds) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "into a buffer");
        TempFolder folder;
        const std::vector<uint8_t> bytes = TestSupport::PatternBytes(41, 256 * 1024);
        const std::string path = folder.Write("cut.bin", bytes);
        std::string reason;
        auto file = CMappedFile::OpenUnmapped(path, reason);
        ASSERT_NE(file, nullptr) << reason;
        // 102437, which is not a multiple of the 4000-byte step. The piece at 96000 ends at 100000
        // and is whole; the one at 100000 would end at 104000 and keeps only 2437 bytes.
        constexpr uint64_t newEnd = 100 * 1024 + 37;
        // Cut after opening, so the file was still 256 KiB long when it was opened and the loss
        // can only be noticed while reading.
        ASSERT_EQ(::truncate(path.c_str(), off_t(newEnd)), 0);
        CReadWindow window;
        bool sawEnd = false;
        for (uint64_t at = 0; at < bytes.size() && !sawEnd; at += 4000) {
            const Piece piece{0, at, std::min<size_t>(4000, bytes.size() - at)};
            std::string error;
            const std::vector<uint8_t> got = ReadPiece(window, *file, piece, inPlace, error);
            // Holds for the short piece too: what it does deliver must be the file's own bytes.
            ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + long(at)));
            if (at + piece.length <= newEnd) {
                EXPECT_EQ(error, "") << "piece at " << at;
                EXPECT_EQ(got.size(), piece.length);
            } else {
                // Ends the loop at the first piece that crosses the new end; pieces lying wholly
                // beyond it are not asked for.
                sawEnd = true;
                // The subtraction cannot wrap, because the previous piece ended at or before
                // newEnd.
                EXPECT_EQ(got.size(), newEnd - at);
                EXPECT_NE(error.find("cut short"), std::string::npos) << error;
                EXPECT_NE(error.find(path), std::string::npos) << error;
            }
        }
        // Without this the test would also pass if the loop never met the cut.
        EXPECT_TRUE(sawEnd);
    }
}

// Every entry of a set of archives and of a fragmented cache, streamed through one window
// (read and copied), gives what it gives without one.
TEST(ReadWindow, StreamsGiveTheSameBytesThroughAWindow) {
    TempFolder folder;
    TestSupport::VPKFixture vpk;
    // Neighbouring entries lie in different places: i % 4 of 0 or 2 goes to archive 0, 1 to
    // archive 1 and 3 is embedded. Sizes run from 1 to 20000, for example 4426 for i = 25.
    for (uint32_t i = 0; i < 300; ++i)
        vpk.entries.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + (i % 3 ? ".a" : ".b"),
                               {}, uint16_t(i % 5 == 0 ? 10 : 0), uint16_t(i % 4 == 3 ? TestSupport::VPK_EMBEDDED : i % 2),
                               1 + uint64_t(i) * 977 % 20000, i + 1});
    TestSupport::CacheFixture cache;
    for (uint32_t i = 0; i < 200; ++i)
        cache.files.push_back({"s/f" + std::to_string(i), TestSupport::PatternBytes(i + 3, 1 + uint64_t(i) * 331 % 30000)});
    CVPKFile vpkPackage;
    CGCFFile cachePackage;
    ASSERT_TRUE(vpkPackage.Open(TestSupport::WriteVPK(vpk, folder.path(), "set").c_str(), PARCEL_MODE_READ));
    ASSERT_TRUE(cachePackage.Open(folder.Write("c.gcf", TestSupport::buildGCF(cache)).c_str(), PARCEL_MODE_READ));
    // The casts give both pointers one type, which the braced list needs.
    for (CPackage* package : {static_cast<CPackage*>(&vpkPackage), static_cast<CPackage*>(&cachePackage)}) {
        SCOPED_TRACE(package->GetTypeName());
        // Shared by all entries of one package and by both passes, so one read can serve the
        // streams of several entries.
        CReadWindow window;
        for (const auto& [path, info] : List(*package)) {
            if (path.back() == '/') continue;
            const CDirectoryFile* file = FindFile(*package, path);
            // Read before a window is involved, which makes it the reference for both passes
            // below.
            const std::vector<uint8_t> expected = ReadAll(*package, file);
            for (const bool copy : {false, true}) {
                Streams::IStream* stream = nullptr;
                ASSERT_TRUE(package->CreateStream(file, stream));
                ASSERT_TRUE(stream->Open(PARCEL_MODE_READ));
                // The stream is released inside the loop, so the window outlives every stream that
                // was told to use it.
                stream->UseReadWindow(&window);
                std::vector<uint8_t> got;
                if (copy) {
                    // An unnamed file that vanishes when its descriptor is closed, so nothing is
                    // left in the folder.
                    const int out = ::open(folder.path().c_str(), O_TMPFILE | O_RDWR, 0600);
                    ASSERT_GE(out, 0);
                    int writeError = 0;
                    while (stream->CopyToDescriptor(out, 7000, writeError) > 0) {
                    }
                    // One byte more than expected, so an output that is too long shows up as a
                    // different size instead of being cut to fit.
                    got.resize(expected.size() + 1);
                    // Reads from offset 0 whatever position the copying left behind. A failure of
                    // -1 becomes an empty result, which then fails the comparison.
                    got.resize(size_t(std::max<ssize_t>(0, ::pread(out, got.data(), got.size(), 0))));
                    ::close(out);
                } else {
                    std::vector<uint8_t> buffer(5000);
                    while (const size_t n = stream->Read(buffer.data(), buffer.size()))
                        got.insert(got.end(), buffer.begin(), buffer.begin() + long(n));
                }
                EXPECT_EQ(stream->GetError(), "") << path;
                EXPECT_TRUE(got == expected) << path << (copy ? " copied" : " read");
                package->ReleaseStream(stream);
            }
        }
        // The reference reads do not pass through the window, so this compares only the windowed
        // streams' requests with the reads they caused.
        EXPECT_LT(window.fileReads(), window.piecesServed());
    }
}

// Room is set aside for a large copy, but the output only ever holds the bytes written: an
// entry that ends early leaves no length of bytes it never had.
TEST(ReadWindow, ALargeCopyCutShortLeavesTheOutputAtTheBytesWritten) {
    TempFolder folder;
    const std::vector<uint8_t> bytes = TestSupport::PatternBytes(51, 6u << 20);
    const std::string path = folder.Write("big.bin", bytes);
    std::string reason;
    auto file = CMappedFile::OpenUnmapped(path, reason);
    ASSERT_NE(file, nullptr) << reason;
    // Starts at byte 5, so the offset in the file and the position in the output differ by 5
    // throughout.
    Streams::CSegmentStream stream({{file, 5, bytes.size() - 5}});
    ASSERT_TRUE(stream.Open(PARCEL_MODE_READ));
    // The stream is already open with a segment reaching to 6 MiB; only the file behind it
    // shrinks.
    ASSERT_EQ(::truncate(path.c_str(), off_t(3u << 20)), 0);
    const int out = ::open(folder.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    ASSERT_GE(out, 0);
    int writeError = 0;
    size_t total = 0;
    while (const size_t n = stream.CopyToDescriptor(out, 1u << 20, writeError))
        total += n;
    // The bytes from offset 5 up to the cut: 3145728 - 5 = 3145723.
    EXPECT_EQ(total, (3u << 20) - 5);
    EXPECT_NE(stream.GetError(), "");
    struct stat info {};
    ASSERT_EQ(::fstat(out, &info), 0);
    EXPECT_EQ(uint64_t(info.st_size), total);
    ::close(out);
}

} // namespace
