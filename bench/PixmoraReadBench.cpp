// Reading a 2048x2048 DXT5 texture with all its mipmaps into representations, from a VTF and
// from a DDS holding the same blocks, in MB/s of decoded RGBA pixels; next to ImageMagick's
// `convert` of the same DDS to raw RGBA (its own process, level 0 only, as it reads it).
#include "testsupport/ByteWriter.h"
#include "testsupport/textures/DDSWriter.h"
#include "texturecodec/VTFFile.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// A power of two, 2^11, so the full chain has 12 levels (2048, 1024 and so on down to 1). The two
// all-mipmap benchmarks compare against a literal 12, so another side length needs another count
// there.
constexpr uint32_t kSide = 2048;

struct Fixture {
    QByteArray vtf, dds;
    std::string ddsPath;
    // Level 0 gives 2048 * 2048 * 4 = 16777216 bytes and the 12 levels together 22369620.
    uint64_t decodedBytes = 0; // RGBA bytes of every level
};

// DXT5 blocks of a deterministic pattern: decoding time does not depend on what the blocks say.
const Fixture& fixture() {
    // Built on the first call only. Each benchmark calls fixture() before its loop, so making the
    // files is not timed.
    static const Fixture f = [] {
        Fixture out;
        using Texcodex::CVTFFile;
        const uint32_t levels = CVTFFile::ComputeMipmapCount(kSide, kSide, 1);
        std::vector<std::vector<uint8_t>> blocks(levels);
        std::vector<uint8_t> ddsSurface;
        for (uint32_t m = 0; m < levels; ++m) {
            const uint32_t side = std::max(1u, kSide >> m);
            blocks[m] = TestSupport::DDSNoise(CVTFFile::ComputeImageSize(side, side, 1, Texcodex::IMAGE_FORMAT_DXT5), m + 1);
            // DDS keeps the levels of a texture one after another, largest first, which is the
            // order this loop runs in.
            ddsSurface.insert(ddsSurface.end(), blocks[m].begin(), blocks[m].end());
            out.decodedBytes += uint64_t(side) * side * 4;
        }
        CVTFFile vtf;
        if (!vtf.Create(kSide, kSide, 1, 1, 1, Texcodex::IMAGE_FORMAT_DXT5, false, true, false)) std::abort();
        for (uint32_t m = 0; m < levels; ++m) vtf.SetData(0, 0, 0, m, blocks[m].data());
        // Save() writes into a buffer the caller provides, so its size is asked for once Create()
        // has settled the format and levels.
        out.vtf.resize(qsizetype(vtf.GetSize()));
        uint32_t written = 0;
        if (!vtf.Save(out.vtf.data(), uint32_t(out.vtf.size()), written)) std::abort();

        TestSupport::DDSHeaderSpec spec;
        spec.width = spec.height = kSide;
        spec.mipmapCount = levels;
        spec.pixelFormatFlags = 0x4;
        spec.fourCC = TestSupport::DDSFourCC('D', 'X', 'T', '5');
        const std::vector<uint8_t> dds = TestSupport::DDSFile(spec, ddsSurface);
        out.dds = QByteArray(reinterpret_cast<const char*>(dds.data()), qsizetype(dds.size()));
        // std::atexit() takes a plain function, so the lambda cannot capture; it can name a static
        // without that. The string is complete before the handler is registered, so the handler
        // runs before the string is destroyed.
        static const std::string folder = TestSupport::makeTempFolder("pixmora-bench");
        std::atexit([] { QDir(QString::fromStdString(folder)).removeRecursively(); });
        out.ddsPath = std::string(folder).append("/texture.dds");
        TestSupport::writeFile(out.ddsPath, dds);
        return out;
    }();
    return f;
}

void BM_ReadVTFDXT5AllMipmaps(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const Pixmora::PXImageRepArray reps = Pixmora::PXVTFImageRep::imageRepsWithData(f.vtf);
        if (reps.size() != 12) state.SkipWithError("wrong number of representations");
        // Makes the result count as used, so that the compiler cannot drop the decoding.
        benchmark::DoNotOptimize(reps.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.decodedBytes));
}

void BM_ReadDDSDXT5AllMipmaps(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const Pixmora::PXImageRepArray reps = Pixmora::PXDDSImageRep::imageRepsWithData(f.dds);
        if (reps.size() != 12) state.SkipWithError("wrong number of representations");
        benchmark::DoNotOptimize(reps.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.decodedBytes));
}

void BM_ReadDDSDXT5Level0(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const Pixmora::PXImageRepArray reps = Pixmora::PXDDSImageRep::imageRepsWithData(f.dds, true);
        benchmark::DoNotOptimize(reps.data());
    }
    // Only level 0 counts here, 16777216 bytes an iteration, the same figure as in the ImageMagick
    // benchmark.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide) * kSide * 4);
}

// ImageMagick decodes level 0 of the same file into raw RGBA (process start included).
void BM_ImageMagickConvertDDSToRGBA(benchmark::State& state) {
    const Fixture& f = fixture();
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    // The quotes keep a path with spaces one word for the shell. At 8 bits a channel a pixel takes
    // 4 bytes, as the byte count below assumes, and /dev/null keeps disk writes out of the time.
    const std::string command = QStringLiteral("'%1' '%2' -depth 8 RGBA:/dev/null")
                                    .arg(convert, QString::fromStdString(f.ddsPath))
                                    .toStdString();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide) * kSide * 4);
}

BENCHMARK(BM_ReadVTFDXT5AllMipmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDDSDXT5AllMipmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDDSDXT5Level0)->Unit(benchmark::kMillisecond);
// The work happens in a child process, whose CPU time is not charged to this one, so the rate has
// to rest on the wall-clock time set in each iteration.
BENCHMARK(BM_ImageMagickConvertDDSToRGBA)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
