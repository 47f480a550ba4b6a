// A package cut short while it is open (a cache being updated underneath): reading its
// entries ends early with the stream's error, never with a crash.
#include "PackageTestSupport.h"
#include "parcel/Parcel.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/WADWriter.h"
#include "testsupport/packages/XZPWriter.h"

#include <functional>
#include <unistd.h>

using namespace ParcelTest;

namespace {

// Exactly 24 of those reads, so one read before the cut and half the entry lost still leave a good
// stretch to read in between.
constexpr size_t BIG = 3u << 20; // several reads of 131072 bytes

// One kind of package: `write` puts it on disk and `make` gives an unopened object to read it
// with. The path to open and the file to cut are separate because a package's data can lie in
// another file than its directory.
struct Case {
    const char* name;
    std::function<std::unique_ptr<CPackage>()> make;
    // Writes the package; gives the path to open and the file to cut in half.
    std::function<std::pair<std::string, std::string>(const TempFolder&)> write;
};

std::vector<Case> Cases() {
    // The lambdas capture this by value, since they are called after this function has returned.
    const std::vector<uint8_t> big = TestSupport::PatternBytes(7, BIG);
    return {
        {"VPK archive", [] { return std::make_unique<CVPKFile>(); },
         [big](const TempFolder& folder) {
             TestSupport::VPKFixture fixture;
             // The two zeros put the data into archive 0, so pak01_000.vpk is the file to cut and
             // the directory that gets opened stays whole.
             fixture.entries = {{"big.bin", big, 0, 0}};
             const std::string directory = TestSupport::WriteVPK(fixture, folder.path(), "pak01");
             return std::make_pair(directory, folder.path() + "/pak01_000.vpk");
         }},
        {"VPK embedded", [] { return std::make_unique<CVPKFile>(); },
         [big](const TempFolder& folder) {
             TestSupport::VPKFixture fixture;
             // Without those two arguments the data lies in the same file as the directory, so one
             // path serves for opening and for cutting.
             fixture.entries = {{"big.bin", big}};
             const std::string path = TestSupport::WriteVPK(fixture, folder.path(), "addon");
             return std::make_pair(path, path);
         }},
        {"PAK", [] { return std::make_unique<CPAKFile>(); },
         [big](const TempFolder& folder) {
             const std::string path = folder.Write("pak0.pak", TestSupport::BuildPAK({{"big.bin", big}}));
             return std::make_pair(path, path);
         }},
        {"XZP", [] { return std::make_unique<CXZPFile>(); },
         [big](const TempFolder& folder) {
             TestSupport::XZPFixture xzp;
             xzp.entries = {{"big.bin", big}};
             const std::string path = folder.Write("zip0.xzp", TestSupport::BuildXZP(xzp));
             return std::make_pair(path, path);
         }},
        {"GCF", [] { return std::make_unique<CGCFFile>(); },
         [big](const TempFolder& folder) {
             TestSupport::CacheFixture cache;
             cache.files = {{"big.bin", big}};
             const std::string path = folder.Write("cache.gcf", TestSupport::buildGCF(cache));
             return std::make_pair(path, path);
         }},
    };
}

// Gives 0 when the file cannot be examined. The caller subtracts BIG / 2 from it, and the negative
// length that results makes truncate fail, so the test stops there instead of going on with an
// uncut file.
uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

TEST(TruncatedPackage, AStreamCutShortEndsWithItsErrorAfterTheBytesThatRemain) {
    // Every format goes through the same steps: write, open, read once, cut, then read on to the
    // end. The cut takes BIG / 2 bytes off the end of the file, so whatever follows the entry's
    // data goes first.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto [path, cut] = c.write(folder);
        ASSERT_FALSE(path.empty());
        std::unique_ptr<CPackage> package = c.make();
        ASSERT_TRUE(package->Open(path.c_str(), PARCEL_MODE_READ | PARCEL_MODE_VOLATILE))
            << package->GetLastError();
        const CDirectoryFile* file = FindFile(*package, "big.bin");
        ASSERT_NE(file, nullptr);
        Streams::IStream* stream = nullptr;
        ASSERT_TRUE(package->CreateStream(file, stream));
        ASSERT_TRUE(stream->Open(PARCEL_MODE_READ));
        std::vector<uint8_t> buffer(131072), read;
        // The first read must be full and come before the cut, so the stream is already in the
        // middle of the entry when its file shrinks.
        ASSERT_EQ(stream->Read(buffer.data(), buffer.size()), buffer.size());
        read.insert(read.end(), buffer.begin(), buffer.end());
        // Cut inside the entry, past what was read already.
        ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(FileSize(cut) - BIG / 2)), 0);
        // Read returns 0 both at a normal end and after a failure, so the loop stops either way
        // and GetError has to say which it was.
        while (const size_t got = stream->Read(buffer.data(), buffer.size()))
            read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
        // The upper bound proves that the cut reached the entry, the lower one that the bytes of
        // the first read are counted. No exact length is asked for, because the formats place
        // different amounts of data around the entry.
        EXPECT_LT(read.size(), BIG);
        EXPECT_GE(read.size(), buffer.size());
        EXPECT_TRUE(std::equal(read.begin(), read.end(), TestSupport::PatternBytes(7, BIG).begin()))
            << "the bytes before the cut are the entry's";
        // The error must name the file that was cut, which for the VPK archive is not the path the
        // package was opened with.
        EXPECT_NE(stream->GetError().find(cut), std::string::npos) << stream->GetError();
        EXPECT_NE(stream->GetError().find("cut short"), std::string::npos) << stream->GetError();
        // A caller that tries again after the failure gets nothing more.
        EXPECT_EQ(stream->Read(buffer.data(), buffer.size()), 0u) << "a failed stream stays failed";
        stream->Close();
        package->ReleaseStream(stream);
    }
}

TEST(TruncatedPackage, ATextureCutShortMakesNoStream) {
    TempFolder folder;
    const std::vector<uint8_t> texture = TestSupport::BuildMipTexture({"WALL", 256, 256, 3, 256, false});
    const std::string path = folder.Write(
        "textures.wad", TestSupport::BuildWAD({{"WALL", TestSupport::WAD_TYPE_MIP_TEXTURE, texture}}));
    CWADFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    // The lump is named WALL but is listed as a bitmap, under WALL.bmp.
    const CDirectoryFile* file = FindFile(package, "WALL.bmp");
    ASSERT_NE(file, nullptr);
    // Only 64 bytes remain, far less than a 256 by 256 texture needs. The package is already open
    // and the entry found, so it is the making of the stream that meets the missing bytes.
    ASSERT_EQ(::truncate(path.c_str(), 64), 0);
    // Set up before CreateStream, because the reason is looked for in the log and there is no
    // stream to ask for an error.
    LogCapture log;
    Streams::IStream* stream = nullptr;
    EXPECT_FALSE(package.CreateStream(file, stream));
    // A failed CreateStream leaves the pointer null, so there is nothing to release.
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(log.Contains("cut short")) << "the log says why";
}

} // namespace
