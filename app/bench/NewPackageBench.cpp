// Making a package and searching its contents from the application, offscreen: New Package's
// writer on its operation's thread (with and without opening the package it made) and a Contents search of the package it made, each with
// the event loop's worst delay meanwhile (a 5 ms timer), and `tarnwick pack` / `tarnwick grep`
// of the same folder and package for the speed. The folder: 10,000 small text files in 100
// folders and one 256 MiB file.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <functional>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "app/TWApplicationSetup.h"
#include "app/controller/TWAppController.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/newpackage/TWNewPackageCommands.h"
#include "app/newpackage/TWPackOperation.h"
#include "platform/TWBundle.h"

namespace {

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

QString sourceFolder() {
    static QString folder;
    if (!folder.isEmpty()) return folder;
    folder = scratch().filePath(QStringLiteral("addon"));
    for (int i = 0; i < 10000; ++i) {
        const QString dir = folder + QStringLiteral("/scripts/part%1").arg(i % 100);
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/file%1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly)) return {};
        QByteArray text;
        while (text.size() < 1024 + (i % 7) * 1024)
            text += "\"key\" \"value of a line in a text file\"\n";
        if (i == 7777) text += "the one line with a needle in it\n";
        file.write(text);
    }
    QDir().mkpath(folder + QStringLiteral("/maps"));
    QFile big(folder + QStringLiteral("/maps/big.bsp"));
    if (!big.open(QIODevice::WriteOnly)) return {};
    QByteArray block(1 << 20, 'b');
    for (int i = 0; i < 256; ++i)
        big.write(block);
    return folder;
}

QString tarnwick() { return TWBundle::executableFolder() + QStringLiteral("/tarnwick"); }

// Runs `start`, then the event loop with a 5 ms timer until `done` is true; the timer's worst delay.
template <typename Start>
double worstLoopDelayMs(Start start, const std::function<bool()>& done) {
    qint64 worst = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceTick.nsecsElapsed() - 5'000'000);
        sinceTick.restart();
    });
    QEventLoop loop;
    QTimer poll; // the loop sleeps between events, as the application's does
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    start();
    sinceTick.start();
    ticker.start(5);
    poll.start(1);
    loop.exec();
    ticker.stop();
    return double(worst) / 1e6;
}

QString package() { return scratch().filePath(QStringLiteral("made.vpk")); }

// Packs the folder through `start` once per iteration, timing it to the operation's end and
// keeping the worst event-loop delay over every iteration.
void timePacking(benchmark::State& state, const std::function<TWPackOperation*(const TWNewPackageModel&)>& start,
                 const std::function<void()>& afterEach) {
    const QString folder = sourceFolder();
    double worstOfAll = 0;
    for (auto _ : state) {
        QFile::remove(package());
        TWNewPackageModel settings(folder);
        settings.setOutputPath(package());
        bool ended = false, failed = false;
        QElapsedTimer clock;
        const double worst = worstLoopDelayMs(
            [&] {
                clock.start();
                TWPackOperation* operation = start(settings);
                QObject::connect(operation, &TWCopyOperation::ended, [&, operation] {
                    failed = operation->endedWithFailures();
                    ended = true;
                });
            },
            [&] { return ended; });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (failed) state.SkipWithError("packing failed");
        state.SetIterationTime(seconds);
        worstOfAll = std::max(worstOfAll, worst);
        state.counters["worst loop delay ms"] = worstOfAll; // over every iteration
        afterEach();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_NewPackageFromFolder(benchmark::State& state) {
    timePacking(
        state, [](const TWNewPackageModel& settings) { return TWNewPackageCommands::startPacking(settings); },
        [] {
            for (TWHLDocument* document : TWHLDocument::openDocuments()) document->window()->close();
        });
}
BENCHMARK(BM_NewPackageFromFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The operation alone, as its row runs it, without opening the package afterwards.
void BM_PackOperationAlone(benchmark::State& state) {
    timePacking(
        state,
        [](const TWNewPackageModel& settings) {
            auto* operation = new TWPackOperation(nullptr, settings, TWCopyOperation::nextTag());
            TWCopyOperationController::sharedController().addOperation(operation);
            QTimer::singleShot(0, operation, &TWCopyOperation::start); // after the caller connects
            return operation;
        },
        [] {});
}
BENCHMARK(BM_PackOperationAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarnwickPackSameFolder(benchmark::State& state) {
    const QString folder = sourceFolder();
    for (auto _ : state) {
        const QString out = scratch().filePath(QStringLiteral("cli.vpk"));
        QFile::remove(out);
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(tarnwick(), {QStringLiteral("pack"), QStringLiteral("-q"), folder, QStringLiteral("-o"), out});
        process.waitForFinished(-1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (process.exitCode() != 0) state.SkipWithError("tarnwick pack failed");
    }
}
BENCHMARK(BM_TarnwickPackSameFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The document's Contents scope over the package made above: from the search to its end.
void BM_ContentsSearchOfThePackage(benchmark::State& state) {
    if (!QFile::exists(package())) {
        TWNewPackageModel settings(sourceFolder());
        settings.setOutputPath(package());
        Parcel::CVPKWriter writer;
        std::string error;
        writer.AddFolder(QFile::encodeName(sourceFolder()).toStdString(), error);
        writer.Write(QFile::encodeName(package()).toStdString(), settings.writerOptions(), error);
    }
    TWError error;
    TWHLDocument* document = TWHLDocument::openDocument(package(), &error);
    if (!document) {
        state.SkipWithError("the package does not open");
        return;
    }
    document->showWindows();
    document->setSearchScope(TWHLDocument::ContentsScope);
    int round = 0;
    double worstOfAll = 0;
    for (auto _ : state) {
        bool shown = false;
        const auto connection = QObject::connect(document, &TWHLDocument::searchResultsShown, [&] { shown = true; });
        // A new text each round (differing in case only), so no result is reused.
        const QString text = (round++ % 2) ? QStringLiteral("NEEDLE") : QStringLiteral("needle");
        QElapsedTimer clock;
        const double worst = worstLoopDelayMs(
            [&] {
                clock.start();
                document->searchField()->blockSignals(true);
                document->searchField()->setText(text);
                document->searchField()->blockSignals(false);
                document->searchNow(text);
            },
            [&] { return shown; });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
        if (document->searchResults().size() != 1) state.SkipWithError("the needle was not found once");
        worstOfAll = std::max(worstOfAll, worst);
        state.counters["worst loop delay ms"] = worstOfAll; // over every iteration
    }
    document->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ContentsSearchOfThePackage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarnwickGrepSamePackage(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(tarnwick(), {QStringLiteral("grep"), QStringLiteral("--fixed"), QStringLiteral("--ignore-case"),
                                   QStringLiteral("needle"), package()});
        process.waitForFinished(-1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (process.exitCode() != 0) state.SkipWithError("tarnwick grep found nothing");
    }
}
BENCHMARK(BM_TarnwickGrepSamePackage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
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
