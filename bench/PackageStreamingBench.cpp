// Streaming package files the way the copy operations do (131072-byte reads), against plain
// read() of the same archive bytes in the same run. One registration function per package
// kind; each builds its own fixture once.

#include "parcel/ReadWindow.h"
#include "parcel/packages/VPKFile.h"
#include "parcel/packages/ZIPFile.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t READ_SIZE = 131072;
constexpr uint32_t VPK_ENTRIES = 100000;

// Files the fixture consists of, removed at exit.
struct Fixture {
    std::string folder;
    std::string packagePath;
    std::vector<std::string> dataFiles; // the files whose bytes the entries hold
    uint64_t dataBytes = 0;
    ~Fixture() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

void CollectFiles(const Parcel::CDirectoryFolder* folder, std::vector<const Parcel::CDirectoryFile*>& files) {
    for (uint32_t i = 0; i < folder->GetCount(); ++i) {
        const Parcel::CDirectoryItem* item = folder->GetItem(i);
        if (item->GetType() == Parcel::DIRECTORY_ITEM_FOLDER)
            CollectFiles(static_cast<const Parcel::CDirectoryFolder*>(item), files);
        else if (item->GetType() == Parcel::DIRECTORY_ITEM_FILE)
            files.push_back(static_cast<const Parcel::CDirectoryFile*>(item));
    }
}

// Streams every file of the package, through `window` when one is given (as the copy
// operation's writers do); returns the bytes read, or -1 when a stream failed.
int64_t StreamAll(Parcel::CPackage& package, const std::vector<const Parcel::CDirectoryFile*>& files,
                  std::vector<uint8_t>& buffer, Parcel::CReadWindow* window = nullptr) {
    int64_t total = 0;
    for (const Parcel::CDirectoryFile* file : files) {
        Parcel::Streams::IStream* stream = nullptr;
        if (!package.CreateStream(file, stream)) return -1;
        if (!stream->Open(Parcel::PARCEL_MODE_READ)) {
            package.ReleaseStream(stream);
            return -1;
        }
        stream->UseReadWindow(window);
        while (size_t got = stream->Read(buffer.data(), READ_SIZE))
            total += static_cast<int64_t>(got);
        benchmark::DoNotOptimize(stream->GetStreamSize());
        stream->Close();
        package.ReleaseStream(stream);
    }
    return total;
}

// Plain read() of the fixture's data files; returns the bytes read, or -1 on an error.
int64_t ReadPlain(const Fixture& fixture, std::vector<uint8_t>& buffer) {
    int64_t total = 0;
    for (const std::string& path : fixture.dataFiles) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), READ_SIZE);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            total += got;
        }
        ::close(fd);
    }
    benchmark::DoNotOptimize(buffer.data());
    return total;
}

