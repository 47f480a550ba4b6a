/*
 * Builds cache images in memory from a described set of files, writes them to a temporary folder,
 * opens them with CGCFFile and compares the tree, streams and attributes with the description. One
 * group repeats this over several format versions and block layouts. Another starts from a single
 * image with 512-byte blocks and damages chosen fields before opening; it finds them through the
 * CacheLayout that buildGCF fills in, so the image must be built before any offset is asked for.
 * The last test skips the package and feeds hand-written directory bytes to the parser and tree
 * walk.
 */
#include "GCFTestSupport.h"
#include "parcel/Streams.h"
#include "parcel/packages/GCFFile.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/GCFWriter.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace ParcelTest;
using TestSupport::CacheFixture;
using TestSupport::CacheFixtureFile;
using TestSupport::CacheLayout;
using TestSupport::GCFOptions;
using Storage = CacheFixtureFile::Storage;

namespace {

CacheFixtureFile File(const std::string& path, size_t size, uint32_t seed) {
    CacheFixtureFile file;
    file.path = path;
    file.data = TestSupport::cachePattern(size, seed);
    return file;
}

// One of each kind of stored file, sized in blocks of `blockSize`.
CacheFixture Fixture(uint32_t blockSize) {
    CacheFixture fixture;
    fixture.cacheId = 220;
    fixture.cacheVersion = 31;
    fixture.folders = {"empty folder"};
    fixture.files.push_back(File("readme.txt", 100, 1));
    // With 512-byte blocks this is 40 * 512 + 123 = 20603 bytes: 40 full blocks and a last one
    // holding 123 bytes. The file is split over three block entries, which the damage tests index
    // as 0 to 2. It must stay second in the list, because tests read its expected bytes from
    // files[1].
    CacheFixtureFile big = File("maps/big.bsp", size_t{40} * blockSize + 123, 2);
    big.blockEntries = 3;
    fixture.files.push_back(big);
    // An exact multiple of the block size, so the last block is full and there is no tail to trim.
    fixture.files.push_back(File("maps/exact.bin", size_t{2} * blockSize, 3));
    fixture.files.push_back(File("maps/sub/empty.dat", 0, 4));
    CacheFixtureFile partial = File("materials/partial.vtf", size_t{3} * blockSize, 5);
    partial.storage = Storage::Partial;
    // One full block and 10 bytes of the next are present, out of three blocks. With 512-byte
    // blocks that is 522 of 1536 bytes, yet the tree must still show the full 1536.
    partial.presentBytes = blockSize + 10;
    fixture.files.push_back(partial);
    // Five bytes past two blocks, so a complete copy would need a third block.
    CacheFixtureFile shortChain = File("materials/shortchain.vtf", size_t{2} * blockSize + 5, 6);
    shortChain.storage = Storage::ShortChain;
    fixture.files.push_back(shortChain);
    CacheFixtureFile absent = File("materials/absent.vmt", 500, 7);
    absent.storage = Storage::Absent;
    fixture.files.push_back(absent);
    CacheFixtureFile encrypted = File("materials/encrypted.vtf", size_t{blockSize} + 1, 8);
    encrypted.extraFlags = 0x100;
    fixture.files.push_back(encrypted);
    CacheFixtureFile scrambled = File("materials/scrambled.vtf", 300, 9);
    scrambled.storageMode = 4;
    fixture.files.push_back(scrambled);
    // One byte short of a full block, the opposite edge to maps/exact.bin. The space and the
    // capitals must come through in the listed path unchanged.
    fixture.files.push_back(File("sound/Mixed Case.WAV", size_t{blockSize} - 1, 10));
    fixture.files.push_back(File("sound/caf\xE9.wav", 64, 11));
    return fixture;
}

// The path the tree shows for a fixture path (names are read as Windows-1252).
std::string ShownPath(const std::string& path) {
    std::string shown;
    for (char ch : path) {
        // The cast matters where char is signed: there the byte 0xE9 is -23 and would never equal
        // 0xE9. This is the one non-ASCII byte the fixture uses, and it becomes the two UTF-8
        // bytes C3 A9. A fixture name with another such byte needs its own case here.
        if (static_cast<uint8_t>(ch) == 0xE9)
            shown += "\xC3\xA9";
        else
            shown += ch;
    }
    return shown;
}

// The expected answer, worked out from the fixture settings alone and not from the package, so the
// tests compare two independent results. One failed condition is enough to make a file
// unextractable; a complete file with no bytes still passes.
bool Extractable(const CacheFixtureFile& file) {
    return file.storage == Storage::Complete && (file.extraFlags & 0x100) == 0 && file.storageMode == 0;
}

std::string WriteTemp(const std::vector<uint8_t>& bytes, const std::string& name = "cache.gcf") {
    // The folder is made on the first call and shared by the later ones in the process, so writing
    // the same name again replaces the earlier image. Tests that need two images at once must pass
    // different names.
    static std::string folder = TestSupport::makeTempFolder("gcf-tests");
    const std::string path = folder + "/" + name;
    // An ASSERT cannot be used here, since it returns without a value and this function returns a
    // string.
    EXPECT_TRUE(TestSupport::writeFile(path, bytes));
    return path;
}

struct Variant {
    uint32_t version;
    uint32_t terminatorKind;
    uint32_t blockSize;
    uint32_t shuffleSeed;
    uint32_t interleave = 1;
};

// GoogleTest finds this overload by the argument's type and uses it to describe the parameter when
// a test fails.
void PrintTo(const Variant& v, std::ostream* out) {
    *out << "version " << v.version << ", terminator kind " << v.terminatorKind << ", blocks of "
         << v.blockSize << ", seed " << v.shuffleSeed << ", interleave " << v.interleave;
}

// GoogleTest needs test names that are unique and made of letters, digits and underscores. All
// five fields go in, so variants that differ in any of them get different names, such as
// v6_term1_block512_seed1_interleave1. SetUp also uses the result as a file name.
std::string VariantName(const testing::TestParamInfo<Variant>& info) {
    const Variant& v = info.param;
    return "v" + std::to_string(v.version) + "_term" + std::to_string(v.terminatorKind) + "_block" +
           std::to_string(v.blockSize) + "_seed" + std::to_string(v.shuffleSeed) + "_interleave" +
           std::to_string(v.interleave);
}

class GCFVariantTest : public testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        const Variant& v = GetParam();
        // The fixture's file sizes are multiples of the block size, so it must be built with the
        // same block size that the options give the image, or the edge cases lose their meaning.
        fixture_ = Fixture(v.blockSize);
        GCFOptions options;
        options.formatVersion = v.version;
        options.terminatorKind = v.terminatorKind;
        options.blockSize = v.blockSize;
        options.shuffleSeed = v.shuffleSeed;
        options.interleave = v.interleave;
        path_ = WriteTemp(TestSupport::buildGCF(fixture_, options, &layout_),
                          VariantName({GetParam(), 0}) + ".gcf");
        // A fatal failure in SetUp keeps the test body from running, so the tests below can rely
        // on an open package.
        ASSERT_TRUE(package_.Open(path_.c_str(), Parcel::PARCEL_MODE_READ)) << package_.GetLastError();
    }

    CacheFixture fixture_;
    CacheLayout layout_;
    std::string path_;
    Parcel::CGCFFile package_;
};

