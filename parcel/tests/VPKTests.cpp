/*
 * Builds packages from fixtures in a temporary folder, opens them with CVPKFile, and compares the
 * listing, bytes, attributes and log lines with what the fixture holds. Sample() supplies one set
 * of nine files whose placement follows a Variant; the parameterized test and several single tests
 * share it. Other tests patch or truncate the built bytes, or remove and rename archives, to pin
 * down what still opens, which entries become unextractable and which message is given. The last
 * ones check stream lifetime, reading from several threads and a tree of 100,000 entries.
 */
#include "PackageTestSupport.h"
#include "parcel/packages/VPKFile.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"

#include <atomic>
#include <thread>

using namespace ParcelTest;
using TestSupport::PatternBytes;
using TestSupport::VPK_EMBEDDED;
using TestSupport::VPKFixture;
using TestSupport::VPKFixtureEntry;

namespace {

struct Variant {
    uint32_t version;
    bool multi;
    bool preload;
};

// Turns the layout into a test name such as v2_multi_preload; gtest needs the names within a suite
// to be unique.
std::string VariantName(const testing::TestParamInfo<Variant>& info) {
    return std::string("v") + std::to_string(info.param.version) + (info.param.multi ? "_multi" : "_single") +
           (info.param.preload ? "_preload" : "_plain");
}

// Nine entries for the corner cases of the tree: root files, nested folders, a name without
// extension, UTF-8, an empty file, a fully preloaded one and several dots. Other tests rely on the
// set: nine files plus seven folders make the 16 items counted after reopening, and wind.wav has
// 1,000 preload bytes.
VPKFixture Sample(const Variant& variant) {
    auto entry = [&](std::string path, std::vector<uint8_t> data, uint16_t preload, uint16_t archive) {
        VPKFixtureEntry e;
        e.path = std::move(path);
        e.data = std::move(data);
        // Turning preload or archives off overrides the per-entry values, so the same paths and
        // bytes must come back in every layout.
        e.preloadBytes = variant.preload ? preload : 0;
        e.archive = variant.multi ? archive : VPK_EMBEDDED;
        return e;
    };
    VPKFixture fixture;
    fixture.version = variant.version;
    fixture.entries = {
        entry("readme.txt", Bytes("hello from the directory file"), 5, VPK_EMBEDDED),
        entry("materials/models/props/crate.vmt", PatternBytes(1, 300), 40, 0),
        entry("materials/brick.vtf", PatternBytes(2, 5000), 0, 1),
        entry("sound/ambient/wind.wav", PatternBytes(3, 300000), 1000, 1),
        entry("scripts/noextension", Bytes("a file without extension"), 3, 0),
        entry("maps/caf\xC3\xA9.bsp", PatternBytes(4, 17), 0, 0),
        entry("empty.txt", {}, 0, 0),
        entry("materials/all_preload.vmt", Bytes("entirely preloaded"), 18, 1),
        entry("a.b.c.txt", Bytes("dots in the name"), 0, 1),
    };
    return fixture;
}

class VPKVariants : public testing::TestWithParam<Variant> {};

TEST_P(VPKVariants, ShowsTreeSizesBytesAndAttributes) {
    TempFolder folder;
    const VPKFixture fixture = Sample(GetParam());
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "pak01");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.ends_with("_dir.vpk"), GetParam().multi);

    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ | PARCEL_MODE_VOLATILE))
        << package.GetLastError();
    // Each folder level on the way to a file is expected as an item of its own ending in "/"; an
    // extra or a missing one fails the map comparison.
    std::map<std::string, FileInfo> expected = {
        {"materials/", {}}, {"materials/models/", {}}, {"materials/models/props/", {}},
        {"sound/", {}},     {"sound/ambient/", {}},    {"scripts/", {}},
        {"maps/", {}},
    };
    for (const auto& entry : fixture.entries)
        expected[entry.path] = {entry.data.size(), true};
    EXPECT_EQ(List(package), expected);
    for (const auto& entry : fixture.entries)
        EXPECT_EQ(ReadAll(package, entry.path), entry.data) << entry.path;

    ParcelAttribute attribute;
    ASSERT_TRUE(package.GetAttribute(CVPKFile::VPK_ATTRIBUTE_ARCHIVE_COUNT, attribute));
    // Sample uses archives 0 and 1, hence 2; a single file has no numbered archive, hence 0.
    EXPECT_EQ(attribute.uiValue, GetParam().multi ? 2u : 0u);
    ASSERT_TRUE(package.GetAttribute(CVPKFile::VPK_ATTRIBUTE_VERSION, attribute));
    EXPECT_EQ(attribute.uiValue, GetParam().version);
    EXPECT_FALSE(package.GetAttribute(CVPKFile::VPK_ATTRIBUTE_COUNT, attribute));
    EXPECT_EQ(package.GetType(), PACKAGE_VPK);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VPKVariants,
                         testing::Values(Variant{1, false, false}, Variant{1, false, true},
                                         Variant{1, true, false}, Variant{1, true, true},
                                         Variant{2, false, false}, Variant{2, false, true},
                                         Variant{2, true, false}, Variant{2, true, true}),
                         VariantName);

