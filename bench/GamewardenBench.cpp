// Gamewarden: scanning a large SteamApps tree and many Linux Steam libraries, and encoding
// and checking resource forks.
#include "VSSteamManager.h"
#include "linux/SteamLibraries.h"
#include "platform/TWFourCharCode.h"
#include "resources/ResourceForkFormat.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "testsupport/steam/SteamLinuxWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <set>

namespace {

// 5 roots (native, Debian, two Flatpak places, Snap), each listing 9 more libraries, each
// library with 1,000 manifests: the table's ten Source games and 990 other apps.
constexpr int kRoots = 5, kLibrariesPerRoot = 10, kManifestsPerLibrary = 1000;

// Makes one temporary home on the first call and returns the same path on later calls, so the
// fixture writer and the three Linux benchmarks agree on it. Being static, it lasts until the
// program exits and is then removed.
QString linuxHome() {
    static QTemporaryDir home;
    return home.path();
}

// Fills the Linux home on the first call and returns at once afterwards. The guard matters because
// three benchmarks call this, and the library may enter a benchmark function several times while
// it settles the iteration count. The full fixture is 5 x 10 x 1,000 = 50,000 manifests, of which
// 500 are for Source games.
void writeLinuxFixture() {
    static bool written = false;
    if (written) return;
    written = true;
    using namespace TestSupport::Steam::Linux;
    const QString home = linuxHome();
    // This root lies under home + "/data", the same folder the benchmarks pass to findRoots or set
    // as XDG_DATA_HOME, so the paths must change together.
    const QStringList roots{home + QStringLiteral("/data/Steam"),
                            home + QStringLiteral("/.steam/debian-installation"),
                            home + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam"),
                            home + QStringLiteral("/.var/app/com.valvesoftware.Steam/data/Steam"),
                            home + QStringLiteral("/snap/steam/common/.local/share/Steam")};
    // These ids must stay the same as the table in BM_ReadLinuxLibraries, whose filter would
    // otherwise drop some of the manifests it is meant to find.
    const unsigned long sourceGames[] = {220, 240, 300, 340, 380, 400, 420, 440, 550, 620};
    for (int r = 0; r < kRoots; ++r) {
        // The root is its own first library, so the loop below starts at 1 and adds nine more. For
        // r = 2 and l = 3 it adds home + "/disk2/library3".
        QStringList libraries{roots[r]};
        for (int l = 1; l < kLibrariesPerRoot; ++l)
            libraries << home + QStringLiteral("/disk%1/library%2").arg(r).arg(l);
        writeLibraryFolders(roots[r], libraries);
        for (const QString& library : libraries) {
            for (int m = 0; m < kManifestsPerLibrary; ++m) {
                // Only m from 0 to 9 may index sourceGames. Later ones get ids from 100010 to
                // 100999, which are not in the table.
                const bool source = m < 10;
                InstalledGame game{.appID = source ? sourceGames[m] : 100000ul + ulong(m),
                                   .name = QStringLiteral("App %1").arg(m),
                                   .installDir = QStringLiteral("App %1").arg(m)};
                game.withFolder = source; // only the Source games' folders matter to the scan
                writeInstalledGame(library, game);
            }
        }
    }
}

// Only reading: every root, library and the manifests of the table's games.
void BM_ReadLinuxLibraries(benchmark::State& state) {
    // Called before the timing loop, so writing the files is not part of the measured time.
    writeLinuxFixture();
    const QString home = linuxHome();
    const std::set<unsigned long> table{220, 240, 300, 340, 380, 400, 420, 440, 550, 620};
    size_t manifests = 0, libraries = 0;
    for (auto _ : state) {
        QStringList problems;
        // Both counts restart on each pass, so the counters report one scan and not the sum over
        // all iterations.
        manifests = libraries = 0;
        for (const auto& root : Gamewarden::SteamLinux::findRoots(home, home + QStringLiteral("/data")))
            for (const auto& library : Gamewarden::SteamLinux::librariesOfRoot(root, &problems)) {
                ++libraries;
                manifests +=
                    Gamewarden::SteamLinux::manifestsOfLibrary(
                        library.path, [&](unsigned long id) { return table.count(id) > 0; }, &problems)
                        .size();
            }
    }
    // With the whole fixture found, this is 50 libraries and, below, 500 manifests: ten from each
    // library.
    state.counters["libraries"] = double(libraries);
    state.counters["manifests"] = double(manifests);
}
BENCHMARK(BM_ReadLinuxLibraries)->Unit(benchmark::kMillisecond);

// Every manifest parsed, as if each app were a Source game: the cost of the reader itself.
void BM_ParseEveryManifest(benchmark::State& state) {
    writeLinuxFixture();
    const QString home = linuxHome();
    size_t manifests = 0;
    for (auto _ : state) {
        QStringList problems;
        manifests = 0;
        for (const auto& root : Gamewarden::SteamLinux::findRoots(home, home + QStringLiteral("/data")))
            for (const auto& library : Gamewarden::SteamLinux::librariesOfRoot(root, &problems))
                manifests += Gamewarden::SteamLinux::manifestsOfLibrary(
                                 library.path, [](unsigned long) { return true; }, &problems)
                                 .size();
    }
    // The filter accepts every id, so a complete read gives 50,000 here against 500 in
    // BM_ReadLinuxLibraries.
    state.counters["manifests"] = double(manifests);
}
BENCHMARK(BM_ParseEveryManifest)->Unit(benchmark::kMillisecond);

// The manager's whole scan over that home: libraries, games, running state, agent status.
void BM_ScanLinuxLibraries(benchmark::State& state) {
    writeLinuxFixture();
    const QByteArray home = QFile::encodeName(linuxHome());
    // Copies of the values main set, taken before they are replaced below. BM_ScanSteamApps is
    // registered later and builds its tree from XDG_DATA_HOME, so it needs them back.
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    setenv("HOME", home.constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    VSSteamManager& manager = VSSteamManager::defaultManager();
    for (auto _ : state) {
        manager.locateSteamApps();
        // Uses the result in a way the optimizer must respect, so the scan's outcome counts as
        // needed.
        benchmark::DoNotOptimize(manager.games().size());
    }
    state.counters["games"] = double(manager.games().size());
    state.counters["libraries"] = double(manager.steamLibraries().size());
    // Puts back main's folders; without this, BM_ScanSteamApps would write its accounts into the
    // Linux home and scan both fixtures' files together.
    setenv("HOME", oldHome.constData(), 1);
    setenv("XDG_DATA_HOME", oldData.constData(), 1);
}
BENCHMARK(BM_ScanLinuxLibraries)->Unit(benchmark::kMillisecond);

// A home of its own, so the scan sees only the fixture: accounts x games, half of them known.
void BM_ScanSteamApps(benchmark::State& state) {
    const int accounts = int(state.range(0));
    const QString root = TestSupport::Steam::defaultSteamAppsPath(qEnvironmentVariable("XDG_DATA_HOME"));
    // Kept across calls, so a run only adds the accounts still lacking: the run for 10 writes
    // account0 to account9, and the run for 100 adds account10 to account99. Nothing is removed,
    // so the arguments must be registered in ascending order.
    static int built = 0;
    for (; built < accounts; ++built) {
        const QString account = QStringLiteral("account%1").arg(built);
        TestSupport::Steam::writeGame(root, {.account = account});
        TestSupport::Steam::writeGame(root, {.account = account,
                                             .folder = QStringLiteral("portal 2"),
                                             .executable = QStringLiteral("portal2_osx"),
                                             .shortName = QStringLiteral("portal2")});
        // With the two games above, this makes 22 games per account: 220 for 10 accounts and 2,200
        // for 100.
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

// Builds a fork of two resources, a "plst" of fixed size (2,000 bytes) and an "icns" of iconSize
// bytes, so the icon alone decides how the work grows between the benchmark's arguments.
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
    // Counts the icon's bytes only, leaving out the 2,000 bytes of "plst" and the format's own
    // overhead. BM_CheckAndParseHelpedFork counts the whole fork, so the two rates have slightly
    // different bases.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SerializeHelpedFork)->Arg(64 << 10)->Arg(1 << 20);

void BM_CheckAndParseHelpedFork(benchmark::State& state) {
    // Serialized once before the loop, so only parsing is timed.
    const QByteArray fork = *Gamewarden::serializeResourceFork(helpedFork(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Gamewarden::parseResourceFork(fork));
    state.SetBytesProcessed(int64_t(state.iterations()) * fork.size());
}
// The icon sizes are 65,536 and 1,048,576 bytes, the same as for serializing.
BENCHMARK(BM_CheckAndParseHelpedFork)->Arg(64 << 10)->Arg(1 << 20);

} // namespace

// Points the home, data and config variables into a temporary folder before a benchmark runs, so
// lookups through them do not reach the user's own files. The folder is a local of main, so it
// outlives every benchmark and is removed on return.
int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    // Before the manager exists: it finds Application Support through these.
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))).constData(), 1);
    // Takes the library's own flags out of argv; whatever is left is unknown to it, and the next
    // line reports that and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
