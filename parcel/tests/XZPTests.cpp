/*
 * Checks CXZPFile against packages from the test writer and against one package spelled out byte
 * by byte. The name hash and the reference bytes are pinned to constants first, and the later
 * tests build on both: they look up unnamed entries by hash and patch header fields at fixed
 * offsets. A broken header makes Open fail, a broken name makes the entry appear under its hash,
 * and a broken data range leaves it listed but not extractable.
 */
#include "PackageTestSupport.h"
#include "parcel/packages/XZPFile.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/XZPWriter.h"

using namespace ParcelTest;
using TestSupport::PatternBytes;
using TestSupport::XZPFixture;
using TestSupport::XZPFixtureEntry;

namespace {

// The hash starts at 0xAAAAAAAA and, for each character, multiplies by 33 and adds the character,
// modulo 2^32. 0xAAAAAAAA * 33 wraps to -22, so "a" (97) gives 75 = 0x4B. The byte 0xE9 counts as
// -23 and gives -45, where an unsigned reading would give 211. Case and the kind of slash make no
// difference, as the first two rows show.
TEST(XZPFile, HashesNamesAsThePackerDoes) {
    const std::pair<std::string, uint32_t> cases[] = {
        {"materials/test.vmt", 0x6FD4F06D},
        {"MATERIALS\\TEST.VMT", 0x6FD4F06D},
        {"a", 0x0000004B},
        {"a.txt", 0x05686499},
    };
    // The reader and the test writer each have their own hash function. Holding both to constants
    // keeps a mistake shared by the two from going unnoticed.
    for (const auto& [path, hash] : cases) {
        EXPECT_EQ(CXZPFile::NameHash(path), hash) << path;
        EXPECT_EQ(TestSupport::XZPNameHash(path), hash) << path;
    }
    // Bytes above 0x7F count as negative, as the packer's signed chars did.
    EXPECT_EQ(CXZPFile::NameHash("\xE9"), 0xAAAAAAAAu * 33u - 23u);
}

TEST(XZPFile, ReadsTheReferencePackage) {
    // Header: v6, no preload, 1 entry, header length 36, 1 name, table at 1024 of 18 bytes; then
    // the entry: hash, length 5, offset 512.
    std::vector<uint8_t> reference = {'p', 'i', 'Z', 'x'};
    // Shifting by 0, 8, 16 and 24 writes each value in little-endian order whatever the host's
    // byte order. The signature and eight fields make up the 36-byte header; the last three values
    // are the directory entry.
    for (uint32_t value : {6u, 0u, 1u, 0u, 36u, 1u, 1024u, 18u, 0x05686499u, 5u, 512u})
        for (int i = 0; i < 4; ++i)
            reference.push_back(static_cast<uint8_t>(value >> (8 * i)));
    reference.resize(512, 0);
    for (char c : std::string("hello"))
        reference.push_back(static_cast<uint8_t>(c));
    reference.resize(1024, 0);
    // The name item holds the hash 0x05686499, the name's offset 0x040C and a zero field. 0x040C
    // is 1036 = 1024 + 12, so name offsets count from the start of the file, not of the table.
    // Item and name with its NUL take 12 + 6 = 18 bytes; the 8-byte footer repeats the file
    // length, 0x041A = 1050.
    reference.insert(reference.end(), {0x99, 0x64, 0x68, 0x05, 0x0c, 0x04, 0,    0, 0, 0,   0,   0,   'a',
                                       '.',  't',  'x',  't',  0,    0x1a, 0x04, 0, 0, 't', 'F', 'z', 'X'});
    ASSERT_EQ(reference.size(), 1050u);
    // Comparing the writer with the handwritten bytes matters for the other tests, which get their
    // packages from BuildXZP.
    EXPECT_EQ(TestSupport::BuildXZP({.entries = {{.path = "a.txt", .data = Bytes("hello")}}}), reference);

    TempFolder folder;
    const std::string path = folder.Write("a.xzp", reference);
    CXZPFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{{"a.txt", {5, true}}}));
    EXPECT_EQ(ReadAll(package, "a.txt"), Bytes("hello"));
}