// The worked example of the format notes, byte for byte: checks the writer and the reader
// against bytes neither of them produced.
TEST(VPKFile, ReadsTheReferenceVersion1Package) {
    const std::vector<uint8_t> reference = {
        0x34, 0x12, 0xaa, 0x55, 0x01, 0x00, 0x00, 0x00, 0x47, 0x00, 0x00, 0x00, 0x74, 0x78, 0x74,
        0x00, 0x20, 0x00, 0x72, 0x65, 0x61, 0x64, 0x6d, 0x65, 0x00, 0xac, 0x2a, 0x93, 0xd8, 0x00,
        0x00, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00,
        0x76, 0x6d, 0x74, 0x00, 0x6d, 0x61, 0x74, 0x65, 0x72, 0x69, 0x61, 0x6c, 0x73, 0x00, 0x61,
        0x00, 0xc2, 0x41, 0x24, 0x35, 0x01, 0x00, 0xff, 0x7f, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00,
        0x00, 0x00, 0xff, 0xff, 0x61, 0x00, 0x00, 0x00, 0x68, 0x69, 0x62, 0x63};
    VPKFixture fixture;
    fixture.version = 1;
    fixture.entries = {{.path = "readme.txt", .data = Bytes("hi")},
                       {.path = "materials/a.vmt", .data = Bytes("abc"), .preloadBytes = 1}};
    // The builder is compared with the literal bytes first, then the reader opens those same
    // bytes, so a mistake shared by builder and reader cannot cancel out.
    EXPECT_EQ(TestSupport::BuildVPK(fixture).directory, reference);

    TempFolder folder;
    const std::string path = folder.Write("reference.vpk", reference);
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    EXPECT_EQ(ReadAll(package, "readme.txt"), Bytes("hi"));
    EXPECT_EQ(ReadAll(package, "materials/a.vmt"), Bytes("abc"));
}

