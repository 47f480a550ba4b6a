// The codec used from several threads at once: each thread's own last error and settings read
// once per operation.

#include "testsupport/texcodex/VTFFixture.h"
#include "texturecodec/Options.h"
#include "texturecodec/VLInterface.h"
#include "texturecodec/VTFFile.h"

#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Texcodex;
namespace Vtf = TestSupport::Vtf;

namespace {

constexpr int Rounds = 2000;

std::vector<uint8_t> WithSignature(const char* signature) {
    Vtf::Spec spec;
    spec.image.assign(64, 0);
    std::vector<uint8_t> bytes = Vtf::build(spec);
    std::copy(signature, signature + 4, bytes.begin());
    return bytes;
}

std::vector<uint8_t> WithVersion(uint32_t major, uint32_t minor) {
    Vtf::Spec spec;
    spec.major = major;
    spec.minor = minor;
    spec.image.assign(64, 0);
    return Vtf::build(spec);
}

} // namespace

TEST(Threads, EachThreadSeesItsOwnLastError) {
    const std::vector<uint8_t> badSignature = WithSignature("VTX");
    const std::vector<uint8_t> badVersion = WithVersion(7, 9);
    // Loads of one kind of broken file in a loop; after each, the thread's message must be its
    // own, whatever the other thread failed with in between.
    std::barrier start(2);
    auto loop = [&](const std::vector<uint8_t>& bytes, const std::string& expected, bool throughC,
                    std::atomic<int>& wrong) {
        start.arrive_and_wait();
        for (int i = 0; i < Rounds; ++i) {
            CVTFFile texture;
            if (texture.Load(bytes.data(), static_cast<uint32_t>(bytes.size()), false)) {
                ++wrong;
                continue;
            }
            const std::string seen = throughC ? vlGetLastError() : LastError().Get();
            if (seen != expected) ++wrong;
        }
    };
    std::atomic<int> wrongA{0}, wrongB{0};
    std::thread a(loop, std::cref(badSignature), "File signature does not match 'VTF'.", false,
                  std::ref(wrongA));
    std::thread b(loop, std::cref(badVersion), "File version 7.9 does not match 7.0 to 7.5.", true,
                  std::ref(wrongB));
    a.join();
    b.join();
    EXPECT_EQ(wrongA.load(), 0);
    EXPECT_EQ(wrongB.load(), 0);

    // A thread that never failed has no message, whatever others recorded.
    std::string fresh = "unset";
    std::thread([&] { fresh = LastError().Get(); }).join();
    EXPECT_EQ(fresh, "");
}

TEST(Threads, AConversionReadsTheSettingsOnce) {
    // One thread flips the luminance weights between pure red and pure green while another
    // converts a large picture: every pixel of one conversion must follow the same weights.
    const SLibraryOptions saved = GetLibraryOptions();
    constexpr uint32_t Side = 256;
    std::vector<uint8_t> rgba(size_t{Side} * Side * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 10;
        rgba[i + 1] = 200;
        rgba[i + 2] = 30;
        rgba[i + 3] = 255;
    }
    auto weigh = [](bool red) {
        ChangeLibraryOptions([red](SLibraryOptions& o) {
            o.sLuminanceWeightR = red ? 1.0f : 0.0f;
            o.sLuminanceWeightG = red ? 0.0f : 1.0f;
            o.sLuminanceWeightB = 0.0f;
        });
    };
    weigh(true);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (bool red = false; !stop.load(); red = !red)
            weigh(red);
    });
    int mixed = 0;
    std::vector<uint8_t> grey(size_t{Side} * Side);
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(
            CVTFFile::Convert(rgba.data(), grey.data(), Side, Side, IMAGE_FORMAT_RGBA8888, IMAGE_FORMAT_I8));
        const uint8_t first = grey[0];
        if (first != 10 && first != 200) ++mixed;
        for (uint8_t value : grey)
            if (value != first) {
                ++mixed;
                break;
            }
    }
    stop = true;
    flipper.join();
    SetLibraryOptions(saved);
    EXPECT_EQ(mixed, 0);
}
