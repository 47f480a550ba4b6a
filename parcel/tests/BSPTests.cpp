/*
 * Builds small BSP levels, writes them to a temporary folder and checks what CBSPFile lists and
 * extracts: the entity text as an .ent file named after the level, and embedded textures as .bmp
 * files. The level from Level() is also the base for damaged copies, many of them made by patching
 * one 32-bit field. Damage to the header, a lump record or the texture count must make Open fail
 * with a reason, while damage to one texture must leave the rest of the package readable.
 */
#include "BitmapCheck.h"
#include "PackageTestSupport.h"
#include "parcel/packages/BSPFile.h"
#include "testsupport/packages/BSPWriter.h"
#include "testsupport/packages/WADWriter.h"

using namespace ParcelTest;
using TestSupport::BSPFixture;
using TestSupport::BuildMipTexture;
using TestSupport::MipTextureFixture;

namespace {

const std::string ENTITIES =
    "{\n\"classname\" \"worldspawn\"\n\"wad\" \"\\half-life\\valve\\halflife.wad\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 64\"\n}\n";

// Adds a 14-byte file header, a 40-byte info header, 256 colours of 4 bytes and rows padded to a
// multiple of 4. For LAB, 64 by 16, that is 1078 + 1024 = 2102 bytes.
uint64_t BitmapSize(const MipTextureFixture& t) {
    return 14 + 40 + 1024 + uint64_t{(t.width + 3) / 4 * 4} * t.height;
}

const MipTextureFixture LAB{.name = "LAB1_W4", .width = 64, .height = 16, .seed = 11};
const MipTextureFixture WATER{.name = "!WATERBLUE", .width = 32, .height = 32, .seed = 12};

// Has four texture slots: embedded, empty, external, embedded. Just slots 0 and 3 carry an image
// to show, and the gap between them catches a reader that confuses slot numbers with positions in
// its own list.
BSPFixture Level() {
    BSPFixture level;
    level.entities = ENTITIES;
    level.textures = {BuildMipTexture(LAB), std::nullopt,
                      BuildMipTexture({.name = "OUTSIDE", .width = 128, .height = 128, .external = true}),
                      BuildMipTexture(WATER)};
    return level;
}

TEST(BSPFile, ShowsEntitiesAndEmbeddedTextures) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "entities in the second lump" : "standard lump order");
        BSPFixture level = Level();
        // The reader has to find the entities in either place, so both rounds expect the same
        // listing and no log lines.
        level.swapEntitiesAndPlanes = swapped;
        TempFolder folder;
        const std::string path = folder.Write("c1a0.bsp", TestSupport::BuildBSP(level));
        LogCapture log;
        CBSPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        // The empty slot and OUTSIDE, whose image is external, must not appear, and leaving them
        // out is no reason to log.
        EXPECT_EQ(List(package),
                  (std::map<std::string, FileInfo>{{"c1a0.ent", {ENTITIES.size(), true}},
                                                   {"LAB1_W4.bmp", {BitmapSize(LAB), true}},
                                                   {"!WATERBLUE.bmp", {BitmapSize(WATER), true}}}));
        EXPECT_EQ(ReadAll(package, "c1a0.ent"), Bytes(ENTITIES));
        ExpectBitmapOf(ReadAll(package, "LAB1_W4.bmp"), LAB);
        ExpectBitmapOf(ReadAll(package, "!WATERBLUE.bmp"), WATER);
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(package.GetType(), PACKAGE_BSP);
    }
}

TEST(BSPFile, EntityTextWithoutNulAndLevelsWithoutTextures) {
    BSPFixture level;
    level.entities = ENTITIES;
    // With no NUL to stop at, the text has to end where its lump ends.
    level.entitiesNulTerminated = false;
    TempFolder folder;
    const std::string path = folder.Write("level.name.bsp", TestSupport::BuildBSP(level));
    CBSPFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    // Just the last extension is replaced, so the dot inside the level's name survives. No
    // textures were set, which leaves the entity text as the sole entry.
    EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{{"level.name.ent", {ENTITIES.size(), true}}}));
    EXPECT_EQ(ReadAll(package, "level.name.ent"), Bytes(ENTITIES));
}

