// `tarnwick extract` next to `cp -r` of the same bytes, in the same run: a package of many
// small files, and packages of one large file (256 MiB and 1 GiB, to show that peak memory
// does not grow with the file size). Each iteration runs both programs on a warm page cache
// and reports both rates, their ratio and each program's peak memory: resident (which counts
// the mapped package pages the reads touched) and private (what the program allocated). The
// copy operation is also timed in this process with 1, 2 and 4 writer threads.
//
//   archiveextractbench                       run the benchmarks
//   archiveextractbench --write-fixtures DIR  only write small.vpk and large.vpk into DIR
//   archiveextractbench --write-fixtures DIR peers  also many.vpk (100,000 small files) and
//                                                   set_dir.vpk (24,000 files over 4 archives)
//   archiveextractbench --write-fixtures DIR cache  only cache.gcf (50,000 files, blocks shuffled)
#include "AKArchiveFile.h"
#include "AKCopyOperation.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int SmallFileCount = 20000;

// Many small files (512 B to 16 KiB) in 200 folders of two levels.
TestSupport::VPKFixture smallFixture() {
    TestSupport::VPKFixture fixture;
    for (int i = 0; i < SmallFileCount; ++i) {
        const uint64_t size = 512 + uint64_t(i * 7919) % (16 * 1024 - 512);
        fixture.entries.push_back({"models/group" + std::to_string(i % 20) + "/set" + std::to_string(i % 10) +
                                       "/prop" + std::to_string(i) + ".mdl",
                                   {},
                                   0,
                                   TestSupport::VPK_EMBEDDED,
                                   size,
                                   uint32_t(i + 1)});
    }
    return fixture;
}

// 100,000 files of 256 B to 8 KiB in 1,000 folders, all in the directory file.
TestSupport::VPKFixture manyFixture() {
    TestSupport::VPKFixture fixture;
    for (int i = 0; i < 100000; ++i)
        fixture.entries.push_back({"materials/area" + std::to_string(i % 50) + "/kind" + std::to_string(i % 20) +
                                       "/texture" + std::to_string(i) + ".vmt",
                                   {}, 0, TestSupport::VPK_EMBEDDED, 256 + uint64_t(i) * 7919 % (8 * 1024 - 256),
                                   uint32_t(i + 1)});
    return fixture;
}

// 24,000 files averaging 100 KiB (2.4 GB) spread over four numbered archives.
TestSupport::VPKFixture setFixture() {
    TestSupport::VPKFixture fixture;
    for (int i = 0; i < 24000; ++i)
        fixture.entries.push_back({"sound/bank" + std::to_string(i % 40) + "/clip" + std::to_string(i) + ".wav",
                                   {}, 0, uint16_t(i % 4), 4096 + uint64_t(i) * 104729 % (200 * 1024 - 8192),
                                   uint32_t(i + 7)});
    return fixture;
}

