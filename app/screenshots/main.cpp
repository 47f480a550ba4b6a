// source-tarnwick-screenshots FOLDER [--steam-fixtures]: writes a PNG of each window of the
// application, drawn offscreen (QWidget::grab), into FOLDER. Windows of later parts add a row to
// the table. --steam-fixtures first writes sample Steam games into the home folder (meant for the
// temporary home scripts/screenshots makes), so the Steam tools and the installer show rows.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QPalette>
#include <QTreeWidget>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <functional>

#include "app/TWApplicationSetup.h"
#include "app/about/TWAboutWindowController.h"
#include "app/controller/TWAppController.h"
#include "app/controller/TWMainViews.h"
#include "app/copy/TWCopyOperation.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/documents/TWDocumentController.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWBrowser.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWOutlineView.h"
#include "app/documents/archive/TWViewOptionsController.h"
#include "app/documents/texture/PXConversionWindow.h"
#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXImageExportController.h"
#include "app/documents/texture/PXImageExportPresetPanel.h"
#include "app/documents/texture/PXImageView.h"
#include "platform/TWUserDefaults.h"
#include "app/preferences/TWPrefsController.h"
#include "app/screenshots/NewPackageShots.h"
#include "app/screenshots/PreviewShots.h"
#include "app/screenshots/SteamFixtures.h"
#include "app/steamtools/TWOtherAppsHelperController.h"
#include "addoninstaller/VSSourceAddonController.h"
#include "testsupport/packages/VPKWriter.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

namespace {

// One row of the table. The name becomes the PNG's file name and appears in the error message; a
// null window from `show` counts as a failed shot. The window stays with whoever made it, since
// main hides it and does not delete it.
struct Shot {
    const char* name;
    std::function<QWidget*(TWAppController&)> show; // the window to grab
};

// A texture that cannot be read: the alert names the file and the reason.
QWidget* alertForUnreadableFile(const QString& folder) {
    const QString sample = folder + QStringLiteral("/sample_texture.vtf");
    QFile file(sample);
    // The explicit length of 4 keeps the zero byte that a plain string would end at. With 64 zero
    // bytes after it, the file is 68 bytes: a VTF signature with an empty header behind it.
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray("VTF\0", 4) + QByteArray(64, '\0'));
    // Closing flushes the buffered bytes, so the document controller reads the full file.
    file.close();
    TWDocumentController::shared().openDocumentWithContentsOfFile(sample);
    // The alerts are collected after the open call has returned, so this relies on them being
    // shown without blocking. If none came up, the shot is reported as missing.
    const QList<QMessageBox*> alerts = TWDocumentController::shared().openAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
}

// A small addon with the folders a real one has, opened once for the archive windows.
TWHLDocument* sampleArchive(const QString& folder) {
    // The archive, view options and copy shots share this document, so its view mode, search text
    // and selection carry over from one to the next. It has to stay alive for the whole run,
    // because the pointer is not reset when a document is destroyed.
    static TWHLDocument* document = nullptr;
    if (document) return document;
    TestSupport::VPKFixture vpk;
    const char* paths[] = {"addoninfo.txt", "materials/brick/brickwall001.vmt", "materials/brick/brickwall001.vtf",
                           "materials/brick/brickwall001_normal.vtf", "materials/brick/brickfloor002.vmt",
                           "materials/brick/brickfloor002.vtf", "materials/concrete/concretewall071.vtf",
                           "materials/concrete/concretewall071.vmt", "models/props/crate01.mdl", "models/props/crate01.vvd",
                           "models/props/crate01.phy", "sound/ambient/wind_loop.wav", "sound/ambient/drips3.wav",
                           "scripts/game_sounds_addon.txt", "maps/addon_demo.bsp", "resource/addon_english.txt"};
    uint32_t seed = 1;
    for (const char* path : paths) {
        TestSupport::VPKFixtureEntry entry;
        entry.path = path;
        // Spreads the sizes between 700 and 400699 bytes, the same on every run. Seed 1 gives 700
        // + 104729 = 105429; seed 4 gives 418916, which wraps to 18916 and makes 19616.
        entry.patternSize = 700 + uint64_t(seed * 104729) % 400000;
        // Incremented after use, so an entry's size and its pattern come from the same seed and no
        // two entries share one.
        entry.patternSeed = seed++;
        vpk.entries.push_back(entry);
    }
    const QString path = QString::fromStdString(TestSupport::WriteVPK(vpk, folder.toStdString(), "workshop_bricks"));
    TWError error;
    document = TWHLDocument::openDocument(path, &error);
    if (document) document->window()->resize(820, 460);
    return document;
}

