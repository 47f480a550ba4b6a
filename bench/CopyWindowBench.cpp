// Getting files out, offscreen: starting a drag of 10,000 items (what runs before the platform's
// drag loop takes over: the rows, the drag data and its extraction object; nothing is
// extracted), and Extract To of a 1 GiB entry through the copy window, with the event loop's
// worst delay during the copy and the speed beside `tarnwick extract` of the same entry.
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "app/TWApplicationSetup.h"
#include "app/controller/TWAppController.h"
#include "app/copy/TWCopyOperation.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWOutlineView.h"
#include "app/dragout/TWStagingFolders.h"
#include "platform/TWBundle.h"
#include "testsupport/packages/VPKWriter.h"

namespace {

// Runs three manually timed benchmarks that share one temporary directory, where the generated
// packages are written and the extractions land. Two of them drive a real document window, opened
// by openShown() and ended by closeDocument(), and the third starts the command line program as a
// child process. The two extraction benchmarks use the same package, so their rates can be set
// side by side. main() has to prepare the platform, the application and the app controller before
// a benchmark runs.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

QString writePackage(const std::string& name, const std::vector<TestSupport::VPKFixtureEntry>& entries) {
    TestSupport::VPKFixture vpk;
    vpk.entries = entries;
    return QString::fromStdString(TestSupport::WriteVPK(vpk, scratch().path().toStdString(), name));
}

// A package that won't open ends the whole program through qFatal(), so callers get a usable
// document. Running the pending events here keeps the first show and layout out of the timed part.
TWHLDocument* openShown(const QString& path) {
    TWError error;
    TWHLDocument* document = TWHLDocument::openDocument(path, &error);
    if (!document) qFatal("cannot open %s: %s", qPrintable(path), qPrintable(error.description()));
    document->window()->resize(800, 500);
    document->window()->show();
    QApplication::processEvents();
    return document;
}

void closeDocument(TWHLDocument* document) {
    document->window()->close();
    // processEvents() doesn't carry out deferred deletes, and no event loop is running here, so
    // whatever the close left to deleteLater() has to be flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_DragStartOf10000Items(benchmark::State& state) {
    std::vector<TestSupport::VPKFixtureEntry> entries;
    for (int i = 0; i < 10000; ++i) {
        TestSupport::VPKFixtureEntry entry;
        entry.path = "file" + std::to_string(i) + ".vtf";
        // Sizes cycle from 100 to 599 bytes: entry 1234 gets 100 + 234 = 334.
        entry.patternSize = 100 + uint64_t(i % 500);
        entry.patternSeed = uint32_t(i);
        entries.push_back(entry);
    }
    TWHLDocument* document = openShown(writePackage("drag", entries));
    TWOutlineView* view = document->outlineView();
    view->selectAll();
    // Counted before the first drag so that the check after the loop sees only folders the drags
    // added.
    const qsizetype stagedBefore = TWStagingFolders::stagingFolders().size();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // What the view does on a drag before the platform's drag loop runs.
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        // The drag is never executed. It owns the mime data set on it, so deleting it below frees
        // both, after the clock has been read.
        auto* drag = new QDrag(view);
        drag->setMimeData(document->model()->mimeData(rows));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["rows"] = double(rows.size());
        delete drag;
    }
    if (TWStagingFolders::stagingFolders().size() != stagedBefore) state.SkipWithError("a drag start extracted files");
    closeDocument(document);
}
BENCHMARK(BM_DragStartOf10000Items)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

QString bigPackage() {
    static QString path;
    // Written on the first call only; later calls return the same path, so the 1 GiB is generated
    // once.
    if (path.isEmpty()) {
        TestSupport::VPKFixtureEntry entry;
        entry.path = "maps/big.bsp";
        entry.patternSize = uint64_t(1) << 30;
        entry.patternSeed = 7;
        entry.archive = 0; // in an archive file, as big entries are
        path = writePackage("big", {entry});
    }
    return path;
}

// Extract To… after the folder dialog: the copy window's operation on its thread, the event
// loop kept running meanwhile; the worst delay of a 5 ms timer is the loop's latency.
void BM_ExtractToOneGiBEntry(benchmark::State& state) {
    TWHLDocument* document = openShown(bigPackage());
    TWArchiveItemModel* model = document->model();
    // The package's only entry is maps/big.bsp, so the first root row is the maps folder, the same
    // item the command line benchmark names.
    AKItem* maps = model->itemForIndex(model->index(0, 0));
    for (auto _ : state) {
        // Each iteration starts with an empty target folder, cleared before the clock starts.
        QDir(scratch().filePath(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(scratch().filePath(QStringLiteral("out")));
        qint64 worstDelay = 0;
        QElapsedTimer sinceTick, clock;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // A tick 12 ms after the last one counts as 7 ms of delay; an early tick gives a
            // negative value, which the maximum drops.
            worstDelay = std::max(worstDelay, sinceTick.nsecsElapsed() - 5'000'000);
            sinceTick.restart();
        });
        clock.start();
        QPointer<TWCopyOperation> operation = TWCopyOperationController::sharedController().beginCopyOperation(
            document, {maps}, scratch().filePath(QStringLiteral("out")));
        bool succeeded = false;
        QEventLoop wait;
        QObject::connect(operation, &TWCopyOperation::ended, [&] {
            // The result is read while the operation is still signalling, so nothing needs the
            // operation after the loop quits.
            succeeded = operation->result().succeeded();
            wait.quit();
        });
        // Started together with the ticker, so the setup above isn't taken for loop delay.
        sinceTick.start();
        ticker.start(5);
        wait.exec();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        ticker.stop();
        if (!succeeded) state.SkipWithError("the copy failed");
        state.SetIterationTime(seconds);
        // The entry is 1024 MiB, so a copy of 2 s reports 512.
        state.counters["MB/s"] = 1024.0 / seconds;
        // Counters are overwritten on each pass, so the last iteration's values are the ones
        // reported.
        state.counters["worst loop delay ms"] = double(worstDelay) / 1e6;
    }
    closeDocument(document);
}
BENCHMARK(BM_ExtractToOneGiBEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same entry through `tarnwick extract` (the program beside this one), for the speed.
void BM_TarnwickExtractOneGiBEntry(benchmark::State& state) {
    const QString tarnwick = TWBundle::executableFolder() + QStringLiteral("/tarnwick");
    if (!QFile::exists(tarnwick)) {
        state.SkipWithError("tarnwick is not built beside the benchmark");
        return;
    }
    const QString package = bigPackage();
    for (auto _ : state) {
        QDir(scratch().filePath(QStringLiteral("cli"))).removeRecursively();
        QDir().mkpath(scratch().filePath(QStringLiteral("cli")));
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(tarnwick, {QStringLiteral("extract"), QStringLiteral("-q"), package, QStringLiteral("-o"),
                                 scratch().filePath(QStringLiteral("cli")), QStringLiteral("maps")});
        // -1 turns off the default 30 second timeout, which a slow disk could exceed.
        process.waitForFinished(-1);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (process.exitCode() != 0) state.SkipWithError("tarnwick extract failed");
        state.SetIterationTime(seconds);
        state.counters["MB/s"] = 1024.0 / seconds;
    }
}
BENCHMARK(BM_TarnwickExtractOneGiBEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first. A
    // value already set in the environment is kept, which allows a run on a real display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TWApplicationSetup::configure();
    TWAppController::initialize();
    TWCopyOperationController::setSoundPlayer([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
