// The resource-fork codec against the published layout, byte for byte, and its sanity check.
#include "resources/ResourceForkFormat.h"
#include "testsupport/ByteWriter.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Gamewarden;
using TestSupport::ByteWriter;

namespace {

constexpr uint32_t kPlst = 0x706C7374; // 'plst'
constexpr uint32_t kIcns = 0x69636E73; // 'icns'

// The length is passed because the bytes contain zeros, which would end a plain C string early.
QByteArray toQByteArray(const ByteWriter& w) {
    return QByteArray(reinterpret_cast<const char*>(w.bytes().data()), qsizetype(w.size()));
}

// Two resources written by hand in the Resource Manager's layout: data area at 256, map after it.
QByteArray handWrittenFork() {
    ByteWriter w;
    // Each resource takes a 4-byte length and its data: 6 bytes for "AB" and 7 for "xyz", so the
    // map starts at 256 + 13 = 269. The map's 73 bytes are a 28-byte head, a type list of 2 + 2 *
    // 8, two references of 12 bytes each, and a 3-byte name.
    const uint32_t dataLength = 6 + 7, mapOffset = 256 + dataLength, mapLength = 28 + 18 + 24 + 3;
    auto header = [&] { w.be32(256).be32(mapOffset).be32(dataLength).be32(mapLength); };
    header();
    // The header takes 16 bytes, and these fill the rest up to 256, where the data begins.
    w.zeros(240);
    w.be32(2).raw("AB");  // data of 'plst' 0, at data offset 0
    w.be32(3).raw("xyz"); // data of 'icns' -16455, at data offset 6
    header();             // the map's copy of the header
    w.be32(0).be16(0).be16(0);
    w.be16(28).be16(28 + 18 + 24);  // type list, name list
    // Counts are stored less one, so 1 means two types and the 0 after each type code means one
    // reference.
    w.be16(1);                      // two types
    w.raw("plst").be16(0).be16(18); // one reference, list 18 bytes into the type list
    w.raw("icns").be16(0).be16(18 + 12);
    w.be16(0).be16(0xFFFF).be32(0x20000000).be32(0); // purgeable, no name, data offset 0
    // The ID is a signed 16-bit number: 0xBFB9 is 49081, and 49081 - 65536 = -16455. In the next
    // field the top byte holds the attributes and the low 24 bits the data offset.
    w.be16(0xBFB9).be16(0).be32(0x00000006).be32(0); // ID -16455, name at 0, data offset 6
    w.u8(2).raw("Ic");
    return toQByteArray(w);
}

ResourceForkContents handWrittenContents() {
    ResourceForkContents contents;
    // The attributes go in as 0x22 and must come out as 0x20, because the 0x02 bit is dropped on
    // writing. The resources stand in the order of the fork written by hand, as the byte
    // comparison needs.
    contents.resources.push_back(
        {kPlst, 0, std::nullopt, 0x22, QByteArrayLiteral("AB")}); // resChanged is not stored
    contents.resources.push_back({kIcns, -16455, QByteArrayLiteral("Ic"), 0, QByteArrayLiteral("xyz")});
    return contents;
}

// Overwrites two bytes in place, high byte first, and leaves the length alone, so a corrupted fork
// keeps its size. Both positions must already lie inside the array.
void setBe16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}
void setBe32(QByteArray& b, qsizetype at, uint32_t v) {
    setBe16(b, at, uint16_t(v >> 16));
    setBe16(b, at + 2, uint16_t(v));
}

} // namespace

TEST(ResourceForkFormat, WritesThePublishedLayoutByteForByte) {
    const auto written = serializeResourceFork(handWrittenContents());
    ASSERT_TRUE(written);
    // Hex text makes a failure readable, with the first differing byte easy to find.
    EXPECT_EQ(written->toHex(), handWrittenFork().toHex());
}

TEST(ResourceForkFormat, EmptyForkIsTheSmallest286ByteMap) {
    ByteWriter w;
    w.be32(256).be32(256).be32(0).be32(30).zeros(240);
    // With no types the map is its 28-byte head and a 2-byte count, 30 in all, and 256 + 30 = 286.
    // The count less one is -1, stored as 0xFFFF, and the name list offset of 30 points to the
    // map's end.
    w.be32(256).be32(256).be32(0).be32(30).be32(0).be16(0).be16(0).be16(28).be16(30).be16(0xFFFF);
    const auto written = serializeResourceFork({});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 286);
    EXPECT_EQ(written->toHex(), toQByteArray(w).toHex());
    EXPECT_TRUE(isResourceForkSane(*written));
    const auto parsed = parseResourceFork(*written);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->resources.empty());
}

TEST(ResourceForkFormat, ReadsWhatIsWrittenByHand) {
    const auto parsed = parseResourceFork(handWrittenFork());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->resources.size(), 2u);
    const ForkResource& plst = parsed->resources[0];
    EXPECT_EQ(plst.type, kPlst);
    EXPECT_EQ(plst.id, 0);
    EXPECT_FALSE(plst.name.has_value());
    EXPECT_EQ(plst.attributes, 0x20);
    EXPECT_EQ(plst.data, QByteArrayLiteral("AB"));
    const ForkResource& icns = parsed->resources[1];
    EXPECT_EQ(icns.type, kIcns);
    EXPECT_EQ(icns.id, -16455);
    EXPECT_EQ(icns.name, QByteArrayLiteral("Ic"));
    EXPECT_EQ(icns.data, QByteArrayLiteral("xyz"));
}

