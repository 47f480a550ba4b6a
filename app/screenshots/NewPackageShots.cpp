/*
 * Sets up windows with sample content for screenshots: the new package dialog, the copy window
 * during packing, and a document with search results. Each function writes its samples below the
 * given folder, brings its window to the wanted state and returns it shown to the caller. The
 * search has to finish first, so that function runs an event loop for a limited time.
 */
#include "app/screenshots/NewPackageShots.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>

#include "app/copy/TWCopyOperationController.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWOutlineView.h"
#include "app/documents/archive/TWSearchResultsModel.h"
#include "app/newpackage/TWNewPackageDialog.h"
#include "app/newpackage/TWPackOperation.h"
#include "testsupport/packages/VPKWriter.h"

namespace NewPackageShots {
namespace {

// Creates the missing parent folders first, since opening a file for writing does not create them.
// A file that cannot be opened is skipped silently.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// An addon folder as a modder has it before packing.
QString sampleAddonFolder(const QString& folder) {
    const QString addon = folder + QStringLiteral("/workshop_crates");
    put(addon + "/addoninfo.txt",
        "\"AddonInfo\"\n{\n\taddontitle \"Crates and Barrels\"\n\taddonversion 1.2\n\taddonSteamAppID 550\n}\n");
    put(addon + "/materials/models/props/crate01.vmt", "\"VertexLitGeneric\"\n{\n\t\"$basetexture\" \"models/props/crate01\"\n}\n");
    // The texture and the model are only filler of a plausible size, not readable files.
    put(addon + "/materials/models/props/crate01.vtf", QByteArray(180000, 'v'));
    put(addon + "/models/props/crate01.mdl", QByteArray(52000, 'm'));
    return addon;
}

// Builds a small material text. The three values are filled in by one call, so a percent sign with
// a digit inside a value would not be replaced again.
QString vmt(const char* shader, const char* texture, const char* surface) {
    return QStringLiteral("\"%1\"\n{\n\t\"$basetexture\" \"%2\"\n\t\"$surfaceprop\" \"%3\"\n}\n")
        .arg(QLatin1String(shader), QLatin1String(texture), QLatin1String(surface));
}

} // namespace

QWidget* newPackageDialog(const QString& folder) {
    auto* dialog = new TWNewPackageDialog(sampleAddonFolder(folder));
    dialog->preloadField()->setText(QStringLiteral("vmt, txt"));
    dialog->show();
    return dialog;
}

// The package row is given the report its writer would send part-way, so the picture does
// not depend on the machine's speed.
QWidget* copyWindowPacking(const QString& folder) {
    TWNewPackageModel settings(sampleAddonFolder(folder));
    settings.setOutputPath(QStringLiteral("/home/player/Desktop/workshop_crates.vpk"));
    auto* operation = new TWPackOperation(nullptr, settings, TWCopyOperation::nextTag());
    TWCopyOperationController& controller = TWCopyOperationController::sharedController();
    controller.addOperation(operation);
    // The shifts turn mebibytes into bytes: 96 of 231 MiB, which puts the row at about 42 percent.
    operation->showProgress(96u << 20, 231u << 20);
    controller.showWindow();
    return controller.window();
}

QWidget* contentsSearch(const QString& folder) {
    TestSupport::VPKFixture vpk;
    const struct {
        const char* path;
        QString text;
    } entries[] = {
        {"addoninfo.txt", QStringLiteral("\"AddonInfo\"\n{\n\taddontitle \"Brick Walls\"\n\taddonSteamAppID 550\n}\n")},
        {"materials/brick/brickwall001.vmt", vmt("LightmappedGeneric", "brick/brickwall001", "brick")},
        {"materials/brick/brickfloor002.vmt", vmt("LightmappedGeneric", "brick/brickfloor002", "brick")},
        {"materials/concrete/concretewall071.vmt", vmt("LightmappedGeneric", "concrete/concretewall071", "concrete")},
        {"materials/models/props/crate01.vmt", vmt("VertexLitGeneric", "models/props/crate01", "wood_crate")},
        {"scripts/game_sounds_addon.txt",
         QStringLiteral("\"Addon.Wind\"\n{\n\t\"channel\" \"CHAN_STATIC\"\n\t\"wave\" \"ambient/wind_loop.wav\"\n}\n")},
        {"resource/addon_english.txt",
         QStringLiteral("\"lang\"\n{\n\"Tokens\"\n{\n\t\"Addon_BrickWall\" \"A wall of old brick\"\n}\n}\n")},
    };
    // The package writer takes raw bytes, so each text is encoded as UTF-8 first.
    for (const auto& entry : entries) {
        const QByteArray bytes = entry.text.toUtf8();
        vpk.entries.push_back({entry.path, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    const QString path = QString::fromStdString(TestSupport::WriteVPK(vpk, folder.toStdString(), "brick_walls"));
    TWError error;
    TWHLDocument* document = TWHLDocument::openDocument(path, &error);
    // Null tells the caller that the package could not be opened and there is no window to
    // picture.
    if (!document) return nullptr;
    document->window()->resize(980, 420);
    document->setSearchScope(TWHLDocument::ContentsScope);
    QEventLoop wait;
    QObject::connect(document, &TWHLDocument::searchResultsShown, &wait, &QEventLoop::quit);
    // Ends the wait after five seconds if no results are reported, also when they came before the
    // loop was running, since a quit has no effect then. The loop is the timer's receiver, so a
    // timer that is still pending when this function returns does nothing.
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    document->searchField()->setText(QStringLiteral("brick"));
    document->searchNow(QStringLiteral("brick"));
    wait.exec();
    // The widths are set after the wait because the folder and match columns are those of the
    // search results.
    QHeaderView* header = document->outlineView()->header();
    header->resizeSection(0, 200);
    header->resizeSection(2, 220);
    header->resizeSection(TWSearchResultsModel::FolderColumn, 150);
    header->resizeSection(TWSearchResultsModel::MatchColumn, 360);
    document->showWindows();
    // Only the width grows, to make room for the result columns; the height is kept.
    document->window()->resize(1100, document->window()->height());
    return document->window();
}

} // namespace NewPackageShots
