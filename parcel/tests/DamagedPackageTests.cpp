// Every kind, opened from thousands of damaged copies of a good package: random bytes
// overwritten, fields set to extreme values, the file cut short. Whatever Open decides, it
// must not crash or hang, and every file it calls extractable must stream exactly its size.

#include "PackageTestSupport.h"
#include "parcel/packages/BSPFile.h"
#include "parcel/packages/PAKFile.h"
#include "parcel/packages/VPKFile.h"
#include "parcel/packages/WADFile.h"
#include "parcel/packages/XZPFile.h"
#include "testsupport/packages/BSPWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/WADWriter.h"
#include "testsupport/packages/XZPWriter.h"

#include <functional>
#include <random>

using namespace ParcelTest;
using TestSupport::PatternBytes;

namespace {

// Walks with its own stack instead of recursion, because a damaged directory may nest folders
// deeply. The pointers lead into the package's tree, so they are for use while the package is
// open. Files come out in no particular order.
std::vector<const CDirectoryFile*> Files(const CDirectoryFolder* folder) {
    std::vector<const CDirectoryFile*> files;
    std::vector<const CDirectoryFolder*> pending = {folder};
    while (!pending.empty()) {
        const CDirectoryFolder* current = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < current->GetCount(); ++i) {
            const CDirectoryItem* item = current->GetItem(i);
            if (item->GetType() == DIRECTORY_ITEM_FOLDER)
                pending.push_back(static_cast<const CDirectoryFolder*>(item));
            else
                files.push_back(static_cast<const CDirectoryFile*>(item));
        }
    }
    return files;
}

// Streams every extractable file; false when a stream is short, long or cannot be made.
bool StreamsMatchSizes(CPackage& package, std::string& problem) {
    std::vector<uint8_t> buffer(131072);
    for (const CDirectoryFile* file : Files(package.GetRoot())) {
        // An entry marked as not extractable promises nothing about its bytes, so it is not tried.
        if (!file->GetExtractable()) continue;
        Streams::IStream* stream = nullptr;
        if (!package.CreateStream(file, stream) || !stream->Open(PARCEL_MODE_READ)) {
            problem = std::string("no stream for extractable ") + file->GetName();
            // The stream may have been made and then failed to open, in which case it still has to
            // be given back.
            if (stream != nullptr) package.ReleaseStream(stream);
            return false;
        }
        uint64_t total = 0;
        // Reads until the stream gives nothing rather than up to the expected size, so that
        // surplus bytes are noticed too.
        while (size_t got = stream->Read(buffer.data(), buffer.size()))
            total += got;
        // Three numbers must agree: the bytes delivered, the size in the directory and the size
        // the stream states. A stream that fails midway shows up here as a short total.
        const bool same = total == package.GetFileSize64(file) && total == stream->GetStreamSize();
        stream->Close();
        package.ReleaseStream(stream);
        if (!same) {
            problem = std::string("stream of ") + file->GetName() + " differs from its size";
            return false;
        }
    }
    return true;
}

// Returns a copy with one to four damages applied in turn, so a later one may hit a file already
// cut. The loop stops once nothing is left, because the modulo below would then divide by zero.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& good, std::mt19937& random) {
    std::vector<uint8_t> bytes = good;
    const int damages = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < damages && !bytes.empty(); ++d) {
        const size_t at = random() % bytes.size();
        switch (random() % 5) {
        case 0:
            bytes[at] = static_cast<uint8_t>(random());
            break;
        case 1: // an extreme 32-bit value
            // Four bytes are drawn separately, which gives mixtures of the two values. FF FF FF
            // 7F, for example, reads as 0x7FFFFFFF in little-endian order, the largest signed
            // number, and four times FF as -1. Close to the end of the file fewer bytes are
            // written.
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = random() % 2 ? 0xFF : 0x7F;
            break;
        case 2: // a small value, the kind that redirects offsets into headers
            // The first byte is the lowest in little-endian order, so the field becomes a number
            // from 0 to 63.
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = i == 0 ? random() % 64 : 0;
            break;
        case 3:
            // The new length lies below the old one, so this removes at least one byte, and the
            // whole file when `at` is 0.
            bytes.resize(at);
            break;
        default:
            bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        }
    }
    return bytes;
}

