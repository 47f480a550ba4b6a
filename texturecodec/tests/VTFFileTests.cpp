// Loading, saving, resources and size arithmetic of VTF textures.

#include "testsupport/ByteWriter.h"
#include "testsupport/texcodex/VTFFixture.h"
#include "texturecodec/Options.h"
#include "texturecodec/VLInterface.h"
#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Texcodex;
namespace Vtf = TestSupport::Vtf;

namespace {

// Byte i is seed + 7 * i modulo 256, so Pattern(3, 100) gives 100, 107, 114. Since 7 is odd, no
// value repeats within 256 bytes, and data read from a wrong offset in these small textures shows
// up as a mismatch.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A 4x4 RGBA8888 texture with a 2x2 RGBA8888 thumbnail.
Vtf::Spec SmallSpec(uint32_t minor) {
    // Fields left alone here keep the builder's defaults, and the tests rely on these being a
    // 4x4x1 RGBA8888 image with one frame and one mipmap.
    Vtf::Spec spec;
    spec.minor = minor;
    spec.lowFormat = IMAGE_FORMAT_RGBA8888;
    spec.lowWidth = 2;
    spec.lowHeight = 2;
    // The byte counts follow from the sizes: 2 * 2 * 4 = 16 for the thumbnail and 4 * 4 * 4 = 64
    // for the image. The two seeds differ so that mixing up the two blocks is noticed.
    spec.thumbnail = Pattern(16, 100);
    spec.image = Pattern(64, 3);
    // The directory is derived from the finished spec, so this comes last. A caller that later
    // drops the thumbnail or the image has to replace the resources too, or the directory still
    // lists what is gone.
    if (minor >= 3) spec.resources = Vtf::standardDirectory(spec);
    return spec;
}

// Saves through the memory overload and cuts the buffer to the count that Save reports. The buffer
// has 64 spare bytes, so a save that writes more than GetSize announces gives a longer vector
// instead of failing at the end of the buffer. A failed save is recorded, but the caller still
// gets whatever was written.
std::vector<uint8_t> SaveToMemory(const CVTFFile& file) {
    std::vector<uint8_t> out(file.GetSize() + 64);
    uint32_t written = 0;
    EXPECT_TRUE(file.Save(out.data(), static_cast<uint32_t>(out.size()), written)) << LastError().Get();
    out.resize(written);
    return out;
}

// The bytes only need to outlive this call in the tests that pass a temporary vector and then go
// on reading the texture, so the loader must keep its own copy of what it needs.
bool LoadBytes(CVTFFile& file, const std::vector<uint8_t>& bytes, bool headerOnly = false) {
    return file.Load(bytes.data(), static_cast<uint32_t>(bytes.size()), headerOnly);
}

} // namespace

// Each case damages one thing in an otherwise good file and expects the exact message. After the
// refusal the object must look as if nothing had been loaded.
TEST(VTFLoad, RefusesBadFilesWithTheirMessage) {
    struct Case {
        const char* name;
        // The bytes are built when the case runs, not when the table is made, so a problem in the
        // builder is reported under that case's trace.
        std::function<std::vector<uint8_t>()> bytes;
        std::string message;
    };
    // Turns an edit of the spec into a byte builder. The edit runs after SmallSpec has made the
    // directory, so changing a format or size leaves the directory entries as they were. The inner
    // lambda copies the edit because it outlives this call.
    auto withSpec = [](std::function<void(Vtf::Spec&)> change) {
        return [change] {
            Vtf::Spec spec = SmallSpec(3);
            change(spec);
            return Vtf::build(spec);
        };
    };
    const std::vector<Case> cases = {
        {"15 bytes",
         [] {
             auto b = Vtf::build(SmallSpec(2));
             // One byte less than the 16 that hold the signature, the two version numbers and the
             // header size.
             b.resize(15);
             return b;
         },
         "File is corrupt; file too small for its header."},
        {"signature",
         [] {
             auto b = Vtf::build(SmallSpec(2));
             // The fourth signature byte is the zero after the letters, so this shows that the
             // comparison covers four bytes and not just 'VTF'.
             b[3] = 'X';
             return b;
         },
         "File signature does not match 'VTF'."},
        {"version 7.6", withSpec([](Vtf::Spec& s) { s.minor = 6; }),
         "File version 7.6 does not match 7.0 to 7.5."},
        {"version 8.0", withSpec([](Vtf::Spec& s) {
             s.major = 8;
             s.minor = 0;
         }),
         "File version 8.0 does not match 7.0 to 7.5."},
        {"header size", withSpec([](Vtf::Spec& s) { s.headerSizeOverride = 721; }),
         "File header size 721 B is larger than the 720 B maximum expected."},
        {"directory length",
         [] {
             auto b = Vtf::build(SmallSpec(3));
             TestSupport::ByteWriter w;
             w.bytes() = b;
             // Offset 68 holds the number of directory entries. Only the count is raised, to one
             // more than the 32 allowed, so the loader has to refuse it before it walks entries
             // that are not there.
             w.patch32(68, 33);
             return w.bytes();
         },
         "File may be corrupt; directory length 33 exceeds maximum dictionary length of 32."},
        {"unexpected thumbnail entry", withSpec([](Vtf::Spec& s) {
             // A format of -1 declares that there is no thumbnail, while the directory still lists
             // one. The contradiction is what gets refused.
             s.lowFormat = -1;
             s.thumbnail.clear();
             s.resources = {{Vtf::kLowResImage, {}, 0}, {Vtf::kImage, {}, 0}};
         }),
         "File may be corrupt; unexpected low resolution image directory entry."},
        {"two thumbnail entries", withSpec([](Vtf::Spec& s) {
             s.resources.insert(s.resources.begin(), {Vtf::kLowResImage, {}, 0});
         }),
         "File may be corrupt; multiple low resolution image directory entries."},
        {"two image entries", withSpec([](Vtf::Spec& s) {
             s.resources.push_back({Vtf::kImage, {}, 0});
         }),
         "File may be corrupt; multiple image directory entries."},
        {"resource length beyond the end",
         [] {
             Vtf::Spec s = SmallSpec(3);
             // This chunk is the last thing in the file: a 4-byte length followed by 4 data bytes.
             // Its length field therefore starts 8 bytes before the end.
             s.resources.push_back({0x00445448, {1, 2, 3, 4}, 0});
             auto b = Vtf::build(s);
             TestSupport::ByteWriter w;
             w.bytes() = b;
             // The value is close to the largest signed 32-bit number, so adding it to an offset
             // in 32-bit signed arithmetic would overflow and could slip past a bounds check.
             w.patch32(b.size() - 8, 0x7FFFFFF0); // its length field
             return w.bytes();
         },
         "File may be corrupt; file too small for its resource data."},
        {"resource offset beyond the end",
         [] {
             Vtf::Spec s = SmallSpec(3);
             s.resources.push_back({0x00445448, {1, 2, 3, 4}, 0});
             auto b = Vtf::build(s);
             TestSupport::ByteWriter w;
             w.bytes() = b;
             // The header takes 80 bytes and each directory entry 8, so the third entry starts at
             // 96 and its offset field, after the 4-byte type, at 100. Pointing it 2 bytes before
             // the end leaves too little room even for the chunk's 4-byte length.
             w.patch32(80 + 8 * 2 + 4, static_cast<uint32_t>(b.size() - 2));
             return w.bytes();
         },
         "File may be corrupt; file too small for its resource data."},
        {"truncated image",
         [] {
             auto b = Vtf::build(SmallSpec(2));
             // A single missing byte has to be enough for a refusal.
             b.pop_back();
             return b;
         },
         "File may be corrupt; file too small for its image data."},
        {"huge claimed image", withSpec([](Vtf::Spec& s) {
             // The claimed data is about 65535 * 65535 * 65535 * 16 * 65535 * 7 bytes, roughly 2 *
             // 10^21, which does not fit in 64 bits. A size that wrapped round could look small
             // enough for the file. The expected message also shows that the file length is judged
             // ahead of the decoding limit, which this picture exceeds as well.
             s.width = s.height = s.depth = 0xFFFF;
             s.frames = 0xFFFF;
             s.flags = 0x4000; // seven faces
             s.format = IMAGE_FORMAT_RGBA32323232F;
             // A side of 65535 allows 16 levels, so the mipmap count is valid and cannot be the
             // reason for the refusal.
             s.mipCount = 16;
         }),
         "File may be corrupt; file too small for its image data."},
        {"unknown format", withSpec([](Vtf::Spec& s) { s.format = 39; }),
         "File may be corrupt; unknown image format 39."},
        {"unknown thumbnail format", withSpec([](Vtf::Spec& s) { s.lowFormat = 77; }),
         "File may be corrupt; unknown low resolution image format 77."},
        {"zero width", withSpec([](Vtf::Spec& s) { s.width = 0; }),
         "File may be corrupt; image size 0x4x1 has a zero dimension."},
        {"zero depth", withSpec([](Vtf::Spec& s) { s.depth = 0; }),
         "File may be corrupt; image size 4x4x0 has a zero dimension."},
        {"too many mipmaps", withSpec([](Vtf::Spec& s) { s.mipCount = 4; }),
         "File may be corrupt; mipmap count 4 is not within 1 to 3 for a 4x4x1 image."},
        {"no frames", withSpec([](Vtf::Spec& s) { s.frames = 0; }),
         "File may be corrupt; frame count is zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last error outlives the object that set it. Without clearing it, a case that sets no
        // message could pass on the text of an earlier one.
        LastError().Clear();
        CVTFFile file;
        const auto bytes = c.bytes();
        EXPECT_FALSE(LoadBytes(file, bytes));
        // The expected text is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(LastError().Get(), c.message);
        EXPECT_FALSE(file.IsLoaded());
        EXPECT_FALSE(file.GetHasImage());
        EXPECT_EQ(file.GetFormat(), IMAGE_FORMAT_NONE);
    }
}

TEST(VTFLoad, ShortHeaderReadFailsAndLeavesNothing) {
    auto bytes = Vtf::build(SmallSpec(2));
    // The 16 bytes pass the minimum size check, so the failure has to come from the rest of the
    // header being absent.
    bytes.resize(16); // signature and version fine, header size says 80
    CVTFFile file;
    EXPECT_FALSE(LoadBytes(file, bytes));
    EXPECT_FALSE(file.IsLoaded());
}

// A load replaces the old texture even when it fails, so a caller cannot go on using the earlier
// picture after an error.
TEST(VTFLoad, FailedLoadEmptiesAPreviouslyLoadedTexture) {
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(SmallSpec(2))));
    auto bad = Vtf::build(SmallSpec(2));
    bad.pop_back();
    EXPECT_FALSE(LoadBytes(file, bad));
    EXPECT_FALSE(file.IsLoaded());
    EXPECT_EQ(file.GetWidth(), 0u);
    EXPECT_EQ(file.GetData(0, 0, 0, 0), nullptr);
}