// Searches a single level, so callers chain it folder by folder: materials, then brick, then the
// file. The comparison is exact, including case.
QModelIndex rowNamed(QAbstractItemModel* model, const QString& name, const QModelIndex& parent = {}) {
    for (int row = 0; row < model->rowCount(parent); ++row)
        if (model->index(row, 0, parent).data().toString() == name) return model->index(row, 0, parent);
    return {};
}

QWidget* archiveListView(const QString& folder) {
    TWHLDocument* document = sampleArchive(folder);
    if (!document) return nullptr;
    TWOutlineView* view = document->outlineView();
    const QModelIndex materials = rowNamed(view->model(), QStringLiteral("materials"));
    const QModelIndex brick = rowNamed(view->model(), QStringLiteral("brick"), materials);
    // Both levels must be open for the selected row to show; brick expanded under a closed
    // materials would stay hidden.
    view->expand(materials);
    view->expand(brick);
    // The Rows flag widens the selection from the name cell to all columns of the row.
    view->selectionModel()->select(rowNamed(view->model(), QStringLiteral("brickwall001.vtf"), brick),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The call is a toggle, so the flag is checked first; otherwise a path bar that is already on
    // would be switched off.
    if (!TWHLDocument::pathBarFlag()) document->toggleShowPathBar();
    document->showWindows();
    return document->window();
}

QWidget* archiveColumnBrowser(const QString& folder) {
    TWHLDocument* document = sampleArchive(folder);
    if (!document) return nullptr;
    document->switchViewMode(TWHLDocument::ColumnViewMode);
    TWArchiveItemModel* model = document->model();
    const QModelIndex brick = rowNamed(model, QStringLiteral("brick"), rowNamed(model, QStringLiteral("materials")));
    // The window is shown before the row is set, so the columns move inside a visible window.
    document->showWindows();
    document->browser()->setCurrentIndex(rowNamed(model, QStringLiteral("brickwall001.vtf"), brick));
    // The browser slides its columns into view.
    QEventLoop wait;
    // A local event loop is used because the animation advances while events run; a plain sleep
    // would freeze it halfway.
    QTimer::singleShot(600, &wait, &QEventLoop::quit);
    wait.exec();
    return document->window();
}

QWidget* archiveSearch(const QString& folder) {
    TWHLDocument* document = sampleArchive(folder);
    if (!document) return nullptr;
    QEventLoop wait;
    // Connected before the search starts, so the signal cannot slip by. `wait` is also the context
    // of the timer, so leaving the function cancels a timer that has not fired.
    QObject::connect(document, &TWHLDocument::searchResultsShown, &wait, &QEventLoop::quit);
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    document->searchField()->setText(QStringLiteral("brick"));
    document->searchNow(QStringLiteral("brick"));
    // A search that finished inside searchNow has already sent its signal, and quit has no effect
    // on a loop that is not running yet. The loop is therefore entered just while there are no
    // results, and the timer ends it after five seconds at the latest.
    if (document->searchResults().isEmpty()) wait.exec();
    document->showWindows();
    return document->window();
}

QWidget* viewOptions(TWAppController& app, const QString& folder) {
    if (TWHLDocument* document = sampleArchive(folder)) {
        // Undoes what the search and column browser shots left in the shared document, so the
        // options are shown over a plain list.
        document->searchField()->clear();
        document->switchViewMode(TWHLDocument::ListViewMode);
    }
    // This is a toggle too, so it expects the panel to be closed when the shot begins.
    app.toggleShowViewOptions();
    TWAuxiliaryWindowController* panel = app.auxiliaryController(TWAuxiliaryKind::ViewOptions);
    if (auto* options = qobject_cast<TWViewOptionsController*>(panel)) options->switchToView(nullptr);
    return panel ? panel->window() : nullptr;
}

// A texture worth looking at: a lit disc with soft, transparent edges, its hue turning by frame.
QImage sampleFrame(int side, int frame) {
    QImage picture(side, side, QImage::Format_RGBA8888);
    // A new QImage holds undefined pixels, and the area outside the disc is never painted, so it
    // has to be cleared first.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient light(side * 0.38, side * 0.35, side * 0.55);
    // The hue moves 50 degrees per frame: 0, 50, 100 and 150 for the first four. The modulo keeps
    // it below 360, the limit of fromHsv, so frame 8 would give 40.
    light.setColorAt(0, QColor::fromHsv((frame * 50) % 360, 60, 255));
    light.setColorAt(0.7, QColor::fromHsv((frame * 50 + 20) % 360, 220, 200));
    // The last stop is fully transparent. The light sits up and left of the disc's middle, so the
    // right end lies just past the radius of 0.55 and fades out, while the left end is about 0.64
    // of the way along, before the 0.7 stop, and stays opaque.
    light.setColorAt(1, QColor::fromHsv((frame * 50 + 40) % 360, 255, 90, 0));
    painter.setBrush(light);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(side * 0.06, side * 0.06, side * 0.88, side * 0.88));
    painter.setPen(QPen(QColor(255, 255, 255, 200), side / 64.0));
    // Integer division: a side of 256 gives 25 points.
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), side / 10, QFont::Bold));
    // Labels count from 1 while frames count from 0, so frame 1 shows a 2.
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("%1").arg(frame + 1));
    return picture;
}