// Pairs a good file with a way to make its reader. A new reader is made for each round, so that no
// state from an earlier copy can hide or cause a failure.
struct Kind {
    const char* name;
    std::vector<uint8_t> good;
    std::function<std::unique_ptr<CPackage>()> make;
};

// The samples mix ordinary entries with special ones, such as partly preloaded data, an empty
// texture slot, an external texture and an entry without a name, so that damage reaches those
// paths too. Of the VPK just the directory is kept, and so just that is damaged.
std::vector<Kind> Kinds() {
    TestSupport::VPKFixture vpk;
    vpk.entries = {{.path = "a.txt", .data = PatternBytes(1, 40), .preloadBytes = 8},
                   {.path = "dir/sub/b.bin", .data = PatternBytes(2, 300)},
                   {.path = "dir/c", .data = Bytes("no extension")}};
    const TestSupport::MipTextureFixture texture{.name = "WALL", .width = 16, .height = 32, .seed = 3};
    TestSupport::BSPFixture level;
    level.textures = {TestSupport::BuildMipTexture(texture), std::nullopt,
                      TestSupport::BuildMipTexture({.name = "OUT", .external = true}),
                      TestSupport::BuildMipTexture({.name = "FLOOR", .width = 32, .height = 16, .seed = 4})};
    return {
        {"VPK", TestSupport::BuildVPK(vpk).directory, [] { return std::make_unique<CVPKFile>(); }},
        {"PAK",
         TestSupport::BuildPAK(
             {{.name = "maps/a.bsp", .data = PatternBytes(4, 100)}, {.name = "b.txt", .data = Bytes("b")}}),
         [] { return std::make_unique<CPAKFile>(); }},
        {"WAD",
         TestSupport::BuildWAD({{.name = "WALL", .data = TestSupport::BuildMipTexture(texture)},
                                {.name = "{LOGO",
                                 .type = TestSupport::WAD_TYPE_PALETTE,
                                 .data = TestSupport::BuildMipTexture(texture)},
                                {.name = "RAW", .type = 0x44, .data = PatternBytes(5, 50)}}),
         [] { return std::make_unique<CWADFile>(); }},
        {"BSP", TestSupport::BuildBSP(level), [] { return std::make_unique<CBSPFile>(); }},
        {"XZP",
         TestSupport::BuildXZP(
             {.entries = {{.path = "a\\b.txt", .data = PatternBytes(6, 700), .preloadBytes = 16},
                          {.path = "c.txt", .data = Bytes("c"), .named = false}}}),
         [] { return std::make_unique<CXZPFile>(); }},
    };
}

TEST(DamagedPackages, NeverCrashAndExtractableFilesStreamTheirSize) {
    TempFolder folder;
    LogCapture quiet; // thousands of failures: keep them out of the system log
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        // The seed is fixed and the generator starts afresh for each kind, so a failure in a given
        // round can be repeated, and a new kind does not change the damage done to the others.
        std::mt19937 random(20261221);
        const std::string path = folder.Write(std::string("damaged.") + kind.name, kind.good);
        {
            auto package = kind.make();
            // The undamaged file has to open first: if the sample itself were bad, the refusals
            // below would prove nothing. The inner block destroys this package before its file is
            // replaced.
            ASSERT_TRUE(package->Open(path.c_str(), PARCEL_MODE_READ)) << package->GetLastError();
        }
        int opened = 0;
        for (int round = 0; round < 3000; ++round) {
            // A fresh file each round: truncating one in place makes the file system flush it.
            std::filesystem::remove(path);
            folder.Write(std::string("damaged.") + kind.name, Damaged(kind.good, random));
            auto package = kind.make();
            if (!package->Open(path.c_str(), PARCEL_MODE_READ | PARCEL_MODE_VOLATILE)) {
                // Refusing a damaged file is a good outcome, provided that Open gives a reason and
                // leaves no tree behind.
                ASSERT_FALSE(package->GetLastError().empty());
                ASSERT_EQ(package->GetRoot(), nullptr);
                continue;
            }
            ++opened;
            std::string problem;
            // Stops at the first mismatch, and the message names the round, which together with
            // the fixed seed is enough to recreate the damaged file.
            ASSERT_TRUE(StreamsMatchSizes(*package, problem)) << problem << " in round " << round;
            package->Close();
        }
        EXPECT_GT(opened, 0); // the damage leaves some copies readable, so streams are exercised
    }
}

} // namespace