TEST(XZPFile, ShowsNamedEntriesAsATreeAndOthersByHash) {
    // The fixture mixes entries with and without preload bytes, one asking for 2000 although its
    // data has only 1024, and an empty file. Sizes and contents must come out the same in all of
    // them.
    const XZPFixture fixture{
        .entries = {
            {.path = "materials/console/background01.vmt", .data = PatternBytes(1, 700), .preloadBytes = 64},
            {.path = "sound/ambience/wind.wav", .data = PatternBytes(2, 5000)},
            {.path = "scripts/unnamed.txt", .data = Bytes("no name item"), .named = false},
            {.path = "materials/console/logo.vtf", .data = PatternBytes(3, 1024), .preloadBytes = 2000},
            {.path = "empty.cfg", .data = {}},
        }};
    TempFolder folder;
    const std::string path = folder.Write("zip0_xbox.xzp", TestSupport::BuildXZP(fixture));
    LogCapture log;
    CXZPFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    char hex[9];
    // Eight lower-case hex digits with leading zeros, plus the NUL, fill the 9 bytes. The unnamed
    // entry sits at the root under this name, so no scripts/ folder is listed.
    std::snprintf(hex, sizeof hex, "%08x", CXZPFile::NameHash("scripts/unnamed.txt"));
    EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{
                                 {"materials/", {}},
                                 {"materials/console/", {}},
                                 {"materials/console/background01.vmt", {700, true}},
                                 {"materials/console/logo.vtf", {1024, true}},
                                 {"sound/", {}},
                                 {"sound/ambience/", {}},
                                 {"sound/ambience/wind.wav", {5000, true}},
                                 {hex, {12, true}},
                                 {"empty.cfg", {0, true}},
                             }));
    for (const auto& entry : fixture.entries)
        EXPECT_EQ(ReadAll(package, entry.named ? entry.path : hex), entry.data) << entry.path;
    EXPECT_TRUE(log.Lines().empty());
}

