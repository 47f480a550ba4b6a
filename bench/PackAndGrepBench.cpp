// Making packages and searching inside them, side by side with the system tools on the same
// files in the same run, warm cache: `tarnwick pack` of 100,000 small files against `tar -cf`,
// of one 1 GiB file against `cp`, and `tarnwick grep` over a 1 GiB package against `grep -rn`
// over the same files on disk. Also how long the search takes to stop once cancelled.
//   packandgrepbench [--benchmark_filter=...]   (fixtures in $TMPDIR, removed at exit)

#include "parcel/packages/VPKFile.h"
#include "parcel/search/ContentSearch.h"
#include "parcel/writer/VPKWriter.h"
#include "testsupport/packages/PackageBytes.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Paths and sizes of everything the benchmarks read. All of it, and the outputs the commands
// write, lies under root, so removing root cleans up the lot. The destructor skips an empty root
// and uses the error_code overload, so a failed removal does not throw at exit.
struct Fixtures {
    std::string root;
    std::string small; // 100,000 files of 100 to 4,000 bytes
    std::string large; // one file of 1 GiB
    std::string texts; // 1 GiB of text lines in 2,048 files
    std::string textPackage;
    uint64_t smallBytes = 0;
    ~Fixtures() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
};

// Replaces the file if it exists. The parent folder must be there already, since ofstream creates
// none.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds all the fixtures on the first call and returns the same object afterwards. Each benchmark
// calls it before its timing starts, so the cost of building stays out of the results, and a
// filter that selects no benchmark builds nothing.
Fixtures& Files() {
    static Fixtures fixtures = [] {
        Fixtures f;
        const char* temp = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the X characters, so it needs a buffer it may change.
        // An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/packbench.XXXXXX";
        f.root = ::mkdtemp(pattern.data());
        f.small = f.root + "/small";
        for (uint32_t i = 0; i < 100000; ++i) {
            const std::string folder =
                f.small + "/d" + std::to_string(i % 100) + "/e" + std::to_string(i % 7);
            // The folder repeats every 700 files, as 100 and 7 share no factor, so the first 700
            // files meet each of the 700 folders exactly once.
            if (i < 700) fs::create_directories(folder);
            // Spreads the sizes over 100 to 3,999 bytes, the same in every run. The product wraps
            // at 32 bits: i = 0 gives 100, and i = 1 gives 100 + 2654435761 % 3900 = 2,261.
            const uint64_t size = 100 + (i * 2654435761u) % 3900;
            Write(folder + "/f" + std::to_string(i) + (i % 3 ? ".vmt" : ".txt"),
                  TestSupport::PatternBytes(i, size));
            f.smallBytes += size;
        }
        f.large = f.root + "/large";
        fs::create_directories(f.large);
        {
            std::ofstream out(f.large + "/video.bik", std::ios::binary);
            // 256 chunks of 4 MiB make 1 GiB, with only one chunk in memory at a time. Each chunk
            // uses its own number as the pattern's seed.
            for (uint32_t chunk = 0; chunk < 256; ++chunk) {
                const std::vector<uint8_t> bytes = TestSupport::PatternBytes(chunk, 4u << 20);
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
            }
        }
        f.texts = f.root + "/texts";
        for (uint32_t file = 0; file < 2048; ++file) {
            const std::string folder = f.texts + "/scripts" + std::to_string(file % 16);
            if (file < 16) fs::create_directories(folder);
            std::string text;
            text.reserve(530000);
            // Stops at the first line that reaches 512 KiB, so 2,048 files give 1 GiB plus a part
            // of a line each. The reserve above covers that excess without reallocating.
            for (uint32_t line = 0; text.size() < (512u << 10); ++line) {
                text += "\"key_" + std::to_string(line) + "\" \"value of line " + std::to_string(line) +
                        " in file " + std::to_string(file) + ", nothing to see here\"";
                if (line == 7000 && file % 64 == 0) text += " needle";
                text += '\n';
            }
            std::ofstream(folder + "/s" + std::to_string(file) + ".txt", std::ios::binary) << text;
        }
        Parcel::CVPKWriter writer;
        std::string error;
        Parcel::SVPKWriterOptions options;
        // With split on, the package is opened through texts_dir.vpk, though Write is given
        // texts.vpk. A failure is only printed here; BM_GrepCancelLatency then reports that it
        // cannot open the package.
        options.split = true;
        if (!writer.AddFolder(f.texts, error) || !writer.Write(f.root + "/texts.vpk", options, error))
            std::fprintf(stderr, "packandgrepbench: %s\n", error.c_str());
        f.textPackage = f.root + "/texts_dir.vpk";
        return f;
    }();
    return fixtures;
}