// Runs one small texture through the six minor versions, compares the values read with the spec,
// then saves and expects the identical file. The byte comparison also covers padding and field
// positions that no getter shows.
TEST(VTFLoad, ReadsEveryHeaderValueAndSavesTheSameBytes) {
    for (uint32_t minor : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(minor);
        Vtf::Spec spec = SmallSpec(minor);
        // Bit 0x2000 is the eight-bit alpha flag, which suits RGBA8888. The 0x4 is an extra bit
        // that has to come through unchanged, giving 0x2004.
        spec.flags = 0x00002000 | 0x4;
        spec.bumpScale = 2.5f;
        spec.startFrame = 0;
        const auto bytes = Vtf::build(spec);
        CVTFFile file;
        ASSERT_TRUE(LoadBytes(file, bytes)) << LastError().Get();
        EXPECT_TRUE(file.GetHasImage());
        EXPECT_EQ(file.GetMajorVersion(), 7u);
        EXPECT_EQ(file.GetMinorVersion(), minor);
        EXPECT_EQ(file.GetWidth(), 4u);
        EXPECT_EQ(file.GetHeight(), 4u);
        EXPECT_EQ(file.GetDepth(), 1u);
        EXPECT_EQ(file.GetFrameCount(), 1u);
        EXPECT_EQ(file.GetFaceCount(), 1u);
        EXPECT_EQ(file.GetMipmapCount(), 1u);
        EXPECT_EQ(file.GetFlags(), 0x2004u);
        EXPECT_TRUE(file.GetFlag(TEXTUREFLAGS_EIGHTBITALPHA));
        EXPECT_EQ(file.GetBumpmapScale(), 2.5f);
        float r, g, b;
        file.GetReflectivity(r, g, b);
        // These three values come from the builder's defaults. They are exact binary fractions, so
        // comparing floats for equality is sound here.
        EXPECT_EQ(r, 0.25f);
        EXPECT_EQ(g, 0.5f);
        EXPECT_EQ(b, 0.75f);
        EXPECT_EQ(file.GetFormat(), IMAGE_FORMAT_RGBA8888);
        EXPECT_TRUE(file.GetHasThumbnail());
        EXPECT_EQ(file.GetThumbnailWidth(), 2u);
        EXPECT_EQ(file.GetThumbnailFormat(), IMAGE_FORMAT_RGBA8888);
        EXPECT_EQ(0, std::memcmp(file.GetThumbnailData(), spec.thumbnail.data(), 16));
        EXPECT_EQ(0, std::memcmp(file.GetData(0, 0, 0, 0), spec.image.data(), 64));
        // The computed size has to equal the real file length for each header layout, with and
        // without a directory.
        EXPECT_EQ(file.GetSize(), bytes.size());
        EXPECT_EQ(SaveToMemory(file), bytes);
    }
}

// A header-only load gives a described texture: the dimensions are known and IsLoaded is true, but
// there is no image or thumbnail to hand out and nothing to save.
TEST(VTFLoad, HeaderOnlyLoadKeepsNoData) {
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(SmallSpec(3)), true));
    EXPECT_TRUE(file.IsLoaded());
    EXPECT_FALSE(file.GetHasImage());
    EXPECT_EQ(file.GetWidth(), 4u);
    EXPECT_EQ(file.GetThumbnailData(), nullptr);
    std::vector<uint8_t> out(1024);
    uint32_t written = 0;
    EXPECT_FALSE(file.Save(out.data(), 1024, written));
    EXPECT_STREQ(LastError().Get(), "No image to save.");
}

