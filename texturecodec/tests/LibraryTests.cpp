// The vl* interface: library state, options and their set rules, texture and material handles,
// the material cursor, and the procedure streams.

#include "../src/NVTTPipeline.h"
#include "texturecodec/Options.h"
#include "texturecodec/Readers.h"
#include "texturecodec/VTFCreateOptions.h"
#include "texturecodec/VLInterface.h"
#include "texturecodec/Writers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The compressor's height-to-normal conversion keeps a few small blocks for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker calls this hook by its fixed name at run time and ignores leaks whose call
    // stack contains the named library.
    return "leak:libnvimage.so\n";
}

namespace {

// Gives each test a freshly initialised library. Tests that need it uninitialised use the plain
// LibraryState suite instead.
class Library : public ::testing::Test {
protected:
    // Initialising twice fails, so this also catches a test that left the library running.
    void SetUp() override { ASSERT_TRUE(vlInitialize()) << vlGetLastError(); }
    void TearDown() override {
        vlShutdown();
        // The procedures are cleared one by one, so that no test starts with the stream functions
        // of an earlier one.
        for (int proc = 0; proc < PROC_COUNT; ++proc)
            vlSetProc(static_cast<VLProc>(proc), nullptr);
    }
};

TEST(LibraryState, InitialisationVersionAndUninitialisedCalls) {
    // The version can be read before initialisation. The number 131 and the text 1.3.1 must be
    // changed together.
    EXPECT_EQ(vlGetVersion(), 131u);
    EXPECT_STREQ(vlGetVersionString(), "1.3.1");
    // A start value other than 0 makes it visible later that vlCreateImage really wrote handle 0.
    vlUInt handle = 7;
    EXPECT_FALSE(vlCreateImage(&handle));
    EXPECT_STREQ(vlGetLastError(), "Texcodex not initialized.");
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the list could not be looped over.
    for (auto call : {+[] { return vlBindImage(0); }, +[] { return vlImageIsBound(); },
                      +[] { return vlMaterialIsBound(); }, +[] { return vlBindMaterial(0); },
                      +[] { return vlCreateMaterial(nullptr); }}) {
        vlGetLastError();
        EXPECT_FALSE(call());
        EXPECT_STREQ(vlGetLastError(), "Texcodex not initialized.");
    }
    // These calls return nothing, so the test only asks that they do no harm before
    // initialisation.
    vlDeleteImage(0);
    vlDeleteMaterial(0);
    vlShutdown();

    ASSERT_TRUE(vlInitialize());
    EXPECT_FALSE(vlInitialize());
    EXPECT_STREQ(vlGetLastError(), "Texcodex already initialized.");
    ASSERT_TRUE(vlCreateImage(&handle));
    EXPECT_EQ(handle, 0u);
    ASSERT_TRUE(vlBindImage(handle));
    // The texture is bound and holds data when the library shuts down, so shutdown has to deal
    // with both.
    ASSERT_TRUE(vlImageCreate(16, 16, 1, 1, 1, 0, vlTrue, vlTrue, vlTrue));
    vlShutdown();
    // Shutdown destroys everything; a new start counts handles from 0 again.
    ASSERT_TRUE(vlInitialize());
    // The binding must not survive either, or it would refer to a destroyed texture.
    EXPECT_FALSE(vlImageIsBound());
    ASSERT_TRUE(vlCreateImage(&handle));
    EXPECT_EQ(handle, 0u);
    vlShutdown();
}

// Option, value set, value read back.
struct IntegerCase {
    VLOption option;
    vlInt set, expected;
};
struct FloatCase {
    VLOption option;
    vlSingle set, expected;
};

TEST_F(Library, OptionsFollowTheirSetRules) {
    // These are the start values. They hold only if earlier tests in the same program put the
    // options back, as this one does at its end.
    EXPECT_EQ(vlGetInteger(VL_DXT_QUALITY), 3);
    EXPECT_EQ(vlGetInteger(VL_BLUESCREEN_MASK_B), 65535);
    EXPECT_EQ(vlGetInteger(VL_VMT_PARSE_MODE), 1);
    EXPECT_FLOAT_EQ(vlGetFloat(VL_LUMINANCE_WEIGHT_G), 0.587f);
    EXPECT_FLOAT_EQ(vlGetFloat(VL_FP16_HDR_GAMMA), 2.25f);

    // The rows run in order and build on each other. A quality or parse mode out of range is
    // refused and the earlier value stays: 4 and -1 leave the quality at 1. Colour values are
    // clamped to 0 to 65535 instead. The last two rows read a float option and an unknown one
    // through the integer getter, which gives 0.
    const IntegerCase integers[] = {
        {VL_DXT_QUALITY, 1, 1},
        {VL_DXT_QUALITY, 4, 1},
        {VL_DXT_QUALITY, -1, 1},
        {VL_DXT_QUALITY, 3, 3},
        {VL_BLUESCREEN_MASK_R, 70000, 65535},
        {VL_BLUESCREEN_MASK_G, -5, 0},
        {VL_BLUESCREEN_MASK_B, 1234, 1234},
        {VL_BLUESCREEN_CLEAR_R, 65536, 65535},
        {VL_BLUESCREEN_CLEAR_G, 9, 9},
        {VL_BLUESCREEN_CLEAR_B, -1, 0},
        {VL_VMT_PARSE_MODE, 0, 0},
        {VL_VMT_PARSE_MODE, 2, 0},
        {VL_VMT_PARSE_MODE, 1, 1},
        {VL_LUMINANCE_WEIGHT_R, 5, 0},
        {static_cast<VLOption>(99), 5, 0},
    };
    for (const IntegerCase& c : integers) {
        vlSetInteger(c.option, c.set);
        EXPECT_EQ(vlGetInteger(c.option), c.expected) << "option " << c.option << " set to " << c.set;
    }
    EXPECT_FLOAT_EQ(vlGetFloat(VL_LUMINANCE_WEIGHT_R), 0.299f)
        << "an integer set leaves a float option alone";

    // Each option has its own rule. A negative luminance weight becomes 0, while the HDR key
    // accepts -3. A radius of -1 and an amount of 0 read back as 2 and 0.5, and the sharpening
    // strength is held between 0 and 255. Integer and unknown options read as 0 here.
    const FloatCase floats[] = {
        {VL_LUMINANCE_WEIGHT_R, -0.5f, 0.0f},  {VL_LUMINANCE_WEIGHT_B, 0.7f, 0.7f},
        {VL_FP16_HDR_KEY, -3.0f, -3.0f},       {VL_FP16_HDR_SHIFT, 0.125f, 0.125f},
        {VL_FP16_HDR_GAMMA, 1.5f, 1.5f},       {VL_UNSHARPEN_RADIUS, -1.0f, 2.0f},
        {VL_UNSHARPEN_RADIUS, 3.0f, 3.0f},     {VL_UNSHARPEN_AMOUNT, 0.0f, 0.5f},
        {VL_UNSHARPEN_THRESHOLD, -2.0f, 0.0f}, {VL_XSHARPEN_STRENGTH, 300.0f, 255.0f},
        {VL_XSHARPEN_STRENGTH, -1.0f, 0.0f},   {VL_XSHARPEN_THRESHOLD, 100.0f, 100.0f},
        {VL_DXT_QUALITY, 2.0f, 0.0f},          {static_cast<VLOption>(-1), 1.0f, 0.0f},
    };
    for (const FloatCase& c : floats) {
        vlSetFloat(c.option, c.set);
        EXPECT_FLOAT_EQ(vlGetFloat(c.option), c.expected) << "option " << c.option << " set to " << c.set;
    }
    EXPECT_EQ(vlGetInteger(VL_DXT_QUALITY), 3) << "a float set leaves an integer option alone";

    // The quality is not a boolean option, so setting it as one has no effect and reading it as
    // one gives false.
    vlSetBoolean(VL_DXT_QUALITY, vlTrue);
    EXPECT_FALSE(vlGetBoolean(VL_DXT_QUALITY));
    EXPECT_EQ(vlGetInteger(VL_DXT_QUALITY), 3);

    // Restore the start values for the other tests of this program.
    Texcodex::SetLibraryOptions(Texcodex::SLibraryOptions());
}

TEST(LibraryState, DXTQualityChoosesTheCompressorQuality) {
    using Texcodex::NVTT::QualityFor;
    // The numbers are passed in directly, so no library needs to be initialised. A value outside 0
    // to 3 does not fail but gets production quality.
    EXPECT_EQ(QualityFor(0), nvtt::Quality_Fastest);
    EXPECT_EQ(QualityFor(1), nvtt::Quality_Normal);
    EXPECT_EQ(QualityFor(2), nvtt::Quality_Production);
    EXPECT_EQ(QualityFor(3), nvtt::Quality_Highest);
    EXPECT_EQ(QualityFor(1000), nvtt::Quality_Production);
}

TEST_F(Library, ImageHandlesAndBinding) {
    // The start value 9 is none of the expected handles, so a handle that was not written is
    // noticed.
    vlUInt first = 9, second = 9, third = 9;
    ASSERT_TRUE(vlCreateImage(&first));
    ASSERT_TRUE(vlCreateImage(&second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_FALSE(vlImageIsBound());

    // Nothing bound: getters give 0 and leave the last error alone; loads name the problem.
    vlBindImage(77);
    // The failed bind leaves a known message. The getters below must not replace it, which is
    // checked after the thumbnail call.
    EXPECT_STREQ(vlGetLastError(), "Invalid image.");
    EXPECT_EQ(vlImageGetWidth(), 0u);
    EXPECT_EQ(vlImageGetFormat(), -1);
    EXPECT_EQ(vlImageGetData(0, 0, 0, 0), nullptr);
    EXPECT_FALSE(vlImageGenerateThumbnail());
    EXPECT_STREQ(vlGetLastError(), "Invalid image.");
    // The missing binding is reported rather than the missing file, so the binding is tested
    // first.
    EXPECT_FALSE(vlImageLoad("/nonexistent.vtf", vlFalse));
    EXPECT_STREQ(vlGetLastError(), "No image bound.");
    for (auto call : {+[] { return vlImageIsLoaded(); }, +[] { return vlImageSave("x.vtf"); },
                      +[] { return vlImageCreate(4, 4, 1, 1, 1, 0, 0, 0, 0); },
                      +[] { return vlImageLoadLump("", 0, vlFalse); }}) {
        // Binding an unknown handle resets the message to another text, so each pass proves that
        // the call itself set the error.
        vlBindImage(77);
        EXPECT_FALSE(call());
        EXPECT_STREQ(vlGetLastError(), "No image bound.");
    }

    ASSERT_TRUE(vlBindImage(first));
    EXPECT_TRUE(vlImageIsBound());
    vlDeleteImage(first);
    EXPECT_FALSE(vlImageIsBound()) << "deleting the bound texture unbinds it";
    // A deleted handle is treated like one that never existed.
    EXPECT_FALSE(vlBindImage(first));
    EXPECT_STREQ(vlGetLastError(), "Invalid image.");
    EXPECT_TRUE(vlBindImage(second));
    ASSERT_TRUE(vlCreateImage(&third));
    // Slot 0 is free at this point, yet the new texture gets 2. An old handle can therefore not
    // reach a newer texture by accident.
    EXPECT_EQ(third, 2u) << "handles are never reused";
    // Deleting a handle twice, or one that was never given out, is simply ignored.
    vlDeleteImage(first);
    vlDeleteImage(500);
}

TEST_F(Library, DefaultCreateStructureMatchesTheCodecsRecord) {
    // The public structure and the codec's own are two separate types with one layout. A field
    // added to only one of them would normally stop the build here.
    static_assert(sizeof(SVTFCreateOptions) == sizeof(Texcodex::SVTFCreateOptions));
    SVTFCreateOptions options;
    // The fill shows up any byte that the call leaves unwritten.
    std::memset(&options, 0xAB, sizeof options);
    vlImageCreateDefaultCreateStructure(&options);
    Texcodex::SVTFCreateOptions codec;
    // All bytes are compared, padding included, so the records must agree in full and not only
    // field by field.
    EXPECT_EQ(std::memcmp(&options, &codec, sizeof options), 0);
    // The test macros take their arguments by reference. The unary plus hands them a temporary
    // copy of the value instead of a reference into the structure.
    EXPECT_EQ(+options.uiResizeClampWidth, 4096u);
    EXPECT_EQ(+options.ResizeFilter, 1u);
    EXPECT_EQ(+options.HeightConversionMethod, 1u);
    EXPECT_TRUE(+options.bSphereMap);
}

TEST_F(Library, BoundTextureCreateSaveAndLoad) {
    vlUInt image = 0;
    ASSERT_TRUE(vlCreateImage(&image));
    ASSERT_TRUE(vlBindImage(image));
    std::vector<vlByte> pixels(32 * 32 * 4, 0x80);
    SVTFCreateOptions options;
    vlImageCreateDefaultCreateStructure(&options);
    options.ImageFormat = 13; // DXT1
    ASSERT_TRUE(vlImageCreateSingle(32, 32, pixels.data(), &options)) << vlGetLastError();
    EXPECT_EQ(vlImageGetWidth(), 32u);
    // The levels are 32, 16, 8, 4, 2 and 1 texels wide.
    EXPECT_EQ(vlImageGetMipmapCount(), 6u);
    EXPECT_EQ(vlImageGetFormat(), 13);
    EXPECT_TRUE(vlImageGetHasThumbnail());
    vlSingle r = 0, g = 0, b = 0;
    vlImageGetReflectivity(&r, &g, &b);
    // The grey 0x80 is 128 / 255 = 0.502, and raised to the power 2.2 it gives about 0.2195.
    EXPECT_NEAR(r, 0.2195, 1e-3);

    // A 100-byte buffer is too small: the save fails and reports the 100 bytes written.
    std::vector<vlByte> small(100);
    vlUInt written = 0;
    EXPECT_FALSE(vlImageSaveLump(small.data(), 100, &written));
    // The count is set even though the save fails, so a caller cannot take a written count above 0
    // as success.
    EXPECT_EQ(written, 100u);
    EXPECT_STREQ(vlGetLastError(), "End of memory stream.");

    // vlImageGetSize gives the size of the complete saved file, so this buffer fits exactly.
    std::vector<vlByte> full(vlImageGetSize());
    ASSERT_TRUE(vlImageSaveLump(full.data(), static_cast<vlUInt>(full.size()), &written));
    EXPECT_EQ(written, full.size());
    vlUInt other = 0;
    ASSERT_TRUE(vlCreateImage(&other));
    // The data is loaded into a second texture, so the values read below come from the file and
    // not from the texture that wrote it.
    ASSERT_TRUE(vlBindImage(other));
    ASSERT_TRUE(vlImageLoadLump(full.data(), written, vlFalse));
    EXPECT_EQ(vlImageGetMipmapCount(), 6u);
    EXPECT_EQ(vlImageGetThumbnailWidth(), 16u);
    // Mipmaps and reflectivity are rebuilt from the loaded DXT1 data, so both have to work on a
    // compressed texture.
    EXPECT_TRUE(vlImageGenerateAllMipmaps(MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE));
    EXPECT_TRUE(vlImageComputeReflectivity());
}

TEST_F(Library, BoundTextureDerivedData) {
    vlUInt image = 0;
    ASSERT_TRUE(vlCreateImage(&image));
    ASSERT_TRUE(vlBindImage(image));
    std::vector<vlByte> face(16 * 16 * 4, 0x60);
    // All six faces point to the same pixels, which is enough because only the number of faces
    // matters here.
    vlByte* faces[6] = {face.data(), face.data(), face.data(), face.data(), face.data(), face.data()};
    SVTFCreateOptions options;
    vlImageCreateDefaultCreateStructure(&options);
    ASSERT_TRUE(vlImageCreateMultiple(16, 16, 1, 6, 1, faces, &options)) << vlGetLastError();
    // Six faces went in and seven come out: the default options ask for a sphere map, which is
    // stored as an extra face.
    EXPECT_EQ(vlImageGetFaceCount(), 7u);
    EXPECT_TRUE(vlImageGenerateSphereMap());
    // The normal map is refused because of the faces. The same handle is given a plain texture
    // below, where it works.
    EXPECT_FALSE(vlImageGenerateAllNormalMaps(KERNEL_FILTER_4X, HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
                                              NORMAL_ALPHA_RESULT_NOCHANGE));
    EXPECT_STREQ(vlGetLastError(), "Image is an environment map.");

    // Creating again replaces the environment map under the same handle, this time with two
    // frames.
    ASSERT_TRUE(vlImageCreate(16, 16, 2, 1, 1, 0, vlTrue, vlFalse, vlTrue));
    // Masking and comparing with the full mask requires both bits; a plain test for non-zero would
    // accept one of them.
    EXPECT_EQ(vlImageGetFlags() & 0x300u, 0x300u);
    // The first argument selects frame 1, and the two checks below look at that frame and at its
    // untouched neighbour.
    EXPECT_TRUE(vlImageGenerateNormalMap(1, KERNEL_FILTER_4X, HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
                                         NORMAL_ALPHA_RESULT_NOCHANGE));
    EXPECT_EQ(vlImageGetData(1, 0, 0, 0)[2], 255) << "a flat height map points up";
    EXPECT_EQ(vlImageGetData(0, 0, 0, 0)[2], 0) << "other frames are untouched";
    EXPECT_TRUE(vlImageGenerateThumbnail());
    // KERNEL_FILTER_COUNT is the number of kernels and not a kernel, so it is the first value out
    // of range.
    EXPECT_FALSE(vlImageGenerateNormalMap(0, KERNEL_FILTER_COUNT, HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
                                          NORMAL_ALPHA_RESULT_NOCHANGE));

    // A constant height has no slope. The normal thus points straight up whatever the scale, and
    // its blue byte is 255.
    std::vector<vlByte> height(8 * 8 * 4, 0x20), normal(8 * 8 * 4);
    ASSERT_TRUE(vlImageConvertToNormalMap(height.data(), normal.data(), 8, 8, KERNEL_FILTER_3X3,
                                          HEIGHT_CONVERSION_METHOD_ALPHA, NORMAL_ALPHA_RESULT_NOCHANGE,
                                          vlFalse, 2.0f, vlFalse, vlFalse, vlFalse, vlFalse));
    EXPECT_EQ(normal[2], 255);
}

// The procedure streams over one growing byte vector.
struct Buffer {
    // One position serves both reading and writing. Opening does not reset it, so a test sets it
    // to 0 before it reads back what was written.
    std::vector<vlByte> bytes;
    vlUInt position = 0;
    bool refuseOpen = false;
    // Counts the closes of readers and writers together.
    int closes = 0;
};

vlBool OpenBuffer(vlVoid* user) {
    return !static_cast<Buffer*>(user)->refuseOpen;
}
vlVoid CloseBuffer(vlVoid* user) {
    ++static_cast<Buffer*>(user)->closes;
}
vlUInt ReadBuffer(vlVoid* out, vlUInt count, vlVoid* user) {
    auto* b = static_cast<Buffer*>(user);
    // Near the end only the remaining bytes are given: with 3 bytes and position 2, a request for
    // 2 returns 1. The subtraction is unsigned, so the position must never exceed the size.
    // Seeking and reading keep to that.
    vlUInt n = std::min<vlUInt>(count, static_cast<vlUInt>(b->bytes.size()) - b->position);
    std::memcpy(out, b->bytes.data() + b->position, n);
    b->position += n;
    return n;
}
vlUInt WriteBuffer(const vlVoid* in, vlUInt count, vlVoid* user) {
    auto* b = static_cast<Buffer*>(user);
    const auto* bytes = static_cast<const vlByte*>(in);
    // Bytes are always added at the end, whatever the position is, so seeking back does not
    // overwrite earlier data.
    b->bytes.insert(b->bytes.end(), bytes, bytes + count);
    b->position += count;
    return count;
}
vlUInt SeekBuffer(vlLong offset, VLSeekMode mode, vlVoid* user) {
    auto* b = static_cast<Buffer*>(user);
    vlLong base = mode == SEEK_MODE_BEGIN ? 0 : mode == SEEK_MODE_CURRENT ? b->position : b->bytes.size();
    // The target is clamped to the range 0 to size, both ends included. With 3 bytes, -1 from the
    // end gives 2.
    b->position =
        static_cast<vlUInt>(std::clamp<vlLong>(base + offset, 0, static_cast<vlLong>(b->bytes.size())));
    return b->position;
}
vlUInt TellBuffer(vlVoid* user) {
    return static_cast<Buffer*>(user)->position;
}
vlUInt SizeBuffer(vlVoid* user) {
    return static_cast<vlUInt>(static_cast<Buffer*>(user)->bytes.size());
}
// Returning 0 for a non-zero request is how a procedure reports failure, which is different from
// not being set at all.
vlUInt FailRead(vlVoid*, vlUInt, vlVoid*) {
    return 0;
}
vlUInt FailWrite(const vlVoid*, vlUInt, vlVoid*) {
    return 0;
}

// The cast drops the function's type, so the compiler cannot check that a procedure has the
// signature its slot needs. A wrong pairing would only show when it is called.
void SetProc(VLProc proc, auto function) {
    vlSetProc(proc, reinterpret_cast<vlVoid*>(function));
}

// Reading and writing share the open, close, seek, tell and size functions. Only the transfer
// itself needs a function for each direction.
void SetAllProcs() {
    SetProc(PROC_READ_OPEN, OpenBuffer);
    SetProc(PROC_READ_CLOSE, CloseBuffer);
    SetProc(PROC_READ_READ, ReadBuffer);
    SetProc(PROC_READ_SEEK, SeekBuffer);
    SetProc(PROC_READ_TELL, TellBuffer);
    SetProc(PROC_READ_SIZE, SizeBuffer);
    SetProc(PROC_WRITE_OPEN, OpenBuffer);
    SetProc(PROC_WRITE_CLOSE, CloseBuffer);
    SetProc(PROC_WRITE_WRITE, WriteBuffer);
    SetProc(PROC_WRITE_SEEK, SeekBuffer);
    SetProc(PROC_WRITE_TELL, TellBuffer);
    SetProc(PROC_WRITE_SIZE, SizeBuffer);
}

TEST_F(Library, ProcedureStreamsCarryTexturesAndMaterials) {
    // Holds because the fixture clears all procedures after each test.
    EXPECT_EQ(vlGetProc(PROC_READ_READ), nullptr);
    SetAllProcs();
    EXPECT_EQ(vlGetProc(PROC_WRITE_TELL), reinterpret_cast<vlVoid*>(TellBuffer));
    // PROC_COUNT is one past the last slot and must give null instead of reading beyond the table.
    EXPECT_EQ(vlGetProc(PROC_COUNT), nullptr);

    vlUInt image = 0;
    ASSERT_TRUE(vlCreateImage(&image));
    ASSERT_TRUE(vlBindImage(image));
    ASSERT_TRUE(vlImageCreate(64, 16, 3, 1, 1, 12, vlTrue, vlTrue, vlTrue));
    // The mark is set in the last frame, so finding it after loading shows that the frames were
    // carried over in the right order.
    vlImageGetData(2, 0, 0, 0)[5] = 0x5A;
    Buffer buffer;
    ASSERT_TRUE(vlImageSaveProc(&buffer)) << vlGetLastError();
    EXPECT_EQ(buffer.bytes.size(), vlImageGetSize());
    // The stream is closed once per save or load, which makes the count 2 after the load below.
    EXPECT_EQ(buffer.closes, 1);

    vlUInt copy = 0;
    ASSERT_TRUE(vlCreateImage(&copy));
    ASSERT_TRUE(vlBindImage(copy));
    // Saving left the position at the end, where a read would return nothing.
    buffer.position = 0;
    ASSERT_TRUE(vlImageLoadProc(&buffer, vlFalse)) << vlGetLastError();
    EXPECT_EQ(vlImageGetFrameCount(), 3u);
    EXPECT_EQ(vlImageGetData(2, 0, 0, 0)[5], 0x5A);
    EXPECT_EQ(buffer.closes, 2);

    vlUInt material = 0;
    ASSERT_TRUE(vlCreateMaterial(&material));
    ASSERT_TRUE(vlBindMaterial(material));
    ASSERT_TRUE(vlMaterialCreate("UnlitGeneric"));
    Buffer text;
    ASSERT_TRUE(vlMaterialSaveProc(&text));
    // The root name is quoted and lines end with a carriage return and a line feed, even for an
    // empty material.
    EXPECT_EQ(std::string(text.bytes.begin(), text.bytes.end()), "\"UnlitGeneric\"\r\n{\r\n}\r\n");
    text.position = 0;
    ASSERT_TRUE(vlMaterialLoadProc(&text));
    EXPECT_TRUE(vlMaterialIsLoaded());

    // The open procedure is set but says no, which gives a different message from a missing one.
    buffer.refuseOpen = true;
    EXPECT_FALSE(vlImageLoadProc(&buffer, vlFalse));
    EXPECT_STREQ(vlGetLastError(), "Error opening file.");
}

// Each procedure missing or failing, with its message.
TEST_F(Library, ProcedureStreamMessages) {
    using Texcodex::IO::SeekMode;
    using Texcodex::IO::Readers::CProcReader;
    using Texcodex::IO::Writers::CProcWriter;
    Buffer buffer;
    buffer.bytes = {1, 2, 3};

    // No procedure is set yet, and the reader can still be built. They are looked up when a call
    // needs them, which is why one reader and one writer can serve the whole test.
    CProcReader reader(&buffer);
    EXPECT_FALSE(reader.Open());
    EXPECT_STREQ(vlGetLastError(), "pReadOpenProc not set.");
    CProcWriter writer(&buffer);
    EXPECT_FALSE(writer.Open());
    EXPECT_STREQ(vlGetLastError(), "pWriteOpenProc not set.");

    // With only the open procedures set, the streams open and each later call meets its own
    // missing procedure.
    SetProc(PROC_READ_OPEN, OpenBuffer);
    SetProc(PROC_WRITE_OPEN, OpenBuffer);
    ASSERT_TRUE(reader.Open());
    // A second open is refused without closing the first, so the reader remains usable below.
    EXPECT_FALSE(reader.Open());
    EXPECT_STREQ(vlGetLastError(), "Reader already open.");
    ASSERT_TRUE(writer.Open());
    EXPECT_FALSE(writer.Open());
    EXPECT_STREQ(vlGetLastError(), "Writer already open.");

    char byte = 0;
    uint8_t bytes[2];
    // The stream call is evaluated as an argument before the body runs, so the message compared is
    // the one in place right after that call.
    auto check = [](const char* what, uint32_t result, uint32_t expected, const char* message) {
        EXPECT_EQ(result, expected) << what;
        EXPECT_STREQ(vlGetLastError(), message) << what;
    };
    check("read", reader.Read(bytes, 2), 0, "pReadReadProc not set.");
    check("read byte", reader.Read(byte), 0, "pReadReadProc not set.");
    check("seek", reader.Seek(1, SeekMode::Begin), 0, "pReadSeekProc not set.");
    check("tell", reader.GetStreamPointer(), 0, "pReadTellProc not set.");
    // A size that cannot be told is 0xFFFFFFFF and not 0, since 0 is also the size of an empty
    // stream.
    check("size", reader.GetStreamSize(), 0xFFFFFFFF, "pReadSizeProc not set.");
    check("write", writer.Write(bytes, 2), 0, "pWriteWriteProc not set.");
    check("write byte", writer.Write('x'), 0, "pWriteWriteProc not set.");
    check("seek", writer.Seek(1, SeekMode::End), 0, "pWriteSeekProc not set.");
    check("tell", writer.GetStreamPointer(), 0, "pWriteTellProc not set.");
    check("writer size", writer.GetStreamSize(), 0xFFFFFFFF, "pWriteTellProc not set.");

    // From here the procedures exist but transfer nothing, so the message changes from not set to
    // failed.
    SetProc(PROC_READ_READ, FailRead);
    SetProc(PROC_WRITE_WRITE, FailWrite);
    check("failed read", reader.Read(bytes, 2), 0, "pReadReadProc() failed.");
    check("failed write", writer.Write(bytes, 2), 0, "pWriteWriteProc() failed.");

    SetAllProcs();
    // Successful calls do not clear the last error. The old text from the failed write is expected
    // here to show that.
    check("read", reader.Read(bytes, 2), 2, "pWriteWriteProc() failed.");
    EXPECT_EQ(bytes[1], 2);
    // The stream has 3 bytes, so one before the end is position 2.
    check("seek", reader.Seek(-1, SeekMode::End), 2, "pWriteWriteProc() failed.");
    check("size", reader.GetStreamSize(), 3, "pWriteWriteProc() failed.");

    // Close calls the procedure only for an open stream.
    buffer.closes = 0;
    reader.Close();
    reader.Close();
    writer.Close();
    // Three calls give two closes: one for the reader, one for the writer, and none for the
    // reader's second call.
    EXPECT_EQ(buffer.closes, 2);
}

TEST_F(Library, MaterialHandlesAndBinding) {
    EXPECT_FALSE(vlMaterialIsBound());
    EXPECT_FALSE(vlMaterialLoadLump("s{}", 3));
    EXPECT_STREQ(vlGetLastError(), "No material bound.");
    EXPECT_FALSE(vlMaterialIsLoaded());
    EXPECT_STREQ(vlGetLastError(), "No material bound.");
    EXPECT_FALSE(vlMaterialGetFirstNode());
    // VL_NODE_TYPE_COUNT is no real node type. It is the answer whenever the cursor is on no node.
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_COUNT);

    // Materials have a handle count of their own that also starts at 0.
    vlUInt a = 5, b = 5;
    ASSERT_TRUE(vlCreateMaterial(&a));
    ASSERT_TRUE(vlCreateMaterial(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_FALSE(vlBindMaterial(2));
    EXPECT_STREQ(vlGetLastError(), "Invalid material.");
    ASSERT_TRUE(vlBindMaterial(a));
    EXPECT_FALSE(vlMaterialGetFirstNode()) << "nothing loaded yet";
    // The text is 11 characters long, counted without the terminating zero.
    ASSERT_TRUE(vlMaterialLoadLump("s\n{\n$a 1\n}\n", 11));
    ASSERT_TRUE(vlMaterialGetFirstNode());
    // The first node is the root s, so one step leads to $a. That gives the cursor a place worth
    // keeping for the next check.
    ASSERT_TRUE(vlMaterialGetNextNode());
    ASSERT_TRUE(vlBindMaterial(a));
    EXPECT_STREQ(vlMaterialGetNodeName(), "$a") << "binding the same material keeps the cursor";
    ASSERT_TRUE(vlBindMaterial(b));
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_COUNT) << "binding another material resets the cursor";
    // Material b is bound at this point, so deleting it must also remove the binding.
    vlDeleteMaterial(b);
    EXPECT_FALSE(vlMaterialIsBound());
    EXPECT_FALSE(vlBindMaterial(b));
    EXPECT_STREQ(vlGetLastError(), "Invalid material.");
}

// One step of a cursor walk: the move, whether it succeeds, and where the cursor then is.
struct Step {
    // The moves are plain function pointers, so forward and backward walks can share one kind of
    // table.
    vlBool (*move)();
    bool moved;
    VMTNodeType type;
    const char* name;
};

vlBool Next() {
    return vlMaterialGetNextNode();
}
vlBool Previous() {
    return vlMaterialGetPreviousNode();
}

TEST_F(Library, MaterialCursorWalksTheTree) {
    vlUInt material = 0;
    ASSERT_TRUE(vlCreateMaterial(&material));
    ASSERT_TRUE(vlBindMaterial(material));
    // A group nested between two values lets the walk enter a group, leave it and go on after it.
    // Each of the three values has a different type.
    const char text[] = "s\n{\n$a 1\ng\n{\n$b \"x\"\n}\n$c 2.5\n}\n";
    ASSERT_TRUE(vlMaterialLoadLump(text, sizeof text - 1));
    // Loading does not place the cursor, so it has to be set with a call such as
    // vlMaterialGetFirstNode.
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_COUNT);

    ASSERT_TRUE(vlMaterialGetFirstNode());
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_GROUP);
    EXPECT_STREQ(vlMaterialGetNodeName(), "s");
    // A group is met more than once. Going forward, g appears first as a group, then as its end
    // after $b, and then again as a group now seen from s. The last row fails and leaves the
    // cursor where it was.
    const Step forward[] = {
        {Next, true, VL_NODE_TYPE_INTEGER, "$a"},  {Next, true, VL_NODE_TYPE_GROUP, "g"},
        {Next, true, VL_NODE_TYPE_STRING, "$b"},   {Next, true, VL_NODE_TYPE_GROUP_END, "g"},
        {Next, true, VL_NODE_TYPE_GROUP, "g"},     {Next, true, VL_NODE_TYPE_SINGLE, "$c"},
        {Next, true, VL_NODE_TYPE_GROUP_END, "s"}, {Next, false, VL_NODE_TYPE_GROUP_END, "s"},
    };
    for (const Step& step : forward) {
        EXPECT_EQ(step.move() != 0, step.moved) << step.name;
        EXPECT_EQ(vlMaterialGetNodeType(), step.type) << step.name;
        EXPECT_STREQ(vlMaterialGetNodeName(), step.name);
    }
    // Going backward, g is entered at its end and then appears twice as a group: once at its start
    // from inside, once as a child of s. Each list starts where the one before it stopped.
    const Step backward[] = {
        {Previous, true, VL_NODE_TYPE_SINGLE, "$c"}, {Previous, true, VL_NODE_TYPE_GROUP_END, "g"},
        {Previous, true, VL_NODE_TYPE_STRING, "$b"}, {Previous, true, VL_NODE_TYPE_GROUP, "g"},
        {Previous, true, VL_NODE_TYPE_GROUP, "g"},   {Previous, true, VL_NODE_TYPE_INTEGER, "$a"},
        {Previous, true, VL_NODE_TYPE_GROUP, "s"},   {Previous, false, VL_NODE_TYPE_GROUP, "s"},
    };
    for (const Step& step : backward) {
        EXPECT_EQ(step.move() != 0, step.moved) << step.name;
        EXPECT_EQ(vlMaterialGetNodeType(), step.type) << step.name;
        EXPECT_STREQ(vlMaterialGetNodeName(), step.name);
    }

    // Children by name, values by type, and the way back up.
    ASSERT_TRUE(vlMaterialGetChildNode("G"));
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_GROUP);
    // Names are matched without regard to case, as for G above.
    ASSERT_TRUE(vlMaterialGetChildNode("$B"));
    EXPECT_STREQ(vlMaterialGetNodeString(), "x");
    // Reading a value as another type gives 0 and does not convert it.
    EXPECT_EQ(vlMaterialGetNodeInteger(), 0);
    EXPECT_FALSE(vlMaterialGetChildNode("$b")) << "a value has no children";
    vlMaterialSetNodeString("y");
    // Setting a number on a string node is ignored. The text y is still there on the next line and
    // in the saved text below.
    vlMaterialSetNodeInteger(5);
    EXPECT_STREQ(vlMaterialGetNodeString(), "y");
    ASSERT_TRUE(vlMaterialGetParentNode());
    EXPECT_STREQ(vlMaterialGetNodeName(), "g");
    EXPECT_FALSE(vlMaterialGetParentNode()) << "the root has no parent";
    EXPECT_FALSE(vlMaterialGetChildNode("missing"));