// Given the name of a numbered archive, the reader has to find the directory file of the set.
// wind.wav then comes from the tree and archive 1, and readme.txt from the directory file, so the
// two reads together need both files.
TEST(VPKFile, OpeningAnArchiveOpensItsSet) {
    TempFolder folder;
    const VPKFixture fixture = Sample({2, true, true});
    ASSERT_FALSE(TestSupport::WriteVPK(fixture, folder.path(), "pak01").empty());
    CVPKFile package;
    const std::string archive = folder.path() + "/pak01_001.vpk";
    ASSERT_TRUE(package.Open(archive.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    EXPECT_EQ(ReadAll(package, "sound/ambient/wind.wav"), PatternBytes(3, 300000));
    EXPECT_EQ(ReadAll(package, "readme.txt"), Bytes("hello from the directory file"));
}

TEST(VPKFile, EntriesOfAMissingArchiveAreListedButNotExtractable) {
    TempFolder folder;
    const VPKFixture fixture = Sample({2, true, true});
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "pak01");
    ASSERT_TRUE(std::filesystem::remove(folder.path() + "/pak01_001.vpk"));
    LogCapture log;
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();

    const auto listing = List(package);
    for (const auto& entry : fixture.entries) {
        // Fully preloaded entries need no archive bytes.
        const bool needsArchive1 = entry.archive == 1 && entry.data.size() > entry.preloadBytes;
        // all_preload.vmt belongs to archive 1 but has all 18 of its bytes in the tree, so it
        // stays extractable; brick.vtf, wind.wav and a.b.c.txt do not.
        EXPECT_EQ(listing.at(entry.path), (FileInfo{entry.data.size(), !needsArchive1})) << entry.path;
        if (!needsArchive1) {
            EXPECT_EQ(ReadAll(package, entry.path), entry.data);
        }
    }
    Streams::IStream* stream = nullptr;
    EXPECT_FALSE(package.CreateStream(FindFile(package, "materials/brick.vtf"), stream));
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(log.Contains("materials/brick.vtf is not extractable: cannot open"));
    ParcelAttribute attribute;
    // The count is still 2: it does not drop when an archive file is absent.
    ASSERT_TRUE(package.GetAttribute(CVPKFile::VPK_ATTRIBUTE_ARCHIVE_COUNT, attribute));
    EXPECT_EQ(attribute.uiValue, 2u);
}

TEST(VPKFile, FindsArchivesNamedInAnotherCase) {
    TempFolder folder;
    const VPKFixture fixture = Sample({2, true, false});
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "pak01");
    // Both name and extension change case, so on a case-sensitive file system an exact lookup
    // fails. The variant has no preload, so each non-empty entry of archive 1 needs the renamed
    // file.
    std::filesystem::rename(folder.path() + "/pak01_001.vpk", folder.path() + "/PAK01_001.VPK");
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    for (const auto& entry : fixture.entries)
        EXPECT_EQ(ReadAll(package, entry.path), entry.data) << entry.path;
}

// Packers that kept Windows separators put them anywhere in the path, name included.
TEST(VPKFile, BackslashesMakeFoldersWhereverTheyAre) {
    VPKFixture fixture;
    fixture.entries = {{.path = "materials\\brick\\wall.vmt", .data = Bytes("backslashes")},
                       {.path = "materials/brick\\floor.vmt", .data = Bytes("mixed")},
                       {.path = "/materials//brick/roof.vmt", .data = Bytes("stray slashes")}};
    TempFolder folder;
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "slashes");
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    // All three paths meet in one folder. The leading slash and the doubled one in the third must
    // not yield folders with empty names.
    EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{{"materials/", {}},
                                                              {"materials/brick/", {}},
                                                              {"materials/brick/wall.vmt", {11, true}},
                                                              {"materials/brick/floor.vmt", {5, true}},
                                                              {"materials/brick/roof.vmt", {13, true}}}));
    EXPECT_EQ(ReadAll(package, "materials/brick/floor.vmt"), Bytes("mixed"));
}

// Each case breaks one thing; the package still opens and only that entry is affected.
TEST(VPKFile, EntriesWhoseBytesLieBeyondTheirFileAreNotExtractable) {
    // One override of the bad entry's stored location; nullopt leaves that field as the fixture
    // builds it.
    struct Case {
        const char* name;
        uint16_t archive;
        std::optional<uint32_t> offset;
        std::optional<uint32_t> length;
    };
    // The sums need more than 32 bits: 0xFFFFFFF0 + 0x20 is 0x100000010, which cut to 32 bits is
    // 0x10 and looks in range. The last case does the same, 0xFFFFFFFF + 1 becoming 0. In the
    // archive the two entries store 100 + 96 bytes, so a length of 1,000 runs past the end.
    const Case cases[] = {
        {"embedded offset past the end", VPK_EMBEDDED, 1u << 30, std::nullopt},
        {"embedded length past the end", VPK_EMBEDDED, std::nullopt, 4096},
        {"embedded sum overflowing 32 bits", VPK_EMBEDDED, 0xFFFFFFF0u, 0x20},
        {"archive length past the end", 0, std::nullopt, 1000},
        {"archive offset past the end", 0, 0xFFFFFFFFu, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VPKFixture fixture;
        // good.txt lies in the same file as the bad entry, which shows that the damage stays with
        // one record.
        fixture.entries = {{.path = "good.txt", .data = PatternBytes(9, 100), .archive = c.archive},
                           {.path = "bad/file.bin",
                            .data = PatternBytes(10, 100),
                            .preloadBytes = 4,
                            .archive = c.archive,
                            .storedOffset = c.offset,
                            .storedLength = c.length}};
        TempFolder folder;
        const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "set");
        LogCapture log;
        CVPKFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        EXPECT_EQ(ReadAll(package, "good.txt"), PatternBytes(9, 100));
        // The entry stays listed although its bytes cannot be read; its 4 preload bytes do not
        // make it extractable.
        const CDirectoryFile* bad = FindFile(package, "bad/file.bin");
        ASSERT_NE(bad, nullptr);
        EXPECT_FALSE(bad->GetExtractable());
        EXPECT_TRUE(log.Contains("bad/file.bin is not extractable"));
    }
}

