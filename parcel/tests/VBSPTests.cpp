// Source levels: the pakfile's files as the level's tree and the entities as "<level>.ent",
// plain or LZMA-compressed, with the exact bytes; a broken pakfile or LZMA header costs only
// what it holds.
#include "PackageTestSupport.h"
#include "parcel/Parcel.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VBSPWriter.h"
#include "testsupport/packages/ZIPWriter.h"

using namespace ParcelTest;

namespace {

// Its exact size is expected in the listing and its exact bytes when read, whether stored plain or
// compressed.
const std::string ENTITIES = "{\n\"classname\" \"worldspawn\"\n\"skyname\" \"sky_day01_01\"\n}\n";

std::vector<uint8_t> Pakfile() {
    // The second name is stored with a backslash, yet is expected in the listing as
    // scripts/soundscapes_c1.txt, so the separators must be converted.
    return TestSupport::BuildZIP({{"materials/maps/c1/cubemap.vtf", TestSupport::PatternBytes(1, 5000)},
                                  {"scripts\\soundscapes_c1.txt", Bytes("soundscape"), true}});
}

TEST(VBSPFile, ListsThePakfileAndTheEntitiesWithTheirBytes) {
    // Each row changes one thing about the same level, and all of them must give the same listing
    // and bytes.
    const struct {
        const char* name;
        bool lzma;
        bool branchOrder;
        // The last row begins with the signature of a ZIP end record. A search for that record
        // from the end of the level, and not of the lump, would run into this one first.
        std::vector<uint8_t> after;
    } cases[] = {
        {"plain", false, false, {}},
        {"LZMA entities", true, false, {}},
        {"branch lump order", false, true, {}},
        {"data after the pakfile", false, false, Bytes("PK\x05\x06 junk after the lump")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        TestSupport::VBSPFixture level;
        level.version = 21;
        // An arbitrary value that is read back below through the map revision attribute.
        level.mapRevision = 4321;
        level.entities = ENTITIES;
        level.lzmaEntities = c.lzma;
        level.branchLumpOrder = c.branchOrder;
        level.pakfile = Pakfile();
        level.afterPakfile = c.after;
        // The name matters: the entities are listed under the level's file name, so c1.bsp gives
        // c1.ent.
        const std::string path = folder.Write("c1.bsp", TestSupport::BuildVBSP(level));
        CVBSPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        // The whole map is compared, so an extra entry fails as well as a missing one. Folders are
        // entries of their own, with a trailing slash and a default FileInfo.
        EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{
                                     {"c1.ent", {ENTITIES.size(), true}},
                                     {"materials/", {}},
                                     {"materials/maps/", {}},
                                     {"materials/maps/c1/", {}},
                                     {"materials/maps/c1/cubemap.vtf", {5000, true}},
                                     {"scripts/", {}},
                                     {"scripts/soundscapes_c1.txt", {10, true}},
                                 }));
        EXPECT_EQ(ReadAll(package, "c1.ent"), Bytes(ENTITIES));
        EXPECT_EQ(ReadAll(package, "materials/maps/c1/cubemap.vtf"), TestSupport::PatternBytes(1, 5000));
        EXPECT_EQ(ReadAll(package, "scripts/soundscapes_c1.txt"), Bytes("soundscape"));
        ParcelAttribute value;
        // Attributes are checked for success before the value is used, since `value` is shared by
        // both queries.
        ASSERT_TRUE(package.GetAttribute(CVBSPFile::VBSP_ATTRIBUTE_VERSION, value));
        EXPECT_EQ(value.uiValue, 21u);
        ASSERT_TRUE(package.GetAttribute(CVBSPFile::VBSP_ATTRIBUTE_MAP_REVISION, value));
        EXPECT_EQ(value.uiValue, 4321u);
        EXPECT_TRUE(VerifyPackage(package).Passed());
    }
}

TEST(VBSPFile, ABrokenPakfileOrLZMAHeaderCostsOnlyWhatItHolds) {
    TempFolder folder;
    {
        TestSupport::VBSPFixture level;
        level.pakfile = Pakfile();
        // A ZIP's end record takes at least 22 bytes, so leaving out the last 30 loses it and the
        // tail of the directory before it. Nothing is left that says where the files are.
        level.pakfileLength = static_cast<uint32_t>(level.pakfile.size() - 30); // the ZIP cut short
        const std::string path = folder.Write("cut.bsp", TestSupport::BuildVBSP(level));
        // Created before the package is opened, so that messages logged during Open are caught.
        LogCapture log;
        CVBSPFile package;
        // Opening still succeeds: the damage is confined to one lump, and the entities remain
        // readable.
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        EXPECT_EQ(List(package).size(), 1u) << "the entities only";
        EXPECT_EQ(ReadAll(package, "cut.ent"), Bytes(level.entities));
        EXPECT_TRUE(log.Contains("the pakfile lump is not listed"));
    }
    {
        // An LZMA header whose stored size runs past the lump.
        TestSupport::VBSPFixture level;
        level.lzmaEntities = true;
        std::vector<uint8_t> bytes = TestSupport::BuildVBSP(level);
        // Overwrites the size 8 bytes into the header with 1 MiB, far more than this small entity
        // lump holds.
        PatchLE32(bytes, 1036 + 8, 0x100000);
        const std::string path = folder.Write("header.bsp", bytes);
        LogCapture log;
        CVBSPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        // The entities keep their place in the listing, but with size 0 and false where the intact
        // level has its full size and true.
        EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{{"header.ent", {0, false}}}));
        EXPECT_TRUE(log.Contains("its LZMA header does not match the lump"));
    }
    {
        // A header that holds together over a stream that does not decode.
        TestSupport::VBSPFixture level;
        level.lzmaEntities = true;
        std::vector<uint8_t> bytes = TestSupport::BuildVBSP(level);
        // Starts 17 bytes in, so the header before it stays as written. XOR with a nonzero value
        // changes each of the 13 bytes, whatever they were.
        for (size_t i = 1036 + 17; i < 1036 + 30; ++i)
            bytes[i] ^= 0x5A;
        const std::string path = folder.Write("stream.bsp", bytes);
        LogCapture log;
        CVBSPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
        // The same listing as for a bad header, so only the log tells the two kinds of damage
        // apart.
        EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{{"stream.ent", {0, false}}}));
        EXPECT_TRUE(log.Contains("does not decode"));
    }
}

TEST(VBSPFile, OtherVersionsAndShortFilesAreRefused) {
    TempFolder folder;
    // Both values lie away from version 21, which the first test opens; the file is written anew
    // for each.
    for (const int32_t version : {16, 30}) {
        TestSupport::VBSPFixture level;
        level.version = version;
        const std::string path = folder.Write("v.bsp", TestSupport::BuildVBSP(level));
        CVBSPFile package;
        EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
        // The message has to carry the number found, so it must come from the file and not be a
        // fixed text.
        EXPECT_NE(package.GetLastError().find("VBSP version " + std::to_string(version)), std::string::npos);
    }
    // Five bytes: the right signature and the start of a version, so it is the length that has to
    // be refused and not the signature.
    const std::string path = folder.Write("short.bsp", Bytes("VBSP\x14"));
    CVBSPFile package;
    EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
    EXPECT_NE(package.GetLastError().find("shorter than a VBSP header"), std::string::npos);
}

} // namespace