    ASSERT_TRUE(vlMaterialGetFirstNode());
    ASSERT_TRUE(vlMaterialGetChildNode("$a"));
    EXPECT_EQ(vlMaterialGetNodeInteger(), 1);
    // Of the next four calls only the number and the name take effect. A float does not fit an
    // integer node, and a value cannot take children. The saved text shows this as $A with -4.
    vlMaterialSetNodeInteger(-4);
    vlMaterialSetNodeSingle(9.0f);
    vlMaterialSetNodeName("$A");
    vlMaterialAddNodeString("ignored", "on a value");

    ASSERT_TRUE(vlMaterialGetLastNode());
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_GROUP_END);
    // With the cursor on the end of s, new nodes are added to s after $c in the order of the
    // calls.
    vlMaterialAddNodeString("$d", "text");
    vlMaterialAddNodeInteger("$e", 3);
    vlMaterialAddNodeSingle("$f", 0.25f);
    vlMaterialAddNodeGroup("h");
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_GROUP_END) << "the cursor stays at the end";
    // Walking back from the end of s goes into the newest child first. h is empty, so its end and
    // its start follow each other directly.
    ASSERT_TRUE(vlMaterialGetPreviousNode());
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_GROUP_END);
    EXPECT_STREQ(vlMaterialGetNodeName(), "h");
    ASSERT_TRUE(vlMaterialGetPreviousNode());
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_GROUP) << "the start of h";
    ASSERT_TRUE(vlMaterialGetPreviousNode());
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_GROUP) << "h, seen from the root";
    ASSERT_TRUE(vlMaterialGetPreviousNode());
    EXPECT_FLOAT_EQ(vlMaterialGetNodeSingle(), 0.25f);

    char saved[512];
    vlUInt size = 0;
    ASSERT_TRUE(vlMaterialSaveLump(saved, sizeof saved, &size));
    // The string is built with the reported size because the saved text is not treated as
    // zero-terminated. Each nesting level adds a tab, names are quoted, and floats have six
    // decimals.
    EXPECT_EQ(std::string(saved, size), "\"s\"\r\n{\r\n"
                                        "\t\"$A\" -4\r\n"
                                        "\t\"g\"\r\n\t{\r\n\t\t\"$b\" \"y\"\r\n\t}\r\n"
                                        "\t\"$c\" 2.500000\r\n"
                                        "\t\"$d\" \"text\"\r\n"
                                        "\t\"$e\" 3\r\n"
                                        "\t\"$f\" 0.250000\r\n"
                                        "\t\"h\"\r\n\t{\r\n\t}\r\n"
                                        "}\r\n");

    // Destroying empties the material but keeps it bound, so the error below says that nothing is
    // loaded and not that nothing is bound.
    vlMaterialDestroy();
    EXPECT_FALSE(vlMaterialIsLoaded());
    EXPECT_EQ(vlMaterialGetNodeType(), VL_NODE_TYPE_COUNT);
    EXPECT_FALSE(vlMaterialSaveLump(saved, sizeof saved, &size));
    EXPECT_STREQ(vlGetLastError(), "No material loaded.");
}

