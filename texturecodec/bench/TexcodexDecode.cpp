// Block decoding of 2048x2048 DXT1 and DXT5 images, and RGBA8888 conversion into BGRA8888
// and RGB565, in MB/s of output. The same blocks are decoded by libsquish for comparison.

#include "texturecodec/VTFFile.h"
#include "texturecodec/src/Convert.h"

#include <benchmark/benchmark.h>

#ifdef TW_HAVE_SQUISH
#include <squish.h>
#endif

#include <cstdint>
#include <random>
#include <vector>

using namespace Texcodex;

namespace {

// A multiple of 4, so blocks cover the image exactly: 512x512 blocks, 2 MiB as DXT1 (8 bytes each)
// or 4 MiB as DXT5 (16 bytes each), decoding to 16 MiB of RGBA8888.
constexpr uint32_t kSize = 2048;

// A fixed seed yields the same bytes on every run, which keeps results comparable. The low byte of
// each 32-bit random number is kept.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Both sets are built on the first call, whichever format is asked for, and then shared by all
// decoders. Any format other than DXT1 gets the DXT5 blocks.
const std::vector<uint8_t>& Blocks(tagVTFImageFormat format) {
    static const std::vector<uint8_t> dxt1 =
        RandomBytes(CVTFFile::ComputeImageSize(kSize, kSize, 1, IMAGE_FORMAT_DXT1), 1);
    static const std::vector<uint8_t> dxt5 =
        RandomBytes(CVTFFile::ComputeImageSize(kSize, kSize, 1, IMAGE_FORMAT_DXT5), 5);
    return format == IMAGE_FORMAT_DXT1 ? dxt1 : dxt5;
}

const std::vector<uint8_t>& Pixels() {
    static const std::vector<uint8_t> rgba = RandomBytes(size_t{kSize} * kSize * 4, 9);
    return rgba;
}

// Takes the output bytes of one iteration and must run after the timing loop, when the iteration
// count is final. The library divides the counter by elapsed time: 100 iterations of 16,777,216
// bytes in 2 s give about 839 MB/s, with MB meaning 10^6 bytes.
void Report(benchmark::State& state, size_t outputBytes) {
    const double bytes = static_cast<double>(outputBytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void DecodeTexcodex(benchmark::State& state, tagVTFImageFormat format) {
    const auto& blocks = Blocks(format);
    // Input and output are allocated before the loop, so only decoding is timed.
    std::vector<uint8_t> out(size_t{kSize} * kSize * 4);
    for (auto _ : state) {
        if (format == IMAGE_FORMAT_DXT1)
            CVTFFile::DecompressDXT1(blocks.data(), out.data(), kSize, kSize);
        else
            CVTFFile::DecompressDXT5(blocks.data(), out.data(), kSize, kSize);
        // Together these two calls make the written pixels count as used; otherwise the compiler
        // could drop work whose result is never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, out.size());
}

void BM_DXT1_Texcodex(benchmark::State& state) {
    DecodeTexcodex(state, IMAGE_FORMAT_DXT1);
}
void BM_DXT5_Texcodex(benchmark::State& state) {
    DecodeTexcodex(state, IMAGE_FORMAT_DXT5);
}
// Real time bases the rates on the wall clock; the main thread's CPU time would miss work done on
// other threads.
BENCHMARK(BM_DXT1_Texcodex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DXT5_Texcodex)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TW_HAVE_SQUISH
// The format selects the blocks and the flags tell squish how to read them, so the two must agree.
// The input and output size match DecodeTexcodex, which makes the rates comparable.
void DecodeSquish(benchmark::State& state, tagVTFImageFormat format, int flags) {
    const auto& blocks = Blocks(format);
    std::vector<uint8_t> out(size_t{kSize} * kSize * 4);
    for (auto _ : state) {
        // The destination comes first here, the reverse of the CVTFFile decoders.
        squish::DecompressImage(out.data(), kSize, kSize, blocks.data(), flags);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, out.size());
}

void BM_DXT1_Squish(benchmark::State& state) {
    DecodeSquish(state, IMAGE_FORMAT_DXT1, squish::kDxt1);
}
void BM_DXT5_Squish(benchmark::State& state) {
    DecodeSquish(state, IMAGE_FORMAT_DXT5, squish::kDxt5);
}
BENCHMARK(BM_DXT1_Squish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DXT5_Squish)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void ConvertPixels(benchmark::State& state, tagVTFImageFormat to, bool generic) {
    const auto& rgba = Pixels();
    // Sized by the target format: 16 MiB for BGRA8888 but 8 MiB for RGB565, so at equal time per
    // pixel RGB565 shows half the MB/s.
    std::vector<uint8_t> out(CVTFFile::ComputeImageSize(kSize, kSize, 1, to));
    for (auto _ : state) {
        // The generic case calls the bit-field converter directly, bypassing whatever path
        // CVTFFile::Convert would choose for the pair.
        if (generic)
            Conversion::ConvertBitField(rgba.data(), out.data(), kSize, kSize, IMAGE_FORMAT_RGBA8888, to,
                                        GetLibraryOptions());
        else
            CVTFFile::Convert(rgba.data(), out.data(), kSize, kSize, IMAGE_FORMAT_RGBA8888, to);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, out.size());
}

void BM_RGBA8888_to_BGRA8888(benchmark::State& state) {
    ConvertPixels(state, IMAGE_FORMAT_BGRA8888, false);
}
void BM_RGBA8888_to_RGB565(benchmark::State& state) {
    ConvertPixels(state, IMAGE_FORMAT_RGB565, false);
}
// The table-driven converter the fast paths stand in for.
void BM_RGBA8888_to_BGRA8888_Generic(benchmark::State& state) {
    ConvertPixels(state, IMAGE_FORMAT_BGRA8888, true);
}
void BM_RGBA8888_to_RGB565_Generic(benchmark::State& state) {
    ConvertPixels(state, IMAGE_FORMAT_RGB565, true);
}
BENCHMARK(BM_RGBA8888_to_BGRA8888)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGBA8888_to_RGB565)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGBA8888_to_BGRA8888_Generic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGBA8888_to_RGB565_Generic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Defines main, so it has to stand outside the unnamed namespace; the BENCHMARK lines above have
// registered their functions during static initialisation by the time it runs.
BENCHMARK_MAIN();
