// The kind table: every row recognises its files, names its kind and makes the reader that
// opens them; files that are not regular are refused before anything waits on them.
#include "PackageTestSupport.h"
#include "parcel/Parcel.h"
#include "testsupport/packages/BSPWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/NCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/VBSPWriter.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/WADWriter.h"
#include "testsupport/packages/XZPWriter.h"
#include "testsupport/packages/ZIPWriter.h"

#include <chrono>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ParcelTest;

namespace {

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. A
// failed read is reported with its reason and the test goes on.
std::vector<uint8_t> Head(const std::string& path) {
    std::vector<uint8_t> head;
    std::string reason;
    EXPECT_TRUE(ReadPackageHead(path, head, reason)) << path << ": " << reason;
    return head;
}

// A small valid file of every kind that has a reader.
std::map<EPackageType, std::string> WriteOneOfEach(const TempFolder& folder) {
    // Keyed by type so that the table test can pick the file for each row. The map holds full
    // paths inside the folder, so the caller's TempFolder must outlive their use.
    std::map<EPackageType, std::string> files;
    TestSupport::VPKFixture vpk;
    vpk.entries = {{"a.txt", Bytes("vpk")}};
    files[PACKAGE_VPK] = TestSupport::WriteVPK(vpk, folder.path(), "one");
    files[PACKAGE_PAK] = folder.Write("one.pak", TestSupport::BuildPAK({{"a.txt", Bytes("pak")}}));
    files[PACKAGE_WAD] = folder.Write(
        "one.wad", TestSupport::BuildWAD({{"LOGO", TestSupport::WAD_TYPE_MIP_TEXTURE,
                                           TestSupport::BuildMipTexture({"LOGO", 16, 16, 3, 256, false})}}));
    files[PACKAGE_BSP] = folder.Write("one.bsp", TestSupport::BuildBSP({}));
    TestSupport::XZPFixture xzp;
    xzp.entries = {{"a.txt", Bytes("xzp")}};
    files[PACKAGE_XZP] = folder.Write("one.xzp", TestSupport::BuildXZP(xzp));
    // One fixture serves both the GCF and the NCF file. The first carries its contents itself,
    // while the second gets them written beside it.
    TestSupport::CacheFixture cache;
    cache.files = {{"a.txt", Bytes("cache")}};
    files[PACKAGE_GCF] = folder.Write("one.gcf", TestSupport::buildGCF(cache));
    files[PACKAGE_NCF] = TestSupport::writeNCFFixture(folder.path(), "one", cache);
    TestSupport::VBSPFixture level;
    // Named apart from one.bsp because both kinds use that extension, and the second write would
    // otherwise replace the first.
    files[PACKAGE_VBSP] = folder.Write("one_level.bsp", TestSupport::BuildVBSP(level));
    files[PACKAGE_ZIP] = folder.Write("one.zip", TestSupport::BuildZIP({{"a.txt", Bytes("zip")}}));
    return files;
}

// Takes each row through the whole path: signature to kind, kind to reader, and reader to an
// opened file with something in its tree.
TEST(PackageKinds, EveryRowRecognisesNamesAndOpensItsKind) {
    const struct {
        EPackageType type;
        const char* name;
        bool read;
    } rows[] = {
        {PACKAGE_BSP, "BSP", true},   {PACKAGE_GCF, "GCF", true}, {PACKAGE_PAK, "PAK", true},
        {PACKAGE_VBSP, "VBSP", true}, {PACKAGE_WAD, "WAD", true}, {PACKAGE_XZP, "XZP", true},
        {PACKAGE_ZIP, "ZIP", true},   {PACKAGE_NCF, "NCF", true}, {PACKAGE_VPK, "VPK", true},
    };
    TempFolder folder;
    const auto files = WriteOneOfEach(folder);
    std::set<EPackageType> seen;
    for (const SPackageKind* kind : PackageKinds())
        seen.insert(kind->type);
    EXPECT_EQ(seen.size(), std::size(rows)) << "a kind has two rows, or a row is missing";
    // The type for no package must have no row, so callers can tell it by the null pointer.
    EXPECT_EQ(FindPackageKind(PACKAGE_NONE), nullptr);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SPackageKind* kind = FindPackageKind(row.type);
        ASSERT_NE(kind, nullptr);
        EXPECT_STREQ(kind->name, row.name);
        // Its signature alone, and followed by more bytes, is recognised as this kind.
        std::vector<uint8_t> head(kind->signature.begin(), kind->signature.end());
        EXPECT_EQ(PackageKindForHead(head), kind);
        head.insert(head.end(), {0xAB, 0xCD, 0xEF, 0x01});
        EXPECT_EQ(PackageKindForHead(head), kind);
        // No file exists at this path and its extension says nothing, so the answer can rest only
        // on the bytes in head.
        EXPECT_EQ(RecognisePackageKind(head, "/nowhere/x.bin"), kind);
        ASSERT_EQ(kind->create != nullptr, row.read);
        if (!row.read) continue;
        std::unique_ptr<CPackage> package = kind->create();
        ASSERT_NE(package, nullptr);
        // Asked before Open: a reader knows its type and name from the moment it is made.
        EXPECT_EQ(package->GetType(), row.type);
        EXPECT_STREQ(package->GetTypeName(), row.name);
        // A real file of the kind is recognised from its head and opens with the made reader.
        const std::string& path = files.at(row.type);
        EXPECT_EQ(RecognisePackageKind(Head(path), path), kind);
        EXPECT_TRUE(package->Open(path.c_str(), PARCEL_MODE_READ)) << package->GetLastError();
        // Guards against a reader that reports success but lists nothing.
        EXPECT_GT(package->GetRoot()->GetCount(), 0u);
    }
}