TEST_P(GCFVariantTest, TreeHoldsEveryFolderAndFileWithItsSizeAndExtractability) {
    const auto listed = List(package_);
    std::map<std::string, Listed> expected;
    // Only "empty folder" is named as a folder in the fixture. The other four exist because file
    // paths run through them, and "maps/sub" needs its own entry besides "maps".
    for (const char* folder : {"empty folder", "maps", "maps/sub", "materials", "sound"})
        expected[folder] = Listed{};
    for (const CacheFixtureFile& file : fixture_.files)
        expected[ShownPath(file.path)] = Listed{true, file.data.size(), Extractable(file), nullptr};
    // Equal counts together with the lookup of each expected path also rule out extra items. The
    // null file pointer in the expected entries is never compared.
    ASSERT_EQ(listed.size(), expected.size());
    for (const auto& [path, want] : expected) {
        const auto it = listed.find(path);
        ASSERT_NE(it, listed.end()) << path;
        EXPECT_EQ(it->second.isFile, want.isFile) << path;
        EXPECT_EQ(it->second.size, want.size) << path;
        EXPECT_EQ(it->second.extractable, want.extractable) << path;
        if (want.isFile) {
            EXPECT_EQ(package_.GetFileSize(it->second.file), want.size) << path;
        }
    }
    EXPECT_EQ(package_.GetType(), Parcel::PACKAGE_GCF);
    EXPECT_STREQ(package_.GetTypeName(), "GCF");
}