TEST(ResourceForkFormat, KeepsEachTypesReferencesTogether) {
    // The format has one reference list per type, so the given order of 'plst' 0, 'icns' 1, 'plst'
    // 5 cannot survive. It comes back as 0, 5, 1, with the types in order of first appearance.
    ResourceForkContents contents;
    contents.resources.push_back({kPlst, 0, std::nullopt, 0, QByteArrayLiteral("a")});
    contents.resources.push_back({kIcns, 1, std::nullopt, 0, QByteArrayLiteral("b")});
    contents.resources.push_back({kPlst, 5, QByteArrayLiteral("five"), 0, QByteArrayLiteral("c")});
    const auto parsed = parseResourceFork(*serializeResourceFork(contents));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->resources.size(), 3u);
    EXPECT_EQ(parsed->resources[0].id, 0);
    EXPECT_EQ(parsed->resources[1].id, 5); // grouped with the other 'plst'
    EXPECT_EQ(parsed->resources[1].name, QByteArrayLiteral("five"));
    EXPECT_EQ(parsed->resources[2].type, kIcns);
}

// One edit to a good fork. The text serves both as the failure message and as the source of the
// test's name, so it must stay unique once its punctuation is replaced.
struct Corruption {
    const char* what;
    std::function<void(QByteArray&)> apply;
};

class ResourceForkSanity : public testing::TestWithParam<Corruption> {};

TEST_P(ResourceForkSanity, RejectsTheCorruptFork) {
    QByteArray fork = handWrittenFork();
    // The fork has to pass before the edit; otherwise the rejection below would prove nothing
    // about the edit. The parser must refuse whatever the check refuses.
    ASSERT_TRUE(isResourceForkSane(fork));
    GetParam().apply(fork);
    EXPECT_FALSE(isResourceForkSane(fork)) << GetParam().what;
    EXPECT_FALSE(parseResourceFork(fork).has_value()) << GetParam().what;
}

// Map at 269 (0x10D); its type list at map + 28, reference lists at map + 46, names at map + 70.
constexpr qsizetype kMap = 269;
// Each edit breaks one rule and is often just past a limit. The header's fields are at 0, 4, 8 and
// 12: data offset, map offset, data length, map length. The second reference is at map + 58, with
// its name offset 2 bytes in and its data offset 4 bytes in. A data offset of 13 is the first byte
// after the 13-byte data area. A name offset of 2 lands on the map's last byte, 'c', which read as
// a length is 99 and runs past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceForkSanity,
    testing::Values(
        Corruption{"empty fork", [](QByteArray& b) { b.clear(); }},
        Corruption{"header cut short", [](QByteArray& b) { b.truncate(12); }},
        Corruption{"map beyond the end of the fork", [](QByteArray& b) { setBe32(b, 12, 73 + 100); }},
        Corruption{"data beyond the end of the fork", [](QByteArray& b) { setBe32(b, 8, 5000); }},
        Corruption{"map of only 28 bytes", [](QByteArray& b) { setBe32(b, 12, 28); }},
        Corruption{"map inside the data", [](QByteArray& b) { setBe32(b, 4, 258); }},
        Corruption{"offset beyond 24 bits", [](QByteArray& b) { setBe32(b, 0, 0x01000000); }},
        Corruption{"type list not at 28", [](QByteArray& b) { setBe16(b, kMap + 24, 30); }},
        Corruption{"odd name list offset", [](QByteArray& b) { setBe16(b, kMap + 26, 71); }},
        Corruption{"name list beyond the map", [](QByteArray& b) { setBe16(b, kMap + 26, 200); }},
        Corruption{"type entries run past the map", [](QByteArray& b) { setBe16(b, kMap + 28, 99); }},
        Corruption{"reference list inside the type list", [](QByteArray& b) { setBe16(b, kMap + 36, 2); }},
        Corruption{"reference list at an odd offset", [](QByteArray& b) { setBe16(b, kMap + 36, 19); }},
        Corruption{"more references than the map holds", [](QByteArray& b) { setBe16(b, kMap + 34, 40); }},
        Corruption{"name past the end of the map", [](QByteArray& b) { setBe16(b, kMap + 58 + 2, 2); }},
        Corruption{"name length past the end of the map", [](QByteArray& b) { b[kMap + 70] = char(9); }},
        Corruption{"data offset beyond the data area", [](QByteArray& b) { setBe32(b, kMap + 58 + 4, 13); }}),
    [](const testing::TestParamInfo<Corruption>& param) {
        // gtest takes only letters, digits and underscores here, so "map of only 28 bytes" becomes
        // "map_of_only_28_bytes". The cast is needed because isalnum is undefined for a negative
        // char.
        std::string name;
        for (const char* p = param.param.what; *p; ++p)
            name += std::isalnum(uint8_t(*p)) ? *p : '_';
        return name;
    });

TEST(ResourceForkFormat, SaneMapWithAHostileDataLengthIsNotParsed) {
    QByteArray fork = handWrittenFork();
    // The length field is in the data area, at 256 plus the resource's offset of 6. The sanity
    // check covers the map and does not look at it, so the parser has to hold the claimed length
    // against the bytes really there.
    setBe32(fork, 256 + 6, 0x7FFFFFFF); // 'icns' claims 2 GiB of data
    EXPECT_TRUE(isResourceForkSane(fork));
    EXPECT_FALSE(parseResourceFork(fork).has_value());
}
