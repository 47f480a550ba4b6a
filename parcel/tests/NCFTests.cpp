/*
 * Checks how an NCF package is opened, listed, read and rejected when its index and its data live
 * apart: the .ncf file holds the directory, while the contents are ordinary files in a folder
 * beside it. A fixture describes the cache, writeNCFFixture puts it on disk, and the package has
 * to be opened before List or ReadAll can use it. Whether a file is extractable depends on the
 * disk as well as on the index, so the fixture mixes exact, missing, short and differently cased
 * copies. The damage test builds the bytes in memory instead and breaks them case by case.
 */
#include "GCFTestSupport.h"
#include "parcel/packages/NCFFile.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/NCFWriter.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace ParcelTest;
using TestSupport::CacheFixture;
using TestSupport::CacheFixtureFile;
using TestSupport::CacheLayout;
using DiskCopy = CacheFixtureFile::DiskCopy;

namespace {

CacheFixtureFile File(const std::string& path, size_t size, uint32_t seed, DiskCopy disk = DiskCopy::Exact) {
    CacheFixtureFile file;
    file.path = path;
    file.data = TestSupport::cachePattern(size, seed);
    file.disk = disk;
    return file;
}

// Eight files and five folders result: cfg is named outright because no file lies in it, while
// bin, maps, Materials and Materials/Console follow from the paths. Order matters here. The thread
// test takes engine.dll as files[1], and the extra flag below goes to whichever file is last.
CacheFixture Fixture() {
    CacheFixture fixture;
    fixture.cacheId = 320;
    fixture.cacheVersion = 12;
    fixture.folders = {"cfg"};
    fixture.files = {
        File("hl2.exe", 5000, 1),
        File("bin/engine.dll", 70000, 2),
        File("bin/missing.dll", 40, 3, DiskCopy::Missing),
        File("bin/short.dll", 900, 4, DiskCopy::Short),
        File("maps/d1_Canals.bsp", 1234, 5, DiskCopy::UpperCaseName),
        File("Materials/Console/bg.vtf", 777, 6, DiskCopy::UpperCaseFolders),
        File("empty.txt", 0, 7),
        File("encrypted.dat", 64, 8),
    };
    // The flag must not affect the outcome: the copy on disk is exact, so the tree test expects
    // this file to be extractable and to read back unchanged.
    fixture.files.back().extraFlags = 0x100;
    return fixture;
}

// The rule the package is held to. A copy whose name or folders differ only in case still counts,
// and so does an empty file, since its size of 0 matches the index.
bool OnDiskWithItsSize(const CacheFixtureFile& file) {
    return file.disk != DiskCopy::Missing && file.disk != DiskCopy::Short;
}

class NCFTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes its files
    // relative to an empty folder name.
    void SetUp() override {
        folder_ = TestSupport::makeTempFolder("ncf-tests");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string folder_;
    // Built anew for each test, because GoogleTest makes a new NCFTest object every time. That is
    // why a test may replace fixture_.files without affecting the others.
    CacheFixture fixture_ = Fixture();
    Parcel::CNCFFile package_;
};

TEST_F(NCFTest, TreeListsEveryItemAndFilesOnDiskWithTheirSizeAreExtractable) {
    const std::string path = TestSupport::writeNCFFixture(folder_, "half-life 2 content", fixture_);
    ASSERT_TRUE(package_.Open(path.c_str(), Parcel::PARCEL_MODE_READ)) << package_.GetLastError();
    EXPECT_EQ(package_.GetDataRoot(), folder_ + "/common/half-life 2 content");
    EXPECT_EQ(package_.GetType(), Parcel::PACKAGE_NCF);

    const auto listed = List(package_);
    // Expected tree with 5 folders and 8 files, 13 items. Equal counts, together with finding each
    // expected path, also rule out surplus items.
    std::map<std::string, Listed> expected;
    for (const char* f : {"cfg", "bin", "maps", "Materials", "Materials/Console"})
        expected[f] = Listed{};
    for (const CacheFixtureFile& file : fixture_.files)
        expected[file.path] = Listed{true, file.data.size(), OnDiskWithItsSize(file), nullptr};
    ASSERT_EQ(listed.size(), expected.size());
    for (const auto& [item, want] : expected) {
        const auto it = listed.find(item);
        ASSERT_NE(it, listed.end()) << item;
        EXPECT_EQ(it->second.isFile, want.isFile) << item;
        EXPECT_EQ(it->second.size, want.size) << item;
        EXPECT_EQ(it->second.extractable, want.extractable) << item;
    }
    // Files that are not extractable are read too: ReadAll has to report failure for
    // bin/missing.dll and bin/short.dll, so the flag in the listing and the real outcome of a read
    // cannot drift apart.
    for (const CacheFixtureFile& file : fixture_.files) {
        bool ok = false;
        const auto bytes = ReadAll(package_, listed.at(file.path).file, ok);
        EXPECT_EQ(ok, OnDiskWithItsSize(file)) << file.path;
        if (ok) {
            EXPECT_EQ(bytes, file.data) << file.path;
        }
    }
}

TEST_F(NCFTest, AttributesComeFromTheHeader) {
    ASSERT_TRUE(package_.Open(TestSupport::writeNCFFixture(folder_, "game", fixture_).c_str(), 9));
    // Attribute 1 must give the fixture's cacheId, 320, and attribute 5 its cacheVersion, 12.
    // Attribute 2 is refused below, so the numbers a NCF package answers to have gaps.
    const std::map<uint32_t, uint32_t> expected = {{0, 1}, {1, 320}, {5, 12}};
    for (const auto& [attribute, value] : expected) {
        Parcel::ParcelAttribute read;
        ASSERT_TRUE(package_.GetAttribute(attribute, read)) << attribute;
        EXPECT_EQ(read.uiValue, value) << attribute;
    }
    Parcel::ParcelAttribute none;
    EXPECT_FALSE(package_.GetAttribute(2, none));
}

// Opening needs the index alone. A missing data folder is no error; it only leaves nothing to
// extract.
TEST_F(NCFTest, WithoutADataFolderEverythingIsListedAndNothingExtractable) {
    const std::string path = TestSupport::writeNCFFixture(folder_, "game", fixture_, false);
    ASSERT_TRUE(package_.Open(path.c_str(), Parcel::PARCEL_MODE_READ)) << package_.GetLastError();
    const auto listed = List(package_);
    // The 5 are the folders of Fixture(), so 8 + 5 = 13 items are listed, as many as when the data
    // is there.
    EXPECT_EQ(listed.size(), fixture_.files.size() + 5);
    for (const auto& [item, entry] : listed)
        EXPECT_FALSE(entry.extractable) << item;
}

// Needs a file system that tells case apart; elsewhere README.txt would overwrite readme.txt and
// the two notes files would be one.
TEST_F(NCFTest, TheExactNameWinsOverOnesThatDifferInCase) {
    fixture_.files = {File("readme.txt", 10, 1), File("Notes.TXT", 4, 2)};
    const std::string path = TestSupport::writeNCFFixture(folder_, "game", fixture_);
    const std::string root = folder_ + "/common/game/";
    // Same length as readme.txt, 10 bytes, so the size cannot settle the choice and the exact name
    // has to.
    ASSERT_TRUE(TestSupport::writeFile(root + "README.txt", std::vector<uint8_t>(10, 'x')));
    // Two candidates differing in case only: the first in byte order is taken.
    std::filesystem::remove(root + "Notes.TXT");
    ASSERT_TRUE(TestSupport::writeFile(root + "notes.txt", {'a', 'b', 'c', 'd'}));
    // Sorts before notes.txt because 'N' is 0x4E and 'n' is 0x6E, so 1234 must be read and not
    // abcd. It is written second, which keeps creation order from giving the same answer.
    ASSERT_TRUE(TestSupport::writeFile(root + "NOTES.txt", {'1', '2', '3', '4'}));
    ASSERT_TRUE(package_.Open(path.c_str(), Parcel::PARCEL_MODE_READ)) << package_.GetLastError();
    const auto listed = List(package_);
    bool ok = false;
    EXPECT_EQ(ReadAll(package_, listed.at("readme.txt").file, ok), fixture_.files[0].data);
    EXPECT_EQ(ReadAll(package_, listed.at("Notes.TXT").file, ok), (std::vector<uint8_t>{'1', '2', '3', '4'}));
}

TEST_F(NCFTest, AFolderWhereTheFileShouldBeIsNotData) {
    // Marked Missing so that the path stays free for the folder created below.
    fixture_.files = {File("bin/server.so", 10, 1, DiskCopy::Missing)};
    const std::string path = TestSupport::writeNCFFixture(folder_, "game", fixture_);
    std::filesystem::create_directories(folder_ + "/common/game/bin/server.so");
    ASSERT_TRUE(package_.Open(path.c_str(), Parcel::PARCEL_MODE_READ));
    EXPECT_FALSE(List(package_).at("bin/server.so").extractable);
}

// One open package serves four threads, which share the listing without changing it and read the
// same file at the same time.
TEST_F(NCFTest, DataFileReadOnOtherThreads) {
    const std::string path = TestSupport::writeNCFFixture(folder_, "game", fixture_);
    ASSERT_TRUE(package_.Open(path.c_str(), Parcel::PARCEL_MODE_READ));
    const auto listed = List(package_);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined before the test ends.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                bool ok = false;
                const auto bytes = ReadAll(package_, listed.at("bin/engine.dll").file, ok, 4096 + 100 * t);
                if (!ok || bytes != fixture_.files[1].data) ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(NCFTest, DamagedFilesAreRejectedWithALoggedReason) {
    CacheLayout layout;
    const std::vector<uint8_t> good = TestSupport::buildNCF(fixture_, &layout);
    // Stores the value with its low byte first. at() throws if a case aims beyond the buffer.
    const auto put = [](std::vector<uint8_t>& b, uint64_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            b.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    };
    // The header checksum is the plain sum of bytes 0 to 39, stored at offset 40. Cases that alter
    // the type or version renew it, or the file would have a second fault and might be refused for
    // the checksum instead.
    const auto fixHeader = [&](std::vector<uint8_t>& b) {
        uint32_t sum = 0;
        for (int i = 0; i < 40; ++i)
            sum += b[i];
        put(b, 40, sum);
    };
    // Directory entries are 28 bytes long. For item 3 and field 24 the result is 28 * 3 + 24 = 108
    // bytes past the first entry. The cases use field 0 for the name offset, 20 for the next
    // sibling and 24 for the first child.
    const auto entry = [&](const std::string& item, uint32_t field) {
        return layout.directoryEntries + 28ull * layout.items.at(item) + field;
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"cut header", [](auto& b) { b.resize(20); }, "shorter than the 44-byte header"},
        {"GCF cache type",
         [&](auto& b) {
             put(b, 4, 1);
             fixHeader(b);
         },
         "not a NCF file"},
        {"format version 2",
         [&](auto& b) {
             put(b, 8, 2);
             fixHeader(b);
         },
         "NCF format version 2 is not supported"},
        {"header checksum", [](auto& b) { b[16] ^= 4; }, "file header checksum"},
        {"directory cut off", [&](auto& b) { b.resize(layout.directory + 40); },
         "lies beyond the end of the file"},
        {"name offset beyond the name table", [&](auto& b) { put(b, entry("hl2.exe", 0), 0x00FFFFFF); },
         "outside the name table"},
        {"folder contains its parent",
         [&](auto& b) { put(b, entry("Materials/Console", 24), layout.items.at("Materials")); },
         "reached twice: the directory loops"},
        {"sibling beyond the items", [&](auto& b) { put(b, entry("hl2.exe", 20), 0xFFFFFFF0); },
         "beyond the"},
        {"name that climbs out",
         [&](auto& b) {
             // Takes the low two bytes of the name offset, which is enough while cfg's name starts
             // below 65536 in the table. The three letters of cfg leave room for two dots and the
             // terminator, so no neighbouring name is touched.
             const uint64_t name = layout.nameTable + (b[entry("cfg", 0)] | b[entry("cfg", 0) + 1] << 8);
             b[name] = '.';
             b[name + 1] = '.';
             b[name + 2] = 0;
         },
         "not a single path component"},
    };
    const std::string path = folder_ + "/damaged.ncf";
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        // Works on a copy of the good bytes, so damage does not add up from case to case.
        c.damage(bytes);
        ASSERT_TRUE(TestSupport::writeFile(path, bytes));
        // Made inside the loop, so the log check cannot be met by a line from an earlier case.
        // package_ is shared, however: a failed Open has to leave it fit to be opened again.
        LogCapture log;
        const bool opened = package_.Open(path.c_str(), Parcel::PARCEL_MODE_READ);
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(opened) << c.name << ": " << package_.GetLastError();
            continue;
        }
        EXPECT_FALSE(opened) << c.name;
        EXPECT_NE(package_.GetLastError().find(c.reason), std::string::npos)
            << c.name << ": " << package_.GetLastError();
        EXPECT_TRUE(log.Contains("[Parcel NCF] Open failed: ")) << c.name;
    }
}

// Only the last extension is dropped, so game.v2.ncf gives game.v2. A bare file name is taken to
// lie in ".", and a file in the root folder gives /common, without a doubled slash.
TEST(NCFDataRoot, IsCommonFolderBesideTheFileNamedWithoutTheExtension) {
    EXPECT_EQ(Parcel::CNCFFile::DataRootFor("/steam/SteamApps/source engine.ncf"),
              "/steam/SteamApps/common/source engine");
    EXPECT_EQ(Parcel::CNCFFile::DataRootFor("game.v2.ncf"), "./common/game.v2");
    EXPECT_EQ(Parcel::CNCFFile::DataRootFor("/noextension"), "/common/noextension");
}

} // namespace