TEST(VPKFile, BrokenDirectoriesFailToOpenWithAReason) {
    // One root file "readme.txt": header 28, "txt\0" " \0" "readme\0", then its 18-byte record.
    VPKFixture fixture;
    fixture.entries = {{.path = "readme.txt", .data = Bytes("contents")}};
    const std::vector<uint8_t> good = TestSupport::BuildVPK(fixture).directory;
    // Offset of the record: 28 for the header, 4 for "txt\0", 2 for " \0" and 7 for "readme\0", 41
    // in all. The preload size sits 4 bytes into it, after the CRC.
    constexpr size_t record = 28 + 4 + 2 + 7;
    // Overwrites bytes in place and never grows the copy, so the offset plus the patch length must
    // stay within `good`.
    auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<long>(offset));
        return out;
    };
    // Changes only the declared tree size. The bytes stay, so the reader must stop at the declared
    // end and not at the end of the file.
    auto treeSize = [&](uint32_t size) {
        std::vector<uint8_t> out = good;
        PatchLE32(out, 8, size);
        return out;
    };
    VPKFixture badTerminator = fixture;
    badTerminator.entries[0].terminator = 0x1234;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The tree sizes name the cut: 4 + 2 + 3 ends after "rea", before the name's NUL, and 4 + 2 +
    // 7 + 10 leaves 10 of the record's 18 bytes. The version bytes 2, 0, 3, 0 read as 2 + 3 *
    // 65536 = 196610. The 20-byte file has its version field but not the 28 bytes that version 2
    // needs.
    const Case cases[] = {
        {"empty file", {}, "no VPK signature"},
        {"no signature", patched(0, {0x00}), "no VPK signature"},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20),
         "shorter than a version 2"},
        {"unknown version", patched(4, {3, 0, 0, 0}), "VPK version 3"},
        {"Respawn version", patched(4, {2, 0, 3, 0}), "VPK version 196610"},
        {"tree larger than the file", treeSize(0xFFFFFFF0), "runs past the end of the file"},
        {"tree without its last NUL", treeSize(LE32(good, 8) - 1),
         "terminator"},
        {"name without its NUL", treeSize(4 + 2 + 3), "ends inside an entry"},
        {"record cut short", treeSize(4 + 2 + 7 + 10), "ends inside an entry"},
        {"preload running past the tree", patched(record + 4, {0xFF, 0xFF}), "ends inside an entry"},
        {"bad record terminator", TestSupport::BuildVPK(badTerminator).directory, "bad terminator"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("broken.vpk", c.bytes);
        LogCapture log;
        CVPKFile package;
        EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
        EXPECT_EQ(package.GetRoot(), nullptr);
        EXPECT_NE(package.GetLastError().find(c.reason), std::string::npos) << package.GetLastError();
        // One failure gives one log line with the same reason as GetLastError. The ASSERT guards
        // the index below.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find(c.reason), std::string::npos);
        ParcelAttribute attribute;
        EXPECT_FALSE(package.GetAttribute(CVPKFile::VPK_ATTRIBUTE_ARCHIVE_COUNT, attribute));
    }
}