TEST(VTFLoad, Version71TakesDepthOneAndKeepsItsShortHeader) {
    Vtf::Spec spec = SmallSpec(1);
    spec.depth = 9; // only the low byte is in the file
    // A 7.1 header is 64 bytes, with the depth's low byte as its last one. The loader has to give
    // depth 1 for this version whatever that byte says.
    auto bytes = Vtf::build(spec);
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, bytes)) << LastError().Get();
    EXPECT_EQ(file.GetDepth(), 1u);
    const auto saved = SaveToMemory(file);
    uint32_t headerSize;
    // The header size field is at offset 12. It is copied out because a byte buffer gives no
    // promise of alignment for a 32-bit read.
    std::memcpy(&headerSize, saved.data() + 12, 4);
    EXPECT_EQ(headerSize, 64u);
    // 64 header bytes, 16 of thumbnail and 64 of image, 144 together. Nothing may be padded to the
    // longer header of later versions.
    EXPECT_EQ(saved.size(), 64u + 16 + 64);
    EXPECT_EQ(saved[63], 1); // depth's low byte
}

TEST(VTFLoad, DirectoryListingTheImageFirstIsRewrittenInItsOrder) {
    // Data lies thumbnail first, but the directory names the image first.
    Vtf::Spec spec = SmallSpec(3);
    spec.resources.push_back({0x00445448, {9, 8, 7}, 0});
    auto bytes = Vtf::build(spec);
    // Exchanges the first two directory entries of 8 bytes each, at 80 and 88. Each entry takes
    // its offset along, so both still point to the right data although the order of listing no
    // longer matches the order in the file.
    for (int i = 0; i < 8; ++i)
        std::swap(bytes[80 + i], bytes[88 + i]);

    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, bytes)) << LastError().Get();
    EXPECT_EQ(file.GetResourceType(0), Vtf::kImage);
    EXPECT_EQ(file.GetResourceType(1), Vtf::kLowResImage);
    EXPECT_EQ(0, std::memcmp(file.GetThumbnailData(), spec.thumbnail.data(), 16));
    EXPECT_EQ(0, std::memcmp(file.GetData(0, 0, 0, 0), spec.image.data(), 64));

    // A save lays the file out afresh in directory order, so the result equals a file built with
    // the image listed first and not the bytes that were loaded.
    Vtf::Spec imageFirst = spec;
    imageFirst.resources = {{Vtf::kImage, {}, 0}, {Vtf::kLowResImage, {}, 0}, {0x00445448, {9, 8, 7}, 0}};
    EXPECT_EQ(SaveToMemory(file), Vtf::build(imageFirst));
}

TEST(VTFLoad, DirectoryWithoutImageEntryHasNoImage) {
    Vtf::Spec spec = SmallSpec(3);
    // The header still names RGBA8888 and a 4x4 size. From 7.3 on the directory decides whether
    // there is an image, so the format is reported as none.
    spec.resources = {{Vtf::kLowResImage, {}, 0}};
    spec.image.clear();
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(spec))) << LastError().Get();
    EXPECT_EQ(file.GetFormat(), IMAGE_FORMAT_NONE);
    EXPECT_FALSE(file.GetHasImage());
    EXPECT_TRUE(file.GetHasThumbnail());
    std::vector<uint8_t> out(1024);
    // Starts at a value other than zero to show that a refused save resets the count.
    uint32_t written = 7;
    EXPECT_FALSE(file.Save(out.data(), 1024, written));
    EXPECT_EQ(written, 0u);
    EXPECT_STREQ(LastError().Get(), "No image to save.");
}

// A thumbnail format together with a size of 0x0 means no thumbnail, and the load goes on instead
// of failing as it does for a zero-sized main image. Both layouts are tried, because from 7.3 on a
// directory entry may still name the empty thumbnail.
TEST(VTFLoad, ZeroSizedThumbnailIsTakenAsAbsent) {
    for (uint32_t minor : {2u, 4u}) {
        SCOPED_TRACE(minor);
        Vtf::Spec spec = SmallSpec(minor);
        spec.lowFormat = IMAGE_FORMAT_DXT1;
        spec.lowWidth = 0;
        spec.lowHeight = 0;
        spec.thumbnail.clear();
        if (minor >= 3) spec.resources = {{Vtf::kLowResImage, {}, 0}, {Vtf::kImage, {}, 0}};
        CVTFFile file;
        ASSERT_TRUE(LoadBytes(file, Vtf::build(spec))) << LastError().Get();
        EXPECT_FALSE(file.GetHasThumbnail());
        EXPECT_EQ(0, std::memcmp(file.GetData(0, 0, 0, 0), spec.image.data(), 64));
        // What is written for an absent thumbnail has to be acceptable to the loader as well.
        CVTFFile again;
        EXPECT_TRUE(LoadBytes(again, SaveToMemory(file))) << LastError().Get();
    }
}

// With the environment map flag, a start frame of 0xFFFF means six faces and the other values
// tried here mean seven. The face count changes how much data the file must hold and where each
// face begins.
TEST(VTFLoad, EnvironmentMapFacesFollowTheStartFrame) {
    for (const auto& [startFrame, faces] : {std::pair<uint16_t, uint32_t>{0xFFFF, 6}, {0, 7}, {3, 7}}) {
        Vtf::Spec spec;
        spec.flags = TEXTUREFLAGS_ENVMAP;
        spec.startFrame = startFrame;
        spec.image = Pattern(64 * faces);
        CVTFFile file;
        ASSERT_TRUE(LoadBytes(file, Vtf::build(spec))) << LastError().Get();
        EXPECT_EQ(file.GetFaceCount(), faces);
        // Consecutive faces lie 64 bytes apart, so the last one starts 320 bytes after the first
        // with six faces and 384 bytes after it with seven.
        EXPECT_EQ(file.GetData(0, faces - 1, 0, 0) - file.GetData(0, 0, 0, 0),
                  static_cast<long>(64 * (faces - 1)));
        // Six faces need less data than seven: a 6-face file is too short for 7.
        if (faces == 6) {
            // The spec keeps its 384 image bytes, but the new start frame makes the header claim
            // seven faces, which need 448.
            spec.startFrame = 0;
            EXPECT_FALSE(LoadBytes(file, Vtf::build(spec)));
        }
    }
}

// Goes through the overloads that take a path. Loading the saved copy and comparing it with the
// original bytes shows that neither direction loses anything.
TEST(VTFStreams, FileRoundTripAndMissingFile) {
    const std::string folder = TestSupport::makeTempFolder("texcodex-vtf");
    const std::string path = folder + "/small.vtf";
    const auto bytes = Vtf::build(SmallSpec(4));
    ASSERT_TRUE(TestSupport::writeFile(path, bytes));
    CVTFFile file;
    ASSERT_TRUE(file.Load(path.c_str())) << LastError().Get();
    const std::string copy = folder + "/copy.vtf";
    ASSERT_TRUE(file.Save(copy.c_str())) << LastError().Get();
    CVTFFile again;
    ASSERT_TRUE(again.Load(copy.c_str()));
    EXPECT_EQ(SaveToMemory(again), bytes);

    EXPECT_FALSE(file.Load((folder + "/absent.vtf").c_str()));
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The text after it is left open.
    EXPECT_EQ(std::string(LastError().Get()).rfind("Error opening file.", 0), 0u) << LastError().Get();
    EXPECT_FALSE(file.IsLoaded());
}

