/*
 * Builds small WAD3 packages in memory, writes them to a temporary folder and checks what CWADFile
 * lists, extracts and logs. Mip textures are expected under names ending in .bmp, with the size of
 * the converted bitmap, and other lumps under their own names with their stored bytes. Damage to
 * the header makes Open fail with a reason, while damage to one lump leaves the package open and
 * only makes that lump unextractable. Where the log is checked, LogCapture is created before Open,
 * because opening already writes to it.
 */
#include "BitmapCheck.h"
#include "PackageTestSupport.h"
#include "parcel/packages/WADFile.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/WADWriter.h"

using namespace ParcelTest;
using TestSupport::BuildMipTexture;
using TestSupport::MipTextureFixture;
using TestSupport::PatternBytes;
using TestSupport::WADFixtureLump;

namespace {

// Adds the 14-byte file header, the 40-byte info header and 256 palette entries of 4 bytes to the
// pixel rows, which BMP pads to a multiple of 4 bytes. For 64 by 32 that is 1078 + 64 * 32 = 3126
// bytes; a width of 18 would give rows of (18 + 3) / 4 * 4 = 20 bytes.
uint64_t BitmapSize(const MipTextureFixture& t) {
    return 14 + 40 + 1024 + uint64_t{(t.width + 3) / 4 * 4} * t.height;
}

TEST(WADFile, ShowsMipTexturesAsBitmapsAndOtherLumpsRaw) {
    const MipTextureFixture brick{.name = "BRICK01", .width = 64, .height = 32, .seed = 1};
    const MipTextureFixture fence{.name = "{FENCE", .width = 16, .height = 48, .seed = 2};
    const MipTextureFixture odd{.name = "ODDWIDTH", .width = 20, .height = 8, .seed = 3}; // rows need padding
    // The fixture asks for 17 colours, yet BitmapSize still counts 256 palette entries, so the
    // bitmap's size must not depend on the colour count.
    const MipTextureFixture few{.name = "FEWCOLOURS", .width = 16, .height = 16, .seed = 4, .colours = 17};
    const MipTextureFixture spray{
        .name = "{LOGO", .width = 32, .height = 32, .seed = 5}; // a decal typed 0x40
    // The name fills the 16-byte name field of its directory entry, so the reader has to stop at
    // the end of the field, not at a terminator.
    const std::string sixteen = "SIXTEENCHARSNAME";             // no NUL
    const MipTextureFixture full{.name = sixteen, .width = 16, .height = 16, .seed = 6};
    const std::vector<uint8_t> palette = PatternBytes(7, 768);
    const std::vector<uint8_t> qpic = PatternBytes(8, 8 + 64 + 2 + 768);
    const std::vector<WADFixtureLump> lumps = {
        {.name = brick.name, .data = BuildMipTexture(brick)},
        {.name = fence.name, .data = BuildMipTexture(fence)},
        {.name = odd.name, .data = BuildMipTexture(odd)},
        {.name = few.name, .data = BuildMipTexture(few)},
        {.name = spray.name, .type = TestSupport::WAD_TYPE_PALETTE, .data = BuildMipTexture(spray)},
        {.name = full.name, .data = BuildMipTexture(full)},
        {.name = "PALETTE", .type = TestSupport::WAD_TYPE_PALETTE, .data = palette},
        {.name = "CONCHARS", .type = TestSupport::WAD_TYPE_QPIC, .data = qpic},
        {.name = "FONT", .type = 0x46, .data = Bytes("font bytes")},
    };
    TempFolder folder;
    const std::string path = folder.Write("textures.wad", TestSupport::BuildWAD(lumps));
    LogCapture log;
    CWADFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    const std::map<std::string, FileInfo> expected = {
        {"BRICK01.bmp", {BitmapSize(brick), true}},
        {"{FENCE.bmp", {BitmapSize(fence), true}},
        {"ODDWIDTH.bmp", {BitmapSize(odd), true}},
        {"FEWCOLOURS.bmp", {BitmapSize(few), true}},
        {"{LOGO.bmp", {BitmapSize(spray), true}},
        {sixteen + ".bmp", {BitmapSize(full), true}},
        {"PALETTE", {palette.size(), true}},
        {"CONCHARS", {qpic.size(), true}},
        {"FONT", {10, true}},
    };
    EXPECT_EQ(List(package), expected);
    EXPECT_TRUE(log.Lines().empty());
    for (const MipTextureFixture* t : {&brick, &fence, &odd, &few, &spray, &full}) {
        SCOPED_TRACE(t->name);
        ExpectBitmapOf(ReadAll(package, t->name + ".bmp"), *t);
    }
    EXPECT_EQ(ReadAll(package, "PALETTE"), palette);
    EXPECT_EQ(ReadAll(package, "CONCHARS"), qpic);
    EXPECT_EQ(ReadAll(package, "FONT"), Bytes("font bytes"));
    EXPECT_EQ(package.GetFileSize(FindFile(package, "BRICK01.bmp")), BitmapSize(brick));
}

TEST(WADFile, BrokenHeadersFailToOpenWithAReason) {
    const std::vector<uint8_t> good =
        TestSupport::BuildWAD({{.name = "A", .type = 0x44, .data = Bytes("abcd")}});
    // Copies the intact package and overwrites the lump count at byte 4 and the directory offset
    // at byte 8. The casts keep the bit pattern, so -1 is stored as 0xFFFFFFFF.
    auto header = [&](int32_t count, int32_t offset) {
        std::vector<uint8_t> out = good;
        PatchLE32(out, 4, static_cast<uint32_t>(count));
        PatchLE32(out, 8, static_cast<uint32_t>(offset));
        return out;
    };
    std::vector<uint8_t> wad2 = good;
    wad2[3] = '2';
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Directory entries take 32 bytes, so two of them from offset 16 would end at byte 80. For
    // 0x7FFFFFFF entries the product is 0xFFFFFFFE0; cut to 32 bits it reads as -32, and adding 16
    // gives -16, which would pass a plain comparison with the file size. The end has to be
    // computed in wider arithmetic.
    const Case cases[] = {
        {"empty file", {}, "shorter than a WAD header"},
        {"Quake WAD2", wad2, "no WAD3 signature"},
        {"negative lump count", header(-1, 16), "lies outside the file"},
        {"negative directory offset", header(1, -16), "lies outside the file"},
        {"directory past the end", header(2, 16), "lies outside the file"},
        {"count overflowing 32 bits", header(0x7FFFFFFF, 16), "lies outside the file"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("broken.wad", c.bytes);
        LogCapture log;
        CWADFile package;
        EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
        EXPECT_NE(package.GetLastError().find(c.reason), std::string::npos) << package.GetLastError();
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

// Each case spoils one lump next to a good texture; the package opens and only that lump
// suffers.
TEST(WADFile, BrokenLumpsAreListedButNotExtractable) {
    const MipTextureFixture texture{.name = "T", .width = 32, .height = 16, .seed = 9};
    const std::vector<uint8_t> bytes = BuildMipTexture(texture);
    // Overwrites one 32-bit field in a copy of the intact texture: 16 is the width, 20 the height
    // and 24 the offset of the full-size image.
    auto with = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> out = bytes;
        PatchLE32(out, offset, value);
        return out;
    };
    struct Case {
        const char* name;
        WADFixtureLump lump;
        const char* shownName;
        const char* reason;
    };
    // At 32 by 16 the four levels take 512 + 128 + 32 + 8 bytes after the 40-byte header, so the
    // colour count sits at 720. A height of 4096 would need 131072 bytes for the first level
    // alone, and an image offset of 8 points back into the header. Texture lumps keep the .bmp
    // name even when they cannot be decoded.
    const Case cases[] = {
        {"lump past the end",
         {.name = "BAD", .data = bytes, .storedLength = 1 << 20},
         "BAD.bmp",
         "outside the file"},
        {"negative offset",
         {.name = "BAD", .data = bytes, .storedOffset = -4},
         "BAD.bmp",
         "outside the file"},
        {"compressed", {.name = "BAD", .data = bytes, .compression = 1}, "BAD.bmp", "compressed"},
        {"raw lump compressed",
         {.name = "RAW", .type = 0x44, .data = Bytes("x"), .compression = 1},
         "RAW",
         "compressed"},
        {"zero width", {.name = "BAD", .data = with(16, 0)}, "BAD.bmp", "not usable"},
        {"huge size", {.name = "BAD", .data = with(16, 0xFFFFFFFF)}, "BAD.bmp", "not usable"},
        {"image past the lump", {.name = "BAD", .data = with(20, 4096)}, "BAD.bmp", "does not fit"},
        {"image offset inside the header", {.name = "BAD", .data = with(24, 8)}, "BAD.bmp", "does not fit"},
        {"palette cut off",
         {.name = "BAD", .data = std::vector<uint8_t>(bytes.begin(), bytes.end() - 200)},
         "BAD.bmp",
         "palette"},
        {"too many colours",
         {.name = "BAD", .data = with(40 + 512 + 128 + 32 + 8, 0xFFFF)},
         "BAD.bmp",
         "palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path =
            folder.Write("bad.wad", TestSupport::BuildWAD({{.name = "GOOD", .data = bytes}, c.lump}));
        LogCapture log;
        CWADFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        // The texture was built as T, but the package shows the directory's name, GOOD. The same
        // size and seed as above stand for the same pixels.
        ExpectBitmapOf(ReadAll(package, "GOOD.bmp"),
                       MipTextureFixture{.name = "GOOD", .width = 32, .height = 16, .seed = 9});
        const CDirectoryFile* bad = FindFile(package, c.shownName);
        ASSERT_NE(bad, nullptr);
        // A broken lump stays visible in the listing; GetExtractable tells it apart, and
        // CreateStream returns false for it.
        EXPECT_FALSE(bad->GetExtractable());
        Streams::IStream* stream = nullptr;
        EXPECT_FALSE(package.CreateStream(bad, stream));
        EXPECT_TRUE(log.Contains(std::string(c.shownName) + " is not extractable"));
        EXPECT_TRUE(log.Contains(c.reason)) << (log.Lines().empty() ? "" : log.Lines()[0]);
    }
}

// A 0x40 lump is a texture only when it parses as one exactly as the tools write them.
TEST(WADFile, PaletteTypedLumpsThatAreNotTexturesStayRaw) {
    const MipTextureFixture texture{.name = "{SPRAY", .width = 32, .height = 32, .seed = 3};
    // A width of 24 is a multiple of 8 but not of 16. The 20 by 8 texture in the first test still
    // becomes a bitmap because it has the default lump type; the stricter check is for lumps typed
    // 0x40.
    std::vector<uint8_t> notMultipleOf16 =
        BuildMipTexture({.name = "X", .width = 24, .height = 16, .seed = 3});
    std::vector<uint8_t> movedLevel = BuildMipTexture(texture);
    // Byte 28 holds the offset of the second level. Adding 4 means that level no longer follows
    // directly on the first, though the lump keeps its length.
    PatchLE32(movedLevel, 28, LE32(movedLevel, 28) + 4);
    std::vector<uint8_t> shortPalette = BuildMipTexture(texture);
    shortPalette.erase(shortPalette.end() - 10, shortPalette.end());
    const std::vector<WADFixtureLump> lumps = {
        {.name = "A", .type = TestSupport::WAD_TYPE_PALETTE, .data = notMultipleOf16},
        {.name = "B", .type = TestSupport::WAD_TYPE_PALETTE, .data = movedLevel},
        {.name = "C", .type = TestSupport::WAD_TYPE_PALETTE, .data = shortPalette},
        {.name = "D", .type = TestSupport::WAD_TYPE_PALETTE, .data = Bytes("short")},
    };
    TempFolder folder;
    const std::string path = folder.Write("decals.wad", TestSupport::BuildWAD(lumps));
    CWADFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    EXPECT_EQ(List(package), (std::map<std::string, FileInfo>{{"A", {notMultipleOf16.size(), true}},
                                                              {"B", {movedLevel.size(), true}},
                                                              {"C", {shortPalette.size(), true}},
                                                              {"D", {5, true}}}));
    EXPECT_EQ(ReadAll(package, "B"), movedLevel);
}

} // namespace
