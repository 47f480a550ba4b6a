// The package window on big packages, offscreen: a 100,000-entry VPK in 5,000 folders and one
// whose 100,000 entries share one folder. Measures the window shown with its root listed, the
// big folder expanded and scrolled to its end, a re-sort by size, one search keystroke over
// every entry, and the resident memory of an open document above the empty application.
#include "app/TWApplicationSetup.h"
#include "app/controller/TWAppController.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWArchiveSearch.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWOutlineView.h"
#include "testsupport/packages/VPKWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int EntryCount = 100000;

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// Entries of a few hundred bytes each, all sizes different enough to sort.
QString writePackage(const std::string& name, int folders) {
    const QString existing = scratch().filePath(QString::fromStdString(name) + QStringLiteral(".vpk"));
    if (QFile::exists(existing)) return existing;
    TestSupport::VPKFixture vpk;
    vpk.entries.reserve(EntryCount);
    for (int i = 0; i < EntryCount; ++i) {
        TestSupport::VPKFixtureEntry entry;
        entry.path =
            "folder" + std::to_string(i % folders) + "/file" + std::to_string(i) + (i % 3 ? ".vtf" : ".vmt");
        entry.patternSize = 1 + uint64_t(i * 7919) % 300;
        entry.patternSeed = uint32_t(i);
        vpk.entries.push_back(std::move(entry));
    }
    return QString::fromStdString(TestSupport::WriteVPK(vpk, scratch().path().toStdString(), name));
}

QString foldersPackage() {
    return writePackage("folders", 5000);
}
QString flatPackage() {
    return writePackage("flat", 1);
}

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
               ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
               : 0;
}