// A fragmented cache: 50,000 files of 1 to 16 KiB whose 8 KiB blocks are shuffled through it.
bool writeCacheFixture(const std::string& folder) {
    TestSupport::CacheFixture cache;
    for (int i = 0; i < 50000; ++i)
        cache.files.push_back({"sound/set" + std::to_string(i % 100) + "/voice" + std::to_string(i) + ".wav",
                               TestSupport::PatternBytes(uint32_t(i + 3), 1024 + uint64_t(i) * 7919 % (15 * 1024))});
    const std::vector<uint8_t> bytes = TestSupport::buildGCF(cache);
    FILE* file = std::fopen((folder + "/cache.gcf").c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

TestSupport::VPKFixture largeFixture(uint64_t size) {
    TestSupport::VPKFixture fixture;
    fixture.entries.push_back({"media/large.bik", {}, 0, TestSupport::VPK_EMBEDDED, size, 99});
    return fixture;
}

QString programNextToThis(const char* name) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? QFileInfo(QString::fromLocal8Bit(self, int(n))).path() + QLatin1Char('/') +
                       QLatin1String(name)
                 : QString();
}

struct RunResult {
    double seconds = 0;
    long peakKiB = 0;     // resident memory, mapped package pages included (VmHWM)
    long peakAnonKiB = 0; // private memory the program allocated (RssAnon)
    int status = -1;
};

// Reads "Key:   123 kB" from /proc/PID/status.
long statusValue(const QByteArray& status, const char* key) {
    const qsizetype at = status.indexOf(key);
    if (at < 0) return 0;
    return status.mid(at + qsizetype(std::strlen(key))).trimmed().split(' ').first().toLong();
}

// Runs a program to its end: wall time, and its memory sampled every millisecond (the
// rusage peak of a spawned child would include this process's own size before the exec).
RunResult runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            QFile file(QString::fromStdString(statusPath));
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.readAll();
                // Only once the program runs (before the exec the child still is this process).
                if (text.contains(
                        ("Name:\t" + QFileInfo(QString::fromStdString(arguments[0])).fileName().left(15))
                            .toUtf8())) {
                    result.peakKiB = std::max(result.peakKiB, statusValue(text, "VmHWM:"));
                    result.peakAnonKiB = std::max(result.peakAnonKiB, statusValue(text, "RssAnon:"));
                }
            }
            ::usleep(1000);
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

struct Fixture {
    QString package;
    QString sourceTree; // the same files as a folder, for cp -r
    uint64_t bytes = 0;
};

QTemporaryDir& scratch() {
    static QTemporaryDir folder;
    return folder;
}

const Fixture& fixtureNamed(const std::string& name, const TestSupport::VPKFixture& contents) {
    static std::map<std::string, Fixture> made;
    if (auto found = made.find(name); found != made.end()) return found->second;
    Fixture fixture;
    fixture.package =
        QString::fromStdString(TestSupport::WriteVPK(contents, scratch().path().toStdString(), name));
    for (const auto& entry : contents.entries)
        fixture.bytes += entry.Size();
    fixture.sourceTree = scratch().filePath(QString::fromStdString(name) + QStringLiteral("-tree"));
    runProgram({programNextToThis("tarnwick").toStdString(), "extract", fixture.package.toStdString(), "-o",
                fixture.sourceTree.toStdString()});
    return made[name] = fixture;
}

void compareWithCp(benchmark::State& state, const Fixture& fixture) {
    const std::string tarnwick = programNextToThis("tarnwick").toStdString();
    const QString out = scratch().filePath(QStringLiteral("out"));
    if (fixture.package.isEmpty() || !QFileInfo(QString::fromStdString(tarnwick)).isExecutable()) {
        state.SkipWithError("fixture or tarnwick missing (build the tarnwick target)");
        return;
    }
    double ourSeconds = 0, cpSeconds = 0;
    long ourPeak = 0, cpPeak = 0, ourAnon = 0, cpAnon = 0;
    int round = 0;
    for (auto _ : state) {
        // Each program starts with no writes of the other still draining, and the order
        // alternates, so neither always runs second.
        const auto runCp = [&] {
            QDir(out).removeRecursively();
            ::sync();
            return runProgram({"cp", "-r", fixture.sourceTree.toStdString(), out.toStdString()});
        };
        const auto runOurs = [&] {
            QDir(out).removeRecursively();
            ::sync();
            return runProgram({tarnwick, "extract", fixture.package.toStdString(), "-o", out.toStdString()});
        };
        const bool cpFirst = (++round % 2) == 1;
        const RunResult first = cpFirst ? runCp() : runOurs();
        const RunResult second = cpFirst ? runOurs() : runCp();
        const RunResult& cp = cpFirst ? first : second;
        const RunResult& ours = cpFirst ? second : first;
        if (ours.status != 0 || cp.status != 0) {
            state.SkipWithError("a program failed");
            break;
        }
        state.SetIterationTime(ours.seconds);
        ourSeconds += ours.seconds;
        cpSeconds += cp.seconds;
        ourPeak = std::max(ourPeak, ours.peakKiB);
        cpPeak = std::max(cpPeak, cp.peakKiB);
        ourAnon = std::max(ourAnon, ours.peakAnonKiB);
        cpAnon = std::max(cpAnon, cp.peakAnonKiB);
    }
    QDir(out).removeRecursively();
    const double runs = double(state.iterations());
    const double mib = double(fixture.bytes) / (1024.0 * 1024.0);
    state.SetBytesProcessed(int64_t(fixture.bytes) * state.iterations());
    state.counters["tarnwick_MiBps"] = mib * runs / ourSeconds;
    state.counters["cp_MiBps"] = mib * runs / cpSeconds;
    state.counters["rate_vs_cp"] = cpSeconds / ourSeconds;
    state.counters["tarnwick_peak_KiB"] = double(ourPeak);
    state.counters["cp_peak_KiB"] = double(cpPeak);
    state.counters["tarnwick_anon_KiB"] = double(ourAnon);
    state.counters["cp_anon_KiB"] = double(cpAnon);
}