// Version 2 directory files end in checksum and signature sections, which are not needed to
// read the entries.
TEST(VPKFile, IgnoresTheChecksumAndSignatureSections) {
    VPKFixture fixture;
    fixture.entries = {{.path = "a.txt", .data = Bytes("embedded")},
                       {.path = "b/c.txt", .data = Bytes("more")}};
    std::vector<uint8_t> bytes = TestSupport::BuildVPK(fixture).directory;
    // Filler stands in for the sections, 28 + 48 + 296 = 372 bytes, and the header's three sizes
    // are set to these numbers. The filler holds no true hash, so the package opens only if the
    // reader does not check hashes on Open.
    bytes.insert(bytes.end(), 28 + 48 + 296, 0xA5);
    PatchLE32(bytes, 0x10, 28);
    PatchLE32(bytes, 0x14, 48);
    PatchLE32(bytes, 0x18, 296);
    TempFolder folder;
    const std::string path = folder.Write("signed.vpk", bytes);
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    EXPECT_EQ(ReadAll(package, "a.txt"), Bytes("embedded"));
    EXPECT_EQ(ReadAll(package, "b/c.txt"), Bytes("more"));
}

TEST(VPKFile, ManyBrokenEntriesLogABoundedNumberOfLines) {
    VPKFixture fixture;
    // Each entry holds one byte but claims 1 GiB, so all 500 are unextractable.
    for (int i = 0; i < 500; ++i)
        fixture.entries.push_back({.path = std::string("bad/") + std::to_string(i) + ".bin",
                                   .data = Bytes("x"),
                                   .storedLength = 1u << 30});
    TempFolder folder;
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "many");
    LogCapture log;
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    EXPECT_EQ(List(package).size(), 501u);
    // The summary line speaks of 480 entries, so 20 were reported singly. This keeps a badly
    // damaged package from flooding the log.
    EXPECT_LE(log.Lines().size(), 25u);
    EXPECT_TRUE(log.Contains("480 more entries"));
}

TEST(VPKFile, RefusesWritingAndReopensCleanly) {
    TempFolder folder;
    const std::string path = TestSupport::WriteVPK(Sample({2, true, false}), folder.path(), "pak01");
    CVPKFile package;
    // The failing calls come first on the same object, so the later Open also shows that a failure
    // leaves nothing behind that blocks it.
    EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ | PARCEL_MODE_WRITE));
    EXPECT_FALSE(package.Open((folder.path() + "/absent.vpk").c_str(), PARCEL_MODE_READ));
    EXPECT_NE(package.GetLastError().find("cannot open"), std::string::npos);
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)); // a second Open replaces the first
    EXPECT_EQ(List(package).size(), 16u);
    package.Close();
    EXPECT_EQ(package.GetRoot(), nullptr);
}

TEST(VPKFile, StreamsHaveTheirOwnCursorsAndOutliveThePackage) {
    TempFolder folder;
    const std::string path = TestSupport::WriteVPK(Sample({2, true, true}), folder.path(), "pak01");
    const std::vector<uint8_t> expected = PatternBytes(3, 300000);
    auto package = std::make_unique<CVPKFile>();
    ASSERT_TRUE(package->Open(path.c_str(), PARCEL_MODE_READ));
    const CDirectoryFile* file = FindFile(*package, "sound/ambient/wind.wav");
    Streams::IStream* first = nullptr;
    Streams::IStream* second = nullptr;
    // Two streams on one file: each must keep its own position and open state.
    ASSERT_TRUE(package->CreateStream(file, first));
    ASSERT_TRUE(package->CreateStream(file, second));
    ASSERT_TRUE(first->Open(PARCEL_MODE_READ));
    ASSERT_TRUE(second->Open(PARCEL_MODE_READ));
    EXPECT_FALSE(first->Open(PARCEL_MODE_WRITE));
    ASSERT_TRUE(first->Open(PARCEL_MODE_READ));

    // The preload ends at 1000: reads that straddle it come out whole.
    std::vector<uint8_t> a(999), b(5000);
    // 999 bytes stop one short of the preload's end, so the next read on this stream crosses the
    // boundary, while the 5,000-byte read crosses it in a single call.
    ASSERT_EQ(first->Read(a.data(), a.size()), a.size());
    ASSERT_EQ(second->Read(b.data(), b.size()), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), expected.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), expected.begin()));
    EXPECT_EQ(first->GetStreamPointer(), 999u);

    package.reset(); // streams keep the mapped files alive
    std::vector<uint8_t> rest(expected.size());
    size_t got = 0;
    // 299,001 bytes are left, which full reads return as 131,072 + 131,072 + 36,857 and then 0,
    // ending the loop. The later requests ask for more than `rest` has room for, so the loop
    // depends on Read never returning more than the file still holds.
    while (size_t n = first->Read(rest.data() + got, 131072))
        got += n;
    ASSERT_EQ(got + a.size(), expected.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + static_cast<long>(got), expected.begin() + 999));
    EXPECT_EQ(first->Read(rest.data(), 10), 0u);
    // The package that made the streams is gone, so they are deleted directly and not through
    // ReleaseStream.
    delete first;
    delete second;
}