TEST(VTFStreams, SavingIntoASmallBufferReportsWhatWasWritten) {
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(SmallSpec(4))));
    // The file takes 96 bytes of header and directory, 16 of thumbnail and 64 of image, 176 in
    // all, so a buffer of 100 bytes runs out in the middle of the data.
    ASSERT_GT(file.GetSize(), 100u);
    std::vector<uint8_t> out(100);
    uint32_t written = 0;
    EXPECT_FALSE(file.Save(out.data(), 100, written));
    // The count is meaningful after a failure too: the buffer was filled to its end before the
    // error was raised.
    EXPECT_EQ(written, 100u);
    EXPECT_STREQ(LastError().Get(), "End of memory stream.");
}

namespace {

// The application's procedures, reading from and writing to one byte vector.
struct ProcStream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Rewinds so that one stream can be loaded several times. It serves for reading and for writing
// and does not clear the bytes.
vlBool ProcOpen(vlVoid* user) {
    static_cast<ProcStream*>(user)->position = 0;
    return vlTrue;
}
vlVoid ProcClose(vlVoid*) {}
vlUInt ProcRead(vlVoid* buffer, vlUInt count, vlVoid* user) {
    auto* s = static_cast<ProcStream*>(user);
    // Limits the count to what is left: with 10 bytes and position 8, a request for 4 returns 2.
    // Taking the smaller of position and size first keeps the unsigned subtraction from wrapping
    // when the position lies beyond the end.
    const size_t n = std::min<size_t>(count, s->bytes.size() - std::min(s->position, s->bytes.size()));
    std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<vlUInt>(n);
}
vlUInt ProcWrite(const vlVoid* buffer, vlUInt count, vlVoid* user) {
    auto* s = static_cast<ProcStream*>(user);
    const auto* p = static_cast<const uint8_t*>(buffer);
    s->bytes.insert(s->bytes.end(), p, p + count);
    return count;
}
// Returns the new position, as the caller asked for it or clamped to the stream. A mode that is
// neither begin nor current counts from the end, so an offset of -8 in 100 bytes gives 92. The sum
// is done in signed arithmetic because offsets may be negative.
vlUInt ProcSeek(vlLong offset, VLSeekMode mode, vlVoid* user) {
    auto* s = static_cast<ProcStream*>(user);
    const long base = mode == SEEK_MODE_BEGIN     ? 0
                      : mode == SEEK_MODE_CURRENT ? static_cast<long>(s->position)
                                                  : static_cast<long>(s->bytes.size());
    s->position = static_cast<size_t>(std::clamp<long>(base + offset, 0, static_cast<long>(s->bytes.size())));
    return static_cast<vlUInt>(s->position);
}
vlUInt ProcSize(vlVoid* user) {
    return static_cast<vlUInt>(static_cast<ProcStream*>(user)->bytes.size());
}
vlUInt ProcTell(vlVoid* user) {
    return static_cast<vlUInt>(static_cast<ProcStream*>(user)->position);
}

} // namespace

// The order matters: the first load has to happen while no procedure is set, since the expected
// message is about the missing open procedure.
TEST(VTFStreams, ApplicationProcedures) {
    CVTFFile file;
    ProcStream input{Vtf::build(SmallSpec(4)), 0};
    EXPECT_FALSE(file.Load(static_cast<void*>(&input)));
    EXPECT_STREQ(LastError().Get(), "pReadOpenProc not set.");

    // The setter takes an untyped pointer for every procedure, so the compiler cannot check the
    // signatures. Each function has to match the type that the library calls it with.
    vlSetProc(PROC_READ_OPEN, reinterpret_cast<vlVoid*>(&ProcOpen));
    vlSetProc(PROC_READ_CLOSE, reinterpret_cast<vlVoid*>(&ProcClose));
    vlSetProc(PROC_READ_READ, reinterpret_cast<vlVoid*>(&ProcRead));
    vlSetProc(PROC_READ_SEEK, reinterpret_cast<vlVoid*>(&ProcSeek));
    vlSetProc(PROC_READ_SIZE, reinterpret_cast<vlVoid*>(&ProcSize));
    vlSetProc(PROC_READ_TELL, reinterpret_cast<vlVoid*>(&ProcTell));
    vlSetProc(PROC_WRITE_OPEN, reinterpret_cast<vlVoid*>(&ProcOpen));
    vlSetProc(PROC_WRITE_CLOSE, reinterpret_cast<vlVoid*>(&ProcClose));
    vlSetProc(PROC_WRITE_WRITE, reinterpret_cast<vlVoid*>(&ProcWrite));
    ASSERT_TRUE(file.Load(static_cast<void*>(&input))) << LastError().Get();
    ProcStream output;
    ASSERT_TRUE(file.Save(static_cast<void*>(&output))) << LastError().Get();
    // The write procedure collects the saved file from an empty vector, so equality covers both
    // the content and the order of the writes.
    EXPECT_EQ(output.bytes, input.bytes);

    // A stream shorter than its claims fails the same way as any other.
    input.bytes.pop_back();
    EXPECT_FALSE(file.Load(static_cast<void*>(&input)));
    EXPECT_STREQ(LastError().Get(), "File may be corrupt; file too small for its image data.");
    // The procedures belong to the library and not to one texture, so they would stay set after
    // this test. Clearing them also drops their use of streams that live only in this function.
    for (int proc = PROC_READ_CLOSE; proc < PROC_COUNT; ++proc)
        vlSetProc(static_cast<VLProc>(proc), nullptr);
}

// A null pointer with a size other than zero has to be refused when the stream is opened, before
// anything is read through it.
TEST(VTFStreams, LoadingFromNoMemoryFails) {
    CVTFFile file;
    EXPECT_FALSE(file.Load(static_cast<const void*>(nullptr), 10));
    EXPECT_STREQ(LastError().Get(), "Memory stream is null.");
}