// Gives back the path after a complete write, and an empty string if the file could not be opened
// or fewer bytes were accepted.
QString writeSample(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

QString sampleAnimatedTexture(const QString& folder) {
    Pixmora::PXImage image(QSize(256, 256));
    // The frames differ in their frame index and picture; the other indexes stay at zero.
    for (quint64 frame = 0; frame < 4; ++frame)
        image.addRepresentation(std::make_shared<Pixmora::PXImageRep>(sampleFrame(256, int(frame)), 0, 0, frame, 0));
    return writeSample(folder + QStringLiteral("/glow_anim.vtf"),
                       image.VTFRepresentationUsingFormat(5, Pixmora::PXDXTCompressionHighQuality, true));
}

QString sampleCubeMap(const QString& folder) {
    Pixmora::PXImage image(QSize(128, 128));
    // Looked up by face index, so this order has to match the face order of the texture library;
    // swapping two names would put wrong labels on the net.
    const char* names[] = {"right", "left", "back", "front", "up", "down"};
    for (quint64 face = 0; face < 6; ++face) {
        QImage picture(128, 128, QImage::Format_RGBA8888);
        // Steps of 60 degrees give the six faces hues from 0 to 300, all different.
        picture.fill(QColor::fromHsv(int(face) * 60, 120, 230));
        QPainter painter(&picture);
        painter.setPen(QPen(Qt::black, 3));
        // Keeps the three-pixel pen inside the picture: the outline runs from 1 to 126, so the
        // stroke covers pixels 0 to 2 and 125 to 127.
        painter.drawRect(picture.rect().adjusted(1, 1, -2, -2));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 18, QFont::Bold));
        painter.drawText(picture.rect(), Qt::AlignCenter, QString::fromLatin1(names[face]));
        // Ends painting before the picture is copied into the rep.
        painter.end();
        image.addRepresentation(std::make_shared<Pixmora::PXImageRep>(picture, 0, face, 0, 0));
    }
    return writeSample(folder + QStringLiteral("/sky_cube.vtf"),
                       image.VTFRepresentationUsingFormat(10, Pixmora::PXDXTCompressionHighQuality, false));
}

PXImageDocument* openSample(const QString& path) {
    // Both defaults are set before the document opens, so the warning stays away and the frame
    // browser that textureWindow selects in is turned on.
    TWUserDefaults::standardUserDefaults().setBool(true, PXImageDocumentDoNotShowWarningAgain);
    TWUserDefaults::standardUserDefaults().setBool(true, PXImageDocumentShowFrameBrowserView);
    TWError error;
    // The cast is unchecked and relies on open making a PXImageDocument; a null result stays null
    // and skips showWindows.
    auto* document = static_cast<PXImageDocument*>(PXImageDocument::open(path, &error));
    if (document) document->showWindows();
    return document;
}

