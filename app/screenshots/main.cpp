// source-tarnwick-screenshots FOLDER: writes a PNG of each window of the application, drawn
// offscreen (QWidget::grab), into FOLDER. Windows of later parts add a row to the table.
#include <QApplication>
#include <QDir>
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
#include "app/preferences/TWPrefsController.h"
#include "testsupport/packages/VPKWriter.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

namespace {

struct Shot {
    const char* name;
    std::function<QWidget*(TWAppController&)> show; // the window to grab
};

QWidget* alertForUnregisteredKind(const QString& folder) {
    // Textures have no document class yet.
    const QString sample = folder + QStringLiteral("/sample_texture.vtf");
    QFile file(sample);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray("VTF\0", 4) + QByteArray(64, '\0'));
    file.close();
    TWDocumentController::shared().openDocumentWithContentsOfFile(sample);
    const QList<QMessageBox*> alerts = TWDocumentController::shared().openAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
}

// A small addon with the folders a real one has, opened once for the archive windows.
TWHLDocument* sampleArchive(const QString& folder) {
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
        entry.patternSize = 700 + uint64_t(seed * 104729) % 400000;
        entry.patternSeed = seed++;
        vpk.entries.push_back(entry);
    }
    const QString path = QString::fromStdString(TestSupport::WriteVPK(vpk, folder.toStdString(), "workshop_bricks"));
    TWError error;
    document = TWHLDocument::openDocument(path, &error);
    if (document) document->window()->resize(820, 460);
    return document;
}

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
    view->expand(materials);
    view->expand(brick);
    view->selectionModel()->select(rowNamed(view->model(), QStringLiteral("brickwall001.vtf"), brick),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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
    document->showWindows();
    document->browser()->setCurrentIndex(rowNamed(model, QStringLiteral("brickwall001.vtf"), brick));
    // The browser slides its columns into view.
    QEventLoop wait;
    QTimer::singleShot(600, &wait, &QEventLoop::quit);
    wait.exec();
    return document->window();
}

QWidget* archiveSearch(const QString& folder) {
    TWHLDocument* document = sampleArchive(folder);
    if (!document) return nullptr;
    QEventLoop wait;
    QObject::connect(document, &TWHLDocument::searchResultsShown, &wait, &QEventLoop::quit);
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    document->searchField()->setText(QStringLiteral("brick"));
    document->searchNow(QStringLiteral("brick"));
    if (document->searchResults().isEmpty()) wait.exec();
    document->showWindows();
    return document->window();
}

QWidget* viewOptions(TWAppController& app, const QString& folder) {
    if (TWHLDocument* document = sampleArchive(folder)) {
        document->searchField()->clear();
        document->switchViewMode(TWHLDocument::ListViewMode);
    }
    app.toggleShowViewOptions();
    TWAuxiliaryWindowController* panel = app.auxiliaryController(TWAuxiliaryKind::ViewOptions);
    if (auto* options = qobject_cast<TWViewOptionsController*>(panel)) options->switchToView(nullptr);
    return panel ? panel->window() : nullptr;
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
        const auto count = uint64_t(plan.size());
        auto* operation = new TWCopyOperation(document, QLatin1String(row.destination), std::move(plan), TWCopyOperation::nextTag());
        controller.addOperation(operation);
        AKCopyProgress progress;
        progress.destination = operation->destination();
        progress.totalItemCount = count;
        operation->updateProgress(progress);
        progress.stage = AKCopyStage::Copying;
        progress.totalBytes = uint64_t(operation->totalBytes());
        progress.currentBytes = uint64_t(operation->totalBytes() * row.doneFraction);
        progress.currentItemIndex = uint64_t(double(count) * row.doneFraction);
        operation->updateProgress(progress);
    }
    controller.showWindow();
    return controller.window();
}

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
    {"alert-unregistered-kind", [](TWAppController&) { return alertForUnregisteredKind(QDir::tempPath()); }},
    {"archive-list-view", [](TWAppController&) { return archiveListView(QDir::tempPath()); }},
    {"archive-column-browser", [](TWAppController&) { return archiveColumnBrowser(QDir::tempPath()); }},
    {"archive-search", [](TWAppController&) { return archiveSearch(QDir::tempPath()); }},
    {"view-options", [](TWAppController& app) { return viewOptions(app, QDir::tempPath()); }},
    {"copy-window-two-operations", [](TWAppController&) { return copyWindow(QDir::tempPath()); }},
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: source-tarnwick-screenshots FOLDER\n";
        return 2;
    }
    TWApplicationSetup::configure();
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    TWAppController controller;
    controller.applicationWillFinishLaunching();
    int failures = 0;
    for (const Shot& shot : Shots) {
        QWidget* window = shot.show(controller);
        QApplication::processEvents();
        const QString path = folder + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png");
        if (!window || !window->grab().save(path)) {
            QTextStream(stderr) << "source-tarnwick-screenshots: no picture of " << shot.name << "\n";
            ++failures;
            continue;
        }
        QTextStream(stdout) << path << "\n";
        window->hide();
    }
    return failures ? 1 : 0;
}
