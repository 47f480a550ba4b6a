// The codec's traces go to its log, never to standard output, which belongs to the program.

#include "texturecodec/Log.h"
#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"
#include "texturecodec/src/NVTTPipeline.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Texcodex;

namespace {

// Everything written to file descriptor 1 while it lives.
class StandardOutputCapture {
public:
    StandardOutputCapture() {
        // Text already buffered in stdout has to leave through the old descriptor, or it would be
        // counted as captured.
        std::fflush(stdout);
        saved_ = dup(1);
        std::FILE* file = std::tmpfile();
        // The duplicate keeps the temporary file open after fclose, which closes only the stream's
        // own descriptor.
        capture_ = dup(fileno(file));
        std::fclose(file);
        dup2(capture_, 1);
    }
    ~StandardOutputCapture() { Stop(); }

    // Puts the old descriptor back and returns the captured text. A further call, such as the
    // destructor's, finds saved_ at -1 and changes nothing.
    std::string Stop() {
        if (saved_ < 0) return text_;
        // Buffered output must be flushed while descriptor 1 still leads to the capture file.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
        char buffer[4096];
        // Descriptor 1 and capture_ share one file offset, which stands at the end after writing.
        lseek(capture_, 0, SEEK_SET);
        for (ssize_t n; (n = read(capture_, buffer, sizeof buffer)) > 0;)
            text_.append(buffer, static_cast<size_t>(n));
        close(capture_);
        return text_;
    }

private:
    int saved_ = -1;
    int capture_ = -1;
    std::string text_;
};

// Bytes wrap at 256, and i / 64 shifts the pattern every 16 pixels so that it does not simply
// repeat.
std::vector<uint8_t> Gradient(uint32_t side) {
    std::vector<uint8_t> rgba(size_t{side} * side * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7 + i / 64);
    return rgba;
}

} // namespace

TEST(Diagnostics, NothingReachesStandardOutput) {
    // A failed expectation prints to standard output as well, so it also ends up in the captured
    // text and fails the last check.
    StandardOutputCapture capture;
    for (tagVTFImageFormat format : {IMAGE_FORMAT_DXT1, IMAGE_FORMAT_DXT5, IMAGE_FORMAT_RGBA8888}) {
        std::vector<uint8_t> image = Gradient(64);
        SVTFCreateOptions options;
        options.ImageFormat = format;
        CVTFFile texture;
        EXPECT_TRUE(texture.Create(64, 64, image.data(), options)) << LastError().Get();
        options.bNormalMap = true;
        EXPECT_TRUE(texture.Create(64, 64, image.data(), options)) << LastError().Get();
    }
    std::vector<uint8_t> out(64 * 64 * 4);
    // BGR888 is not a block format, so the compressor must refuse it, and do so silently.
    EXPECT_FALSE(CVTFFile::CompressDXTn(Gradient(64).data(), out.data(), 64, 64, IMAGE_FORMAT_BGR888));
    CVTFFile broken;
    EXPECT_FALSE(broken.Load(out.data(), 16u, false));
    // The compressor's failures are reported through its error handler.
    NVErrorHandler().error(nvtt::Error_InvalidInput);
    EXPECT_EQ(capture.Stop(), "");
}

TEST(Diagnostics, CompressorErrorsGoToTheLog) {
    std::vector<std::string> lines;
    Log::Sink previous = Log::ExchangeSink([&](const std::string& line) { lines.push_back(line); });
    NVErrorHandler().error(nvtt::Error_InvalidInput);
    // The sink refers to the local lines vector, so the previous one is put back before an
    // assertion can leave the test.
    Log::ExchangeSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("[NVErrorHandler error] Error: '") +
                            nvtt::errorString(nvtt::Error_InvalidInput) + "'");
}