TEST_P(GCFVariantTest, EveryExtractableStreamGivesTheFileBytesAndTheOthersGiveNoStream) {
    const auto listed = List(package_);
    for (const CacheFixtureFile& file : fixture_.files) {
        const Listed& item = listed.at(ShownPath(file.path));
        bool ok = false;
        const std::vector<uint8_t> bytes = ReadAll(package_, item.file, ok);
        if (Extractable(file)) {
            ASSERT_TRUE(ok) << file.path;
            EXPECT_EQ(bytes, file.data) << file.path;
        } else {
            // ReadAll hides the stream pointer, so the refusal is repeated directly to check that
            // the output pointer stays null as well.
            Parcel::Streams::IStream* stream = nullptr;
            EXPECT_FALSE(package_.CreateStream(item.file, stream)) << file.path;
            EXPECT_EQ(stream, nullptr) << file.path;
        }
    }
    // Small, odd-sized reads cross block and segment boundaries.
    bool ok = false;
    // With 512-byte blocks the 20603 bytes take 21 requests, the last giving 603 bytes, and most
    // requests start in the middle of a block.
    EXPECT_EQ(ReadAll(package_, listed.at("maps/big.bsp").file, ok, 1000), fixture_.files[1].data);
    EXPECT_TRUE(ok);
}

TEST_P(GCFVariantTest, AttributesComeFromTheHeaders) {
    const Variant& v = GetParam();
    const std::map<uint32_t, uint32_t> expected = {{0, v.version},          {1, fixture_.cacheId},
                                                   {2, layout_.blockCount}, {3, layout_.blocksUsed},
                                                   {4, v.blockSize},        {5, fixture_.cacheVersion}};
    for (const auto& [attribute, value] : expected) {
        Parcel::ParcelAttribute read;
        ASSERT_TRUE(package_.GetAttribute(attribute, read)) << attribute;
        EXPECT_EQ(read.uiValue, value) << attribute;
    }
    Parcel::ParcelAttribute none;
    // The valid attributes are 0 to 5, so 6 is the first index past the end.
    EXPECT_FALSE(package_.GetAttribute(6, none));
    // The archive layer shows attribute 0 as "1.<value>".
    Parcel::ParcelAttribute version;
    ASSERT_TRUE(package_.GetAttribute(Parcel::CGCFFile::GCF_ATTRIBUTE_VERSION, version));
    EXPECT_EQ("1." + std::to_string(version.uiValue), "1." + std::to_string(v.version));
}

// The values are version, terminator kind, block size, shuffle seed and interleave. Versions 3, 5
// and 6 each run with both terminator kinds. Version 4 has no place here because the damage test
// below expects it to be refused.
INSTANTIATE_TEST_SUITE_P(Versions, GCFVariantTest,
                         testing::Values(Variant{6, 1, 512, 1}, Variant{6, 0, 512, 7}, Variant{6, 1, 8192, 0},
                                         Variant{6, 1, 512, 0, 3}, Variant{5, 1, 512, 3},
                                         Variant{5, 0, 8192, 4}, Variant{3, 1, 512, 0},
                                         Variant{3, 0, 1024, 5}),
                         VariantName);

class GCFTest : public testing::Test {
protected:
    // The image is kept in memory and not yet written, so a test can open it as it is or damage a
    // copy first.
    void SetUp() override { bytes_ = TestSupport::buildGCF(fixture_, options_, &layout_); }

    // Opens a copy of the fixture after `damage`; the package stays open for inspection.
    bool OpenDamaged(const std::function<void(std::vector<uint8_t>&)>& damage,
                     unsigned mode = Parcel::PARCEL_MODE_READ) {
        // Damaging a copy keeps the cases of a loop independent: no case sees what an earlier one
        // changed.
        std::vector<uint8_t> bytes = bytes_;
        damage(bytes);
        return package_.Open(WriteTemp(bytes).c_str(), mode);
    }
    uint32_t Item(const std::string& path) const { return layout_.items.at(path); }
    // Directory entries are 28 bytes long and `field` is a byte offset inside one. For item 5 and
    // field 12 the result is 5 * 28 + 12 = 152 bytes past the start of the entries. The tests use
    // 0 for the name offset, 12 for the flags, 20 for the next sibling and 24 for the first child.
    uint64_t EntryField(const std::string& path, uint32_t field) const {
        return layout_.directoryEntries + 28ull * Item(path) + field;
    }
    // Block entries are also 28 bytes long. The tests use field 0 for the flags, 8 for the stored
    // size, 12 for the first data block and 16 for the next block entry of the same file.
    uint64_t BlockEntryField(uint32_t entry, uint32_t field) const {
        return layout_.blockEntries + 28ull * entry + field;
    }
    // The map has one dword per block, holding the number of the block that follows it in the
    // chain.
    uint64_t NextBlockOf(uint32_t block) const { return layout_.fragmentationMap + 4ull * block; }

