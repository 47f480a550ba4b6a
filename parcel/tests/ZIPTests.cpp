// ZIP packages: stored and deflated entries read back exactly, folders from paths, names in
// UTF-8 or CP437 as each entry says, encrypted entries listed but not extractable, and a CRC
// that does not match ending the stream with an error.
#include "PackageTestSupport.h"
#include "parcel/Parcel.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/ZIPWriter.h"

#include <algorithm>

using namespace ParcelTest;

namespace {

TEST(ZIPFile, ListsAndReadsStoredAndDeflatedEntries) {
    TempFolder folder;
    const std::vector<uint8_t> big = TestSupport::PatternBytes(9, 700000);
    // The flags after the data mean deflated, name in UTF-8 and encrypted, in that order. Byte
    // 0x81 is ü in CP437, so that name must be listed as the UTF-8 bytes C3 BC. The literal is
    // split after \x81 because the b and e that follow would otherwise be read as further hex
    // digits.
    const std::string path = folder.Write(
        "mod.zip", TestSupport::BuildZIP({{"materials/", {}},
                                          {"materials/brick.vmt", Bytes("\"LightmappedGeneric\" {}")},
                                          {"models/big.mdl", big, true},
                                          {"sound\\win.wav", Bytes("RIFF"), true},
                                          {"empty/", {}},
                                          {"caf\xC3\xA9.txt", Bytes("utf8")},
                                          {std::string("\x81"
                                                       "ber.txt"),
                                           Bytes("cp437"), false, false},
                                          {"secret.txt", Bytes("xxxxxxxxxxxx"), false, true, true}}));
    LogCapture log;
    CZIPFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    const auto listed = List(package);
    // models/ and sound/ have no entry of their own and come from the paths of their files, one of
    // them written with a backslash. The encrypted entry keeps its size of 12 but is marked not
    // extractable.
    const std::map<std::string, FileInfo> expected = {
        {"materials/", {}},
        {"materials/brick.vmt", {23, true}},
        {"models/", {}},
        {"models/big.mdl", {700000, true}},
        {"sound/", {}},
        {"sound/win.wav", {4, true}},
        {"empty/", {}},
        {"caf\xC3\xA9.txt", {4, true}},
        {"\xC3\xBC"
         "ber.txt",
         {5, true}},
        {"secret.txt", {12, false}},
    };
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ReadAll(package, "models/big.mdl"), big);
    EXPECT_EQ(ReadAll(package, "sound/win.wav"), Bytes("RIFF"));
    EXPECT_EQ(ReadAll(package, "\xC3\xBC"
                               "ber.txt"),
              Bytes("cp437"));
    EXPECT_TRUE(log.Contains("secret.txt is not extractable: it is encrypted"));
    Streams::IStream* stream = nullptr;
    EXPECT_FALSE(package.CreateStream(FindFile(package, "secret.txt"), stream));
    EXPECT_STREQ(package.GetTypeName(), "ZIP");
}

TEST(ZIPFile, AnEntryWhoseCRCDiffersEndsWithAnError) {
    TempFolder folder;
    // Both storage methods are tried, since the checksum has to be compared whether or not the
    // data is inflated first.
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const std::string path = folder.Write(
            "bad.zip",
            TestSupport::BuildZIP({{"a.txt", Bytes("hello world"), deflate, true, false, 0x12345678u}}));
        CZIPFile package;
        ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
        Streams::IStream* stream = nullptr;
        ASSERT_TRUE(package.CreateStream(FindFile(package, "a.txt"), stream));
        ASSERT_TRUE(stream->Open(PARCEL_MODE_READ));
        std::vector<uint8_t> buffer(131072);
        // Opening the stream succeeds because the CRC can only be judged once all the data has
        // gone through it. Read returns 0 both at a normal end and after a failure, so a caller
        // has to ask GetError after the loop to tell them apart.
        while (stream->Read(buffer.data(), buffer.size()) != 0) {
        }
        EXPECT_NE(stream->GetError().find("CRC"), std::string::npos) << stream->GetError();
        package.ReleaseStream(stream);
    }
}

TEST(ZIPFile, WhatIsNoZIPIsRefusedWithAReason) {
    TempFolder folder;
    std::vector<uint8_t> cut = TestSupport::BuildZIP({{"a.txt", Bytes("hello")}});
    // The end of central directory record takes 22 bytes when it has no comment. Losing 10 leaves
    // it incomplete, and without it the reader cannot find the directory.
    cut.erase(cut.end() - 10, cut.end());
    for (const auto& bytes : {Bytes("PK not a zip"), cut}) {
        const std::string path = folder.Write("broken.zip", bytes);
        CZIPFile package;
        EXPECT_FALSE(package.Open(path.c_str(), PARCEL_MODE_READ));
        EXPECT_NE(package.GetLastError().find("not a ZIP archive"), std::string::npos)
            << package.GetLastError();
    }
}

TEST(ZIPFile, AZIP64EntryOverFourGiBIsListedAndReadToItsEnd) {
    TempFolder folder;
    // The size is 4294968296, which cut to 32 bits would be just 1000. A truncated size anywhere
    // on the way therefore shows up in GetFileSize64 or in the total read.
    constexpr uint64_t size = (4ull << 30) + 1000;
    const std::string path = folder.path() + "/big.zip";
    ASSERT_TRUE(TestSupport::WriteSparseZIP64(path, "maps/huge.bsp", size));
    CZIPFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    const CDirectoryFile* file = FindFile(package, "maps/huge.bsp");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(package.GetFileSize64(file), size);
    Streams::IStream* stream = nullptr;
    ASSERT_TRUE(package.CreateStream(file, stream));
    ASSERT_TRUE(stream->Open(PARCEL_MODE_READ));
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t total = 0;
    bool zeros = true;
    // The loop ends when Read returns 0, and got may be less than the buffer holds, so only the
    // first got bytes are ever looked at.
    while (const size_t got = stream->Read(buffer.data(), buffer.size())) {
        total += got;
        // Only the start and the final block are compared with zero, which spares a scan of more
        // than 4 GiB. What lies between is covered by the byte total and by the CRC, whose
        // mismatch would leave an error on the stream.
        if (total <= buffer.size() || total == size)
            zeros = zeros && std::all_of(buffer.begin(), buffer.begin() + static_cast<long>(got),
                                         [](uint8_t b) { return b == 0; });
    }
    EXPECT_EQ(total, size);
    EXPECT_TRUE(zeros);
    EXPECT_EQ(stream->GetError(), "") << "the CRC-32 over all of it matches";
    package.ReleaseStream(stream);
}

} // namespace
