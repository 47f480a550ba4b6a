// Integrity checks: a clean package passes; a flipped byte in an entry, an archive, the
// directory tree or a ZIP entry is found and named; missing data is a problem too.
#include "PackageTestSupport.h"
#include "parcel/Parcel.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/ZIPWriter.h"

#include <algorithm>
#include <set>

using namespace ParcelTest;

namespace {

// Collapses the report to its distinct places, so two problems at one place count once and report
// order does not matter. Tests that compare the whole set with EXPECT_EQ therefore also fail on an
// extra place, not just on a missing one.
std::set<std::string> ProblemPlaces(const SVerifyReport& report) {
    std::set<std::string> places;
    for (const auto& problem : report.problems)
        places.insert(problem.where);
    return places;
}

// Opens the package afresh on each call, so damage done to the files beforehand is what gets read.
// EXPECT is used because ASSERT needs a void function; after a failed open the check still runs.
SVerifyReport Verify(const std::string& path) {
    CVPKFile package;
    EXPECT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    return VerifyPackage(package);
}

struct VPKVerify : ::testing::Test {
    TempFolder folder;
    std::string directory;
    TestSupport::VPKFiles files;
    TestSupport::VPKFixture fixture;
    void SetUp() override {
        fixture.hashEmbedded = true;
        // The last two numbers are the preload size and the archive index. sound/a.wav keeps 100
        // bytes in the tree and 4900 in archive 001; readme.txt names no archive and is embedded
        // in the directory file.
        fixture.entries = {{"maps/big.bsp", TestSupport::PatternBytes(1, 3u << 20), 0, 0},
                           {"sound/a.wav", TestSupport::PatternBytes(2, 5000), 100, 1},
                           {"readme.txt", TestSupport::PatternBytes(3, 700)}};
        directory = TestSupport::WriteVPK(fixture, folder.path(), "pak01");
        // Builds the same fixture again in memory. Offsets worked out from these bytes are applied
        // to the file on disk, so both builds must give identical output.
        files = TestSupport::BuildVPK(fixture);
    }
    // The tree size is the little-endian 32-bit header field at offset 8.
    uint32_t TreeSize() const { return LE32(files.directory, 8); }
};

TEST_F(VPKVerify, ACleanSetPassesEveryCheck) {
    const SVerifyReport report = Verify(directory);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty problem list.
    EXPECT_TRUE(report.Passed()) << report.problems.front().where << ": " << report.problems.front().what;
    EXPECT_EQ(report.entriesChecked, 3u);
    EXPECT_EQ(report.bytesChecked, (3u << 20) + 5000u + 700u);
    // The 3 MiB map gives three 1 MiB chunks and the 4900 archived bytes of sound/a.wav one more,
    // so the total is 3 + 3 + 1 + 1 = 8.
    EXPECT_EQ(report.recordsChecked, 3u + 3u + 1u + 1u)
        << "three whole-part hashes, 3 + 1 archive chunks, 1 embedded";
}

TEST_F(VPKVerify, AFlippedByteInAnArchiveIsFoundInTheEntryAndItsChunk) {
    // Offset 3145728 / 2 = 1572864 lies between 1048576 and 2097152, so only the second chunk may
    // be reported.
    ASSERT_TRUE(TestSupport::flipByte(folder.path() + "/pak01_000.vpk", (3u << 20) / 2));
    const SVerifyReport report = Verify(directory);
    EXPECT_EQ(ProblemPlaces(report),
              (std::set<std::string>{"maps/big.bsp", "archive 000 bytes 1048576+1048576"}));
    for (const auto& problem : report.problems) {
        if (problem.where == "maps/big.bsp") {
            EXPECT_NE(problem.what.find("CRC-32 is"), std::string::npos);
        }
    }
}

TEST_F(VPKVerify, AFlippedByteInTheDirectoryFileIsFoundByItsHashes) {
    // An embedded entry's byte: its CRC, the embedded chunk and the whole file.
    ASSERT_TRUE(TestSupport::flipByte(directory, TestSupport::VPK_V2_HEADER_SIZE + TreeSize() + 10));
    // Embedded data follows the header and tree, so the flip hits offset 10 of readme.txt. The
    // tree itself is untouched and its MD5 must not appear.
    EXPECT_EQ(ProblemPlaces(Verify(directory)),
              (std::set<std::string>{"readme.txt", "archive 32767 bytes 0+700", "whole-file MD5"}));
}

TEST_F(VPKVerify, AFlippedPreloadByteInTheTreeIsFoundByTheTreeHash) {
    const std::vector<uint8_t>& dir = files.directory;
    // The preload bytes of sound/a.wav are its first 100 bytes, stored in the tree.
    const std::vector<uint8_t> start = TestSupport::PatternBytes(2, 100);
    const auto at = std::search(dir.begin(), dir.end(), start.begin(), start.end());
    ASSERT_NE(at, dir.end());
    ASSERT_TRUE(TestSupport::flipByte(directory, static_cast<uint64_t>(at - dir.begin()) + 5));
    // The entry's CRC covers the preload bytes too, so the entry is named, but no archive chunk
    // is, since pak01_001.vpk is unchanged.
    EXPECT_EQ(ProblemPlaces(Verify(directory)),
              (std::set<std::string>{"sound/a.wav", "tree MD5", "whole-file MD5"}));
}

TEST_F(VPKVerify, AMissingArchiveIsAProblem) {
    ASSERT_EQ(std::remove((folder.path() + "/pak01_001.vpk").c_str()), 0);
    const SVerifyReport report = Verify(directory);
    const auto places = ProblemPlaces(report);
    EXPECT_TRUE(places.count("sound/a.wav")) << "an entry that cannot be read";
    // The chunk holds 5000 - 100 = 4900 bytes because the preload is not in the archive.
    EXPECT_TRUE(places.count("archive 001 bytes 0+4900")) << "a chunk that cannot be read";
}

TEST(ZIPVerify, AFlippedByteInAnEntryIsFound) {
    TempFolder folder;
    const std::vector<uint8_t> data = TestSupport::PatternBytes(4, 5000);
    const std::vector<uint8_t> zip = TestSupport::BuildZIP({{"a.bin", data}, {"b.txt", Bytes("fine")}});
    const std::string path = folder.Write("mod.zip", zip);
    {
        // The inner scope destroys this package before the file is changed; the flipped bytes are
        // then read through a new one.
        CZIPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
        EXPECT_TRUE(VerifyPackage(package).Passed());
    }
    // 30 bytes of fixed local header plus the 5-byte name put the data at offset 35, which holds
    // only while a.bin is the first entry and has no extra field.
    ASSERT_TRUE(TestSupport::flipByte(path, 30 + 5 + 1000)); // inside a.bin's stored bytes
    CZIPFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    const SVerifyReport report = VerifyPackage(package);
    EXPECT_EQ(ProblemPlaces(report), (std::set<std::string>{"a.bin"}));
    EXPECT_NE(report.problems.at(0).what.find("CRC"), std::string::npos) << report.problems.at(0).what;
}

TEST(GCFVerify, AFlippedByteInACacheIsFoundByItsChunkChecksum) {
    TempFolder folder;
    TestSupport::CacheFixture cache;
    const std::vector<uint8_t> data = TestSupport::PatternBytes(8, 100000);
    cache.files = {{"hl2/maps/c1.bsp", data}, {"readme.txt", Bytes("cache")}};
    std::vector<uint8_t> bytes = TestSupport::buildGCF(cache);
    const std::string clean = folder.Write("clean.gcf", bytes);
    {
        CGCFFile package;
        ASSERT_TRUE(package.Open(clean.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        const SVerifyReport report = VerifyPackage(package);
        EXPECT_TRUE(report.Passed()) << report.problems.front().where << ": " << report.problems.front().what;
        EXPECT_EQ(report.entriesChecked, 2u);
    }
    // Flip a byte in the file's second 32 KiB chunk.
    const std::vector<uint8_t> start(data.begin() + 40000, data.begin() + 40064);
    const auto at = std::search(bytes.begin(), bytes.end(), start.begin(), start.end());
    ASSERT_NE(at, bytes.end());
    *at ^= 0x01;
    const std::string broken = folder.Write("broken.gcf", bytes);
    CGCFFile package;
    // Opening must still succeed, since the damage is in file content and is left for
    // VerifyPackage to find.
    ASSERT_TRUE(package.Open(broken.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    const SVerifyReport report = VerifyPackage(package);
    EXPECT_EQ(ProblemPlaces(report), (std::set<std::string>{"hl2/maps/c1.bsp"}));
    EXPECT_EQ(report.problems.at(0).what, "checksum of bytes 32768+32768 does not match the checksum map");
}

} // namespace