// Before 7.3 there is no directory, so even the existing image is not reported as a resource. The
// queries for count and type answer zero, while reading or setting resource data also leaves an
// error.
TEST(VTFResources, EarlierVersionsHaveNone) {
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(SmallSpec(2))));
    EXPECT_FALSE(file.GetSupportsResources());
    EXPECT_EQ(file.GetResourceCount(), 0u);
    EXPECT_EQ(file.GetResourceType(0), 0u);
    EXPECT_FALSE(file.GetHasResource(Vtf::kImage));
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(file.SetResourceData(0x10, 4, data), nullptr);
    EXPECT_STREQ(LastError().Get(), "Resources require VTF file version v7.3 and up.");
    uint32_t size = 9;
    // The same message is expected twice, so it is cleared in between to show that the read sets
    // it too.
    LastError().Clear();
    EXPECT_EQ(file.GetResourceData(Vtf::kImage, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(LastError().Get(), "Resources require VTF file version v7.3 and up.");
}

// Follows one texture through adding, replacing, saving and removing, so each step relies on the
// state left by the ones before it. GetSize is compared after the changes because it has to keep
// up with the directory and the chunks.
TEST(VTFResources, AddReplaceAndRemove) {
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(SmallSpec(4))));
    const uint32_t baseSize = file.GetSize();
    ASSERT_EQ(file.GetResourceCount(), 2u);

    // The images are not resources to change.
    EXPECT_EQ(file.SetResourceData(Vtf::kLowResImage, 4, nullptr), nullptr);
    EXPECT_STREQ(LastError().Get(),
                 "Low resolution image resource cannot be modified through resource interface.");
    EXPECT_EQ(file.SetResourceData(Vtf::kImage, 4, nullptr), nullptr);
    EXPECT_STREQ(LastError().Get(), "Image resource cannot be modified through resource interface.");
    uint32_t size = 0;
    // Reading the image through the resource interface is allowed and gives the texture's own
    // buffer, not a copy.
    EXPECT_EQ(file.GetResourceData(Vtf::kImage, size), file.GetData(0, 0, 0, 0));
    EXPECT_EQ(size, 64u);

    // Removing an absent type changes nothing.
    EXPECT_EQ(file.SetResourceData(0x77, 0, nullptr), nullptr);
    EXPECT_EQ(file.GetResourceCount(), 2u);

    const uint8_t text[5] = {'h', 'e', 'l', 'l', 'o'};
    auto* stored = static_cast<uint8_t*>(file.SetResourceData(0x00445448, 5, text));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(0, std::memcmp(stored, text, 5));
    EXPECT_EQ(file.GetResourceCount(), 3u);
    // A new chunk costs 8 bytes of directory entry, 4 of length and 5 of data.
    EXPECT_EQ(file.GetSize(), baseSize + 8 + 4 + 5);

    // Same type again with another size replaces it; none as data zeroes it.
    stored = static_cast<uint8_t*>(file.SetResourceData(0x00445448, 3, nullptr));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 3), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(file.GetResourceCount(), 3u);
    // Handing back the stored buffer itself keeps its bytes.
    stored[0] = 42;
    // The size is unchanged, so the buffer is kept and the same pointer comes back. Freeing or
    // zeroing it before copying would lose the 42.
    EXPECT_EQ(file.SetResourceData(0x00445448, 3, stored), stored);
    EXPECT_EQ(stored[0], 42);

    // A no-data resource: size 4 only, stored in the directory, counted nowhere else.
    const uint32_t lod = 0x0201;
    // The refused size leaves the directory as it was, which the count below confirms.
    EXPECT_EQ(file.SetResourceData(0x0244434C, 8, &lod), nullptr);
    EXPECT_STREQ(LastError().Get(), "Resources with no data chunk must have size 4.");
    EXPECT_EQ(file.GetResourceCount(), 3u);
    auto* value = static_cast<uint32_t*>(file.SetResourceData(0x0244434C, 4, &lod));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, lod);
    // The text resource now has 3 data bytes, hence 8 + 4 + 3. The value without a chunk adds just
    // its 8-byte directory entry.
    EXPECT_EQ(file.GetSize(), baseSize + 8 + 4 + 3 + 8);
    EXPECT_EQ(file.GetResourceData(0x0244434C, size), value);
    EXPECT_EQ(size, 4u);

    // Saved and loaded again, everything is there.
    const auto saved = SaveToMemory(file);
    EXPECT_EQ(saved.size(), file.GetSize());
    CVTFFile again;
    ASSERT_TRUE(LoadBytes(again, saved)) << LastError().Get();
    ASSERT_EQ(again.GetResourceCount(), 4u);
    auto* chunk = static_cast<uint8_t*>(again.GetResourceData(0x00445448, size));
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(chunk[0], 42);
    EXPECT_EQ(*static_cast<uint32_t*>(again.GetResourceData(0x0244434C, size)), lod);
    EXPECT_EQ(0, std::memcmp(again.GetData(0, 0, 0, 0), file.GetData(0, 0, 0, 0), 64));

    // Removing moves the later entries down.
    EXPECT_EQ(again.SetResourceData(0x00445448, 0, nullptr), nullptr);
    EXPECT_EQ(again.GetResourceCount(), 3u);
    EXPECT_EQ(again.GetResourceType(2), 0x0244434Cu);
    EXPECT_EQ(*static_cast<uint32_t*>(again.GetResourceData(0x0244434C, size)), lod);
    EXPECT_FALSE(again.GetHasResource(0x00445448));
    EXPECT_EQ(again.GetSize(), baseSize + 8);
}

// With the last entry gone the size goes from 80 + 8 + 4 + 2 = 94 down to the bare 80 bytes. There
// is no image or thumbnail here, so the header and the resource are the whole file.
TEST(VTFResources, RemovingTheOnlyResourceShortensTheHeader) {
    Vtf::Spec spec = SmallSpec(4);
    spec.lowFormat = -1;
    spec.thumbnail.clear();
    spec.image.clear();
    spec.resources = {{0x00445448, {1, 2}, 0}};
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(spec))) << LastError().Get();
    EXPECT_EQ(file.GetSize(), 88u + 4 + 2);
    file.SetResourceData(0x00445448, 0, nullptr);
    EXPECT_EQ(file.GetResourceCount(), 0u);
    EXPECT_EQ(file.GetSize(), 80u);
}

TEST(VTFResources, DirectoryHoldsAtMost32Entries) {
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(SmallSpec(5))));
    // Starts with the two image entries and adds 30 more, types 0x100 to 0x11D. The loop ends only
    // because each addition raises the count, and the assertion leaves it if one fails.
    for (uint32_t type = 0x100; file.GetResourceCount() < 32; ++type)
        ASSERT_NE(file.SetResourceData(type, 1, nullptr), nullptr);
    // The type is not in the directory yet, so it would need a 33rd entry.
    EXPECT_EQ(file.SetResourceData(0x999, 1, nullptr), nullptr);
    EXPECT_STREQ(LastError().Get(), "Maximum directory entry count 32 reached.");
    const auto saved = SaveToMemory(file);
    CVTFFile again;
    // A full directory has to load again, which shows that the loader and the setter share the
    // same limit of 32.
    ASSERT_TRUE(LoadBytes(again, saved)) << LastError().Get();
    EXPECT_EQ(again.GetResourceCount(), 32u);
}

