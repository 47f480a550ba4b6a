/*
 * Builds PAK packages in memory, writes them to a temporary folder and checks what CPAKFile makes
 * of them. The tests cover how flat entry names become a folder tree, which damage stops a package
 * from opening, and which damage costs just the one entry. A fault in the header or in the
 * directory's bounds fails Open, while an entry pointing outside the file stays listed but cannot
 * be read. One test compares the writer with hand-written bytes, which gives the others a fixed
 * point to rest on.
 */
#include "PackageTestSupport.h"
#include "parcel/packages/PAKFile.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/PackageBytes.h"

using namespace ParcelTest;
using TestSupport::PAKFixtureEntry;
using TestSupport::PatternBytes;

namespace {

TEST(PAKFile, BuildsFoldersFromSlashSeparatedNames) {
    const std::string longName(56, 'n'); // fills the field: no NUL
    // Names are normalised on the way in. A leading slash is dropped, a backslash separates
    // folders, and a trailing slash makes a folder without a file. Valid UTF-8 is kept, while the
    // lone byte E9 is not valid UTF-8 and is converted from windows-1252 to C3 A9.
    const std::vector<PAKFixtureEntry> entries = {
        {.name = "maps/e1m1.bsp", .data = PatternBytes(1, 4000)},
        {.name = "sound/weapons/shot.wav", .data = PatternBytes(2, 900)},
        {.name = "readme.txt", .data = Bytes("read me")},
        {.name = "maps/e1m2.bsp", .data = PatternBytes(3, 10)},
        {.name = "/leading/slash.txt", .data = Bytes("leading")},
        {.name = "back\\slash.txt", .data = Bytes("backslash")},
        {.name = "caf\xC3\xA9/menu.lmp", .data = Bytes("utf-8")},
        {.name = "latin\xE9.txt", .data = Bytes("windows-1252")},
        {.name = longName, .data = Bytes("long")},
        {.name = "empty.cfg", .data = {}},
        {.name = "textures/", .data = {}},
        {.name = "readme.txt", .data = Bytes("a duplicate")},
    };
    TempFolder folder;
    const std::string path = folder.Write("pak0.pak", TestSupport::BuildPAK(entries));
    CPAKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    const std::map<std::string, FileInfo> expected = {
        {"maps/", {}},
        {"maps/e1m1.bsp", {4000, true}},
        {"maps/e1m2.bsp", {10, true}},
        {"sound/", {}},
        {"sound/weapons/", {}},
        {"sound/weapons/shot.wav", {900, true}},
        {"readme.txt", {11, true}}, // the duplicate is listed too (the map keeps the last)
        {"leading/", {}},
        {"leading/slash.txt", {7, true}},
        {"back/", {}},
        {"back/slash.txt", {9, true}},
        {"caf\xC3\xA9/", {}},
        {"caf\xC3\xA9/menu.lmp", {5, true}},
        {"latin\xC3\xA9.txt", {12, true}},
        {longName, {4, true}},
        {"empty.cfg", {0, true}},
        {"textures/", {}},
    };
    EXPECT_EQ(List(package), expected);
    // Ten distinct names plus the second readme.txt. The map above cannot show the duplicate,
    // since both share a key, so the count is taken from the folder itself.
    EXPECT_EQ(package.GetRoot()->GetCount(), 11u);
    for (const auto& entry : entries) {
        // readme.txt is left out because a lookup by path finds the first of the two, and
        // textures/ because it is a folder.
        if (entry.name == "readme.txt" || entry.name == "textures/") continue;
        std::string shown = entry.name;
        if (shown[0] == '/') shown.erase(0, 1);
        if (shown == "back\\slash.txt") shown = "back/slash.txt";
        if (shown == "latin\xE9.txt") shown = "latin\xC3\xA9.txt";
        EXPECT_EQ(ReadAll(package, shown), entry.data) << shown;
    }
    // Both entries named readme.txt, in directory order.
    std::vector<std::vector<uint8_t>> readmes;
    // Goes through the items by index, as FindFile stops at the first match and would never reach
    // the duplicate.
    for (uint32_t i = 0; i < package.GetRoot()->GetCount(); ++i) {
        const CDirectoryItem* item = package.GetRoot()->GetItem(i);
        if (std::string(item->GetName()) == "readme.txt")
            readmes.push_back(ReadAll(package, static_cast<const CDirectoryFile*>(item)));
    }
    EXPECT_EQ(readmes, (std::vector<std::vector<uint8_t>>{Bytes("read me"), Bytes("a duplicate")}));
    ParcelAttribute attribute;
    EXPECT_FALSE(package.GetAttribute(0, attribute));
}

TEST(PAKFile, ReadsTheReferencePackage) {
    // Written out by hand: a 12-byte header gives the directory offset 14 and length 64, and the
    // two data bytes follow at 12. A layout mistake shared by writer and reader would pass the
    // other tests but not this one.
    std::vector<uint8_t> reference = {'P', 'A', 'C', 'K', 0x0e, 0, 0, 0, 0x40, 0, 0, 0, 'h', 'i'};
    const std::string name = "maps/x.txt";
    reference.insert(reference.end(), name.begin(), name.end());
    // Pads the name field to its 56 bytes with zeros. The entry starts at 14, so the field ends at
    // 70, and the 8 bytes for offset 12 and length 2 bring the total to 78.
    reference.resize(14 + 56, 0);
    reference.insert(reference.end(), {0x0c, 0, 0, 0, 0x02, 0, 0, 0});
    ASSERT_EQ(reference.size(), 78u);
    EXPECT_EQ(TestSupport::BuildPAK({{.name = "maps/x.txt", .data = Bytes("hi")}}), reference);
    TempFolder folder;
    const std::string path = folder.Write("x.pak", reference);
    CPAKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    EXPECT_EQ(ReadAll(package, "maps/x.txt"), Bytes("hi"));
}

TEST(PAKFile, BrokenHeadersFailToOpenWithAReason) {
    // The data occupies bytes 12 to 14, so the directory starts at 15 and its single 64-byte entry
    // ends the file at 79. The numbers in the cases below depend on this.
    const std::vector<uint8_t> good = TestSupport::BuildPAK({{.name = "a.txt", .data = Bytes("abc")}});
    // Replaces both directory fields of a good file. Negative numbers keep their bit pattern, so
    // -64 is stored as C0 FF FF FF.
    auto header = [&](int32_t offset, int32_t length) {
        std::vector<uint8_t> out = good;
        PatchLE32(out, 4, static_cast<uint32_t>(offset));
        PatchLE32(out, 8, static_cast<uint32_t>(length));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Offset -64 with length 64 ends at 0, so a check of the end alone would accept it. Offset
    // 0x7FFFFFFF plus 64 does not fit in a signed 32-bit number. Length 63 stays inside the file
    // but is one byte short of an entry.
    const Case cases[] = {
        {"empty file", {}, "shorter than a PAK header"},
        {"cut in the header", {'P', 'A', 'C', 'K', 0}, "shorter than a PAK header"},
        {"no signature", Bytes("KCAP00000000"), "no PACK signature"},
        {"negative directory offset", header(-64, 64), "lies outside the file"},
        {"negative directory length", header(15, -64), "lies outside the file"},
        {"directory past the end", header(15, 128), "lies outside the file"},
        {"directory offset past the end", header(0x7FFFFFFF, 64), "lies outside the file"},
        {"partial entry", header(15, 63), "not a whole number of entries"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("broken.pak", c.bytes);
        // Has to exist before Open, since the failure is logged during that call. Exactly one line
        // is expected for each failure.
        LogCapture log;
        CPAKFile package;
        EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
        // A failed Open must leave no partly built tree behind.
        EXPECT_EQ(package.GetRoot(), nullptr);
        EXPECT_NE(package.GetLastError().find(c.reason), std::string::npos) << package.GetLastError();
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    const std::string empty = folder.Write("empty.pak", header(12, 0));
    CPAKFile package;
    ASSERT_TRUE(package.Open(empty.c_str(), PARCEL_MODE_READ)); // no entries is a valid package
    EXPECT_EQ(package.GetRoot()->GetCount(), 0u);
}

// Such an entry keeps its place in the tree, and its neighbours stay readable.
TEST(PAKFile, EntriesOutsideTheFileAreNotExtractable) {
    struct Case {
        const char* name;
        int32_t offset;
        int32_t length;
        uint64_t shownSize;
    };
    // shownSize is the stored length, except that a negative length is shown as 0. In the last
    // case offset and length add up to 4294967294, which would wrap to -2 in signed 32-bit
    // arithmetic and seem to lie inside the file, so the sum needs a wider type.
    const Case cases[] = {
        {"negative offset", -1, 3, 3},
        {"negative length", 12, -5, 0},
        {"length past the end", 12, 10000, 10000},
        {"offset past the end", 1 << 30, 1, 1},
        {"sum past 32 bits", 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path =
            folder.Write("bad.pak", TestSupport::BuildPAK({{.name = "good.txt", .data = Bytes("fine")},
                                                           {.name = "dir/bad.bin",
                                                            .data = Bytes("bad"),
                                                            .storedOffset = c.offset,
                                                            .storedLength = c.length},
                                                           {.name = "", .data = Bytes("nameless")}}));
        LogCapture log;
        CPAKFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        EXPECT_EQ(List(package),
                  (std::map<std::string, FileInfo>{
                      {"good.txt", {4, true}}, {"dir/", {}}, {"dir/bad.bin", {c.shownSize, false}}}));
        EXPECT_EQ(ReadAll(package, "good.txt"), Bytes("fine"));
        Streams::IStream* stream = nullptr;
        EXPECT_FALSE(package.CreateStream(FindFile(package, "dir/bad.bin"), stream));
        EXPECT_TRUE(log.Contains("dir/bad.bin is not extractable"));
        // Entries are counted from 0, so the nameless third one is entry 2. It is left out of the
        // tree, yet the package still opens.
        EXPECT_TRUE(log.Contains("entry 2 has no name"));
    }
}

} // namespace

namespace {

// One folder per entry under a shared parent: building the tree must stay linear.
TEST(PAKFile, OpensOneHundredThousandEntriesInAsManyFolders) {
    // Looking for each new folder by scanning its siblings would take about 100000 * 100000 / 2,
    // or five billion, comparisons. The data is 0, 1 or 2 bytes long, which keeps the file small
    // and mixes in empty entries.
    std::vector<PAKFixtureEntry> entries;
    for (uint32_t i = 0; i < 100000; ++i)
        entries.push_back(
            {.name = std::string("models/") + std::to_string(i) + "/m.mdl", .data = PatternBytes(i, i % 3)});
    TempFolder folder;
    const std::string path = folder.Write("large.pak", TestSupport::BuildPAK(entries));
    CPAKFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    ASSERT_EQ(package.GetRoot()->GetCount(), 1u);
    EXPECT_EQ(static_cast<const CDirectoryFolder*>(package.GetRoot()->GetItem(0))->GetCount(), 100000u);
    // 99998 % 3 is 2, hence the two bytes expected from an entry near the end.
    EXPECT_EQ(ReadAll(package, "models/99998/m.mdl"), PatternBytes(99998, 2));
}

} // namespace
