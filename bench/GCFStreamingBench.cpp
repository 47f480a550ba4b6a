// Streaming every file of a large, fragmented Steam cache through its package streams,
// next to plain read() of the same cache file in the same run.
//
// The caches: 50,000 files of 1-24 KiB in 100 folders, stored in tree order in 8 KiB blocks
// whose chains are fragmented (see main), every fifth file split into two block entries.

#include "parcel/Streams.h"
#include "parcel/packages/GCFFile.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/GCFWriter.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t FILE_COUNT = 50000;
constexpr size_t REQUEST = 131072; // what the copy operations ask for

struct Fixture {
    std::string name;
    std::string path;
    uint64_t fileBytes = 0;
};

Fixture BuildCache(const std::string& folder, const std::string& name, uint32_t seed, uint32_t window,
                   uint32_t interleave) {
    TestSupport::CacheFixture fixture;
    fixture.files.reserve(FILE_COUNT);
    std::mt19937 random(2024);
    Fixture made{name, folder + "/" + name + ".gcf", 0};
    for (size_t i = 0; i < FILE_COUNT; ++i) {
        TestSupport::CacheFixtureFile file;
        file.path = "folder" + std::to_string(i / 500) + "/file" + std::to_string(i) + ".dat";
        file.data = TestSupport::cachePattern(1024 + random() % (23 * 1024), static_cast<uint32_t>(i));
        file.blockEntries = i % 5 == 0 ? 2 : 1;
        made.fileBytes += file.data.size();
        fixture.files.push_back(std::move(file));
    }
    TestSupport::GCFOptions options;
    options.shuffleSeed = seed;
    options.shuffleWindow = window;
    options.interleave = interleave;
    if (!TestSupport::writeFile(made.path, TestSupport::buildGCF(fixture, options))) made.path.clear();
    return made;
}

void Collect(const Parcel::CDirectoryFolder& folder, std::vector<const Parcel::CDirectoryFile*>& files) {
    for (uint32_t i = 0; i < folder.GetCount(); ++i) {
        const Parcel::CDirectoryItem* item = folder.GetItem(i);
        if (item->GetType() == Parcel::DIRECTORY_ITEM_FOLDER)
            Collect(*static_cast<const Parcel::CDirectoryFolder*>(item), files);
        else if (item->GetType() == Parcel::DIRECTORY_ITEM_FILE)
            files.push_back(static_cast<const Parcel::CDirectoryFile*>(item));
    }
}

bool Open(Parcel::CGCFFile& package, const Fixture& fixture,
          std::vector<const Parcel::CDirectoryFile*>& files, benchmark::State& state) {
    if (!package.Open(fixture.path.c_str(), Parcel::PARCEL_MODE_READ | Parcel::PARCEL_MODE_VOLATILE)) {
        state.SkipWithError(package.GetLastError().c_str());
        return false;
    }
    files.clear();
    Collect(*package.GetRoot(), files);
    return true;
}

// Streams every file in tree order; false (with the benchmark's error set) when a stream
// fails or the bytes do not add up to the files' sizes.
bool StreamAll(Parcel::CGCFFile& package, const std::vector<const Parcel::CDirectoryFile*>& files,
               const Fixture& fixture, std::vector<uint8_t>& buffer, benchmark::State& state) {
    uint64_t total = 0;
    for (const Parcel::CDirectoryFile* file : files) {
        Parcel::Streams::IStream* stream = nullptr;
        if (!package.CreateStream(file, stream)) break;
        if (stream->Open(Parcel::PARCEL_MODE_READ))
            while (const size_t got = stream->Read(buffer.data(), buffer.size()))
                total += got;
        benchmark::DoNotOptimize(buffer.data());
        stream->Close();
        package.ReleaseStream(stream);
    }
    if (total != fixture.fileBytes) {
        state.SkipWithError("streamed bytes differ from the files' sizes");
        return false;
    }
    return true;
}

