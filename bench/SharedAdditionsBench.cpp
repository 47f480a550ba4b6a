// Sorting package entry names (the archive views sort every folder with these comparisons) and
// reading side files.
#include "platform/TWAppleDouble.h"
#include "shared/TWStringAdditions.h"

#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

// 7919 is prime and shares no factor with 1000 or 10000, so each number below count turns up once,
// in scattered order: with 1000 names, i = 1 gives 919 and i = 2 gives 838. Every third name
// starts in lower case, so names differ in case as well.
QStringList entryNames(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1_Texture%2_detail.vtf")
                     .arg(i % 3 ? "Brick" : "brick")
                     .arg((i * 7919) % count);
    return names;
}

void BM_SortCaseInsensitiveNumerical(benchmark::State& state) {
    const QStringList names = entryNames(int(state.range(0)));
    for (auto _ : state) {
        // Each iteration starts from the unsorted names. The two lists share their data until
        // begin() detaches the copy, so copying is part of the timed work.
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            // Equal names must give false, since std::sort needs a strict ordering.
            return TWAdditions::caseInsensitiveNumericalCompare(a, b) == NSOrderedAscending;
        });
        benchmark::DoNotOptimize(sorted);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortCaseInsensitiveNumerical)->Arg(1000)->Arg(10000);

void BM_SortLocalizedCaseInsensitiveNumerical(benchmark::State& state) {
    const QStringList names = entryNames(int(state.range(0)));
    for (auto _ : state) {
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return TWAdditions::localizedCaseInsensitiveNumericalCompare(a, b) == NSOrderedAscending;
        });
        benchmark::DoNotOptimize(sorted);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortLocalizedCaseInsensitiveNumerical)->Arg(1000)->Arg(10000);

void BM_AppleDoubleDecode(benchmark::State& state) {
    TWAppleDoubleContents contents;
    contents.finderInfo.setFileType(TWFourCharCode("APPL"));
    contents.resourceFork = QByteArray(int(state.range(0)), 'r');
    const QByteArray bytes = TWAppleDouble::encode(contents);
    for (auto _ : state) {
        TWAppleDoubleContents out;
        benchmark::DoNotOptimize(TWAppleDouble::decode(bytes, &out, nullptr));
    }
    // Counts the whole encoded file, not just the fork length given by the argument.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_AppleDoubleDecode)->Arg(286)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