// Tests the condition before running any events, so it returns at once if there is nothing to wait
// for. It does not tell success from a timeout, so a caller that cares has to test the condition
// again, as exportSheet does.
void waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

QWidget* textureWindow(const QString& folder) {
    PXImageDocument* document = openSample(sampleAnimatedTexture(folder));
    if (!document) return nullptr;
    // Row 1 is the second frame, the one labelled 2.
    document->frameBrowserView()->selectionModel()->select(document->frameBrowserView()->model()->index(1, 0),
                                                           QItemSelectionModel::ClearAndSelect);
    document->imageView()->zoomImageToActualSize();
    return document->window();
}

QWidget* cubeNetWindow(const QString& folder) {
    PXImageDocument* document = openSample(sampleCubeMap(folder));
    if (!document) return nullptr;
    // The net is switched on before zooming, so the fit is worked out for the unfolded faces and
    // not for a single one.
    document->setShowsCubeNet(true);
    document->imageView()->zoomImageToFit();
    return document->window();
}

QWidget* exportSheet(const QString& folder) {
    // Stored before the sheet is made, so the sheet can pick it up when it opens.
    TWUserDefaults::standardUserDefaults().setObject(1, PXImageExportSelectedPreviewMode);
    PXImageDocument* document = openSample(sampleAnimatedTexture(folder));
    if (!document) return nullptr;
    document->saveDocumentTo();
    PXImageExportController* sheet = document->exportController();
    // Previews get up to a minute. If they are still not ready, the check at the end returns null,
    // so a half-filled sheet is not saved as a good picture.
    waitUntil([sheet] { return sheet->previewsReady(); }, 60000);
    sheet->selectSlot(1);
    return sheet->previewsReady() ? sheet : nullptr;
}

// The conversion window beside the original, with the texture converted to DXT1.
QWidget* conversionWindow(const QString& folder) {
    PXImageDocument* document = openSample(sampleAnimatedTexture(folder));
    if (!document) return nullptr;
    document->showConversionWindows();
    // Fetched after showConversionWindows, which brings the window up.
    PXConversionWindow* conversion = document->conversionWindow();
    conversion->createImage();
    return conversion;
}

// The presets panel over the sheet, with one preset of the user's below the built-in ones.
QWidget* managePresets(const QString& folder) {
    QWidget* sheet = exportSheet(folder);
    // A failed sheet arrives here as null, and qobject_cast passes null through, so one check
    // covers both cases.
    auto* controller = qobject_cast<PXImageExportController*>(sheet);
    if (!controller) return nullptr;
    PXImageExportPresetPanel* panel = controller->managePresets();
    const int added = panel->addCurrentPreset();
    // addCurrentPreset returns the row of the new preset, used here to reach its item and give it
    // a name.
    panel->presetTable()->topLevelItem(added)->setText(0, QStringLiteral("Glow sprites (DXT5, sharp)"));
    panel->show();
    return panel;
}

QWidget* savePanel(const QString& folder) {
    PXImageDocument* document = openSample(sampleAnimatedTexture(folder));
    // The panel is handed back still open, so runSavePanel has to return without waiting for an
    // answer.
    return document ? document->runSavePanel() : nullptr;
}

