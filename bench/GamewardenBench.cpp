// Gamewarden: scanning a large SteamApps tree, and encoding and checking resource forks.
#include "VSSteamManager.h"
#include "platform/TWFourCharCode.h"
#include "resources/ResourceForkFormat.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

// A home of its own, so the scan sees only the fixture: accounts x games, half of them known.
void BM_ScanSteamApps(benchmark::State& state) {
    const int accounts = int(state.range(0));
    const QString root = TestSupport::Steam::defaultSteamAppsPath(qEnvironmentVariable("XDG_DATA_HOME"));
    static int built = 0;
    for (; built < accounts; ++built) {
        const QString account = QStringLiteral("account%1").arg(built);
        TestSupport::Steam::writeGame(root, {.account = account});
        TestSupport::Steam::writeGame(root, {.account = account,
                                             .folder = QStringLiteral("portal 2"),
                                             .executable = QStringLiteral("portal2_osx"),
                                             .shortName = QStringLiteral("portal2")});
        for (int mod = 0; mod < 20; ++mod)
            TestSupport::Steam::writeGame(root,
                                          {.account = account, .folder = QStringLiteral("mod %1").arg(mod)});
    }
    VSSteamManager& manager = VSSteamManager::defaultManager();
    for (auto _ : state) {
        manager.locateSteamApps();
        benchmark::DoNotOptimize(manager.games().size());
    }
    state.counters["games"] = double(manager.games().size());
}
BENCHMARK(BM_ScanSteamApps)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

Gamewarden::ResourceForkContents helpedFork(qsizetype iconSize) {
    Gamewarden::ResourceForkContents contents;
    contents.resources.push_back({TWFourCharCode("plst"), 0, std::nullopt, 0, QByteArray(2000, 'p')});
    contents.resources.push_back(
        {TWFourCharCode("icns"), -16455, std::nullopt, 0, QByteArray(iconSize, 'i')});
    return contents;
}

void BM_SerializeHelpedFork(benchmark::State& state) {
    const auto contents = helpedFork(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Gamewarden::serializeResourceFork(contents));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SerializeHelpedFork)->Arg(64 << 10)->Arg(1 << 20);

void BM_CheckAndParseHelpedFork(benchmark::State& state) {
    const QByteArray fork = *Gamewarden::serializeResourceFork(helpedFork(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Gamewarden::parseResourceFork(fork));
    state.SetBytesProcessed(int64_t(state.iterations()) * fork.size());
}
BENCHMARK(BM_CheckAndParseHelpedFork)->Arg(64 << 10)->Arg(1 << 20);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    // Before the manager exists: it finds Application Support through these.
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))).constData(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