// Streams are read on other threads while this thread walks the directory, as the copy
// operations do; run under AddressSanitizer this also checks for races on freed memory.
TEST(VPKFile, StreamsReadOnOtherThreadsWhileTheDirectoryIsWalked) {
    VPKFixture fixture;
    // Spreads 400 files over 7 folders, the directory file and archives 0 to 2. Sizes run from 1
    // to at most 40,000 bytes, so no file is empty and each has content to compare.
    for (uint32_t i = 0; i < 400; ++i) {
        fixture.entries.push_back({.path = std::string("folder") + std::to_string(i % 7) +
                                           std::string("/file") + std::to_string(i) + ".dat",
                                   .preloadBytes = static_cast<uint16_t>(i % 3 == 0 ? 16 : 0),
                                   .archive = static_cast<uint16_t>(i % 4 == 0 ? VPK_EMBEDDED : i % 3),
                                   .patternSize = 1 + (i * 7919) % 40000,
                                   .patternSeed = i});
    }
    TempFolder folder;
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "threads");
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));

    // Looked up before the readers start; the pointers stay good because the package is neither
    // closed nor reopened while they run.
    std::vector<const CDirectoryFile*> files;
    for (const auto& entry : fixture.entries)
        files.push_back(FindFile(package, entry.path));
    std::atomic<int> mismatches{0};
    std::atomic<int> running{4};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::vector<uint8_t> buffer(131072);
            // Thread t starts at file t and steps by 2, so threads 0 and 2 share the even files
            // and 1 and 3 the odd ones. From file 2 on, each file is thus read by two threads
            // through separate streams.
            for (size_t i = static_cast<size_t>(t); i < files.size(); i += 2) {
                Streams::IStream* stream = nullptr;
                if (!package.CreateStream(files[i], stream) || !stream->Open(PARCEL_MODE_READ)) {
                    ++mismatches;
                    continue;
                }
                std::vector<uint8_t> bytes;
                while (size_t n = stream->Read(buffer.data(), buffer.size()))
                    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
                if (bytes != fixture.entries[i].Content()) ++mismatches;
                stream->Close();
                package.ReleaseStream(stream);
            }
            --running;
        });
    }
    size_t walks = 0;
    // `walks == 0` makes sure of one walk even when the readers finish first. Each walk must see
    // 400 files and 7 folders.
    while (running > 0 || walks == 0) {
        EXPECT_EQ(List(package).size(), 407u);
        ++walks;
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(VPKFile, OpensOneHundredThousandEntries) {
    VPKFixture fixture;
    // Makes 100 folders of 1,000 files. File 99942 lands in d42, as 99942 % 100 is 42, and has
    // 99942 % 5 = 2 bytes with its index as the seed, which the last check reads back.
    for (uint32_t i = 0; i < 100000; ++i)
        fixture.entries.push_back({.path = std::string("d") + std::to_string(i % 100) + std::string("/f") +
                                           std::to_string(i) + ".txt",
                                   .archive = static_cast<uint16_t>(i % 2),
                                   .patternSize = i % 5,
                                   .patternSeed = i});
    TempFolder folder;
    const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "large");
    CVPKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    ASSERT_EQ(package.GetRoot()->GetCount(), 100u);
    EXPECT_EQ(static_cast<const CDirectoryFolder*>(package.GetRoot()->GetItem(0))->GetCount(), 1000u);
    EXPECT_EQ(ReadAll(package, "d42/f99942.txt"), PatternBytes(99942, 2));
}

} // namespace