    CacheFixture fixture_ = Fixture(512);
    // The block size must match the 512 passed to Fixture above; the other options keep their
    // defaults.
    GCFOptions options_ = [] {
        GCFOptions options;
        options.blockSize = 512;
        return options;
    }();
    CacheLayout layout_;
    std::vector<uint8_t> bytes_;
    Parcel::CGCFFile package_;
};

// Writes the value with its lowest byte first, so 0x10000000 becomes 00 00 00 10. The checked
// access throws if a damage offset falls outside the image, so a wrong offset cannot pass
// unnoticed.
void Put32(std::vector<uint8_t>& bytes, uint64_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}
// Unlike Put32 this does not check the range, so four bytes must exist at the offset.
uint32_t Get32(const std::vector<uint8_t>& bytes, uint64_t offset) {
    return Parcel::SteamCache::ReadU32(bytes.data() + offset);
}
// This header is summed byte by byte over its first 40 bytes, and the sum fills the last four of
// its 44. The other headers are summed by dword, which is why they go through PutSummed.
void FixFileHeaderChecksum(std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (int i = 0; i < 40; ++i)
        sum += bytes[i];
    Put32(bytes, 40, sum);
}
// Sets a field of a header protected by a sum of dwords and repairs that sum.
void PutSummed(std::vector<uint8_t>& bytes, uint64_t header, uint32_t dwords, uint32_t field,
               uint32_t value) {
    Put32(bytes, header + 4ull * field, value);
    // The stored sum lies right after the summed dwords and is not part of them. With 7 dwords it
    // sits at byte 28, with 3 at byte 12 and with 4 at byte 16, the same offsets the checksum
    // cases below flip.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < dwords; ++i)
        sum += Get32(bytes, header + 4ull * i);
    Put32(bytes, header + 4ull * dwords, sum);
}