void BenchOpenAndWalk(benchmark::State& state, Parcel::CPackage* package, const Fixture* fixture) {
    std::vector<const Parcel::CDirectoryFile*> files;
    for (auto _ : state) {
        if (!package->Open(fixture->packagePath.c_str(),
                           Parcel::PARCEL_MODE_READ | Parcel::PARCEL_MODE_VOLATILE)) {
            state.SkipWithError(package->GetLastError().c_str());
            return;
        }
        files.clear();
        CollectFiles(package->GetRoot(), files);
        benchmark::DoNotOptimize(files.data());
        package->Close();
    }
    state.counters["entries"] = benchmark::Counter(static_cast<double>(files.size()));
    state.counters["entries_per_second"] =
        benchmark::Counter(static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Each pass opens the package afresh (so its mapping is new, as for one extraction of the
// whole package), walks it, then streams every file; only the streaming is timed, the open
// and walk being measured by OpenAndWalk. With `windowed`, each pass reads through a new read
// window, as one writer of a copy operation does.
void BenchStreamAll(benchmark::State& state, Parcel::CPackage* package, const Fixture* fixture,
                    bool windowed) {
    std::vector<uint8_t> buffer(READ_SIZE);
    std::vector<const Parcel::CDirectoryFile*> files;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!package->Open(fixture->packagePath.c_str(),
                           Parcel::PARCEL_MODE_READ | Parcel::PARCEL_MODE_VOLATILE)) {
            state.SkipWithError(package->GetLastError().c_str());
            return;
        }
        files.clear();
        CollectFiles(package->GetRoot(), files);
        std::unique_ptr<Parcel::CReadWindow> window(windowed ? new Parcel::CReadWindow : nullptr);
        state.ResumeTiming();
        bytes = StreamAll(*package, files, buffer, window.get());
        state.PauseTiming();
        if (window)
            state.counters["preads_per_file"] =
                double(window->fileReads()) / double(std::max<size_t>(files.size(), 1));
        package->Close();
        state.ResumeTiming();
        if (bytes < 0 || static_cast<uint64_t>(bytes) != fixture->dataBytes) {
            state.SkipWithError("streamed bytes differ from the package's data");
            return;
        }
    }
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
    state.counters["entries_per_second"] =
        benchmark::Counter(static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The same streaming with the package kept open across passes: the mapping is already in
// place, as for a second extraction from an open package.
void BenchStreamAllAgain(benchmark::State& state, Parcel::CPackage* package, const Fixture* fixture) {
    std::vector<uint8_t> buffer(READ_SIZE);
    std::vector<const Parcel::CDirectoryFile*> files;
    if (!package->Open(fixture->packagePath.c_str(),
                       Parcel::PARCEL_MODE_READ | Parcel::PARCEL_MODE_VOLATILE)) {
        state.SkipWithError(package->GetLastError().c_str());
        return;
    }
    CollectFiles(package->GetRoot(), files);
    if (StreamAll(*package, files, buffer) < 0) state.SkipWithError("cannot stream the package");
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = StreamAll(*package, files, buffer);
        if (bytes < 0 || static_cast<uint64_t>(bytes) != fixture->dataBytes) {
            state.SkipWithError("streamed bytes differ from the package's data");
            break;
        }
    }
    package->Close();
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
}

void BenchPlainRead(benchmark::State& state, const Fixture* fixture) {
    std::vector<uint8_t> buffer(READ_SIZE);
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = ReadPlain(*fixture, buffer);
        if (bytes < 0) {
            state.SkipWithError("cannot read the archive files");
            return;
        }
    }
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
}

// ---- VPK: a 100,000-entry set of four archives, sizes from 1 byte to 16 KiB ----

const Fixture& VPKFixture() {
    static Fixture fixture = [] {
        Fixture made;
        made.folder = TestSupport::makeTempFolder("parcel-bench");
        TestSupport::VPKFixture vpk;
        vpk.version = 2;
        vpk.entries.reserve(VPK_ENTRIES);
        constexpr uint32_t archives = 4;
        for (uint32_t i = 0; i < VPK_ENTRIES; ++i) {
            TestSupport::VPKFixtureEntry entry;
            entry.path = "materials/set" + std::to_string(i % 50) + "/group" + std::to_string(i % 997) +
                         "/file" + std::to_string(i) + (i % 3 == 0 ? ".vmt" : ".vtf");
            entry.archive = static_cast<uint16_t>(i * archives / VPK_ENTRIES);
            entry.patternSize = 1 + (uint64_t{i} * 2654435761u) % 16384;
            entry.patternSeed = i;
            made.dataBytes += entry.patternSize;
            vpk.entries.push_back(std::move(entry));
        }
        made.packagePath = TestSupport::WriteVPK(vpk, made.folder, "bench");
        char name[32];
        for (uint32_t a = 0; a < archives; ++a) {
            std::snprintf(name, sizeof name, "/bench_%03u.vpk", a);
            made.dataFiles.push_back(made.folder + name);
        }
        return made;
    }();
    return fixture;
}

void RegisterVPKBenchmarks() {
    static Parcel::CVPKFile package;
    const Fixture& fixture = VPKFixture();
    if (fixture.packagePath.empty()) {
        std::fprintf(stderr, "cannot write the VPK fixture\n");
        return;
    }
    benchmark::RegisterBenchmark("VPK/OpenAndWalk", BenchOpenAndWalk, &package, &fixture)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("VPK/StreamEveryFile", BenchStreamAll, &package, &fixture, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("VPK/StreamEveryFileAgain", BenchStreamAllAgain, &package, &fixture)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("VPK/StreamEveryFileThroughAWindow", BenchStreamAll, &package, &fixture, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("VPK/PlainReadOfArchives", BenchPlainRead, &fixture)
        ->Unit(benchmark::kMillisecond);
}

// ---- ZIP: one 1 GiB deflated entry, against `unzip -p` of the same entry ----

constexpr uint64_t ZIP_ENTRY_SIZE = 1ull << 30;

// Text-like bytes (16 letters), so the entry compresses about as real content does.
void FillZipContent(uint64_t offset, uint8_t* out, size_t count) {
    TestSupport::FillPattern(11, offset, out, count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>('a' + (out[i] & 15));
}

// Writes the archive as a packer streams it: local header with a data descriptor, the
// deflated entry, the descriptor, the central directory and its end.
bool WriteBigZip(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const std::string name = "maps/big.bsp";
    TestSupport::ByteWriter header;
    header.u32(0x04034B50).u16(20).u16(0x0008).u16(8).u16(0).u16(0x21).u32(0).u32(0).u32(0);
    header.u16(static_cast<uint16_t>(name.size())).u16(0).raw(name);
    bool ok = std::fwrite(header.bytes().data(), 1, header.size(), file) == header.size();
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> in(1 << 20), out(1 << 21);
    uLong crc = crc32(0, nullptr, 0);
    for (uint64_t at = 0; ok && at < ZIP_ENTRY_SIZE; at += in.size()) {
        FillZipContent(at, in.data(), in.size());
        crc = crc32_z(crc, in.data(), in.size());
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(in.size());
        const int flush = at + in.size() >= ZIP_ENTRY_SIZE ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            const size_t made = out.size() - stream.avail_out;
            ok = ok && std::fwrite(out.data(), 1, made, file) == made;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
    }
    const uint64_t compressed = stream.total_out;
    deflateEnd(&stream);
    TestSupport::ByteWriter tail;
    tail.u32(0x08074B50).u32(static_cast<uint32_t>(crc)).u32(static_cast<uint32_t>(compressed));
    tail.u32(static_cast<uint32_t>(ZIP_ENTRY_SIZE));
    const uint64_t centralOffset = header.size() + compressed + 16;
    TestSupport::ByteWriter central;
    central.u32(0x02014B50).u16(0x031E).u16(20).u16(0x0008).u16(8).u16(0).u16(0x21);
    central.u32(static_cast<uint32_t>(crc)).u32(static_cast<uint32_t>(compressed));
    central.u32(static_cast<uint32_t>(ZIP_ENTRY_SIZE)).u16(static_cast<uint16_t>(name.size()));
    central.u16(0).u16(0).u16(0).u16(0).u32(0).u32(0).raw(name);
    tail.raw(central.bytes());
    tail.u32(0x06054B50).u16(0).u16(0).u16(1).u16(1).u32(static_cast<uint32_t>(central.size()));
    tail.u32(static_cast<uint32_t>(centralOffset)).u16(0);
    ok = ok && std::fwrite(tail.bytes().data(), 1, tail.size(), file) == tail.size();
    return std::fclose(file) == 0 && ok;
}

const Fixture& ZIPFixture() {
    static Fixture fixture = [] {
        Fixture made;
        made.folder = TestSupport::makeTempFolder("parcel-bench-zip");
        made.packagePath = made.folder + "/big.zip";
        if (!WriteBigZip(made.packagePath)) made.packagePath.clear();
        made.dataBytes = ZIP_ENTRY_SIZE;
        return made;
    }();
    return fixture;
}

// `unzip -p` of the entry into a pipe that is read and dropped.
void BenchUnzip(benchmark::State& state, const Fixture* fixture) {
    std::vector<uint8_t> buffer(READ_SIZE);
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string command = "unzip -p '" + fixture->packagePath + "' maps/big.bsp";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("cannot run unzip");
            return;
        }
        bytes = 0;
        while (const size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
            bytes += static_cast<int64_t>(got);
        if (::pclose(pipe) != 0 || static_cast<uint64_t>(bytes) != fixture->dataBytes) {
            state.SkipWithError("unzip failed");
            return;
        }
    }
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
}

void RegisterZIPBenchmarks() {
    static Parcel::CZIPFile package;
    const Fixture& fixture = ZIPFixture();
    if (fixture.packagePath.empty()) {
        std::fprintf(stderr, "cannot write the ZIP fixture\n");
        return;
    }
    // Wall-clock time for both: unzip does its work in another process.
    benchmark::RegisterBenchmark("ZIP/StreamEveryFile", BenchStreamAll, &package, &fixture, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Named as the plain reading of the other kinds, so the share against unzip is printed.
    benchmark::RegisterBenchmark("ZIP/PlainReadOfArchives", BenchUnzip, &fixture)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Prints, after the table, each kind's streaming rate as a share of plain reading (the
// medians when the runs are repeated).
class ShareReporter : public benchmark::ConsoleReporter {
public:
    ShareReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (run.error_occurred || found == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                rates_[run.run_name.function_name] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, rate] : rates_) {
            const std::string kind = name.substr(0, name.find('/'));
            const auto plain = rates_.find(kind + "/PlainReadOfArchives");
            if (name.find("/Stream") == std::string::npos || plain == rates_.end() || plain->second <= 0)
                continue;
            std::printf("%s: streaming %.0f MB/s, plain read() %.0f MB/s: %.1f%% of plain reading\n",
                        kind.c_str(), rate / 1e6, plain->second / 1e6, 100.0 * rate / plain->second);
        }
    }

private:
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterVPKBenchmarks();
    RegisterZIPBenchmarks();
    // Further kinds register here, each through its own Register<Kind>Benchmarks(), naming
    // its cases "<Kind>/StreamEveryFile" and "<Kind>/PlainReadOfArchives" so the share is printed.
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
