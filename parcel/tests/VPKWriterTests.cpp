// The VPK writer: what it packs reads back byte for byte through our reader, in every layout;
// the v2 sections hold the true hashes; the same files give the same bytes; bad input is
// refused with nothing written; an existing package survives a failed or cancelled write.
#include "PackageTestSupport.h"
#include "parcel/Verify.h"
#include "parcel/packages/VPKFile.h"
#include "parcel/writer/TemporaryOutput.h"
#include "parcel/writer/VPKWriter.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/PackageBytes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <nettle/md5.h>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

using namespace ParcelTest;
using TestSupport::PatternBytes;
namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty vector and no failure, so a comparison proves that
// the file exists only when the expected bytes are not empty.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders and replaces an existing file. The ASSERT leaves only this
// function, so a calling test goes on after a failure here.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Every file below `folder` by its relative path.
std::map<std::string, std::vector<uint8_t>> FolderContents(const std::string& folder) {
    // Keys are relative paths with "/", the form the package listing uses, so the two maps can be
    // compared directly. Folders get no key, so an empty folder does not show.
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            contents[entry.path().lexically_relative(folder).generic_string()] = FileBytes(entry.path());
    return contents;
}

// The counterpart of FolderContents: folders, which end in "/" in the listing, are skipped, and a
// file not marked extractable is reported as a failure.
std::map<std::string, std::vector<uint8_t>> PackageContents(CPackage& package) {
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const auto& [path, info] : List(package))
        if (path.back() != '/') {
            EXPECT_TRUE(info.extractable) << path;
            contents[path] = ReadAll(package, path);
        }
    return contents;
}

// Sorted, because directory iteration has no fixed order. Subfolders are named too but not
// entered, so a leftover of either kind shows up in a comparison.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder with what modders' folders hold: nesting, spaces, UTF-8, empty files, names
// without or with odd extensions, files larger than a hash chunk.
void MakeSampleFolder(const std::string& root) {
    WriteFile(root + "/addoninfo.txt", Bytes("\"AddonInfo\"\n{\n\taddonSteamAppID 550\n}\n"));
    WriteFile(root + "/materials/models/props/crate.vmt", Bytes("\"VertexLitGeneric\"\n{\n}\n"));
    WriteFile(root + "/materials/models/props/crate.vtf", PatternBytes(1, 70000));
    // 2,109,497 bytes: far over the 256 KiB archive limit in OptionsFor and long enough to span
    // three 1 MiB hash chunks. The round-trip test looks for bytes from its middle, so it has to
    // stay at least 1,500,064 bytes long.
    WriteFile(root + "/materials/big texture.vtf", PatternBytes(2, (1u << 20) * 2 + 12345));
    WriteFile(root + "/sound/ambient/sp\xC3\xA4t ab\xC3\xA9nd.wav", PatternBytes(3, 4000));
    WriteFile(root + "/maps/empty.bsp", {});
    WriteFile(root + "/empty", {});
    WriteFile(root + "/Makefile", Bytes("all:\n"));
    WriteFile(root + "/.hidden", Bytes("dot file"));
    WriteFile(root + "/ends with dot.", Bytes("dot at the end"));
    WriteFile(root + "/archive.tar.gz", PatternBytes(4, 300));
    WriteFile(root + "/cfg/a b/c d.cfg", Bytes("bind x y\n"));
    for (int i = 0; i < 40; ++i)
        WriteFile(root + "/scripts/s" + std::to_string(i) + ".txt", PatternBytes(100 + i, 500 + i * 97));
}

struct Layout {
    uint32_t version;
    bool split;
    bool preload;
};

std::string LayoutName(const testing::TestParamInfo<Layout>& info) {
    return "v" + std::to_string(info.param.version) + (info.param.split ? "_split" : "_single") +
           (info.param.preload ? "_preload" : "_plain");
}

// Starts from the writer's defaults and sets preload only when the layout asks for it. With
// preload, crate.vmt at 23 bytes fits below the 64-byte limit and lies wholly in the tree.
SVPKWriterOptions OptionsFor(const Layout& layout) {
    SVPKWriterOptions options;
    options.version = layout.version;
    options.split = layout.split;
    options.archiveSizeLimit = 256 * 1024; // several archives, and files larger than one
    if (layout.preload) {
        options.preloadExtensions = {"vmt", "TXT", "cfg"};
        options.preloadMax = 64;
    }
    return options;
}

std::array<uint8_t, 16> MD5(const uint8_t* bytes, size_t size) {
    std::array<uint8_t, 16> digest{};
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, size, bytes);
    md5_digest(&context, 16, digest.data());
    return digest;
}
std::array<uint8_t, 16> Stored(const std::vector<uint8_t>& bytes, size_t at) {
    std::array<uint8_t, 16> digest{};
    std::copy_n(bytes.begin() + static_cast<long>(at), 16, digest.begin());
    return digest;
}

