// The version 2 sections the VPK fixtures carry are what real packages hold: sizes in the
// header that add up to the directory file, archive chunk hashes covering every archive, and
// the tree, section and whole-file hashes; the reader opens such files.
#include "PackageTestSupport.h"
#include "parcel/packages/VPKFile.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"

#include <QCryptographicHash>

using namespace ParcelTest;

namespace {

QByteArray Md5Of(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
    EXPECT_LE(from + length, bytes.size());
    return QCryptographicHash::hash(QByteArrayView(bytes.data() + from, static_cast<qsizetype>(length)),
                                    QCryptographicHash::Md5);
}

QByteArray Stored(const std::vector<uint8_t>& bytes, size_t at) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data() + at), 16);
}

TEST(VPKSections, VersionTwoFilesCarryTheirHashSections) {
    // Without the flag the chunk entries cover only the numbered archives; with it they also cover
    // the data embedded in the directory file. The last check of `covered` tells the two apart.
    for (const bool hashEmbedded : {false, true}) {
        SCOPED_TRACE(hashEmbedded ? "embedded data hashed" : "archives only");
        TestSupport::VPKFixture fixture;
        fixture.hashEmbedded = hashEmbedded;
        // big.bsp is 2,621,440 bytes, enough to force several chunks in archive 0. readme.txt
        // names no archive, so its 1,500 bytes go into the directory file and make up the whole
        // embedded size checked below.
        fixture.entries = {{"maps/big.bsp", TestSupport::PatternBytes(1, (5u << 20) / 2), 0, 0},
                           {"maps/small.bsp", TestSupport::PatternBytes(2, 1000), 16, 0},
                           {"sound/a.wav", TestSupport::PatternBytes(3, 3000), 0, 1},
                           {"readme.txt", TestSupport::PatternBytes(4, 1500)}};
        const TestSupport::VPKFiles files = TestSupport::BuildVPK(fixture);
        const std::vector<uint8_t>& dir = files.directory;
        ASSERT_GE(dir.size(), TestSupport::VPK_V2_HEADER_SIZE);
        const uint32_t treeSize = LE32(dir, 8), embeddedSize = LE32(dir, 12), sectionSize = LE32(dir, 16);
        EXPECT_EQ(LE32(dir, 4), 2u);
        EXPECT_EQ(embeddedSize, 1500u);
        EXPECT_EQ(LE32(dir, 20), TestSupport::VPK_OTHER_MD5_SIZE);
        EXPECT_EQ(LE32(dir, 24), 0u) << "no signature";
        EXPECT_EQ(sectionSize % TestSupport::VPK_ARCHIVE_MD5_ENTRY_SIZE, 0u);
        // The file runs header, tree, embedded data, chunk entries, then three MD5s. The ASSERT on
        // the total size comes before the loop, since the loop and the hash checks take their
        // offsets from these sizes.
        const size_t sectionStart = TestSupport::VPK_V2_HEADER_SIZE + treeSize + embeddedSize;
        const size_t otherStart = sectionStart + sectionSize;
        ASSERT_EQ(dir.size(), otherStart + TestSupport::VPK_OTHER_MD5_SIZE);

        // Each chunk's hash is of its bytes, and each archive is covered from 0 to its end.
        std::map<uint32_t, uint64_t> covered;
        for (size_t at = sectionStart; at < otherStart; at += TestSupport::VPK_ARCHIVE_MD5_ENTRY_SIZE) {
            const uint32_t archive = LE32(dir, at), offset = LE32(dir, at + 4), length = LE32(dir, at + 8);
            // A new key in `covered` starts at 0, so an archive's first entry must have offset 0
            // and each later one must start where the one before ended. With the totals compared
            // after the loop, this rules out gaps, overlaps and a missing tail.
            EXPECT_EQ(offset, covered[archive]) << "archive " << archive;
            EXPECT_LE(length, TestSupport::VPK_MD5_CHUNK);
            const bool embedded = archive == TestSupport::VPK_EMBEDDED;
            const std::vector<uint8_t>& data =
                embedded ? dir : files.archives.at(static_cast<uint16_t>(archive));
            // Offsets of embedded chunks count from the first byte after the tree, not from the
            // start of the directory file.
            const size_t base = embedded ? TestSupport::VPK_V2_HEADER_SIZE + treeSize : 0;
            EXPECT_EQ(Stored(dir, at + 12), Md5Of(data, base + offset, length)) << "archive " << archive;
            covered[archive] += length;
        }
        EXPECT_EQ(covered[0], files.archives.at(0).size());
        EXPECT_EQ(covered[1], files.archives.at(1).size());
        EXPECT_EQ(covered.at(0) > TestSupport::VPK_MD5_CHUNK, true) << "the large archive has several chunks";
        EXPECT_EQ(covered.count(TestSupport::VPK_EMBEDDED) == 1, hashEmbedded);

        EXPECT_EQ(Stored(dir, otherStart), Md5Of(dir, TestSupport::VPK_V2_HEADER_SIZE, treeSize));
        EXPECT_EQ(Stored(dir, otherStart + 16), Md5Of(dir, sectionStart, sectionSize));
        // The last MD5 covers everything before itself, the two hashes above included, so it has
        // to be computed after them.
        EXPECT_EQ(Stored(dir, otherStart + 32), Md5Of(dir, 0, otherStart + 32));
    }
}

TEST(VPKSections, TheReaderOpensFilesWithSections) {
    TempFolder folder;
    TestSupport::VPKFixture fixture;
    fixture.hashEmbedded = true;
    // Two bytes of a/b.txt, "ar", are preloaded in the tree and the rest sits in archive 0, so
    // reading it must join both parts.
    fixture.entries = {{"a/b.txt", Bytes("archived"), 2, 0}, {"c.txt", Bytes("embedded")}};
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "pak01");
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    EXPECT_EQ(ReadAll(package, "a/b.txt"), Bytes("archived"));
    EXPECT_EQ(ReadAll(package, "c.txt"), Bytes("embedded"));
}

} // namespace