// Two operations from the sample addon, shown part-way through: each row is given the progress
// reports its copy thread would send, so the picture does not depend on the machine's speed.
QWidget* copyWindow(const QString& folder) {
    TWHLDocument* document = sampleArchive(folder);
    if (!document) return nullptr;
    TWCopyOperationController& controller = TWCopyOperationController::sharedController();
    const struct {
        const char* item;
        const char* destination;
        double doneFraction;
    } rows[] = {{"materials", "/home/player/Desktop", 0.35}, {"sound", "/home/player/Music/Addon sounds", 0.7}};
    for (const auto& row : rows) {
        const QModelIndex index = rowNamed(document->model(), QLatin1String(row.item));
        AKItem* item = document->model()->itemForIndex(index);
        if (!item) return nullptr;
        AKItemsAndPaths plan = AKCopyOperation::itemsAndPathsForItems({item});
        // Counted before the plan is moved into the operation, after which it must not be read.
        const auto count = uint64_t(plan.size());
        auto* operation = new TWCopyOperation(document, QLatin1String(row.destination), std::move(plan), TWCopyOperation::nextTag());
        controller.addOperation(operation);
        AKCopyProgress progress;
        progress.destination = operation->destination();
        progress.totalItemCount = count;
        // The first report gives the destination and item count alone; the second moves to the
        // copying stage and adds the bytes.
        operation->updateProgress(progress);
        progress.stage = AKCopyStage::Copying;
        progress.totalBytes = uint64_t(operation->totalBytes());
        progress.currentBytes = uint64_t(operation->totalBytes() * row.doneFraction);
        // The cast drops the fraction: with 10 items and 0.35 done, the index is 3.
        progress.currentItemIndex = uint64_t(double(count) * row.doneFraction);
        operation->updateProgress(progress);
    }
    controller.showWindow();
    return controller.window();
}

// Rows run from top to bottom in one process and share the controller and sample documents, so
// their order matters: view-options, for one, cleans up after the archive shots above it. Samples
// go into the temporary folder, apart from the pictures.
const Shot Shots[] = {
    {"main-window-relocator",
     [](TWAppController& app) {
         app.switchView(TWMainViews::SteamAppsRelocator);
         app.showMainWindow();
         return static_cast<QWidget*>(app.window());
     }},
    {"main-window-helper",
     [](TWAppController& app) {
         app.switchView(TWMainViews::OtherAppsHelper);
         // The launch is reported before the refresh, so the rebuilt list can show the game as
         // running.
         SteamFixtures::runPortal2();
         if (auto* helper = dynamic_cast<TWOtherAppsHelperController*>(app.viewController(TWMainViews::OtherAppsHelper))) {
             helper->refresh();
             QStringList selected;
             // Games are found by display name but selected by path. Without the sample games the
             // list may stay empty, and nothing is selected.
             for (const auto& game : helper->games())
                 if (game->displayName() == QLatin1String("Half-Life 2")) selected << game->identityPath();
             helper->selectGames(selected);
         }
         app.showMainWindow();
         return static_cast<QWidget*>(app.window());
     }},
    {"preferences",
     [](TWAppController& app) {
         app.showPrefsWindow();
         return static_cast<QWidget*>(app.prefsController()->window());
     }},
    {"about",
     [](TWAppController& app) {
         app.showAboutWindow();
         return app.aboutWindowController()->window();
     }},
    {"alert-unreadable-texture", [](TWAppController&) { return alertForUnreadableFile(QDir::tempPath()); }},
    {"browser-preview-texture", [](TWAppController&) { return PreviewShots::browserPreviewingTexture(QDir::tempPath()); }},
    {"browser-preview-material", [](TWAppController&) { return PreviewShots::browserPreviewingMaterial(QDir::tempPath()); }},
    {"quick-look", [](TWAppController&) { return PreviewShots::quickLook(QDir::tempPath()); }},
    {"inspector", [](TWAppController&) { return PreviewShots::inspector(QDir::tempPath()); }},
    {"addon-installer-results",
     [](TWAppController&) {
         // Kept past the application object's end, like the process-wide manager it uses.
         static auto* installer = new VSSourceAddonController;
         QEventLoop installing; // the installs run on a worker
         // Connected before the files are opened, so results cannot arrive unheard. This wait has
         // no time limit: it relies on resultsShown coming once the loop runs.
         QObject::connect(installer, &VSSourceAddonController::resultsShown, &installing, &QEventLoop::quit);
         installer->openFiles(SteamFixtures::addonFiles());
         installing.exec();
         return static_cast<QWidget*>(installer->window());
     }},
    {"archive-list-view", [](TWAppController&) { return archiveListView(QDir::tempPath()); }},
    {"archive-column-browser", [](TWAppController&) { return archiveColumnBrowser(QDir::tempPath()); }},
    {"archive-search", [](TWAppController&) { return archiveSearch(QDir::tempPath()); }},
    {"view-options", [](TWAppController& app) { return viewOptions(app, QDir::tempPath()); }},
    {"texture-window", [](TWAppController&) { return textureWindow(QDir::tempPath()); }},
    {"texture-cube-net", [](TWAppController&) { return cubeNetWindow(QDir::tempPath()); }},
    {"texture-export-sheet", [](TWAppController&) { return exportSheet(QDir::tempPath()); }},
    {"texture-conversion", [](TWAppController&) { return conversionWindow(QDir::tempPath()); }},
    {"texture-manage-presets", [](TWAppController&) { return managePresets(QDir::tempPath()); }},
    {"texture-save-panel", [](TWAppController&) { return savePanel(QDir::tempPath()); }},
    {"copy-window-two-operations", [](TWAppController&) { return copyWindow(QDir::tempPath()); }},
    {"new-package-dialog", [](TWAppController&) { return NewPackageShots::newPackageDialog(QDir::tempPath()); }},
    {"copy-window-packing", [](TWAppController&) { return NewPackageShots::copyWindowPacking(QDir::tempPath()); }},
    {"archive-contents-search", [](TWAppController&) { return NewPackageShots::contentsSearch(QDir::tempPath()); }},
};

} // namespace