// Resident memory that no file backs (the mapped package left out).
double anonymousMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 3) return 0;
    return double(fields[1].toLongLong() - fields[2].toLongLong()) * double(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void settle(TWHLDocument* document) {
    QCoreApplication::processEvents();
    document->outlineView()->viewport()->repaint();
}

TWHLDocument* openShown(const QString& path) {
    TWError error;
    TWHLDocument* document = TWHLDocument::openDocument(path, &error);
    if (!document) return nullptr;
    document->window()->show();
    settle(document);
    return document;
}

void closeDocument(TWHLDocument* document) {
    document->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opening the package and showing its window with the root listed and painted.
void BM_WindowShownWithRootListed(benchmark::State& state) {
    const QString path = state.range(0) ? flatPackage() : foldersPackage();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TWHLDocument* document = openShown(path);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!document) {
            state.SkipWithError("package did not open");
            return;
        }
        state.counters["root rows"] = double(document->model()->rowCount());
        closeDocument(document);
    }
}
BENCHMARK(BM_WindowShownWithRootListed)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Expanding the 100,000-entry folder (built on the way) and scrolling to its last row.
void BM_ExpandBigFolderAndScrollToEnd(benchmark::State& state) {
    for (auto _ : state) {
        TWHLDocument* document = openShown(flatPackage());
        TWOutlineView* view = document->outlineView();
        const QModelIndex folder = document->model()->index(0, 0);
        QElapsedTimer timer;
        timer.start();
        view->expand(folder);
        view->scrollTo(document->model()->index(document->model()->rowCount(folder) - 1, 0, folder));
        settle(document);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows shown"] = double(document->outlineViewItemCount());
        closeDocument(document);
    }
}
BENCHMARK(BM_ExpandBigFolderAndScrollToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The library's part of the above: building the 100,000-entry folder (its items made and sorted
// by name), with no view attached.
void BM_BuildBigFolderWithoutView(benchmark::State& state) {
    for (auto _ : state) {
        auto archive =
            AKArchiveFile::archiveFileWithContentsOfFile(flatPackage(), AKArchiveFileDefaultMode, false, {});
        TWArchiveItemModel model(archive.get(), false);
        model.sortByDescriptors({AKSortDescriptor::byName()});
        const QModelIndex folder = model.index(0, 0);
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(model.index(0, 0, folder));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_BuildBigFolderWithoutView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The library's part of the re-sort: the built 100,000-entry folder sorted by size, no view.
void BM_ResortBigFolderWithoutView(benchmark::State& state) {
    auto archive =
        AKArchiveFile::archiveFileWithContentsOfFile(flatPackage(), AKArchiveFileDefaultMode, false, {});
    TWArchiveItemModel model(archive.get(), false);
    model.sortByDescriptors({AKSortDescriptor::byName()});
    benchmark::DoNotOptimize(model.index(0, 0, model.index(0, 0)));
    bool ascending = false;
    for (auto _ : state) {
        model.sortByDescriptors({AKSortDescriptor::bySize(ascending)});
        ascending = !ascending;
    }
}
BENCHMARK(BM_ResortBigFolderWithoutView)->Unit(benchmark::kMillisecond)->Iterations(6);

// Clicking the size column with the 100,000-entry folder expanded.
void BM_ResortBigFolderBySize(benchmark::State& state) {
    TWHLDocument* document = openShown(flatPackage());
    TWOutlineView* view = document->outlineView();
    view->expand(document->model()->index(0, 0));
    settle(document);
    Qt::SortOrder order = Qt::DescendingOrder;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view->header()->setSortIndicator(TWArchiveItemModel::SizeColumn, order);
        settle(document);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        order = order == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    closeDocument(document);
}
BENCHMARK(BM_ResortBigFolderBySize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// One keystroke's search over every entry (the debounce delay not counted), to the results
// shown; the texts do not contain one another, so every search looks at all entries.
void BM_SearchKeystrokeOverAllEntries(benchmark::State& state) {
    TWHLDocument* document = openShown(foldersPackage());
    const QString warmUp = QStringLiteral("file9");
    document->searchField()->blockSignals(true);
    document->searchField()->setText(warmUp);
    {
        QSignalSpy shown(document, &TWHLDocument::searchResultsShown);
        document->searchNow(warmUp); // gathers every item once
        shown.wait(60000);
    }
    const QString texts[] = {QStringLiteral("file1"), QStringLiteral("vmt"), QStringLiteral("file2"),
                             QStringLiteral("folder3")};
    int round = 0;
    for (auto _ : state) {
        const QString text = texts[round++ % 4];
        QSignalSpy shown(document, &TWHLDocument::searchResultsShown);
        QElapsedTimer timer;
        timer.start();
        document->searchField()->setText(text);
        document->searchNow(text);
        if (shown.isEmpty()) shown.wait(60000);
        settle(document);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["results"] = double(document->searchResults().size());
    }
    closeDocument(document);
}
BENCHMARK(BM_SearchKeystrokeOverAllEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The matching alone: one text over the 100,000 gathered items, on the calling thread.
void BM_SearchFilterAlone(benchmark::State& state) {
    auto archive =
        AKArchiveFile::archiveFileWithContentsOfFile(foldersPackage(), AKArchiveFileDefaultMode, false, {});
    const QList<AKItem*> items = archive->allItems();
    const QString texts[] = {QStringLiteral("file1"), QStringLiteral("vmt"), QStringLiteral("file2"),
                             QStringLiteral("folder3")};
    int round = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TWArchiveSearch::filter(items, texts[round++ % 4]));
    state.counters["items"] = double(items.size());
}
BENCHMARK(BM_SearchFilterAlone)->Unit(benchmark::kMillisecond)->Iterations(8);

// Resident memory above an application with one empty window shown: the 5,000-folder package
// open with its first folders expanded, after a search has gathered (built) every folder, and
// with every entry found; the flat package with its folder expanded; and, for comparison, the
// library alone with every folder built. Freed memory goes back to the system before each
// baseline, so nothing measured reuses what an earlier step freed.
double trimmedBaseline() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    return residentMegabytes();
}

void BM_ResidentMemoryOfOpenDocument(benchmark::State& state) {
    for (auto _ : state) {
        foldersPackage();
        flatPackage();
        QMainWindow empty;
        empty.show();
        QCoreApplication::processEvents();
        double baseline = trimmedBaseline();
        TWHLDocument* document = openShown(foldersPackage());
        for (int row = 0; row < 20; ++row)
            document->outlineView()->expand(document->model()->index(row, 0));
        settle(document);
        state.counters["folders open MB"] = residentMegabytes() - baseline;
        for (const char* text : {"no such name", "file"}) {
            QSignalSpy shown(document, &TWHLDocument::searchResultsShown);
            document->searchField()->setText(QLatin1String(text));
            document->searchNow(QLatin1String(text));
            shown.wait(60000);
            settle(document);
            state.counters[text[0] == 'n' ? "folders gathered MB" : "folders all found MB"] =
                residentMegabytes() - baseline;
        }
        closeDocument(document);

        baseline = trimmedBaseline();
        TWHLDocument* flat = openShown(flatPackage());
        flat->outlineView()->expand(flat->model()->index(0, 0));
        settle(flat);
        state.counters["flat expanded MB"] = residentMegabytes() - baseline;
        closeDocument(flat);

        baseline = trimmedBaseline();
        const double anonymousBaseline = anonymousMegabytes();
        auto archive = AKArchiveFile::archiveFileWithContentsOfFile(foldersPackage(),
                                                                    AKArchiveFileDefaultMode, false, {});
        benchmark::DoNotOptimize(archive->allItems().size());
        state.counters["library all built MB"] = residentMegabytes() - baseline;
        state.counters["library all built, no file pages MB"] = anonymousMegabytes() - anonymousBaseline;
    }
}
BENCHMARK(BM_ResidentMemoryOfOpenDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TWApplicationSetup::configure();
    TWAppController::initialize(); // the registered defaults the views read
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