uint64_t ReadPlain(const Fixture& fixture, std::vector<uint8_t>& buffer) {
    const int fd = ::open(fixture.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint64_t bytes = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        bytes += static_cast<uint64_t>(got);
    benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
    return bytes;
}

// Plain sequential read() of the whole cache file (headers, files and free space).
void PlainRead(benchmark::State& state, const Fixture* fixture) {
    std::vector<uint8_t> buffer(REQUEST);
    uint64_t bytes = 0;
    for (auto _ : state)
        bytes += ReadPlain(*fixture, buffer);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Every file streamed from a fresh mapping; the open (parse and chain survey) is not timed.
void Stream(benchmark::State& state, const Fixture* fixture) {
    std::vector<uint8_t> buffer(REQUEST);
    std::vector<const Parcel::CDirectoryFile*> files;
    for (auto _ : state) {
        state.PauseTiming();
        Parcel::CGCFFile package;
        if (!Open(package, *fixture, files, state)) return;
        state.ResumeTiming();
        if (!StreamAll(package, files, *fixture, buffer, state)) return;
        state.PauseTiming();
        package.Close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(fixture->fileBytes * state.iterations()));
}

// The same with the open timed too.
void OpenAndStream(benchmark::State& state, const Fixture* fixture) {
    std::vector<uint8_t> buffer(REQUEST);
    std::vector<const Parcel::CDirectoryFile*> files;
    for (auto _ : state) {
        Parcel::CGCFFile package;
        if (!Open(package, *fixture, files, state) || !StreamAll(package, files, *fixture, buffer, state))
            return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(fixture->fileBytes * state.iterations()));
}

// Plain read and streaming alternated in every iteration, so both see the same machine
// load; reports both rates and the streaming rate as a share of the plain one.
void StreamVersusPlainRead(benchmark::State& state, const Fixture* fixture) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> buffer(REQUEST);
    std::vector<const Parcel::CDirectoryFile*> files;
    double readSeconds = 0;
    double streamSeconds = 0;
    uint64_t readBytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        readBytes += ReadPlain(*fixture, buffer);
        const auto t1 = Clock::now();
        Parcel::CGCFFile package;
        if (!Open(package, *fixture, files, state)) return;
        const auto t2 = Clock::now();
        if (!StreamAll(package, files, *fixture, buffer, state)) return;
        const auto t3 = Clock::now();
        readSeconds += std::chrono::duration<double>(t1 - t0).count();
        streamSeconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
    }
    const double readRate = static_cast<double>(readBytes) / readSeconds / 1e6;
    const double streamRate =
        static_cast<double>(fixture->fileBytes * state.iterations()) / streamSeconds / 1e6;
    state.counters["read_MBps"] = readRate;
    state.counters["stream_MBps"] = streamRate;
    state.counters["stream_share"] = streamRate / readRate;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = TestSupport::makeTempFolder("gcf-bench");
    if (folder.empty()) return 1;
    // Every multi-block chain is fragmented. "interleaved_2" and "interleaved_8": blocks in
    // download order, two or eight files at a time taking turns (each chain steps over the
    // other files' blocks); "shuffled_1MiB": blocks shuffled within 1 MiB runs; "shuffled":
    // shuffled across the whole data area, the worst case for memory locality.
    const std::vector<Fixture> fixtures = {
        BuildCache(folder, "interleaved_2", 0, 0, 2), BuildCache(folder, "interleaved_8", 0, 0, 8),
        BuildCache(folder, "shuffled_1MiB", 99, 128, 1), BuildCache(folder, "shuffled", 99, 0, 1)};
    int status = 0;
    for (const Fixture& fixture : fixtures) {
        if (fixture.path.empty()) status = 1;
        const Fixture* f = &fixture;
        benchmark::RegisterBenchmark(("PlainRead/" + f->name).c_str(), PlainRead, f)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("Stream/" + f->name).c_str(), Stream, f)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("OpenAndStream/" + f->name).c_str(), OpenAndStream, f)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("StreamVersusPlainRead/" + f->name).c_str(), StreamVersusPlainRead, f)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
    if (status == 0) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::filesystem::remove_all(folder);
    return status;
}