void BM_ExtractManySmallFiles(benchmark::State& state) {
    compareWithCp(state, fixtureNamed("small", smallFixture()));
    state.counters["files"] = SmallFileCount;
}
BENCHMARK(BM_ExtractManySmallFiles)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_ExtractOneLargeFile(benchmark::State& state) {
    const uint64_t size = uint64_t(state.range(0)) << 20;
    compareWithCp(state, fixtureNamed("large" + std::to_string(state.range(0)), largeFixture(size)));
    state.counters["file_MiB"] = double(state.range(0));
}
BENCHMARK(BM_ExtractOneLargeFile)
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The copy operation in this process, without process start or package opening: the many
// small files written by 1, 2 or 4 writer threads.
void BM_CopyOperationManySmallFiles(benchmark::State& state) {
    const Fixture& fixture = fixtureNamed("small", smallFixture());
    auto archive =
        AKArchiveFile::archiveFileWithContentsOfFile(fixture.package, AKArchiveFileDefaultMode, false, {});
    if (!archive || !archive->items()) {
        state.SkipWithError("the fixture does not open");
        return;
    }
    QList<AKItem*> top;
    for (AKNode* node : archive->items()->visibleChildren())
        top << static_cast<AKItem*>(node);
    const AKItemsAndPaths plan = AKCopyOperation::itemsAndPathsForItems(top);
    const QString out = scratch().filePath(QStringLiteral("copy-out"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ::sync();
        state.ResumeTiming();
        AKCopyOperation operation(out, plan);
        operation.setWriterCount(int(state.range(0)));
        if (!operation.run().succeeded()) {
            state.SkipWithError("the copy failed");
            break;
        }
    }
    QDir(out).removeRecursively();
    state.SetBytesProcessed(int64_t(fixture.bytes) * state.iterations());
    state.counters["files"] = SmallFileCount;
    state.counters["writers"] = double(state.range(0));
}
BENCHMARK(BM_CopyOperationManySmallFiles)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-fixtures") == 0 && std::strcmp(argv[3], "cache") == 0) {
        const bool ok = writeCacheFixture(argv[2]);
        std::printf(ok ? "wrote %s/cache.gcf\n" : "cannot write cache.gcf into %s\n", argv[2]);
        return ok ? 0 : 1;
    }
    if ((argc == 3 || (argc == 4 && std::strcmp(argv[3], "peers") == 0)) &&
        std::strcmp(argv[1], "--write-fixtures") == 0) {
        const std::string folder = argv[2];
        bool ok = !TestSupport::WriteVPK(smallFixture(), folder, "small").empty() &&
                  !TestSupport::WriteVPK(largeFixture(uint64_t(1) << 30), folder, "large").empty();
        if (ok && argc == 4)
            ok = !TestSupport::WriteVPK(manyFixture(), folder, "many").empty() &&
                 !TestSupport::WriteVPK(setFixture(), folder, "set").empty();
        std::printf(ok ? "wrote %s/small.vpk and %s/large.vpk\n" : "cannot write fixtures into %s%s\n",
                    argv[2], ok ? argv[2] : "");
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