// Each case should carry one fault. Where the damaged field is covered by a header sum, the sum is
// repaired as well, otherwise a bad checksum could be the reason for the refusal and the intended
// check would go untested.
TEST_F(GCFTest, DamagedFilesAreRejectedWithALoggedReason) {
    const uint32_t n = layout_.blockCount;
    const auto& bigBlocks = layout_.blocksOf.at("maps/big.bsp");
    const auto& bigEntries = layout_.entriesOf.at("maps/big.bsp");
    const auto& exactBlocks = layout_.blocksOf.at("maps/exact.bin");
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty file", [](auto& b) { b.clear(); }, "shorter than the 44-byte header"},
        {"cut header", [](auto& b) { b.resize(30); }, "shorter than the 44-byte header"},
        {"header checksum", [](auto& b) { b[12] ^= 1; }, "file header checksum"},
        {"NCF cache type",
         [](auto& b) {
             Put32(b, 4, 2);
             FixFileHeaderChecksum(b);
         },
         "not a GCF file"},
        {"format version 4",
         [](auto& b) {
             Put32(b, 8, 4);
             FixFileHeaderChecksum(b);
         },
         "format version 4 is not supported"},
        {"block count beyond the file",
         [](auto& b) {
             // At 28 bytes per block entry this count asks for 7 GiB, a product that does not fit
             // in 32 bits, so the bounds check has to be done in wider arithmetic.
             Put32(b, 36, 0x10000000);
             FixFileHeaderChecksum(b);
         },
         "block entries run past the end of the file"},
        {"block entry header count", [&](auto& b) { PutSummed(b, layout_.blockEntryHeader, 7, 0, n + 1); },
         "block entry header counts"},
        {"block entry header checksum", [&](auto& b) { b[layout_.blockEntryHeader + 28] ^= 1; },
         "block entry header checksum"},
        {"fragmentation map count", [&](auto& b) { PutSummed(b, layout_.fragmentationHeader, 3, 0, n - 1); },
         "fragmentation map counts"},
        {"fragmentation header checksum", [&](auto& b) { b[layout_.fragmentationHeader + 12] ^= 1; },
         "fragmentation map header checksum"},
        {"directory header version", [&](auto& b) { Put32(b, layout_.directory, 3); },
         "directory header version is 3"},
        {"item count beyond the directory", [&](auto& b) { Put32(b, layout_.directory + 12, 0x7FFFFFFF); },
         "does not fit its stated size"},
        {"directory size beyond the file", [&](auto& b) { Put32(b, layout_.directory + 24, 0xFFFFFF00); },
         "runs past the end of the file"},
        {"name offset beyond the name table",
         [&](auto& b) { Put32(b, EntryField("readme.txt", 0), Get32(b, layout_.directory + 28) + 5); },
         "outside the name table"},
        {"last name without its terminator",
         [&](auto& b) { b[layout_.nameTable + Get32(b, layout_.directory + 28) - 1] = 'x'; },
         "outside the name table"},
        {"child beyond the items",
         [&](auto& b) { Put32(b, layout_.directoryEntries + 24, layout_.itemCount + 3); }, "beyond the"},
        {"sibling links to itself",
         [&](auto& b) { Put32(b, EntryField("readme.txt", 20), Item("readme.txt")); },
         "reached twice: the directory loops"},
        {"folder contains its ancestor", [&](auto& b) { Put32(b, EntryField("maps/sub", 24), Item("maps")); },
         "reached twice: the directory loops"},
        {"root is a file", [&](auto& b) { Put32(b, layout_.directoryEntries + 12, 0x4000); },
         "root item is a file"},
        {"name with a slash",
         [&](auto& b) { b[layout_.nameTable + Get32(b, EntryField("readme.txt", 0)) + 2] = '/'; },
         "not a single path component"},
        {"name that climbs out",
         [&](auto& b) {
             // The name is reached through its entry's offset and overwritten with "..", ended by
             // a zero byte. "empty folder" is long enough for the three bytes to stay inside its
             // own name.
             const uint64_t name = layout_.nameTable + Get32(b, EntryField("empty folder", 0));
             b[name] = '.';
             b[name + 1] = '.';
             b[name + 2] = 0;
         },
         "not a single path component"},
        {"data block chain loops", [&](auto& b) { Put32(b, NextBlockOf(bigBlocks[5]), bigBlocks[2]); },
         "block chains loop or are shared"},
        {"chain runs into another file's blocks",
         [&](auto& b) { Put32(b, NextBlockOf(exactBlocks[0]), bigBlocks[0]); },
         "block chains loop or are shared"},
        {"block entry links loop",
         [&](auto& b) { Put32(b, BlockEntryField(bigEntries[2], 16), bigEntries[0]); },
         "block entry links loop or are shared"},
        {"directory map header", [&](auto& b) { Put32(b, layout_.directoryMap - 8, 2); },
         "directory map header"},
        {"checksum format code", [&](auto& b) { b[layout_.checksums + 8] ^= 1; }, "format code"},
        {"data block header count", [&](auto& b) { PutSummed(b, layout_.dataHeader, 4, 0, n + 1); },
         "data block header describes"},
        {"data block header checksum", [&](auto& b) { b[layout_.dataHeader + 16] ^= 1; },
         "data block header checksum"},
        {"more blocks used than exist", [&](auto& b) { PutSummed(b, layout_.dataHeader, 4, 3, n + 1); },
         "blocks are used"},
        {"block size 0",
         [&](auto& b) {
             // The block size is stored in the file header and again in the data block header.
             // Both are set to 0 and both sums repaired, so the two agree and the zero itself is
             // what must be refused.
             Put32(b, 32, 0);
             FixFileHeaderChecksum(b);
             PutSummed(b, layout_.dataHeader, 4, 1, 0);
         },
         "block size is 0"},
        {"data area cut short", [](auto& b) { b.resize(b.size() > 100 ? b.size() - 100 : 0); },
         "run past the end of the file"},
        {"data area far beyond the file",
         [&](auto& b) { PutSummed(b, layout_.dataHeader, 4, 2, 0xFFFFFF00); },
         "run past the end of the file"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a line logged for an earlier case cannot satisfy the
        // check.
        LogCapture log;
        EXPECT_FALSE(OpenDamaged(c.damage)) << c.name;
        // A failed open must leave nothing behind: no tree here and no attributes below, although
        // the same package object is reused from case to case.
        EXPECT_EQ(package_.GetRoot(), nullptr) << c.name;
        EXPECT_NE(package_.GetLastError().find(c.reason), std::string::npos)
            << c.name << ": " << package_.GetLastError();
        EXPECT_TRUE(log.Contains("[Parcel GCF] Open failed: " + package_.GetLastError()))
            << c.name << log.All();
        Parcel::ParcelAttribute value;
        EXPECT_FALSE(package_.GetAttribute(0, value)) << c.name;
    }
}