// Checks the v2 sections against the files, from the layout alone.
void ExpectTrueHashes(const std::string& directoryPath, const std::string& stem, bool split) {
    // Reads the files from disk and not through the package reader, so an error shared by writer
    // and reader still shows. This works for version 2 sets only; `stem` is the output path
    // without .vpk, from which the archive names are built.
    const std::vector<uint8_t> dir = FileBytes(directoryPath);
    ASSERT_GE(dir.size(), 28u);
    ASSERT_EQ(LE32(dir, 4), 2u);
    const uint32_t tree = LE32(dir, 8), embedded = LE32(dir, 12), hashes = LE32(dir, 16);
    ASSERT_EQ(LE32(dir, 20), 48u);
    ASSERT_EQ(LE32(dir, 24), 0u); // no signature
    ASSERT_EQ(hashes % 28, 0u);
    // Widened before adding, so the sum cannot wrap at 32 bits. The file ends 48 bytes after the
    // chunk section: the MD5s of the tree, of that section, and of everything before the last one.
    const size_t hashStart = 28 + size_t{tree} + embedded;
    ASSERT_EQ(dir.size(), hashStart + hashes + 48);
    EXPECT_EQ(Stored(dir, hashStart + hashes), MD5(dir.data() + 28, tree));
    EXPECT_EQ(Stored(dir, hashStart + hashes + 16), MD5(dir.data() + hashStart, hashes));
    EXPECT_EQ(Stored(dir, hashStart + hashes + 32), MD5(dir.data(), hashStart + hashes + 32));
    std::map<uint32_t, uint64_t> covered;
    for (size_t at = hashStart; at < hashStart + hashes; at += 28) {
        const uint32_t archive = LE32(dir, at), offset = LE32(dir, at + 4), length = LE32(dir, at + 8);
        // The default 0 of a new key makes the first chunk of an archive start at its beginning;
        // each next one must start at the end of the one before.
        EXPECT_EQ(offset, covered[archive]) << "chunks in order, without gaps";
        covered[archive] = uint64_t{offset} + length;
        std::vector<uint8_t> data;
        // 0x7FFF stands for data kept in the directory file, whose offsets count from the end of
        // the tree. A split set must not have such chunks.
        if (archive == 0x7FFF) {
            EXPECT_FALSE(split);
            data.assign(dir.begin() + 28 + tree, dir.begin() + 28 + tree + embedded);
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "_%03u.vpk", archive);
            data = FileBytes(stem + number);
        }
        ASSERT_LE(uint64_t{offset} + length, data.size());
        EXPECT_LE(length, 1u << 20);
        EXPECT_EQ(Stored(dir, at + 12), MD5(data.data() + offset, length)) << archive << "@" << offset;
    }
    // The chunks were gap-free from 0, so an end equal to the size means that each byte of the
    // archive, or of the embedded area, is under some MD5.
    for (const auto& [archive, end] : covered) {
        if (archive == 0x7FFF) {
            EXPECT_EQ(end, embedded);
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "_%03u.vpk", archive);
        EXPECT_EQ(end, fs::file_size(stem + number)) << "every byte of archive " << archive << " is hashed";
    }
}