int main(int argc, char** argv) {
    // Comes before any widget, and before the arguments are counted: QApplication takes the
    // options Qt knows, such as -platform, out of argc and argv.
    QApplication app(argc, argv);
    // The option is accepted in second place alone; three arguments with any other word there lead
    // to the usage text and exit code 2.
    const bool fixtures = argc == 3 && QLatin1String(argv[2]) == QLatin1String("--steam-fixtures");
    if (argc != 2 && !fixtures) {
        QTextStream(stderr) << "usage: source-tarnwick-screenshots FOLDER [--steam-fixtures]\n";
        return 2;
    }
    TWApplicationSetup::configure();
    // TW_SCREENSHOT_DARK=1 draws every window in a dark palette, to check contrast there too.
    if (qEnvironmentVariableIntValue("TW_SCREENSHOT_DARK")) {
        // Fusion draws from the palette, which native styles may ignore. The variable counts as a
        // number, so unset, 0 or a word such as yes all keep the normal look.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(55, 55, 60));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
        dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        // setColor without a group writes all groups, so the disabled colours have to follow the
        // general ones or they would be overwritten.
        dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
        QApplication::setPalette(dark);
    }
    // Arguments arrive in the system's local encoding, so folder names outside ASCII survive this
    // conversion.
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parents and accepts a folder that exists. A failure is not reported here but
    // shows up below, when the pictures cannot be saved.
    QDir().mkpath(folder);
    // The games are written before the controller starts, so its launch already finds them in the
    // home folder.
    if (fixtures && !SteamFixtures::write()) {
        QTextStream(stderr) << "source-tarnwick-screenshots: the sample Steam games could not be written\n";
        return 1;
    }
    // Declared after the application object and so destroyed before it, as windows need a live
    // QApplication.
    TWAppController controller;
    controller.applicationWillFinishLaunching();
    int failures = 0;
    // A failed shot is counted and the loop goes on, so one run reports all the windows that gave
    // no picture.
    for (const Shot& shot : Shots) {
        QWidget* window = shot.show(controller);
        // Lets pending layout and paint work finish before the window is grabbed.
        QApplication::processEvents();
        const QString path = folder + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png");
        // A missing window and a file that cannot be saved are treated alike. The null test comes
        // first because grab needs a window.
        if (!window || !window->grab().save(path)) {
            QTextStream(stderr) << "source-tarnwick-screenshots: no picture of " << shot.name << "\n";
            ++failures;
            continue;
        }
        // Paths go to standard output and errors to standard error, so a script can read the list
        // of pictures as it is.
        QTextStream(stdout) << path << "\n";
        // Hidden rather than deleted, because later rows reuse the sample documents and the
        // controller's windows.
        window->hide();
    }
    // Exit code 1 means at least one picture is missing, even if the others were written.
    return failures ? 1 : 0;
}