// Damage that leaves the directory tree intact must cost one file and not the whole cache. The
// line is drawn at loops and shared blocks, which the test above expects to fail the open, while a
// chain or link that merely points outside its table is accepted here.
TEST_F(GCFTest, DamagedStorageOnlyMakesTheFileUnextractable) {
    const auto& bigBlocks = layout_.blocksOf.at("maps/big.bsp");
    const auto& bigEntries = layout_.entriesOf.at("maps/big.bsp");
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        {"chain leaves the block table",
         [&](auto& b) { Put32(b, NextBlockOf(bigBlocks[7]), layout_.blockCount + 9); }},
        {"directory map beyond the block entries",
         [&](auto& b) { Put32(b, layout_.directoryMap + 4ull * Item("maps/big.bsp"), 0x7FFFFFFF); }},
        {"first block is the terminator",
         [&](auto& b) { Put32(b, BlockEntryField(bigEntries[1], 12), 0xFFFFFFFF); }},
        {"block entry marked unused",
         [&](auto& b) { Put32(b, BlockEntryField(bigEntries[0], 0), 0x200F0000); }},
        {"block entry cut short", [&](auto& b) { Put32(b, BlockEntryField(bigEntries[2], 8), 100); }},
        {"block entry link beyond the table",
         [&](auto& b) { Put32(b, BlockEntryField(bigEntries[0], 16), layout_.blockCount + 1); }},
        {"block entry stored encrypted",
         [&](auto& b) { Put32(b, BlockEntryField(bigEntries[1], 0), 0x200F8002); }},
        {"directory entry flagged encrypted",
         [&](auto& b) { Put32(b, EntryField("maps/big.bsp", 12), 0x4100); }},
    };
    for (const Case& c : cases) {
        // Fatal on purpose: without an open package the listing is empty and the lookups below
        // would throw.
        ASSERT_TRUE(OpenDamaged(c.damage)) << c.name << ": " << package_.GetLastError();
        const auto listed = List(package_);
        EXPECT_FALSE(listed.at("maps/big.bsp").extractable) << c.name;
        // The neighbouring file is the control, showing that the damage did not spread.
        EXPECT_TRUE(listed.at("maps/exact.bin").extractable) << c.name;
        // Starts as true so that the check below proves ReadAll cleared it.
        bool ok = true;
        ReadAll(package_, listed.at("maps/big.bsp").file, ok);
        EXPECT_FALSE(ok) << c.name;
    }
}

TEST_F(GCFTest, DirectoryChecksumAndFileSizeMismatchesAreLoggedNotFatal) {
    const auto damage = [&](std::vector<uint8_t>& b) {
        // A hash bucket byte: covered by the directory checksum, not needed for reading.
        b[layout_.nameTable + Get32(b, layout_.directory + 28)] ^= 0x55;
        // The stated file size becomes one byte too large. The header sum covers this field and a
        // wrong sum is fatal, so it has to be repaired for the open to get as far as the size
        // comparison.
        Put32(b, 28, Get32(b, 28) + 1);
        FixFileHeaderChecksum(b);
    };
    {
        LogCapture log;
        ASSERT_TRUE(OpenDamaged(damage)) << package_.GetLastError();
        EXPECT_TRUE(log.Contains("directory checksum mismatch")) << log.All();
        EXPECT_TRUE(log.Contains("header gives the file size")) << log.All();
    }
    {
        // Quick verification leaves out the directory checksum, so the same damage opens without
        // that message.
        LogCapture log;
        ASSERT_TRUE(OpenDamaged(damage, Parcel::PARCEL_MODE_READ | Parcel::PARCEL_MODE_QUICK_VERIFY));
        EXPECT_FALSE(log.Contains("directory checksum mismatch")) << log.All();
    }
    // An undamaged image must log nothing at all, which ties the messages above to the damage.
    LogCapture log;
    ASSERT_TRUE(OpenDamaged([](auto&) {}));
    EXPECT_EQ(log.All(), "");
}