TEST(VTFSizes, Arithmetic) {
    EXPECT_EQ(CVTFFile::ComputeMipmapCount(1, 1, 1), 1u);
    // The largest side decides: 256 halves to 1 in eight steps, which makes nine levels. Depth
    // counts as a side too, so 4x4x16 has five, and a zero side gives zero levels.
    EXPECT_EQ(CVTFFile::ComputeMipmapCount(256, 128, 1), 9u);
    EXPECT_EQ(CVTFFile::ComputeMipmapCount(4, 4, 16), 5u);
    EXPECT_EQ(CVTFFile::ComputeMipmapCount(0, 4, 1), 0u);

    struct Size {
        uint32_t w, h, d, mipmaps;
        tagVTFImageFormat format;
        uint32_t bytes;
    };
    // Compressed formats work in 4x4 blocks and round each side up. 5x3 in DXT5 takes 2 by 1
    // blocks of 16 bytes, which is 32, and the DXT1 levels 4x4, 2x2 and 1x1 of an 8x8 image still
    // cost one 8-byte block each. With more than one level the depth halves as well, so 4x2x2 in
    // I8 is 16 + 2 + 1.
    const Size sizes[] = {
        {2, 2, 1, 1, IMAGE_FORMAT_DXT1, 8},
        {5, 3, 1, 1, IMAGE_FORMAT_DXT5, 32},
        {8, 8, 1, 1, IMAGE_FORMAT_DXT3, 64},
        {4, 4, 1, 1, IMAGE_FORMAT_DXT1_ONEBITALPHA, 8},
        {8, 4, 1, 1, IMAGE_FORMAT_ATI1N, 16},
        {4, 4, 1, 1, IMAGE_FORMAT_ATI2N, 16},
        {3, 5, 2, 1, IMAGE_FORMAT_RGB888, 90},
        {4, 4, 1, 3, IMAGE_FORMAT_RGBA8888, 64 + 16 + 4},
        {8, 8, 1, 4, IMAGE_FORMAT_DXT1, 32 + 8 + 8 + 8},
        {4, 2, 2, 3, IMAGE_FORMAT_I8, 16 + 2 + 1},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(CVTFFile::GetImageFormatInfo(s.format).lpName);
        EXPECT_EQ(CVTFFile::ComputeImageSize(s.w, s.h, s.d, s.mipmaps, s.format), s.bytes);
    }
    // About 4.5 * 10^15 bytes, far beyond 32 bits, so each factor has to be widened before it is
    // multiplied.
    EXPECT_EQ(CVTFFile::ComputeImageSize64(65535, 65535, 65535, IMAGE_FORMAT_RGBA32323232F),
              65535ull * 65535 * 65535 * 16);

    uint32_t w, h, d;
    // Each side is halved four times and stops at 1: 256 gives 16, 64 gives 4, and 8 would reach 0
    // but is held at 1.
    CVTFFile::ComputeMipmapDimensions(256, 64, 8, 4, w, h, d);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(d, 1u);
    EXPECT_EQ(CVTFFile::ComputeMipmapSize(256, 64, 1, 7, IMAGE_FORMAT_RGBA8888), 8u); // 2x1

    EXPECT_FALSE(CVTFFile::IsPowerOfTwo(0));
    EXPECT_TRUE(CVTFFile::IsPowerOfTwo(1));
    EXPECT_FALSE(CVTFFile::IsPowerOfTwo(48));
    EXPECT_EQ(CVTFFile::NextPowerOfTwo(0), 1u);
    EXPECT_EQ(CVTFFile::NextPowerOfTwo(48), 64u);
    EXPECT_EQ(CVTFFile::NextPowerOfTwo(64), 64u);
}

// The arguments are frame, face, slice and level. The data starts with the smallest level, and
// within a level the frames follow each other, each with its slices together.
TEST(VTFSizes, DataOffsetsFollowTheLayoutAndClampBeyondTheCounts) {
    // 4x4x2, 2 frames, 3 levels, RGBA8888: level sizes 128 (2 slices), 16 (2x2x1), 4.
    Vtf::Spec spec;
    spec.width = spec.height = 4;
    spec.depth = 2;
    spec.frames = 2;
    spec.mipCount = 3;
    spec.image = Pattern((128 + 16 + 4) * 2);
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(spec))) << LastError().Get();
    const auto f = IMAGE_FORMAT_RGBA8888;
    EXPECT_EQ(file.ComputeDataOffset(0, 0, 0, 2, f), 0u);
    EXPECT_EQ(file.ComputeDataOffset(1, 0, 0, 2, f), 4u);
    // Level 2 holds two frames of 4 bytes, so level 1 starts at 8. Its two frames of 16 bytes put
    // level 0 at 40.
    EXPECT_EQ(file.ComputeDataOffset(0, 0, 0, 1, f), 8u);
    EXPECT_EQ(file.ComputeDataOffset(1, 0, 0, 1, f), 24u);
    EXPECT_EQ(file.ComputeDataOffset(0, 0, 0, 0, f), 40u);
    EXPECT_EQ(file.ComputeDataOffset(0, 0, 1, 0, f), 40u + 64);
    EXPECT_EQ(file.ComputeDataOffset(1, 0, 1, 0, f), 40u + 128 + 64);
    // Frame and slice fall back to 1 and the face to 0, the last ones that exist.
    EXPECT_EQ(file.ComputeDataOffset(9, 9, 9, 0, f), file.ComputeDataOffset(1, 0, 1, 0, f));
    // The level is clamped to 2, where the depth is down to 1. The slice therefore becomes 0, and
    // not the 1 it would be at level 0.
    EXPECT_EQ(file.ComputeDataOffset(9, 9, 9, 9, f), file.ComputeDataOffset(1, 0, 0, 2, f));
    // The same place in another format.
    EXPECT_EQ(file.ComputeDataOffset(1, 0, 0, 0, IMAGE_FORMAT_DXT1), 8u * 2 + 8 * 2 + 16 * 1);

    uint8_t slice[64];
    std::memset(slice, 0xAB, sizeof(slice));
    file.SetData(1, 0, 1, 0, slice);
    EXPECT_EQ(file.GetData(1, 0, 1, 0)[0], 0xAB);
    EXPECT_EQ(file.GetData(1, 0, 1, 0)[63], 0xAB);
    // The write has to stay within its slice. The byte just before it is byte 231 of the pattern,
    // 1 + 231 * 7 = 1618, which is 0x52 modulo 256 and so differs from 0xAB.
    EXPECT_NE(file.GetData(1, 0, 0, 0)[63], 0xAB);
}

