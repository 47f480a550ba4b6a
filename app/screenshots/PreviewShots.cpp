/*
 * Writes one sample package, opens it as a document and shows files from it through the column
 * browser, the Quick Look panel and the Inspector, handing back each window for the caller to
 * grab. The entry points share the document from sampleDocument, aim a preview at a file by
 * setting the browser's current row or by posting a selection notification, then let waitFor run
 * the event loop until loading ends. The document stays open between calls, so a later call meets
 * the view mode and selection an earlier one left. A null result means the package could not be
 * opened.
 */
#include "app/screenshots/PreviewShots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>

#include "app/auxiliary/TWAuxiliaryWindows.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWBrowser.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/inspector/TWInspectorController.h"
#include "app/previews/TWPreviewViewController.h"
#include "app/quicklook/TWQuickLookController.h"
#include "platform/TWNotificationCenter.h"
#include "testsupport/packages/VPKWriter.h"
#include "textureimages/PXVTFImageRep.h"

namespace {

std::vector<uint8_t> bytesOf(const QByteArray& data) { return {data.begin(), data.end()}; }

// A brick-like texture made through the texture library, so the preview decodes a real VTF.
QByteArray sampleTexture() {
    QImage picture(256, 256, QImage::Format_RGBA8888);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 256);
    sky.setColorAt(0, QColor(70, 110, 170));
    sky.setColorAt(1, QColor(200, 140, 90));
    painter.fillRect(picture.rect(), sky);
    painter.setPen(QPen(QColor(60, 40, 30), 3));
    for (int row = 0; row < 8; ++row) {
        // Courses are 32 high and bricks 64 wide. Odd rows shift by half a brick: row 0 has joints
        // at 0, 64, 128 and so on, row 1 at 32, 96, 160.
        painter.drawLine(0, row * 32, 256, row * 32);
        for (int column = 0; column < 5; ++column)
            painter.drawLine(column * 64 + (row % 2) * 32, row * 32, column * 64 + (row % 2) * 32, row * 32 + 32);
    }
    // The painter has to let go of the picture before it is copied into the image rep.
    painter.end();
    using namespace Pixmora;
    return PXVTFImageRep::VTFRepresentationOfImageRepsInArray({std::make_shared<PXImageRep>(picture)});
}

TWHLDocument* sampleDocument(const QString& folder) {
    // The QPointer turns null if the document is destroyed, so the next call writes and opens the
    // package again instead of returning a dead pointer.
    static QPointer<TWHLDocument> opened;
    if (opened) return opened;
    TestSupport::VPKFixture vpk;
    // Material paths leave out the materials folder and the extension, so brick/wall means the
    // wall.vtf packed below.
    const QByteArray material = "\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"brick/wall\"\n\t\"$surfaceprop\" \"brick\" // footsteps\n"
                                "\t\"$bumpmap\" \"brick/wall_normal\"\n\t\"%keywords\" \"tarnwick\"\n\t\"$envmap\" [$WIN32] \"env_cubemap\"\n}\n";
    vpk.entries = {
        {"materials/brick/wall.vtf", bytesOf(sampleTexture())},
        {"materials/brick/wall.vmt", bytesOf(material)},
        {"materials/brick/readme.txt", bytesOf("Bricks for the sample map.")},
        {"sound/ding.wav", std::vector<uint8_t>(400, 1)},
    };
    const std::string path = TestSupport::WriteVPK(vpk, folder.toStdString(), "sample_previews");
    TWError error;
    opened = TWHLDocument::openDocument(QString::fromStdString(path), &error);
    if (opened) opened->window()->resize(1180, 520);
    return opened;
}

// Compares the displayed text of column 0 among the direct children of `parent`. A miss gives an
// invalid index, which as a parent means the root, so after a missing folder the next lookup
// searches the top level.
QModelIndex rowNamed(QAbstractItemModel* model, const QString& name, const QModelIndex& parent = {}) {
    for (int row = 0; row < model->rowCount(parent); ++row)
        if (model->index(row, 0, parent).data().toString() == name) return model->index(row, 0, parent);
    return {};
}

void waitFor(TWPreviewViewController* preview) {
    QElapsedTimer timer;
    timer.start();
    // Events run once before isLoading is asked, so a load that is still queued gets a chance to
    // start. A load that hangs is given up after five seconds and the window is grabbed as it
    // stands.
    do QApplication::processEvents(QEventLoop::AllEvents, 50);
    while (preview->isLoading() && timer.elapsed() < 5000);
    QApplication::processEvents();
}

QWidget* browserPreviewing(const QString& folder, const QString& name) {
    TWHLDocument* document = sampleDocument(folder);
    if (!document) return nullptr;
    document->switchViewMode(TWHLDocument::ColumnViewMode);
    document->showWindows();
    QAbstractItemModel* model = document->browser()->model();
    const QModelIndex materials = rowNamed(model, QStringLiteral("materials"));
    const QModelIndex brick = rowNamed(model, QStringLiteral("brick"), materials);
    const QModelIndex file = rowNamed(model, name, brick);
    document->browser()->setCurrentIndex(file);
    // ClearAndSelect leaves this file as the whole selection, dropping what an earlier shot
    // selected in the shared document.
    document->browser()->selectionModel()->setCurrentIndex(file, QItemSelectionModel::ClearAndSelect);
    waitFor(document->browser()->previewController());
    return document->window();
}

AKItem* item(TWHLDocument* document, const char* path) { return document->file()->itemAtPath(QLatin1String(path)); }

// Takes the place of a user's click for the windows that follow the selection. The document
// travels as a QObject pointer.
void select(TWHLDocument* document, const QList<AKItem*>& items) {
    TWNotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("TWSelectedItemsDidChange"), document,
        {{QStringLiteral("TWSelectedItems"), QVariant::fromValue(items)},
         {QStringLiteral("TWSelectedItemsDocument"), QVariant::fromValue<QObject*>(document)}});
}

} // namespace

namespace PreviewShots {

QWidget* browserPreviewingTexture(const QString& folder) { return browserPreviewing(folder, QStringLiteral("wall.vtf")); }
QWidget* browserPreviewingMaterial(const QString& folder) { return browserPreviewing(folder, QStringLiteral("wall.vmt")); }

QWidget* quickLook(const QString& folder) {
    TWHLDocument* document = sampleDocument(folder);
    if (!document) return nullptr;
    TWQuickLookController* panel = TWQuickLookController::sharedQuickLookController();
    // The panel is fetched and shown first, so it is there when the selection is posted.
    panel->showWindow();
    select(document, {item(document, "materials/brick/wall.vmt"), item(document, "materials/brick/wall.vtf"),
                      item(document, "materials/brick/readme.txt")});
    // The texture is second in the list, one step on from the material.
    panel->showNextItem();
    waitFor(panel->previewViewController());
    return panel->window();
}

QWidget* inspector(const QString& folder) {
    TWHLDocument* document = sampleDocument(folder);
    if (!document) return nullptr;
    // Made on the first call and kept for the rest of the run, so the returned window outlives
    // this function.
    static TWInspectorController* shown = new TWInspectorController;
    shown->showWindow();
    select(document, {item(document, "materials/brick/wall.vtf")});
    waitFor(shown->previewViewController());
    return shown->window();
}

} // namespace PreviewShots