TEST_F(GCFTest, WritingModesAreRefused) {
    const std::string path = WriteTemp(bytes_);
    // Write access is refused even when combined with reading, and the same object must still open
    // normally afterwards.
    EXPECT_FALSE(package_.Open(path.c_str(), Parcel::PARCEL_MODE_READ | Parcel::PARCEL_MODE_WRITE));
    EXPECT_TRUE(package_.Open(path.c_str(), 9));
    EXPECT_TRUE(package_.Open(path.c_str(), 41));
}

TEST_F(GCFTest, StreamsHaveTheirOwnCursorsAndOutliveThePackage) {
    ASSERT_TRUE(package_.Open(WriteTemp(bytes_).c_str(), Parcel::PARCEL_MODE_READ));
    const auto listed = List(package_);
    const Parcel::CDirectoryFile* big = listed.at("maps/big.bsp").file;
    const std::vector<uint8_t>& want = fixture_.files[1].data;
    Parcel::Streams::IStream* first = nullptr;
    Parcel::Streams::IStream* second = nullptr;
    ASSERT_TRUE(package_.CreateStream(big, first));
    ASSERT_TRUE(package_.CreateStream(big, second));
    ASSERT_TRUE(first->Open(Parcel::PARCEL_MODE_READ));
    ASSERT_TRUE(second->Open(Parcel::PARCEL_MODE_READ));
    // 700 bytes run 188 bytes into the second 512-byte block, while 300 stay inside the first. Had
    // the streams shared a cursor, the second read would start at byte 700 and not match the
    // beginning of the file.
    std::vector<uint8_t> a(700);
    std::vector<uint8_t> b(300);
    ASSERT_EQ(first->Read(a.data(), a.size()), a.size());
    ASSERT_EQ(second->Read(b.data(), b.size()), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), want.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), want.begin()));
    EXPECT_EQ(first->GetStreamPointer(), 700u);
    EXPECT_EQ(second->GetStreamPointer(), 300u);

    // A file of this package only; open streams go on after the package closes.
    Parcel::CGCFFile other;
    // A separate file name keeps the image that package_ has open from being overwritten. The
    // contents are identical, so the refusal below can rest only on which package the file item
    // belongs to.
    ASSERT_TRUE(other.Open(WriteTemp(bytes_, "other.gcf").c_str(), Parcel::PARCEL_MODE_READ));
    Parcel::Streams::IStream* foreign = nullptr;
    EXPECT_FALSE(other.CreateStream(big, foreign));
    package_.Close();
    std::vector<uint8_t> rest(want.size());
    size_t got = 0;
    // The buffer is 700 bytes larger than what remains, so the request never shrinks to zero and a
    // result of 0 really means the end of the stream. The total is 20603 - 700 = 19903 bytes.
    while (const size_t n = first->Read(rest.data() + got, rest.size() - got))
        got += n;
    EXPECT_EQ(got, want.size() - 700);
    EXPECT_TRUE(
        std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(got), want.begin() + 700));
    EXPECT_EQ(first->Read(rest.data(), rest.size()), 0u);
    first->Close();
    second->Close();
    // Releasing must work on a package that is already closed, and it sets the caller's pointer to
    // null.
    package_.ReleaseStream(first);
    package_.ReleaseStream(second);
    EXPECT_EQ(first, nullptr);
}