TEST(VTFHeader, SettersKeepTheDerivedFlags) {
    Vtf::Spec spec = SmallSpec(2);
    spec.frames = 3;
    spec.image = Pattern(64 * 3);
    spec.flags = TEXTUREFLAGS_EIGHTBITALPHA;
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(spec)));

    // The alpha and environment map bits describe the format and the faces of the stored data.
    // Setting or clearing them one at a time has no effect, since they would then contradict the
    // image.
    file.SetFlag(TEXTUREFLAGS_ONEBITALPHA, true);
    file.SetFlag(TEXTUREFLAGS_EIGHTBITALPHA, false);
    file.SetFlag(TEXTUREFLAGS_ENVMAP, true);
    EXPECT_EQ(file.GetFlags(), uint32_t{TEXTUREFLAGS_EIGHTBITALPHA});
    file.SetFlag(TEXTUREFLAGS_NOMIP, true);
    EXPECT_TRUE(file.GetFlag(TEXTUREFLAGS_NOMIP));
    file.SetFlag(TEXTUREFLAGS_NOMIP, false);
    EXPECT_FALSE(file.GetFlag(TEXTUREFLAGS_NOMIP));

    // Setting the whole word puts in 0x1000 and 0x1, ignores 0x4000, which would change the face
    // count, and keeps 0x2000 although it was not passed.
    file.SetFlags(0x1000 | 0x4000 | 0x1);
    EXPECT_EQ(file.GetFlags(), 0x1000u | 0x2000u | 0x1u);

    file.SetStartFrame(1);
    EXPECT_EQ(file.GetStartFrame(), 1u);
    // With three frames the last valid start frame is 2, so 10 is clamped and not refused.
    file.SetStartFrame(10);
    EXPECT_EQ(file.GetStartFrame(), 2u);

    file.SetReflectivity(0.1f, 0.2f, 0.3f);
    file.SetBumpmapScale(4.0f);
    CVTFFile again;
    ASSERT_TRUE(LoadBytes(again, SaveToMemory(file)));
    float r, g, b;
    again.GetReflectivity(r, g, b);
    // The value is stored as the same 32-bit float, so it comes back bit for bit even though 0.2
    // has no exact binary form.
    EXPECT_EQ(g, 0.2f);
    EXPECT_EQ(again.GetBumpmapScale(), 4.0f);
    EXPECT_EQ(again.GetStartFrame(), 2u);

    uint8_t thumbnail[16];
    std::memset(thumbnail, 5, sizeof(thumbnail));
    again.SetThumbnailData(thumbnail);
    EXPECT_EQ(again.GetThumbnailData()[15], 5);
}

// An object without a texture answers with zeros and null pointers, and its setters do nothing, so
// callers may use these methods before a load.
TEST(VTFHeader, NothingLoadedGivesZeros) {
    CVTFFile file;
    EXPECT_FALSE(file.IsLoaded());
    EXPECT_EQ(file.GetWidth(), 0u);
    EXPECT_EQ(file.GetFaceCount(), 0u);
    EXPECT_EQ(file.GetFormat(), IMAGE_FORMAT_NONE);
    EXPECT_EQ(file.GetThumbnailFormat(), IMAGE_FORMAT_NONE);
    EXPECT_EQ(file.GetData(0, 0, 0, 0), nullptr);
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.SetResourceData(0x10, 4, nullptr), nullptr);
    file.SetFlags(1);
    file.SetStartFrame(1);
    EXPECT_EQ(file.GetFlags(), 0u);
}

TEST(VTFCopy, ExactAndConvertingCopies) {
    Vtf::Spec spec = SmallSpec(4);
    spec.mipCount = 3;
    spec.flags = TEXTUREFLAGS_EIGHTBITALPHA;
    spec.image = Pattern(64 + 16 + 4, 11);
    spec.resources.push_back({0x00445448, {1, 2, 3}, 0});
    CVTFFile file;
    ASSERT_TRUE(LoadBytes(file, Vtf::build(spec))) << LastError().Get();

    CVTFFile exact(file);
    EXPECT_EQ(SaveToMemory(exact), SaveToMemory(file));
    uint32_t size;
    // Changes the source after the copy was made. The copy still reads 1, so the two do not share
    // resource buffers.
    static_cast<uint8_t*>(file.GetResourceData(0x00445448, size))[0] = 99;
    EXPECT_EQ(static_cast<uint8_t*>(exact.GetResourceData(0x00445448, size))[0], 1); // its own copy

    // The converting copy changes the pixels of each mipmap level: bytes 0 and 2 trade places and
    // alpha stays. The thumbnail keeps its own format and bytes.
    CVTFFile swapped(file, IMAGE_FORMAT_BGRA8888);
    ASSERT_TRUE(swapped.GetHasImage());
    EXPECT_EQ(swapped.GetFormat(), IMAGE_FORMAT_BGRA8888);
    for (uint32_t level = 0; level < 3; ++level) {
        const uint8_t* a = file.GetData(0, 0, 0, level);
        const uint8_t* b = swapped.GetData(0, 0, 0, level);
        EXPECT_EQ(b[0], a[2]);
        EXPECT_EQ(b[2], a[0]);
        EXPECT_EQ(b[3], a[3]);
    }
    EXPECT_EQ(0, std::memcmp(swapped.GetThumbnailData(), file.GetThumbnailData(), 16));

    CVTFFile oneBit(file, IMAGE_FORMAT_BGRA5551);
    // The alpha flags follow the new format: just the one-bit flag for BGRA5551, and neither of
    // the two for RGB888 below.
    EXPECT_EQ(oneBit.GetFlags() & 0x3000u, 0x1000u);
    // Two bytes per pixel over 16 + 4 + 1 pixels.
    EXPECT_EQ(CVTFFile::ComputeImageSize(4, 4, 1, 3, IMAGE_FORMAT_BGRA5551), 42u);
    CVTFFile noAlpha(file, IMAGE_FORMAT_RGB888);
    EXPECT_EQ(noAlpha.GetFlags() & 0x3000u, 0u);
    // The saved copy describes its new size.
    CVTFFile reloaded;
    // A header that still carried the old format or size would make this load fail or read the
    // wrong bytes. Both formats start with red, so the first byte can be compared directly.
    ASSERT_TRUE(LoadBytes(reloaded, SaveToMemory(noAlpha))) << LastError().Get();
    EXPECT_EQ(reloaded.GetFormat(), IMAGE_FORMAT_RGB888);
    EXPECT_EQ(reloaded.GetData(0, 0, 0, 0)[0], file.GetData(0, 0, 0, 0)[0]);
}

TEST(VTFLoad, DamagedBytesNeverCrashOrMisreport) {
    // Every byte of a texture with thumbnail, mipmaps and resources, replaced in turn by a few
    // hostile values: a load either fails and leaves nothing, or gives a texture whose every
    // image can be read, converted and saved again.
    std::vector<Vtf::Spec> specs(3, SmallSpec(4));
    specs[0].width = 8;
    specs[0].mipCount = 2;
    specs[0].format = IMAGE_FORMAT_DXT5;
    // 8x4 in DXT5 is two blocks, 32 bytes, and the 4x2 level below it is one block of 16.
    specs[0].image = Pattern(32 + 16);
    specs[0].resources.push_back({0x00445448, {1, 2, 3, 4, 5, 6}, 0});
    specs[0].resources.push_back({0x0244434C, {}, 0x0101});
    specs[1] = SmallSpec(2);
    specs[1].frames = 2;
    specs[1].image = Pattern(128);
    specs[2] = SmallSpec(5);
    specs[2].flags = TEXTUREFLAGS_ENVMAP;
    specs[2].startFrame = 0xFFFF;
    specs[2].format = IMAGE_FORMAT_RGB565;
    specs[2].mipCount = 3;
    // Two bytes per pixel give 32, 8 and 2 for the three levels, times six faces.
    specs[2].image = Pattern((32 + 8 + 2) * 6);
    for (const Vtf::Spec& spec : specs) {
        const auto original = Vtf::build(spec);
        for (size_t at = 0; at < original.size(); ++at) {
            for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                auto bytes = original;
                bytes[at] = value;
                CVTFFile file;
                LastError().Clear();
                // Some changes only touch pixels or equal the old byte, so either outcome is
                // accepted. What matters is that it is consistent: a failure leaves no texture and
                // does set a message.
                if (!LoadBytes(file, bytes)) {
                    ASSERT_FALSE(file.IsLoaded()) << at;
                    ASSERT_STRNE(LastError().Get(), "") << at;
                    continue;
                }
                // A changed directory entry can leave a file that loads without an image, and then
                // there is nothing to convert.
                if (file.GetHasImage()) {
                    for (uint32_t level = 0; level < file.GetMipmapCount(); ++level) {
                        uint32_t w, h, d;
                        CVTFFile::ComputeMipmapDimensions(file.GetWidth(), file.GetHeight(), file.GetDepth(),
                                                          level, w, h, d);
                        std::vector<uint8_t> rgba(size_t{w} * h * 4);
                        // Takes the last frame, face and slice of each level, the place where a
                        // data buffer that is too small for the header's claims would be overrun.
                        CVTFFile::ConvertToRGBA8888(
                            file.GetData(file.GetFrameCount() - 1, file.GetFaceCount() - 1, d - 1, level),
                            rgba.data(), w, h, file.GetFormat());
                    }
                    // Damaged fields that the loader accepts must also be written so that it
                    // accepts them again.
                    const auto saved = SaveToMemory(file);
                    ASSERT_EQ(saved.size(), file.GetSize()) << at;
                    CVTFFile again;
                    ASSERT_TRUE(LoadBytes(again, saved)) << at << ": " << LastError().Get();
                }
            }
        }
    }
}