TEST(XZPFile, BrokenHeadersFailToOpenWithAReason) {
    const std::vector<uint8_t> good =
        TestSupport::BuildXZP({.entries = {{.path = "a.txt", .data = Bytes("hello")}}});
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> out = good;
        PatchLE32(out, offset, value);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The big-endian case is 44 bytes long, so it passes the length check and fails on its
    // signature. Directory entries take 12 bytes: 1000 of them need 12000, and 0xFFFFFFFF of them,
    // cut to 32 bits, would come to -12, which looks harmless after adding the header length.
    const Case cases[] = {
        {"empty file", {}, "shorter than an XZP header"},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30),
         "shorter than an XZP header"},
        {"no signature", patched(0, 0x12345678), "no XZP signature"},
        {"big-endian package", Bytes(std::string("xZip") + std::string(40, '\0')), "no XZP signature"},
        {"version 5", patched(4, 5), "XZP version 5"},
        {"directory past the end", patched(12, 1000), "lies outside the file"},
        {"count overflowing", patched(12, 0xFFFFFFFF), "lies outside the file"},
        {"directory inside the header", patched(20, 8), "lies outside the file"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("broken.xzp", c.bytes);
        LogCapture log;
        CXZPFile package;
        EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
        EXPECT_NE(package.GetLastError().find(c.reason), std::string::npos) << package.GetLastError();
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

// Broken names fall back to the hash; broken data makes the entry unextractable.
TEST(XZPFile, BrokenNamesAndEntriesStillOpen) {
    const XZPFixture fixture{
        .entries = {{.path = "a.txt", .data = Bytes("hello")}, {.path = "b/c.txt", .data = Bytes("world")}}};
    const std::vector<uint8_t> good = TestSupport::BuildXZP(fixture);
    const uint32_t tableAt = LE32(good, 28);
    const uint32_t tableLength = LE32(good, 32);
    char hexA[9], hexC[9];
    std::snprintf(hexA, sizeof hexA, "%08x", CXZPFile::NameHash("a.txt"));
    std::snprintf(hexC, sizeof hexC, "%08x", CXZPFile::NameHash("b/c.txt"));
    // The directory is sorted by hash: find which row holds a.txt.
    const size_t rowA = LE32(good, 36) == CXZPFile::NameHash("a.txt") ? 0 : 1;
    const size_t nameRowA = LE32(good, tableAt) == CXZPFile::NameHash("a.txt") ? 0 : 1;
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        std::map<std::string, FileInfo> listed;
        const char* logged;
    };
    const std::map<std::string, FileInfo> byHash = {{hexA, {5, true}}, {hexC, {5, true}}};
    // Directory rows start at 36 and hold hash, length and offset; name items start at tableAt and
    // hold the name's offset at byte 4. A hundred names would need 1200 bytes for their items
    // alone, so the whole table is dropped and both entries go by hash. The value 12 points into
    // the file header, and a table one byte shorter loses the NUL of b/c.txt, so only one name is
    // lost in either case.
    const Case cases[] = {
        {"name table past the end", 32, 1 << 20, byHash, "name table"},
        {"more names than the table holds", 24, 100, byHash, "name table"},
        {"name offset outside the table",
         tableAt + 12 * nameRowA + 4,
         12,
         {{hexA, {5, true}}, {"b/", {}}, {"b/c.txt", {5, true}}},
         "lies outside the name table"},
        {"last name without its NUL",
         32,
         tableLength - 1,
         {{"a.txt", {5, true}}, {hexC, {5, true}}},
         "runs past the end of the name table"},
        {"data offset negative",
         36 + 12 * rowA + 8,
         0xFFFFFFFF,
         {{"a.txt", {5, false}}, {"b/", {}}, {"b/c.txt", {5, true}}},
         "a.txt is not extractable"},
        {"data length past the end",
         36 + 12 * rowA + 4,
         0x7FFFFFFF,
         {{"a.txt", {0x7FFFFFFF, false}}, {"b/", {}}, {"b/c.txt", {5, true}}},
         "a.txt is not extractable"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        PatchLE32(bytes, c.offset, c.value);
        const std::string path = folder.Write("broken.xzp", bytes);
        LogCapture log;
        CXZPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        EXPECT_EQ(List(package), c.listed);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
        // The entry for b/c.txt has intact data in every case, so it must stay readable under
        // whichever name is listed.
        const std::string readable = c.listed.count("b/c.txt") != 0 ? "b/c.txt" : hexC;
        EXPECT_EQ(ReadAll(package, readable), Bytes("world"));
    }
}

} // namespace

namespace {

TEST(XZPFile, OpensOneHundredThousandEntries) {
    XZPFixture fixture;
    // Every thousandth entry is unnamed, which puts 100 of them at the root beside d0 to d9. Names
    // are stored with a backslash but looked up with a slash: entry 99993 is in d3 and has 1 +
    // 99993 % 4 = 2 bytes.
    for (uint32_t i = 0; i < 100000; ++i)
        fixture.entries.push_back(
            {.path = std::string("d") + std::to_string(i % 10) + std::string("\\f") + std::to_string(i),
             .data = PatternBytes(i, 1 + i % 4),
             .named = i % 1000 != 0,
             .preloadBytes = i % 7 == 0 ? 1u : 0u});
    TempFolder folder;
    const std::string path = folder.Write("large.xzp", TestSupport::BuildXZP(fixture));
    CXZPFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    EXPECT_EQ(package.GetRoot()->GetCount(), 10u + 100u); // ten folders and the unnamed entries
    EXPECT_EQ(ReadAll(package, "d3/f99993"), PatternBytes(99993, 2));
}

} // namespace