TEST_F(GCFTest, StreamsReadOnOtherThreadsWhileTheTreeIsWalked) {
    ASSERT_TRUE(package_.Open(WriteTemp(bytes_).c_str(), Parcel::PARCEL_MODE_READ));
    const auto listed = List(package_);
    // The threads count problems here and the main thread checks the total after the joins, so no
    // assertion runs on a worker thread.
    std::atomic<int> mismatches{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (size_t f = 0; f < fixture_.files.size(); ++f) {
                    // The starting file is shifted by the thread number, so the threads tend to
                    // read different files at the same moment. Their request sizes differ too,
                    // from 333 to 653 bytes.
                    const CacheFixtureFile& file =
                        fixture_.files[(f + static_cast<size_t>(t)) % fixture_.files.size()];
                    if (!Extractable(file)) continue;
                    bool ok = false;
                    const auto bytes =
                        ReadAll(package_, listed.at(ShownPath(file.path)).file, ok, 333 + 64 * t);
                    if (!ok || bytes != file.data) ++mismatches;
                }
            }
        });
    }
    std::thread walker([&] {
        while (!done) {
            if (List(package_).size() != listed.size()) ++mismatches;
        }
    });
    for (auto& reader : readers)
        reader.join();
    // The walker loops until this is set, so it must come after the readers are joined, to keep
    // the walks going throughout, and before the walker's own join, which would otherwise never
    // return.
    done = true;
    walker.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(GCFEmpty, CacheWithNoBlocksAndOnlyEmptyFilesOpens) {
    CacheFixture fixture;
    fixture.files.push_back(File("a/empty.txt", 0, 1));
    GCFOptions options;
    // The single file has no bytes and no spare blocks are added, so the image has no data blocks;
    // the count is checked below to make sure the test covers that case.
    options.spareBlocks = 0;
    CacheLayout layout;
    Parcel::CGCFFile package;
    ASSERT_TRUE(package.Open(WriteTemp(TestSupport::buildGCF(fixture, options, &layout), "empty.gcf").c_str(),
                             Parcel::PARCEL_MODE_READ))
        << package.GetLastError();
    EXPECT_EQ(layout.blockCount, 0u);
    const auto listed = List(package);
    ASSERT_TRUE(listed.count("a/empty.txt"));
    EXPECT_TRUE(listed.at("a/empty.txt").extractable);
    bool ok = false;
    EXPECT_TRUE(ReadAll(package, listed.at("a/empty.txt").file, ok).empty());
    // Nothing was read, but the stream was made and opened and its size of 0 matches, so this is
    // success and not a missing file.
    EXPECT_TRUE(ok);
}

} // namespace

namespace {

// A directory section with a root, one file and (optionally) the extension item that holds
// the high part of a size of 2 GiB or more.
std::vector<uint8_t> LargeFileDirectory(uint32_t extensionChecksumIndex) {
    TestSupport::ByteWriter names;
    // The zero byte at offset 0 serves as the empty name for the root and the extension item,
    // which puts "big.bin" at offset 1.
    names.u8(0).cstr("big.bin");
    TestSupport::ByteWriter d;
    // The header is 14 dwords, or 56 bytes, and three entries of 28 bytes follow, so the names
    // start at 56 + 84 = 140. The size written here must cover all three parts.
    d.u32(4).u32(0).u32(0).u32(3).u32(1).u32(0x8000).u32(56 + 3 * 28 + static_cast<uint32_t>(names.size()));
    d.u32(static_cast<uint32_t>(names.size())).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    d.u32(0).u32(1).u32(0xFFFFFFFF).u32(0).u32(0xFFFFFFFF).u32(0).u32(1);
    d.u32(1).u32(0x80000005).u32(7).u32(0x4000).u32(0).u32(0).u32(0);
    // This item is always written, but its links are all 0xFFFFFFFF and no other item points to
    // it, so the tree walk cannot reach it. What ties it to the file is its checksum index, when
    // that equals the file's 7.
    d.u32(0).u32(3).u32(extensionChecksumIndex).u32(0x4000).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
    d.raw(names.bytes());
    return std::move(d.bytes());
}

TEST(GCFDirectoryWalk, SizesOf2GiBAndMoreTakeTheirHighPartFromTheExtensionItem) {
    Parcel::SteamCache::FileHeader header;
    header.cacheType = Parcel::SteamCache::CACHE_TYPE_GCF;
    // With index 7 the extension's 3 counts units of 2 GiB: 3 * 0x80000000 + 5 = 0x180000005. With
    // index 8 it belongs to no file here, and the size stays as the entry gives it, 0x80000005.
    for (const auto& [checksumIndex, size] :
         {std::pair<uint32_t, uint64_t>{7, 0x180000005ull}, {8, 0x80000005ull}}) {
        const std::vector<uint8_t> bytes = LargeFileDirectory(checksumIndex);
        Parcel::SteamCache::Directory directory;
        std::string reason;
        ASSERT_TRUE(directory.Parse(bytes, 0, header, false, reason)) << reason;
        std::vector<Parcel::SteamCache::TreeItem> items;
        ASSERT_TRUE(Parcel::SteamCache::WalkTree(directory, items, reason)) << reason;
        ASSERT_EQ(items.size(), 2u); // the extension item is not part of the tree
        EXPECT_EQ(items[1].name, "big.bin");
        EXPECT_EQ(items[1].size, size) << checksumIndex;
    }
}

} // namespace