// Where the verifier finds problems in the package at `directoryPath`.
std::set<std::string> VerifyProblems(const std::string& directoryPath) {
    // A new package for each call, so that bytes changed on disk since the last call are read
    // again. EXPECT is used because ASSERT cannot return from a function with a result.
    CVPKFile package;
    EXPECT_TRUE(package.Open(directoryPath.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    std::set<std::string> places;
    for (const SVerifyProblem& problem : VerifyPackage(package).problems)
        places.insert(problem.where);
    return places;
}


// Must match the text the verifier uses for a chunk. Archive 0, offset 1048576 and length 1048576
// give "archive 000 bytes 1048576+1048576"; embedded data shows as archive 32767.
std::string ChunkPlace(uint32_t archive, uint32_t offset, uint32_t length) {
    char where[64];
    std::snprintf(where, sizeof where, "archive %03u bytes %u+%u", archive, offset, length);
    return where;
}

class WriterRoundTrip : public testing::TestWithParam<Layout> {};

// Packs the sample folder, reads it back, checks the raw tree and hashes, then damages one byte at
// a time to see that the verifier blames the right parts. The later steps depend on offsets found
// by the earlier ones.
TEST_P(WriterRoundTrip, EveryFileReadsBackAsItWasAndTheSectionsAreTrue) {
    const Layout layout = GetParam();
    TempFolder temp;
    const std::string source = temp.path() + "/addon";
    MakeSampleFolder(source);
    const std::string output = temp.path() + "/out/addon.vpk";
    fs::create_directories(temp.path() + "/out");

    CVPKWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddFolder(source, error)) << error;
    ASSERT_TRUE(writer.Write(output, OptionsFor(layout), error)) << error;
    EXPECT_TRUE(writer.Warnings().empty());

    const std::string directory = CVPKWriter::DirectoryPath(output, layout.split);
    // The directory file comes first in WrittenPaths and the archives follow by number; the flip
    // code below relies on that when it uses i - 1 as the archive number.
    ASSERT_EQ(writer.WrittenPaths().front(), directory);
    std::vector<std::string> expectedNames;
    for (const std::string& path : writer.WrittenPaths())
        expectedNames.push_back(fs::path(path).filename().string());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(FolderNames(temp.path() + "/out"), expectedNames) << "no temporary file is left";
    if (layout.split) {
        EXPECT_GE(writer.WrittenPaths().size(), 4u); // the directory and three archives
        for (size_t i = 1; i < writer.WrittenPaths().size(); ++i) {
            const uint64_t size = fs::file_size(writer.WrittenPaths()[i]);
            // Only an archive holding one file larger than the limit is over it.
            if (size > 256 * 1024) {
                EXPECT_EQ(size, (1u << 20) * 2 + 12345) << writer.WrittenPaths()[i];
            }
        }
    }

    CVPKFile package;
    ASSERT_TRUE(package.Open(directory.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    EXPECT_EQ(PackageContents(package), FolderContents(source));
    ParcelAttribute version;
    ASSERT_TRUE(package.GetAttribute(CVPKFile::VPK_ATTRIBUTE_VERSION, version));
    EXPECT_EQ(version.uiValue, layout.version);

    // Each record's CRC is of the whole file, preload bytes included.
    const std::vector<uint8_t> dir = FileBytes(directory);
    const size_t header = layout.version == 1 ? 12 : 28;
    const std::vector<uint8_t> crate = FileBytes(source + "/materials/models/props/crate.vmt");
    // The first "crate" in the tree must be the .vmt record: crate.vtf has the same base name, and
    // the CRC check below holds only if the vmt group is written first. The record starts after
    // the name and its NUL.
    const std::string record = "crate";
    const auto at = std::search(dir.begin() + header, dir.end(), record.begin(), record.end());
    ASSERT_NE(at, dir.end());
    const size_t recordAt = static_cast<size_t>(at - dir.begin()) + record.size() + 1;
    EXPECT_EQ(LE32(dir, recordAt), TestSupport::Crc32(crate.data(), crate.size()));
    EXPECT_EQ(LE16(dir, recordAt + 4), layout.preload ? crate.size() : 0u);

    if (layout.version == 2) ExpectTrueHashes(directory, temp.path() + "/out/addon", layout.split);

    // The verifier passes the package, and finds a byte flipped in each part of it.
    EXPECT_EQ(VerifyProblems(directory), std::set<std::string>{});
    const bool v2 = layout.version == 2;
    const std::string cratePath = "materials/models/props/crate.vmt", big = "materials/big texture.vtf";
    // One damaged byte: a label for messages, the file and offset to change, and the full set of
    // places the verifier must name, no more and no less.
    struct Flip {
        std::string part;
        std::string file;
        uint64_t offset;
        std::set<std::string> expected;
    };
    std::vector<Flip> flips;
    // Damage to this record makes the file itself fail its check. In version 2 the tree's MD5 and
    // the whole-file MD5 cover the same bytes and fail as well; version 1 has no such hashes.
    std::set<std::string> inTree = {cratePath};
    if (v2) inTree.insert({"tree MD5", "whole-file MD5"});
    flips.push_back({"a record's CRC in the tree", directory, recordAt, inTree});
    // Skips the 18-byte record and 3 bytes of the preload that follows it, landing inside the 23
    // bytes of crate.vmt.
    if (layout.preload) flips.push_back({"preload bytes in the tree", directory, recordAt + 18 + 3, inTree});
    {
        // A byte in the middle of the large file's data, wherever the layout put it.
        const std::vector<uint8_t> content = FileBytes(source + "/" + big);
        // 64 bytes from offset 1,500,000 serve as a fingerprint to find the file's data without
        // going through the tree; the flip lands 10 bytes into them.
        const std::vector<uint8_t> marker(content.begin() + 1500000, content.begin() + 1500064);
        for (size_t i = 0; i < writer.WrittenPaths().size(); ++i) {
            const std::string& path = writer.WrittenPaths()[i];
            const std::vector<uint8_t> bytes = FileBytes(path);
            const auto found = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
            if (found == bytes.end()) continue;
            const auto position = static_cast<uint64_t>(found - bytes.begin()) + 10;
            std::set<std::string> expected = {big};
            if (v2) {
                const uint64_t areaStart = layout.split ? 0 : 28 + LE32(dir, 8);
                const uint64_t areaSize = layout.split ? bytes.size() : LE32(dir, 12);
                // Rounds down to the chunk's start. In a split set the large file is alone in its
                // archive, so the position is 1,500,010, the chunk starts at 1,048,576, and its
                // length is the smaller of 1,048,576 and the 1,060,921 bytes left. Only the last
                // chunk of an area can come out shorter.
                const uint64_t chunk = (position - areaStart) / (1u << 20) * (1u << 20);
                expected.insert(ChunkPlace(layout.split ? static_cast<uint32_t>(i - 1) : 0x7FFF,
                                           static_cast<uint32_t>(chunk),
                                           static_cast<uint32_t>(std::min<uint64_t>(1u << 20, areaSize - chunk))));
                // The whole-file MD5 covers the directory file only, so it notices damaged file
                // data just when that data is embedded.
                if (!layout.split) expected.insert("whole-file MD5");
            }
            flips.push_back({"file data", path, position, expected});
        }
        EXPECT_EQ(flips.back().part, "file data") << "the large file's bytes are found";
    }
    if (v2) {
        const size_t hashStart = 28 + size_t{LE32(dir, 8)} + LE32(dir, 12), hashes = LE32(dir, 16);
        // The first entry's MD5 follows its three 4-byte fields, hence + 12. The chunk is blamed
        // though its data is intact, because the stored and computed hashes differ; the section's
        // MD5 and the whole-file MD5 also cover the entry.
        flips.push_back({"a chunk's MD5",
                         directory,
                         hashStart + 12,
                         {ChunkPlace(LE32(dir, hashStart), LE32(dir, hashStart + 4), LE32(dir, hashStart + 8)),
                          "archive MD5 section MD5", "whole-file MD5"}});
        flips.push_back({"the tree MD5", directory, hashStart + hashes, {"tree MD5", "whole-file MD5"}});
        flips.push_back({"the chunk section's MD5",
                         directory,
                         hashStart + hashes + 16,
                         {"archive MD5 section MD5", "whole-file MD5"}});
        flips.push_back({"the whole-file MD5", directory, hashStart + hashes + 32, {"whole-file MD5"}});
        // Only "header" is expected here, although the whole-file MD5 covers this byte too.
        flips.push_back({"the header's signature size", directory, 24, {"header"}});
    }
    for (const Flip& flip : flips) {
        // The second call restores the byte, so each flip is judged alone and the files are whole
        // again at the end.
        ASSERT_TRUE(TestSupport::flipByte(flip.file, flip.offset));
        EXPECT_EQ(VerifyProblems(directory), flip.expected) << flip.part;
        ASSERT_TRUE(TestSupport::flipByte(flip.file, flip.offset));
    }
    EXPECT_EQ(VerifyProblems(directory), std::set<std::string>{}) << "every flip was undone";
}

INSTANTIATE_TEST_SUITE_P(Layouts, WriterRoundTrip,
                         testing::Values(Layout{1, false, false}, Layout{1, false, true},
                                         Layout{1, true, false}, Layout{1, true, true},
                                         Layout{2, false, false}, Layout{2, false, true},
                                         Layout{2, true, false}, Layout{2, true, true}),
                         LayoutName);

TEST(VPKWriter, WritesTheDocumentedVersion1Example) {
    TempFolder temp;
    WriteFile(temp.path() + "/in/readme.txt", Bytes("hi"));
    WriteFile(temp.path() + "/in/materials/a.vmt", Bytes("abc"));
    CVPKWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddFolder(temp.path() + "/in", error)) << error;
    SVPKWriterOptions options;
    options.version = 1;
    // Extensions are given without a dot. With a limit of one byte, "a" of a.vmt goes into the
    // tree and "bc" stays with the file data.
    options.preloadExtensions = {"vmt"};
    options.preloadMax = 1;
    ASSERT_TRUE(writer.Write(temp.path() + "/x.vpk", options, error)) << error;
    const std::vector<uint8_t> expected = {
        0x34, 0x12, 0xaa, 0x55, 0x01, 0x00, 0x00, 0x00, 0x47, 0x00, 0x00, 0x00, 0x74, 0x78, 0x74,
        0x00, 0x20, 0x00, 0x72, 0x65, 0x61, 0x64, 0x6d, 0x65, 0x00, 0xac, 0x2a, 0x93, 0xd8, 0x00,
        0x00, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00,
        0x76, 0x6d, 0x74, 0x00, 0x6d, 0x61, 0x74, 0x65, 0x72, 0x69, 0x61, 0x6c, 0x73, 0x00, 0x61,
        0x00, 0xc2, 0x41, 0x24, 0x35, 0x01, 0x00, 0xff, 0x7f, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00,
        0x00, 0x00, 0xff, 0xff, 0x61, 0x00, 0x00, 0x00, 0x68, 0x69, 0x62, 0x63};
    EXPECT_EQ(FileBytes(temp.path() + "/x.vpk"), expected);
}

TEST(VPKWriter, TheSameFilesGiveTheSameBytesWhateverTheOrderOnDisk) {
    TempFolder temp;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + (i % 3 ? ".txt" : ".vmt"));
    // Contents depend only on the length of the name, so both folders get equal files although the
    // second is filled in reverse.
    for (const std::string& name : names)
        WriteFile(temp.path() + "/a/" + name, PatternBytes(static_cast<uint32_t>(name.size()) * 31u, 2000));
    std::reverse(names.begin(), names.end());
    for (const std::string& name : names)
        WriteFile(temp.path() + "/b/" + name, PatternBytes(static_cast<uint32_t>(name.size()) * 31u, 2000));

    SVPKWriterOptions options;
    options.split = true;
    // The 200 .txt files hold 400,000 bytes and are not preloaded, so this limit yields several
    // archives and the comparison covers how files are divided among them.
    options.archiveSizeLimit = 100000;
    options.preloadExtensions = {"vmt"};
    std::vector<std::vector<std::vector<uint8_t>>> outputs;
    for (const char* folder : {"a", "b", "a"}) {
        CVPKWriter writer;
        std::string error;
        ASSERT_TRUE(writer.AddFolder(temp.path() + "/" + folder, error)) << error;
        // 1, 2 and 3 workers in turn. The first comparison therefore varies both folder and worker
        // count, the second only the worker count.
        options.threads = outputs.size() + 1u; // the worker count changes nothing either
        const std::string out = temp.path() + "/" + std::to_string(outputs.size()) + ".vpk";
        ASSERT_TRUE(writer.Write(out, options, error)) << error;
        outputs.emplace_back();
        for (const std::string& path : writer.WrittenPaths())
            outputs.back().push_back(FileBytes(path));
    }
    EXPECT_GT(outputs[0].size(), 2u);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

TEST(VPKWriter, ATenThousandFileFolderRoundTrips) {
    TempFolder temp;
    const std::string source = temp.path() + "/many";
    for (int i = 0; i < 10000; ++i) {
        // The running number keeps names unique across 10 levels and 97 subfolder names; one file
        // in 13 is left empty and the rest have fewer than 1,500 bytes.
        const std::string name = source + "/level" + std::to_string(i % 10) + "/sub " +
                                 std::to_string(i % 97) + "/n\xC3\xBC" + std::to_string(i) +
                                 (i % 5 ? ".vmt" : ".dat");
        WriteFile(name,
                  i % 13 == 0 ? std::vector<uint8_t>() : PatternBytes(static_cast<uint32_t>(i), i % 1500));
    }
    // Split, and as one file, where jobs of many small files end on hash chunk boundaries.
    for (const bool split : {true, false}) {
        CVPKWriter writer;
        std::string error;
        ASSERT_TRUE(writer.AddFolder(source, error)) << error;
        EXPECT_EQ(writer.FileCount(), 10000u);
        SVPKWriterOptions options;
        options.split = split;
        options.archiveSizeLimit = 1u << 20;
        options.preloadExtensions = {"vmt"};
        options.preloadMax = 100;
        ASSERT_TRUE(writer.Write(temp.path() + "/many.vpk", options, error)) << error;
        const std::string directory = CVPKWriter::DirectoryPath(temp.path() + "/many.vpk", split);
        CVPKFile package;
        ASSERT_TRUE(package.Open(directory.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        EXPECT_EQ(PackageContents(package), FolderContents(source));
        ExpectTrueHashes(directory, temp.path() + "/many", split);
        EXPECT_EQ(VerifyProblems(directory), std::set<std::string>{});
    }
}

TEST(VPKWriter, RefusesWhatAPackageCannotHoldAndWritesNothing) {
    TempFolder temp;
    WriteFile(temp.path() + "/in/ok.txt", Bytes("fine"));
    // A sparse file of 4 GiB, one byte more than a record's length field holds.
    {
        const std::string huge = temp.path() + "/in/video/huge.bik";
        fs::create_directories(temp.path() + "/in/video");
        const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
        ::close(fd);
    }
    fs::create_directories(temp.path() + "/out");
    CVPKWriter writer;
    std::string error;
    // AddFolder itself refuses the folder, so Write is never reached. The message must name the
    // file and its size.
    EXPECT_FALSE(writer.AddFolder(temp.path() + "/in", error));
    EXPECT_NE(error.find("huge.bik"), std::string::npos) << error;
    EXPECT_NE(error.find("4294967296"), std::string::npos) << error;
    EXPECT_TRUE(FolderNames(temp.path() + "/out").empty());

    // Names that extraction would refuse, or that the tree cannot tell apart.
    const std::string file = temp.path() + "/in/ok.txt";
    struct Case {
        std::string path;
        std::string reason;
    };
    // Each path goes with a valid source file, so only the name can be the cause. The explicit
    // length 3 keeps the NUL inside the string, and \xE9 followed by "." is not valid UTF-8. The
    // server path counts as absolute because its backslashes are read as separators.
    const std::vector<Case> cases = {
        {"../up.txt", "\"..\""},
        {"a/../../b.txt", "\"..\""},
        {"/etc/passwd", "absolute"},
        {"\\\\server\\x", "absolute"},
        {"a//b.txt", "empty name"},
        {"a/./b.txt", "\".\""},
        {"", "empty"},
        {std::string("a\0b", 3), "NUL"},
        {"caf\xE9.txt", "UTF-8"},
        {"dir/", "empty name"},
    };
    for (const Case& c : cases) {
        CVPKWriter refused;
        EXPECT_FALSE(refused.AddFile(c.path, file, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
    // "\" from the caller is a separator; on disk it is part of a name, which extraction refuses.
    CVPKWriter separators;
    EXPECT_TRUE(separators.AddFile("materials\\a.vmt", file, error)) << error;
    ASSERT_TRUE(separators.Write(temp.path() + "/out/sep.vpk", {}, error)) << error;
    CVPKFile package;
    ASSERT_TRUE(package.Open((temp.path() + "/out/sep.vpk").c_str(), PARCEL_MODE_READ));
    EXPECT_EQ(ReadAll(package, "materials/a.vmt"), Bytes("fine"));
    WriteFile(temp.path() + "/slash/a\\b.txt", Bytes("x"));
    CVPKWriter fromDisk;
    EXPECT_FALSE(fromDisk.AddFolder(temp.path() + "/slash", error));
    EXPECT_NE(error.find("backslash"), std::string::npos) << error;

    // Refused at Write, before any file is made.
    struct WriteCase {
        // These paths pass AddFile and are caught only by Write, which sees the set as a whole
        // together with the options.
        std::vector<std::string> paths;
        SVPKWriterOptions options;
        std::string reason;
    };
    SVPKWriterOptions version3;
    version3.version = 3;
    SVPKWriterOptions tooMuchPreload;
    // The record's preload size has 16 bits, so 65,535 is the most it can hold.
    tooMuchPreload.preloadMax = 70000;
    // The first two paths become one once "\" turns into "/". A folder named " " would look like
    // the root, which the tree writes as a single space.
    const std::vector<WriteCase> writeCases = {
        {{"a/b.txt", "a\\b.txt"}, {}, "given twice"},
        {{" /b.txt"}, {}, "\" \""},
        {{"a.txt"}, version3, "version 3"},
        {{"a.txt"}, tooMuchPreload, "preloaded"},
    };
    for (const WriteCase& c : writeCases) {
        CVPKWriter refused;
        for (const std::string& path : c.paths)
            ASSERT_TRUE(refused.AddFile(path, file, error)) << error;
        EXPECT_FALSE(refused.Write(temp.path() + "/out/refused.vpk", c.options, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // sep.vpk came from the accepted write above; the refused ones added no file, not even a
    // temporary one.
    EXPECT_EQ(FolderNames(temp.path() + "/out"), std::vector<std::string>{"sep.vpk"});
}

TEST(VPKWriter, LinksToFilesAreFollowedAndOtherThingsSkippedWithAWarning) {
    TempFolder temp;
    WriteFile(temp.path() + "/outside/real.txt", Bytes("through the link"));
    WriteFile(temp.path() + "/in/own.txt", Bytes("own"));
    fs::create_symlink(temp.path() + "/outside/real.txt", temp.path() + "/in/linked.txt");
    // A linked folder is skipped, while the link to a file is packed under the link's name. The
    // pipe is the second thing skipped; opening one for reading would block until another process
    // opens it for writing.
    fs::create_directory_symlink(temp.path() + "/outside", temp.path() + "/in/folderlink");
    ASSERT_EQ(::mkfifo((temp.path() + "/in/pipe").c_str(), 0600), 0);
    CVPKWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddFolder(temp.path() + "/in", error)) << error;
    ASSERT_TRUE(writer.Write(temp.path() + "/p.vpk", {}, error)) << error;
    ASSERT_EQ(writer.Warnings().size(), 2u);
    CVPKFile package;
    ASSERT_TRUE(package.Open((temp.path() + "/p.vpk").c_str(), PARCEL_MODE_READ));
    EXPECT_EQ(PackageContents(package),
              (std::map<std::string, std::vector<uint8_t>>{{"linked.txt", Bytes("through the link")},
                                                           {"own.txt", Bytes("own")}}));
}

// An existing package is replaced only by a complete new one.
TEST(VPKWriter, AnExistingPackageStaysUntilTheNewOneIsCompleteAndSurvivesACancel) {
    TempFolder temp;
    for (int i = 0; i < 64; ++i)
        WriteFile(temp.path() + "/in/f" + std::to_string(i) + ".bin",
                  PatternBytes(static_cast<uint32_t>(i), 300000));
    const std::vector<uint8_t> old = Bytes("the old package");
    const std::string output = temp.path() + "/out/addon.vpk";
    WriteFile(output, old);

    // Cancelled at once, or once bytes are written (for one file, while its MD5 follows).
    for (const bool split : {false, true})
        for (const bool late : {false, true}) {
            // When split, the new files would be addon_dir.vpk and its archives, so addon.vpk must
            // be untouched and alone in the folder in either case.
            std::atomic<bool> cancel{false};
            CVPKWriter writer;
            std::string error;
            ASSERT_TRUE(writer.AddFolder(temp.path() + "/in", error)) << error;
            // The writer is given a pointer to the flag, so `cancel` is declared before the writer
            // and outlives it.
            writer.SetCancelFlag(&cancel);
            bool checked = false;
            writer.SetProgress([&](uint64_t done, uint64_t) {
                checked = true;
                EXPECT_EQ(FileBytes(output), old);
                // An early cancel is set at the first progress call, a late one at the first that
                // reports bytes done.
                if (!late || done > 0) cancel = true;
            });
            SVPKWriterOptions options;
            options.split = split;
            options.threads = 1;
            EXPECT_FALSE(writer.Write(output, options, error));
            EXPECT_TRUE(writer.WasCancelled()) << error;
            EXPECT_TRUE(checked);
            EXPECT_EQ(FileBytes(output), old);
            EXPECT_EQ(FolderNames(temp.path() + "/out"), std::vector<std::string>{"addon.vpk"});
        }

    // Left alone, the writer replaces it, and the old bytes are there until the very end.
    CVPKWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddFolder(temp.path() + "/in", error)) << error;
    uint64_t calls = 0;
    writer.SetProgress([&](uint64_t, uint64_t) {
        ++calls;
        // Runs on each progress call, so the new package can only be put in place after the last
        // of them.
        EXPECT_EQ(FileBytes(output), old);
    });
    ASSERT_TRUE(writer.Write(output, {}, error)) << error;
    EXPECT_GT(calls, 0u);
    CVPKFile package;
    ASSERT_TRUE(package.Open(output.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    EXPECT_EQ(PackageContents(package), FolderContents(temp.path() + "/in"));
    EXPECT_EQ(FolderNames(temp.path() + "/out"), std::vector<std::string>{"addon.vpk"});
    EXPECT_EQ(fs::status(output).permissions() & fs::perms::others_read, fs::perms::others_read)
        << "the package is not left private like a temporary file";
}

TEST(VPKWriter, APackageWrittenIntoItsFolderLeavesItsEarlierSelfOut) {
    TempFolder temp;
    WriteFile(temp.path() + "/in/a.txt", Bytes("a"));
    // Named like an archive, but of another set, so it has to be packed.
    WriteFile(temp.path() + "/in/other_000.vpk", Bytes("not ours"));
    for (const bool split : {false, true}) {
        for (int round = 0; round < 2; ++round) {
            CVPKWriter writer;
            std::string error;
            ASSERT_TRUE(writer.AddFolder(temp.path() + "/in", error)) << error;
            SVPKWriterOptions options;
            options.split = split;
            ASSERT_TRUE(writer.Write(temp.path() + "/in/self.vpk", options, error)) << error;
            EXPECT_EQ(writer.FileCount(), 2u) << "a.txt and other_000.vpk only";
            // The first round finds no earlier package. The second leaves out what the first
            // wrote, with one warning a file: 1 for self.vpk, 2 for self_dir.vpk and self_000.vpk.
            EXPECT_EQ(writer.Warnings().size(), round == 0 ? 0u : writer.WrittenPaths().size());
        }
        for (const std::string& name : split ? std::vector<std::string>{"self_dir.vpk", "self_000.vpk"}
                                             : std::vector<std::string>{"self.vpk"})
            fs::remove(temp.path() + "/in/" + name);
    }
}

// More archives than the process may hold open at once.
TEST(VPKWriter, WritesSetsOfMoreArchivesThanOpenFilesAllowed) {
    TempFolder temp;
    for (int i = 0; i < 300; ++i)
        WriteFile(temp.path() + "/in/f" + std::to_string(i) + ".txt",
                  PatternBytes(static_cast<uint32_t>(i), 10));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges. 128 is
    // well below the 301 files to be written.
    lowered.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    CVPKWriter writer;
    std::string error;
    // Results are kept in `written` and asserted after the limit is restored; an ASSERT in between
    // would return and leave the lowered limit to the tests that follow.
    bool written = writer.AddFolder(temp.path() + "/in", error);
    SVPKWriterOptions options;
    options.split = true;
    options.archiveSizeLimit = 10; // one file per archive
    written = written && writer.Write(temp.path() + "/many.vpk", options, error);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(writer.WrittenPaths().size(), 301u);
    CVPKFile package;
    ASSERT_TRUE(package.Open((temp.path() + "/many_dir.vpk").c_str(), PARCEL_MODE_READ))
        << package.GetLastError();
    EXPECT_EQ(PackageContents(package), FolderContents(temp.path() + "/in"));
}

TEST(VPKWriter, AFailedWriteLeavesNothingUnderAFinalName) {
    TempFolder temp;
    WriteFile(temp.path() + "/in/a.txt", Bytes("a"));
    WriteFile(temp.path() + "/in/b.txt", Bytes("b"));
    CVPKWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddFolder(temp.path() + "/in", error)) << error;
    fs::remove(temp.path() + "/in/b.txt"); // gone between listing and writing
    fs::create_directories(temp.path() + "/out");
    SVPKWriterOptions options;
    options.split = true;
    // The writer still lists b.txt, so the failure comes when the file is needed. Neither a
    // finished nor a temporary file may remain.
    EXPECT_FALSE(writer.Write(temp.path() + "/out/x.vpk", options, error));
    EXPECT_NE(error.find("b.txt"), std::string::npos) << error;
    EXPECT_TRUE(FolderNames(temp.path() + "/out").empty());
}

} // namespace

namespace {

// Fails the rename numbered `failingRename` (from 1), once; without `canSwap`, as a file system
// that cannot swap two files.
int failingRename = 0;
// Counts the renames tried since the test last set it to 0; swaps refused for lack of support are
// not counted.
int renameCalls = 0;
bool canSwap = true;
int RenameFailingOnce(const char* from, const char* to, unsigned flags) {
    // EINVAL is what renameat2 reports when the file system does not support a flag. Returning
    // before the count keeps the numbering to renames that are passed on or made to fail.
    if ((flags & RENAME_EXCHANGE) && !canSwap) {
        errno = EINVAL;
        return -1;
    }
    // Only this one call fails; later ones go through, so the commit can undo what it has done.
    if (++renameCalls == failingRename) {
        errno = EIO;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// Replacing a set: whichever rename fails, every name holds what it held before.
TEST(TemporaryOutput, AFailedRenameLeavesTheEarlierSetAsItWas) {
    TempFolder temp;
    const std::vector<std::string> oldSet = {"pak_dir.vpk", "pak_000.vpk", "pak_001.vpk"};
    // Three names replace existing files and pak_002.vpk is new, so a failed commit may have to
    // put files back and also take one away.
    const std::vector<std::string> newSet = {"pak_dir.vpk", "pak_000.vpk", "pak_001.vpk", "pak_002.vpk"};
    for (const bool swapping : {true, false}) {
        canSwap = swapping;
        // Each round fails one rename later. When the number exceeds the renames a commit makes,
        // nothing fails, the commit succeeds and the loop ends; 20 is only a stop in case it never
        // does.
        for (failingRename = 1; failingRename < 20; ++failingRename) {
            for (const std::string& name : FolderNames(temp.path()))
                fs::remove(temp.path() + "/" + name);
            for (const std::string& name : oldSet)
                WriteFile(temp.path() + "/" + name, Bytes("old " + name));
            renameCalls = 0;
            std::string error;
            bool committed = false;
            {
                // The inner scope destroys the output before the folder is examined, so its
                // cleanup of temporary files is part of what is checked.
                CTemporaryOutput output(RenameFailingOnce);
                for (const std::string& name : newSet) {
                    const int fd = output.Create(temp.path() + "/" + name, error);
                    ASSERT_GE(fd, 0) << error;
                    const std::string text = "new " + name;
                    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                }
                committed = output.Commit(error);
            }
            const std::string context =
                (swapping ? "swapping, rename " : "linking, rename ") + std::to_string(failingRename) + ": " + error;
            // All or nothing: the folder must match one set completely in names and contents, and
            // Commit's result says which.
            const std::vector<std::string>& expected = committed ? newSet : oldSet;
            std::vector<std::string> sorted = expected;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(FolderNames(temp.path()), sorted) << context;
            for (const std::string& name : expected)
                EXPECT_EQ(FileBytes(temp.path() + "/" + name), Bytes((committed ? "new " : "old ") + name))
                    << context;
            if (committed) break;
            EXPECT_NE(error.find("in place"), std::string::npos) << context;
        }
        EXPECT_GT(failingRename, 1) << "at least one failure was tried";
        EXPECT_LT(failingRename, 20) << "the commit succeeds once no rename fails";
    }
    canSwap = true;
}

// Four archives of 1,000 bytes each, or two when `fewer`.
void MakeArchiveFolder(const std::string& folder, bool fewer) {
    // Emptied first, or f2.bin and f3.bin of a larger call would stay in a smaller set.
    fs::remove_all(folder);
    for (int i = 0; i < (fewer ? 2 : 4); ++i)
        WriteFile(folder + "/f" + std::to_string(i) + ".bin", PatternBytes(static_cast<uint32_t>(i), 1000));
}

TEST(VPKWriter, ReplacingASetLeavesNoArchiveOfTheOldOneAndAFailureKeepsItWhole) {
    TempFolder temp;
    const std::string in = temp.path() + "/in", out = temp.path() + "/out";
    fs::create_directories(out);
    SVPKWriterOptions options;
    options.split = true;
    // Equal to the size of one file, so each file gets its own archive.
    options.archiveSizeLimit = 1000;
    // Writes to the same output name each time and hands back success and warnings; Write is not
    // reached when AddFolder fails.
    const auto pack = [&](bool fewer, std::string& error) {
        MakeArchiveFolder(in, fewer);
        CVPKWriter writer;
        const bool written = writer.AddFolder(in, error) && writer.Write(out + "/pak.vpk", options, error);
        return std::make_pair(written, writer.Warnings());
    };
    std::string error;
    ASSERT_TRUE(pack(false, error).first) << error;
    ASSERT_EQ(FolderNames(out),
              (std::vector<std::string>{"pak_000.vpk", "pak_001.vpk", "pak_002.vpk", "pak_003.vpk", "pak_dir.vpk"}));

    // A smaller set: the archives past its own are gone, and said so.
    WriteFile(out + "/pak_0007.vpk", Bytes("not a name the writer gives"));
    // The set shrinks from four archives to two. pak_002.vpk and pak_003.vpk are removed with a
    // warning each, while pak_0007.vpk stays: archive numbers are padded to three digits, so
    // number 7 would be pak_007.vpk.
    const auto [written, warnings] = pack(true, error);
    ASSERT_TRUE(written) << error;
    const std::vector<std::string> smallSet = {"pak_000.vpk", "pak_0007.vpk", "pak_001.vpk", "pak_dir.vpk"};
    EXPECT_EQ(FolderNames(out), smallSet);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("pak_002.vpk"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("pak_003.vpk"), std::string::npos) << warnings[1];
    EXPECT_EQ(VerifyProblems(out + "/pak_dir.vpk"), std::set<std::string>{});

    // A larger set that cannot be put in place, since a folder holds one of its names: the
    // smaller set stays whole, and nothing of the new one is left.
    fs::create_directories(out + "/pak_002.vpk/inside");
    std::vector<std::vector<uint8_t>> before;
    for (const char* name : {"pak_dir.vpk", "pak_000.vpk", "pak_001.vpk"})
        before.push_back(FileBytes(out + "/" + name));
    EXPECT_FALSE(pack(false, error).first);
    EXPECT_NE(error.find("pak_002.vpk"), std::string::npos) << error;
    std::vector<std::string> withFolder = smallSet;
    withFolder.push_back("pak_002.vpk");
    std::sort(withFolder.begin(), withFolder.end());
    EXPECT_EQ(FolderNames(out), withFolder);
    std::vector<std::vector<uint8_t>> after;
    for (const char* name : {"pak_dir.vpk", "pak_000.vpk", "pak_001.vpk"})
        after.push_back(FileBytes(out + "/" + name));
    // Equal names alone would not show a half-done replacement, as both sets use these three
    // names, so the bytes are compared.
    EXPECT_EQ(after, before);
}

} // namespace
