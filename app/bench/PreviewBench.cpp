// Previews in Release, offscreen: a 2048x2048 DXT5 texture in a package shown from selection
// to picture, and how long the window is held up by selecting a 200 MiB entry and by reading
// it in the background when the user asks for it.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "app/previews/TWPreviewReads.h"
#include "app/previews/TWPreviewViewController.h"
#include "archive/AKArchiveFile.h"
#include "archive/AKFolder.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/texcodex/VTFFixture.h"

namespace {

// Builds a one-level texture. DXT5 packs each 4 x 4 block into 16 bytes, one byte a pixel, so side
// * side is the exact size: 2048 gives 4,194,304 bytes.
std::vector<uint8_t> dxt5Texture(uint16_t side) {
    TestSupport::Vtf::Spec spec;
    spec.width = spec.height = side;
    spec.format = 15; // DXT5
    spec.flags = 0x2000;
    spec.image.resize(size_t(side) * side);
    // Repeatable filler, cut to a byte: index 0 gives 11, and index 7 gives 270, stored as 14.
    for (size_t i = 0; i < spec.image.size(); ++i) spec.image[i] = uint8_t(i * 37 + 11);
    return TestSupport::Vtf::build(spec);
}

// One package with both entries. The folder is declared before the archive, so it is created first
// and would be destroyed last, after the archive that lies in it.
struct Package {
    QTemporaryDir folder;
    std::unique_ptr<AKArchiveFile> archive;
    Package() {
        TestSupport::VPKFixture vpk;
        TestSupport::VPKFixtureEntry huge;
        huge.path = "media/huge.png";
        // The cast keeps the shift in 64 bits: 200 << 20 is 209,715,200 bytes, described by a size
        // and a seed instead of a filled vector.
        huge.patternSize = uint64_t(200) << 20;
        huge.patternSeed = 7;
        huge.archive = 0;
        vpk.entries = {{"materials/big.vtf", dxt5Texture(2048)}, huge};
        const std::string path = TestSupport::WriteVPK(vpk, folder.path().toStdString(), "bench");
        archive = AKArchiveFile::archiveFileWithContentsOfFile(QString::fromStdString(path), AKArchiveFileDefaultMode, true, {});
    }
    // Null when the archive did not open, so a caller needs to test only the item.
    AKItem* item(const char* path) const { return archive ? archive->itemAtPath(QLatin1String(path)) : nullptr; }
};

// Built at the first call and never deleted, so the archive is still there when main waits for its
// reads. The benchmarks call this before their loops, which keeps the writing of the package out
// of the times.
Package& package() {
    static Package* shared = new Package;
    return *shared;
}

// Runs the event loop until the pane has shown its content; the longest the GUI thread went
// without serving a 1 ms timer goes to `longestStall`.
void waitForPreview(TWPreviewViewController& preview, double* longestStallMs = nullptr) {
    QEventLoop loop;
    QObject::connect(&preview, &TWPreviewViewController::previewShown, &loop, &QEventLoop::quit);
    QElapsedTimer sinceTick;
    sinceTick.start();
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A tick that comes 30 ms after the last one records 30, whatever held the thread up in
        // between.
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    tick.start();
    // A preview that was shown before the connection above no longer counts as loading; entering
    // the loop then would wait for a signal already sent.
    if (preview.isLoading()) loop.exec();
    if (longestStallMs) *longestStallMs = longest;
}

void BM_TexturePreviewFromSelection(benchmark::State& state) {
    AKItem* texture = package().item("materials/big.vtf");
    if (!texture) {
        state.SkipWithError("no package");
        return;
    }
    TWPreviewViewController preview;
    preview.resize(400, 500);
    preview.show();
    for (auto _ : state) {
        preview.clear();
        QElapsedTimer timer;
        timer.start();
        // Timing runs from here until the painting is done; the clear above stays outside it.
        preview.setItem(texture);
        waitForPreview(preview);
        QApplication::processEvents(); // the picture painted
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // The texture is square, so its width alone tells whether the picture reached the full
        // preview size.
        if (preview.shownImage().width() != TWPreviewContent::MaxImageSide) state.SkipWithError("no picture");
    }
}
BENCHMARK(BM_TexturePreviewFromSelection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SelectingA200MiBEntry(benchmark::State& state) {
    AKItem* huge = package().item("media/huge.png");
    if (!huge) {
        state.SkipWithError("no package");
        return;
    }
    TWPreviewViewController preview;
    preview.show();
    for (auto _ : state) {
        preview.clear();
        QElapsedTimer timer;
        timer.start();
        preview.setItem(huge); // above the cap: facts and a button, nothing read
        QApplication::processEvents();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!preview.isTooLarge()) state.SkipWithError("read at once");
    }
}
BENCHMARK(BM_SelectingA200MiBEntry)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_Reading200MiBInTheBackground(benchmark::State& state) {
    AKItem* huge = package().item("media/huge.png");
    TWPreviewViewController preview;
    preview.show();
    double worstStall = 0;
    for (auto _ : state) {
        preview.setItem(huge);
        QElapsedTimer timer;
        timer.start();
        preview.previewAnyway();
        double stall = 0;
        waitForPreview(preview, &stall);
        // The counter reports the worst stall of all iterations, not their average.
        worstStall = std::max(worstStall, stall);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["longest_gui_stall_ms"] = worstStall;
}
BENCHMARK(BM_Reading200MiBInTheBackground)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Background reads of the shared archive end before the QApplication goes out of scope.
    TWPreviewReads::waitForReadsOf(package().archive.get());
    return 0;
}