TEST(BSPFile, BrokenLevelsFailToOpenWithAReason) {
    const std::vector<uint8_t> good = TestSupport::BuildBSP(Level());
    // Works on a fresh copy, so that one case's damage does not carry over into the next.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> out = good;
        PatchLE32(out, offset, value);
        return out;
    };
    // The header is a 4-byte version followed by lump records of a 4-byte offset and a 4-byte
    // length. Record n therefore has its offset at 4 + 8n and its length at 8 + 8n, which is why
    // the patches at 4 and 8 below hit the offset and length of lump 0.
    const uint32_t texturesAt = LE32(good, 4 + 8 * TestSupport::BSP_LUMP_TEXTURES);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The two texture counts are chosen to wrap in 32 bits: 0x40000000 slots of 4 bytes come to
    // 2^32, which is 0, and 0xFFFFFFFF plus one is 0 as well. A size check done in 32 bits would
    // let them through.
    const Case cases[] = {
        {"empty file", {}, "shorter than a BSP header"},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 100),
         "shorter than a BSP header"},
        {"Quake level", patched(0, 29), "BSP version 29"},
        {"Source level", Bytes(std::string("VBSP") + std::string(200, '\0')), "BSP version"},
        {"entity lump past the end", patched(8, 1 << 30), "lump 0"},
        {"entity lump at a negative offset", patched(4, 0xFFFFFFF0), "lump 0"},
        {"texture lump past the end", patched(4 + 8 * 2, 0x7FFFFFF0), "lump 2"},
        {"texture count past its lump", patched(texturesAt, 0x40000000), "texture table runs past"},
        {"texture count overflowing", patched(texturesAt, 0xFFFFFFFF), "texture table runs past"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("broken.bsp", c.bytes);
        LogCapture log;
        CBSPFile package;
        EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
        // A failed Open must leave no half-built tree behind, and must log one line, not one per
        // problem.
        EXPECT_EQ(package.GetRoot(), nullptr);
        EXPECT_NE(package.GetLastError().find(c.reason), std::string::npos) << package.GetLastError();
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(BSPFile, BrokenTexturesAreLeftOutOrNotExtractable) {
    const std::vector<uint8_t> good = TestSupport::BuildBSP(Level());
    const uint32_t texturesAt = LE32(good, 4 + 8 * TestSupport::BSP_LUMP_TEXTURES);
    const uint32_t texturesLength = LE32(good, 8 + 8 * TestSupport::BSP_LUMP_TEXTURES);
    // The texture lump starts with a count, then one 4-byte offset per slot, measured from the
    // start of the lump. Slot 3 is at texturesAt + 4 + 12, and its value leads to the header of
    // WATER.
    const uint32_t waterAt = texturesAt + LE32(good, texturesAt + 4 + 4 * 3);
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        std::map<std::string, FileInfo> listed;
        const char* logged;
    };
    const FileInfo lab{BitmapSize(LAB), true};
    const FileInfo ent{ENTITIES.size(), true};
    // A bad slot offset leaves no header to take a name from, so the texture is missing from the
    // list. A bad height (at 20 in the texture header) or image offset (at 24) leaves the name
    // readable, so the texture is listed with size 0 and as not extractable.
    const Case cases[] = {
        {"slot offset past the lump",
         texturesAt + 4 + 12,
         texturesLength,
         {{"c1a0.ent", ent}, {"LAB1_W4.bmp", lab}},
         "texture 3 at"},
        {"negative slot offset",
         texturesAt + 4 + 12,
         0xFFFFFF00,
         {{"c1a0.ent", ent}, {"LAB1_W4.bmp", lab}},
         "texture 3 at"},
        {"image past the lump",
         waterAt + 24,
         texturesLength,
         {{"c1a0.ent", ent}, {"LAB1_W4.bmp", lab}, {"!WATERBLUE.bmp", {0, false}}},
         "!WATERBLUE.bmp is not extractable"},
        {"zero height",
         waterAt + 20,
         0,
         {{"c1a0.ent", ent}, {"LAB1_W4.bmp", lab}, {"!WATERBLUE.bmp", {0, false}}},
         "!WATERBLUE.bmp is not extractable"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        PatchLE32(bytes, c.offset, c.value);
        const std::string path = folder.Write("c1a0.bsp", bytes);
        LogCapture log;
        CBSPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        EXPECT_EQ(List(package), c.listed);
        // The undamaged neighbour must still come out whole.
        ExpectBitmapOf(ReadAll(package, "LAB1_W4.bmp"), LAB);
        EXPECT_TRUE(log.Contains(c.logged));
    }
}

} // namespace