// A signature has to match in full and in the right case. Heads shorter than a signature, down to
// an empty one, must be compared without reading past their end, and a shared beginning such as P
// is not enough to choose a kind.
TEST(PackageKinds, ShortAndForeignHeadsAreNoKind) {
    const std::vector<std::vector<uint8_t>> heads = {
        {},
        {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, // one byte short of a cache file
        {0x01, 0x00, 0x00, 0x00},
        {'P'},
        {'p', 'a', 'c', 'k'},
        {'W', 'A', 'D', '2'},
    };
    for (const auto& head : heads)
        EXPECT_EQ(PackageKindForHead(head), nullptr) << head.size();
}

// For a numbered archive the set it belongs to outranks its first bytes. Those bytes are merely
// the contents of the first stored file and may look like any other package.
TEST(PackageKinds, AnArchiveOfASetIsAVPKWhateverItBeginsWith) {
    TempFolder folder;
    TestSupport::VPKFixture fixture;
    // The first archive begins with a ZIP's bytes, the second with a PAK's.
    fixture.entries = {{"a.zip", Bytes("PK\x03\x04zip"), 0, 0},
                       {"b.pak", Bytes("PACKpak"), 0, 1},
                       {"c.txt", Bytes("embedded")}};
    // Returns the path of the set's directory file, pak01_dir.vpk, which is removed further down.
    // An empty path means that writing failed.
    const std::string directory = TestSupport::WriteVPK(fixture, folder.path(), "pak01");
    ASSERT_FALSE(directory.empty());
    const SPackageKind* vpk = FindPackageKind(PACKAGE_VPK);
    // Whichever member is opened, the whole set has to appear. Opening pak01_000.vpk must still
    // list three files and read b.pak, whose bytes lie in pak01_001.vpk.
    for (const char* name : {"pak01_000.vpk", "pak01_001.vpk", "pak01_dir.vpk"}) {
        const std::string path = folder.path() + "/" + name;
        EXPECT_EQ(RecognisePackageKind(Head(path), path), vpk) << name;
        std::unique_ptr<CPackage> package = vpk->create();
        ASSERT_TRUE(package->Open(path.c_str(), PARCEL_MODE_READ)) << name;
        EXPECT_EQ(List(*package).size(), 3u) << name;
        EXPECT_EQ(ReadAll(*package, "b.pak"), Bytes("PACKpak")) << name;
    }
    // Without its directory file, an archive is only what its bytes say.
    ASSERT_EQ(::unlink(directory.c_str()), 0);
    const std::string orphan = folder.path() + "/pak01_001.vpk";
    // With the directory gone the bytes decide again, and this archive begins with PACK.
    EXPECT_EQ(RecognisePackageKind(Head(orphan), orphan), FindPackageKind(PACKAGE_PAK));
    // Names that only look like archives.
    for (const char* name : {"/x/pak01_.vpk", "/x/_000.vpk", "/x/pak01_000.vpkx", "/x/pak01000.vpk"})
        EXPECT_EQ(RecognisePackageKind({}, name), nullptr) << name;
}

TEST(PackageKinds, OnlyRegularFilesAreReadAndNothingWaits) {
    TempFolder folder;
    const std::string fifo = folder.path() + "/pipe.vpk";
    // Opening a named pipe for reading normally blocks until something opens it for writing.
    // Nothing does so here, so code that opens it without checking would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = folder.path() + "/socket.vpk";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket's entry in the folder. The path has to fit in sun_path, as
    // snprintf cuts a longer one short and the socket would then appear under another name. If
    // socket() failed, bind fails too and the test stops here.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string empty = folder.Write("empty.vpk", {});

    // The null device shows why the type must be checked: it opens without trouble and ends at
    // once, so by its reads alone it would pass for an empty file.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.path(), "is a folder, not a package"},
        {fifo, "is a named pipe, not a regular file"},
        {socketPath, "is not a regular file"}, // sockets cannot be opened at all
        {"/dev/null", "is a character device, not a regular file"},
        {folder.path() + "/absent.vpk", "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The time covers three ways to reach a file: reading the head, mapping it and opening it
        // as a package. Each must refuse the path by itself.
        const auto start = std::chrono::steady_clock::now();
        // Starts with one byte so that the check below proves a failed read empties the buffer
        // instead of leaving old contents.
        std::vector<uint8_t> head{1};
        std::string reason;
        EXPECT_FALSE(ReadPackageHead(c.path, head, reason));
        EXPECT_TRUE(head.empty());
        std::string mapped;
        EXPECT_EQ(CMappedFile::Map(c.path, mapped), nullptr);
        CVPKFile package;
        EXPECT_FALSE(package.Open(c.path.c_str(), PARCEL_MODE_READ));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // For the socket the exact wording is left open, because the open itself fails and the
        // reason may come from the system. Elsewhere ReadPackageHead must give exactly the reason
        // listed, and the package's error must contain it.
        if (std::string(c.reason) != "is not a regular file") {
            EXPECT_EQ(reason, c.reason);
            EXPECT_NE(package.GetLastError().find(c.reason), std::string::npos) << package.GetLastError();
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
    ::close(sock);
    std::vector<uint8_t> head{1};
    std::string reason;
    // An empty regular file is readable, so this succeeds with an empty head. Deciding that it is
    // no package is left to the later steps.
    EXPECT_TRUE(ReadPackageHead(empty, head, reason)) << reason;
    EXPECT_TRUE(head.empty());
}

} // namespace