// Single quotes keep the shell from splitting or expanding a path. The text itself must contain no
// single quote.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs a shell command per iteration, after one untimed run that warms the cache. Written data
// goes to disk before each run, so no run pays for the writeback of the one before.
void RunCommand(benchmark::State& state, const std::string& command, uint64_t bytes) {
    const std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) == -1) state.SkipWithError("cannot run the command");
    for (auto _ : state) {
        state.PauseTiming();
        ::sync();
        // The sync above runs with the clock stopped, so only the command is timed.
        state.ResumeTiming();
        const int status = std::system(quiet.c_str());
        // Exit status 1 is accepted because grep uses it for "no match"; 2 and above end the
        // benchmark. The break is needed, as SkipWithError does not leave the loop by itself.
        if (status == -1 || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

const std::string Tarnwick = TARNWICK_BIN;

// The package goes beside the small folder, not into it, so a later iteration does not pack the
// output of an earlier one.
void BM_PackSmallFiles_Tarnwick(benchmark::State& state) {
    Fixtures& f = Files();
    RunCommand(state, Tarnwick + " pack -q " + Quoted(f.small) + " -o " + Quoted(f.root + "/small.vpk"),
               f.smallBytes);
}
void BM_PackSmallFiles_Tar(benchmark::State& state) {
    Fixtures& f = Files();
    RunCommand(state, "tar -cf " + Quoted(f.root + "/small.tar") + " -C " + Quoted(f.small) + " .",
               f.smallBytes);
}
void BM_PackLargeFile_Tarnwick(benchmark::State& state) {
    Fixtures& f = Files();
    // The arguments only add flags: {2, 0} adds none, {2, 1} adds --split 200M and {1, 0} adds
    // --version 1.
    const std::string version = state.range(0) == 1 ? " --version 1" : "";
    const std::string split = state.range(1) ? " --split 200M" : "";
    RunCommand(state,
               Tarnwick + " pack -q" + version + split + " " + Quoted(f.large) + " -o " +
                   Quoted(f.root + "/large.vpk"),
               1ull << 30);
}
void BM_PackLargeFile_Cp(benchmark::State& state) {
    Fixtures& f = Files();
    RunCommand(state, "cp " + Quoted(f.large + "/video.bik") + " " + Quoted(f.root + "/large.copy"),
               1ull << 30);
}
void BM_Grep_Tarnwick(benchmark::State& state) {
    Fixtures& f = Files();
    RunCommand(state, Tarnwick + " grep needle " + Quoted(f.textPackage), 1ull << 30);
}
void BM_Grep_GrepR(benchmark::State& state) {
    Fixtures& f = Files();
    RunCommand(state, "grep -rn needle " + Quoted(f.texts), 1ull << 30);
}

// From raising the cancel flag to Run returning, over the 1 GiB package.
void BM_GrepCancelLatency(benchmark::State& state) {
    Fixtures& f = Files();
    Parcel::CVPKFile package;
    if (!package.Open(f.textPackage.c_str(), Parcel::PARCEL_MODE_READ)) {
        state.SkipWithError("cannot open the package");
        return;
    }
    for (auto _ : state) {
        // Flag and search are new in each iteration, so no cancelled state carries over.
        std::atomic<bool> cancel{false};
        Parcel::CContentSearch search;
        std::string error;
        search.Compile({"needle", false, false, {}, {}, 0}, error);
        search.SetCancelFlag(&cancel);
        std::chrono::steady_clock::time_point raised;
        std::thread canceller([&] {
            // Waits until 64 MiB have been read, so the cancel lands in the middle of the search.
            // This is the loop's only exit, so the package must hold well over that much.
            while (search.BytesRead() < (64u << 20))
                std::this_thread::yield();
            raised = std::chrono::steady_clock::now();
            cancel = true;
        });
        search.Run(package, error);
        // Taken before join, so ending the thread is not counted. The join then makes it valid to
        // read raised, which the other thread wrote.
        const auto stopped = std::chrono::steady_clock::now();
        canceller.join();
        state.SetIterationTime(std::chrono::duration<double>(stopped - raised).count());
    }
}

} // namespace

// The work happens in a child process, whose CPU time is not this process's own, so the rates use
// wall-clock time. The fixed count keeps these long runs to three iterations.
BENCHMARK(BM_PackSmallFiles_Tarnwick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PackSmallFiles_Tar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PackLargeFile_Tarnwick)
    ->ArgNames({"version", "split"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_PackLargeFile_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Grep_Tarnwick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Grep_GrepR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// UseManualTime makes the library use the value given to SetIterationTime, leaving out the time
// spent reading before the cancel.
BENCHMARK(BM_GrepCancelLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK_MAIN();
