// Creating a 2048x2048 DXT5 texture with mipmaps, at every DXT quality, next to the compressor's
// own command-line tool (nvcompress) on the same image in the same run. nvcompress only offers
// the fastest (-fast) and the normal quality, so those two are the ones compared directly; the
// codec's default (highest) quality, which `tarnwick vtf create` uses, is set against
// nvcompress's normal one too. DXT1 is timed alone at every quality.
#include "texturecodec/Options.h"
#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr uint32_t Side = 2048;

// A photo-like image: smooth colour fields with fine noise and an opaque alpha.
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> out(static_cast<size_t>(Side) * Side * 4);
        uint32_t state = 12345;
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x) {
                state = state * 1664525u + 1013904223u;
                int noise = static_cast<int>(state >> 28) - 8;
                uint8_t* p = &out[(static_cast<size_t>(y) * Side + x) * 4];
                p[0] = static_cast<uint8_t>(std::clamp(int((x * 255) / Side) + noise, 0, 255));
                p[1] = static_cast<uint8_t>(std::clamp(int(((x ^ y) & 0x1FF) / 2) + noise, 0, 255));
                p[2] = static_cast<uint8_t>(std::clamp(int((y * 255) / Side) - noise, 0, 255));
                p[3] = 255;
            }
        return out;
    }();
    return pixels;
}

std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / "texcodex-create-bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// The same image as an uncompressed 32-bit TGA for nvcompress (rows bottom-up, BGRA).
std::string ImageFile() {
    static const std::string path = [] {
        std::string file = (Folder() / "image.tga").string();
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = Side & 0xFF;
        bytes[13] = Side >> 8;
        bytes[14] = Side & 0xFF;
        bytes[15] = Side >> 8;
        bytes[16] = 32;
        bytes[17] = 8;
        const std::vector<uint8_t>& rgba = Image();
        for (uint32_t y = Side; y-- > 0;)
            for (uint32_t x = 0; x < Side; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(y) * Side + x) * 4];
                bytes.insert(bytes.end(), {p[2], p[1], p[0], p[3]});
            }
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    }();
    return path;
}

// One creation and save through the codec; false (with the codec's message) on failure.
bool CreateWithTexcodex(std::vector<uint8_t>& source, const std::string& output,
                        Texcodex::tagVTFImageFormat format = Texcodex::IMAGE_FORMAT_DXT5) {
    Texcodex::SVTFCreateOptions options;
    options.ImageFormat = format;
    Texcodex::CVTFFile texture;
    return texture.Create(Side, Side, source.data(), options) && texture.Save(output.c_str());
}

// One run of nvcompress at the fastest (quality 0) or its normal (quality 1) setting.
bool RunNvcompress(int64_t quality) {
    const std::string input = ImageFile(), output = (Folder() / "nvcompress.dds").string();
    std::vector<std::string> arguments = {"nvcompress", "-nocuda", "-bc3"};
    if (quality == 0) arguments.push_back("-fast");
    arguments.push_back(input);
    arguments.push_back(output);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    bool ran = posix_spawnp(&pid, "nvcompress", &actions, nullptr, argv.data(), environ) == 0 &&
               waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

// Both tools in turn within each iteration, so that a busy machine slows both alike; the
// counters give each one's mean time and our time as a multiple of nvcompress's.
void TexcodexVersusNvcompressDXT5(benchmark::State& state) {
    Texcodex::ChangeLibraryOptions(
        [&](Texcodex::SLibraryOptions& o) { o.uiDXTQuality = static_cast<uint32_t>(state.range(0)); });
    std::vector<uint8_t> source = Image(); // the default options leave it unchanged
    const std::string output = (Folder() / "texcodex.vtf").string();
    ImageFile();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!CreateWithTexcodex(source, output)) {
            state.SkipWithError(Texcodex::LastError().Get());
            break;
        }
        auto middle = std::chrono::steady_clock::now();
        if (!RunNvcompress(state.range(0))) {
            state.SkipWithError("nvcompress failed (is libnvtt-bin installed?)");
            break;
        }
        auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(middle - start).count();
        theirs += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["texcodex_ms"] = ours / n;
    state.counters["nvcompress_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["speedup"] = ours > 0 ? theirs / ours : 0;
}

void TexcodexCreateDXT5(benchmark::State& state) {
    Texcodex::ChangeLibraryOptions(
        [&](Texcodex::SLibraryOptions& o) { o.uiDXTQuality = static_cast<uint32_t>(state.range(0)); });
    std::vector<uint8_t> source = Image(); // the default options leave it unchanged
    const std::string output = (Folder() / "texcodex.vtf").string();
    for (auto _ : state)
        if (!CreateWithTexcodex(source, output)) {
            state.SkipWithError(Texcodex::LastError().Get());
            break;
        }
}

// DXT1 takes another path in the compressor than DXT5 above the fastest quality.
void TexcodexCreateDXT1(benchmark::State& state) {
    Texcodex::ChangeLibraryOptions(
        [&](Texcodex::SLibraryOptions& o) { o.uiDXTQuality = static_cast<uint32_t>(state.range(0)); });
    std::vector<uint8_t> source = Image();
    const std::string output = (Folder() / "texcodex-dxt1.vtf").string();
    for (auto _ : state)
        if (!CreateWithTexcodex(source, output, Texcodex::IMAGE_FORMAT_DXT1)) {
            state.SkipWithError(Texcodex::LastError().Get());
            break;
        }
}

void NvcompressDXT5(benchmark::State& state) {
    ImageFile();
    for (auto _ : state)
        if (!RunNvcompress(state.range(0))) {
            state.SkipWithError("nvcompress failed (is libnvtt-bin installed?)");
            break;
        }
}

} // namespace

// Quality 0 is nvcompress -fast, 1 its default; 2 and 3 have no nvcompress counterpart (3 is
// compared with its default).
BENCHMARK(TexcodexCreateDXT5)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TexcodexCreateDXT1)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(NvcompressDXT5)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TexcodexVersusNvcompressDXT5)
    ->DenseRange(0, 1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK_MAIN();