namespace {

// Bytes this process has read through system calls so far.
uint64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// The decoding limit is shared by the whole process, and setting 0 restores the default. Doing
// this in a destructor also covers a test that returns early on a failed assertion.
struct LimitGuard {
    ~LimitGuard() { SetMaxDecodedPixels(0); }
};

} // namespace

TEST(VTFLimits, HugePictureIsRefusedBeforeItsDataIsRead) {
    const std::string path = TestSupport::makeTempFolder("texcodex-huge") + "/huge.vtf";
    ASSERT_TRUE(Vtf::writeHugeSparseDXT1(path));
    // The expected message depends on the default limit of 2^28 = 268435456 pixels, so a limit
    // left behind by another test is caught here.
    EXPECT_EQ(MaxDecodedPixels(), uint64_t{1} << 28);

    CVTFFile texture;
    // Taken ahead of both calls, so the bound further down covers the refused load as well as the
    // description.
    const uint64_t before = BytesReadByProcess();
    EXPECT_FALSE(texture.Load(path.c_str()));
    EXPECT_STREQ(LastError().Get(),
                 "Image size 65535x65535x1 is larger than the decoding limit of 268435456 pixels.");
    EXPECT_FALSE(texture.IsLoaded());

    // Described, not read: every size is known, no pixel is read.
    ASSERT_TRUE(texture.LoadDescription(path.c_str())) << LastError().Get();
    // Less than 1 MiB for a file that claims 2 GiB of image data.
    EXPECT_LT(BytesReadByProcess() - before, uint64_t{1} << 20);
    EXPECT_EQ(texture.GetWidth(), 65535u);
    EXPECT_FALSE(texture.GetHasImage());
    // Each side rounds up to 16384 blocks, and 16384 * 16384 * 8 bytes is 2^31, plus the 80-byte
    // header.
    EXPECT_EQ(texture.GetSize(), 80u + (1u << 31));
}

TEST(VTFLimits, TheLimitCanBeRaisedAndLowered) {
    LimitGuard guard;
    const auto bytes = Vtf::build(SmallSpec(2)); // 4x4
    CVTFFile texture;
    // The image has 16 pixels, so a limit of 15 refuses it and 16 admits it: the limit itself is
    // still allowed.
    SetMaxDecodedPixels(15);
    EXPECT_FALSE(LoadBytes(texture, bytes));
    EXPECT_STREQ(LastError().Get(), "Image size 4x4x1 is larger than the decoding limit of 15 pixels.");
    EXPECT_TRUE(LoadBytes(texture, bytes, true)) << "the header alone is never refused";
    SetMaxDecodedPixels(16);
    EXPECT_TRUE(LoadBytes(texture, bytes)) << LastError().Get();
    SetMaxDecodedPixels(0);
    EXPECT_EQ(MaxDecodedPixels(), DefaultMaxDecodedPixels);

    // Sides of outside data cannot overflow the check.
    EXPECT_FALSE(FitsDecodedPixelLimit(uint64_t{1} << 40, uint64_t{1} << 40));
    EXPECT_TRUE(FitsDecodedPixelLimit(16384, 16384));
    // 16384 * 16384 is exactly the default limit, so one more column or a second slice goes over
    // it.
    EXPECT_FALSE(FitsDecodedPixelLimit(16384, 16385));
    EXPECT_FALSE(FitsDecodedPixelLimit(16384, 16384, 2));
}

// A description makes the same checks as a load but knows the resources by size alone. Asking for
// one gives null together with its true size, so null does not mean that the resource is absent.
TEST(VTFLimits, DescriptionChecksWhatALoadChecksAndReadsNoResourceBytes) {
    const std::string folder = TestSupport::makeTempFolder("texcodex-describe");
    Vtf::Spec spec = SmallSpec(4);
    spec.resources.push_back({0x00445448, std::vector<uint8_t>(1 << 20, 7), 0});
    const std::string path = folder + "/described.vtf";
    ASSERT_TRUE(TestSupport::writeFile(path, Vtf::build(spec)));

    CVTFFile texture;
    const uint64_t before = BytesReadByProcess();
    ASSERT_TRUE(texture.LoadDescription(path.c_str())) << LastError().Get();
    // The chunk alone is 1 MiB, so staying below 64 KiB shows that its bytes were skipped.
    EXPECT_LT(BytesReadByProcess() - before, uint64_t{64} << 10);
    uint32_t size = 0;
    EXPECT_EQ(texture.GetResourceData(0x00445448, size), nullptr);
    EXPECT_EQ(size, 1u << 20);
    texture.GetResourceData(VTF_RSRC_IMAGE, size);
    EXPECT_EQ(size, 64u);
    texture.GetResourceData(VTF_RSRC_LOW_RES_IMAGE, size);
    EXPECT_EQ(size, 16u);
    EXPECT_FALSE(texture.Save((folder + "/copy.vtf").c_str()));
    EXPECT_STREQ(LastError().Get(), "No image to save.");

    // Replacing a chunk whose bytes were never read stores the new bytes.
    const std::vector<uint8_t> replacement(1 << 20, 9);
    // The new size equals the old one, the case in which an existing buffer would be reused. There
    // is none after a description, so one has to be made for the new bytes.
    auto* stored = static_cast<uint8_t*>(texture.SetResourceData(0x00445448, 1 << 20, replacement.data()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored[12345], 9);

    Vtf::Spec truncated = SmallSpec(2);
    // The missing byte has to be noticed from the file's length, since a description does not read
    // the image.
    truncated.image.pop_back();
    ASSERT_TRUE(TestSupport::writeFile(path, Vtf::build(truncated)));
    EXPECT_FALSE(texture.LoadDescription(path.c_str()));
    EXPECT_STREQ(LastError().Get(), "File may be corrupt; file too small for its image data.");
}