TEST_F(Library, StaticHelpersNeedNoBoundTexture) {
    SVTFImageFormatInfo info;
    ASSERT_TRUE(vlImageGetImageFormatInfoEx(20, &info));
    EXPECT_STREQ(info.lpName, "DXT1 One Bit Alpha");
    EXPECT_EQ(info.uiAlphaBitsPerPixel, 1u);
    EXPECT_FALSE(vlImageGetImageFormatInfoEx(39, &info));
    EXPECT_EQ(vlImageGetImageFormatInfo(-1), nullptr);
    // Nine levels from 256x128 down to 1x1 hold 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 2 + 1 =
    // 43691 pixels, times 4 bytes.
    EXPECT_EQ(vlImageComputeImageSize(256, 128, 1, 9, 0), 174764u);
    EXPECT_EQ(vlImageComputeMipmapCount(256, 128, 1), 9u);
    vlUInt w = 0, h = 0, d = 0;
    vlImageComputeMipmapDimensions(256, 128, 1, 8, &w, &h, &d);
    // Level 8 is the last one. No dimension falls below 1, so a sum of 3 means 1x1x1.
    EXPECT_EQ(w + h + d, 3u);
    vlByte pixel[4] = {1, 2, 3, 4}, swapped[4] = {0, 0, 0, 0};
    ASSERT_TRUE(vlImageConvert(pixel, swapped, 1, 1, 0, 12));
    // Red and blue change places, so the first output byte is the blue value 3.
    EXPECT_EQ(swapped[0], 3);
    EXPECT_FALSE(vlImageConvert(pixel, swapped, 1, 1, 0, 40));
    vlSingle r = 0, g = 0, b = 0;
    vlByte white[4] = {255, 255, 255, 255};
    vlImageComputeImageReflectivity(white, 1, 1, &r, &g, &b);
    // White has a reflectivity of 1 in each channel, so one sum checks all three.
    EXPECT_FLOAT_EQ(r + g + b, 3.0f);
    vlByte big[4 * 4 * 4] = {}, small[4] = {};
    EXPECT_TRUE(vlImageResize(big, small, 4, 4, 1, 1, MIPMAP_FILTER_KAISER, SHARPEN_FILTER_NONE));
    // The target width of 3 is not a power of two, unlike the 1x1 target accepted just before.
    EXPECT_FALSE(vlImageResize(big, small, 4, 4, 3, 1, MIPMAP_FILTER_BOX, SHARPEN_FILTER_NONE));
}

} // namespace
