// The texture window offscreen: opening a 4096 x 4096 DXT5 VTF with every mipmap to a shown
// window, repainting after a zoom or a pan, and the four export previews of a 2048 x 2048
// texture with the event loop's longest pause while they are made.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXImageEncoding.h"
#include "app/documents/texture/PXImageExportController.h"
#include "app/documents/texture/PXImageView.h"
#include "platform/TWUserDefaults.h"
#include "textureimages/PXImage.h"

using namespace Pixmora;

namespace {

// Makes the same picture on each call: red grows with x, green with y, alpha with both, and blue
// is noise from a fixed seed. With side 4096, x = 2048 gives red 127 and the last column gives
// 254, so no channel overflows its byte.
QImage pattern(int side) {
    QImage image(side, side, QImage::Format_RGBA8888);
    quint32 noise = 12345;
    for (int y = 0; y < side; ++y) {
        auto* line = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            line[4 * x] = uchar(x * 255 / side);
            line[4 * x + 1] = uchar(y * 255 / side);
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            line[4 * x + 2] = uchar(noise >> 24);
            line[4 * x + 3] = uchar((x + y) * 255 / (2 * side));
        }
    }
    return image;
}

// Shared by the benchmarks that write textures; made on first use and removed with its files when
// the program exits.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Made once: encoding 4096 x 4096 takes longer than what is measured.
const QString& largeDXT5() {
    static const QString path = [] {
        PXImage image(QSize(4096, 4096));
        image.addRepresentation(std::make_shared<PXImageRep>(pattern(4096)));
        const QString file = folder().filePath(QStringLiteral("large.vtf"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(image.VTFRepresentationUsingFormat(4, PXDXTCompressionLowQuality, true));
        return file;
    }();
    return path;
}

// Returns a document the caller owns, or null when the file does not open. The cast relies on
// PXImageDocument::open giving a PXImageDocument.
std::unique_ptr<PXImageDocument> openShown(const QString& path) {
    TWError error;
    std::unique_ptr<PXImageDocument> document(static_cast<PXImageDocument*>(PXImageDocument::open(path, &error)));
    if (!document) return nullptr;
    document->showWindows();
    document->window()->repaint(); // painted, not only mapped
    QApplication::processEvents();
    return document;
}

void BM_OpenLargeDXT5ToShownWindow(benchmark::State& state) {
    // Fetched before the loop, so making the file is not part of the opening time.
    const QString& path = largeDXT5();
    for (auto _ : state) {
        std::unique_ptr<PXImageDocument> document = openShown(path);
        if (!document) {
            state.SkipWithError("the texture did not open");
            return;
        }
        state.PauseTiming();
        // Closing the document and handling the events it leaves are kept out of the measurement,
        // and only one document is open at a time.
        document.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLargeDXT5ToShownWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// Argument 0 measures zooming, 1 measures panning. Both start from zoom 1.0.
void BM_RepaintAfterZoomAndPan(benchmark::State& state) {
    std::unique_ptr<PXImageDocument> document = openShown(largeDXT5());
    if (!document) {
        state.SkipWithError("the texture did not open");
        return;
    }
    PXImageView* view = document->imageView();
    const bool pan = state.range(0) == 1;
    view->setZoomFactor(1.0);
    int step = 0;
    for (auto _ : state) {
        // Odd and even steps alternate, so the view keeps changing without drifting away: from
        // scroll position 0 a pan goes to 40, then back to 0, and a zoom goes to 1.25, then 0.8.
        ++step;
        if (pan)
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + (step % 2 ? 40 : -40));
        else
            view->setZoomFactor(step % 2 ? 1.25 : 0.8);
        // Paints at once, within the iteration; an ordinary update would only be queued, and no
        // event loop runs here to deliver it.
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_RepaintAfterZoomAndPan)->Arg(0)->Arg(1)->ArgNames({"pan"})->Unit(benchmark::kMillisecond);

void BM_FourExportPreviewsOf2048(benchmark::State& state) {
    static const QString path = [] {
        PXImage image(QSize(2048, 2048));
        image.addRepresentation(std::make_shared<PXImageRep>(pattern(2048)));
        const QString file = folder().filePath(QStringLiteral("medium.stti"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(image.encodeWithCoder());
        return file;
    }();
    // Stored before the document is opened and its export controller is asked for.
    TWUserDefaults::standardUserDefaults().setObject(1, PXImageExportSelectedPreviewMode);
    std::unique_ptr<PXImageDocument> document = openShown(path);
    if (!document) {
        state.SkipWithError("the texture did not open");
        return;
    }
    PXImageExportController* sheet = document->exportController();
    sheet->show();
    // A timer due every millisecond measures how long the event loop is kept from it.
    qint64 longestPause = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    // restart() returns the milliseconds since the last tick and starts the next interval, so the
    // largest value is the longest gap, in whole milliseconds.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestPause = std::max(longestPause, sinceTick.restart()); });
    for (auto _ : state) {
        QEventLoop loop;
        // The signal may come before all previews are done, so the loop ends only when
        // previewsReady() agrees.
        QObject::connect(sheet, &PXImageExportController::previewFinished, &loop, [&] {
            if (sheet->previewsReady()) loop.quit();
        });
        // Taking the image away first makes each iteration start from a sheet without one.
        sheet->setImage(nullptr);
        sheet->setImage(&document->image());
        // Restarted for each iteration, so the time between two iterations, when the ticker is
        // stopped, does not count as a pause.
        sinceTick.start();
        ticker.start();
        // If everything is ready already, no further signal need come, and the loop could wait for
        // good.
        if (!sheet->previewsReady()) loop.exec();
        ticker.stop();
    }
    state.counters["longest_event_loop_pause_ms"] = double(longestPause);
}
BENCHMARK(BM_FourExportPreviewsOf2048)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each slot's encoding alone on this thread, to see which preset the four previews wait for.
void BM_EncodeSlotPresetOf2048(benchmark::State& state) {
    // Static, because this function is entered once for each slot; the picture is generated only
    // the first time.
    static PXImage image(QSize(2048, 2048));
    if (image.representations().empty()) image.addRepresentation(std::make_shared<PXImageRep>(pattern(2048)));
    // Registered here too, since this benchmark can be run alone by a filter, before any other
    // code has asked for the presets.
    PXImageExportController::registerDefaults();
    const QString keys[] = {PXImageExportFirstPreset, PXImageExportSecondPreset, PXImageExportThirdPreset,
                            PXImageExportFourthPreset};
    const PXImageExportPreset preset = PXImageExportPreset::fromDictionary(
        TWUserDefaults::standardUserDefaults().objectForKey(keys[state.range(0)]));
    const std::optional<PXImageEncoding::Options> options = preset.encodingOptions();
    if (!options) {
        state.SkipWithError("the slot's preset is not usable");
        return;
    }
    state.SetLabel(preset.name.toStdString());
    // Keeps the compiler from dropping an encoding whose result is not used.
    for (auto _ : state) benchmark::DoNotOptimize(PXImageEncoding::encode(image, *options));
}
BENCHMARK(BM_EncodeSlotPresetOf2048)->DenseRange(0, 3)->ArgNames({"slot"})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // A platform chosen in the environment wins, so the benchmarks can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TWUserDefaults::standardUserDefaults().setBool(true, PXImageDocumentDoNotShowWarningAgain);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
