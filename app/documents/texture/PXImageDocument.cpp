/*
 * Opens a texture or ordinary image, shows it in a window with a frame strip, a mipmap strip and a
 * large view, and saves, exports, copies or converts it. Selection drives the display: chosen
 * frames fill the mipmap strip, and the single mipmap chosen there becomes the shown picture. The
 * image is owned here, and the conversion and original windows only refer to it, so the destructor
 * deletes them first. Closing one window closes the others and schedules the document's deletion.
 */
#include "app/documents/texture/PXImageDocument.h"

#include <QActionGroup>
#include <tuple>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QSlider>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/controller/TWAppController.h"
#include "app/shell/TWAlerts.h"
#include "app/documents/texture/PXConversionWindow.h"
#include "app/documents/texture/PXDocumentController.h"
#include "app/documents/texture/PXImageDocumentAccessory.h"
#include "app/documents/texture/PXImageEncoding.h"
#include "app/documents/texture/PXImageExportController.h"
#include "app/documents/texture/PXImageRepListModel.h"
#include "app/documents/texture/PXImageView.h"
#include "app/documents/texture/PXOriginalWindow.h"
#include "app/documents/texture/PXTextureFacts.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

// These strings name stored preferences; renaming one would lose the value users already have.
const QString PXImageDocumentLastSavedFormatType = QStringLiteral("PXImageDocumentLastSavedFormatType");
const QString PXImageDocumentShowFrameBrowserView = QStringLiteral("PXImageDocumentShowFrameBrowserView");
const QString PXImageDocumentShowMipmapBrowserView = QStringLiteral("PXImageDocumentShowMipmapBrowserView");
const QString PXImageDocumentDoNotShowWarningAgain = QStringLiteral("PXImageDocumentDoNotShowWarningAgain");
// The MIME type under which copied and dragged pictures travel as a texture-image archive.
const QString PXImageDocumentPboardType = QStringLiteral("application/x-quillmere-pximagedocument");

namespace {

constexpr int FrameStripHeight = 140;
constexpr int MipmapStripWidth = 170;
// A strip that is switched off shrinks to one pixel instead of being hidden. A size above this
// value is how the code tells that a strip is open.
constexpr int CollapsedStrip = 1;

// The document's strips also choose several pictures and drag them out.
QListView* makeStrip(QListView::Flow flow, const QString& name) {
    QListView* strip = PXImageRepListModel::makeStrip(flow, name);
    strip->setResizeMode(QListView::Adjust);
    strip->setSelectionMode(QAbstractItemView::ExtendedSelection);
    strip->setDragEnabled(true);
    strip->setDragDropMode(QAbstractItemView::DragOnly);
    return strip;
}

// The selection model reports indexes in the order of selection, so they are sorted to follow the
// strip. The strip needs its model first, since it has no selection model of its own before that.
QList<int> selectedRows(const QListView* strip) {
    QList<int> rows;
    for (const QModelIndex& index : strip->selectionModel()->selectedIndexes()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void selectFirst(QListView* strip) {
    if (strip->model()->rowCount() == 0) return;
    // This selection sends selectionChanged, which carries the choice on to the next strip or the
    // view. The current index set afterwards gives the keyboard its starting row.
    strip->selectionModel()->select(strip->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    strip->setCurrentIndex(strip->model()->index(0, 0));
}

} // namespace

// Called at the start of open, before the constructor reads the two strip flags.
void PXImageDocument::registerDefaults() {
    TWUserDefaults::standardUserDefaults().registerDefaults({
        {PXImageDocumentLastSavedFormatType, PXDocumentController::PXVTFMimeType},
        {PXImageDocumentShowFrameBrowserView, false},
        {PXImageDocumentShowMipmapBrowserView, true},
        {PXImageDocumentDoNotShowWarningAgain, false},
    });
}

// Returns an image with at least one representation, or null. The three texture types are read
// into memory and decoded by this program's own code, while other types are loaded from the path.
std::unique_ptr<PXImage> PXImageDocument::readImage(const QString& path, const QString& type, TWError* error) {
    std::unique_ptr<PXImage> image;
    if (type == PXDocumentController::PXVTFMimeType || type == PXDocumentController::PXDDSMimeType ||
        type == PXDocumentController::PXSTTextureImageMimeType) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            TWSetError(error, NSPOSIXErrorDomain, 1, {{NSLocalizedDescriptionKey, file.errorString()}});
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        image = type == PXDocumentController::PXSTTextureImageMimeType ? PXImage::initWithCoder(bytes)
                                                                        : PXImage::initWithData(bytes, false, error);
    } else {
        image = PXImage::initWithContentsOfFile(path, error);
        // No image and an image without pictures count as the same failure, reported as a wrong
        // format.
        if (!image || image->representations().empty()) {
            TWSetError(error, NSCocoaErrorDomain, 259,
                       {{NSLocalizedDescriptionKey,
                         QObject::tr("The file \u201c%1\u201d couldn\u2019t be opened because it isn\u2019t in the correct format.")
                             .arg(QFileInfo(path).fileName())}});
            return nullptr;
        }
    }
    TWLog::method("PXImageDocument", "readFromURL:ofType:error:",
                  QStringLiteral("image == %1").arg(image ? image->description() : QStringLiteral("(null)")));
    // The same rule for the texture types: a file that decodes to no pictures does not become a
    // document.
    if (image && image->representations().empty()) return nullptr;
    return image;
}

// Finds the type, reads the image and only then creates the document, so a failure leaves nothing
// to clean up. The window is built by the constructor but not shown until showWindows.
TWDocument* PXImageDocument::open(const QString& path, TWError* error) {
    registerDefaults();
    const QString type = PXDocumentController::typeForContentsOfFile(path, error);
    if (type.isEmpty()) return nullptr;
    std::unique_ptr<PXImage> image = readImage(path, type, error);
    if (!image) return nullptr;
    return new PXImageDocument(path, std::move(image), type);
}

PXImageDocument::PXImageDocument(const QString& path, std::unique_ptr<PXImage> image, const QString& type)
    : TWDocument(path), image_(std::move(image)), type_(type) {
    // Every kind shows its size, VTF and DDS too.
    dimensions_ = QStringLiteral("%1 x %2").arg(image_->size().width()).arg(image_->size().height());
    // Both flags have to be known before buildWindow, which uses them for the toolbar buttons and
    // the strips.
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    shouldShowFrameBrowserView_ = defaults.boolForKey(PXImageDocumentShowFrameBrowserView);
    shouldShowMipmapBrowserView_ = defaults.boolForKey(PXImageDocumentShowMipmapBrowserView);
    buildWindow();
}

// Setting the flag first turns windowWillClose into a no-op while the windows go. Members are
// destroyed after this body, so the image still exists while the windows that refer to it are
// deleted.
PXImageDocument::~PXImageDocument() {
    closingDocument_ = true;
    delete conversionWindow_;
    delete originalWindow_;
    delete imageWindow_;
}

QWidget* PXImageDocument::window() const { return imageWindow_; }

void PXImageDocument::showWindows() {
    imageWindow_->show();
    imageWindow_->raise();
    imageWindow_->activateWindow();
    // Comes after showing the window, because the warning is modal to it.
    showWarningUnlessSuppressed();
}

// Creates the widgets, connects them and then makes the first selection, which fills the rest. The
// order matters: models before selection models, connections before the first selection.
void PXImageDocument::buildWindow() {
    imageWindow_ = new QMainWindow;
    imageWindow_->setObjectName(QStringLiteral("PXImageDocumentWindow"));
    // The destructor deletes this window, so it must not delete itself on closing.
    imageWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    imageWindow_->setWindowTitle(QFileInfo(fileName()).fileName());
    imageWindow_->setWindowFilePath(fileName());
    imageWindow_->resize(1000, 700);

    frameBrowserView_ = makeStrip(QListView::LeftToRight, QStringLiteral("frameBrowserView"));
    mipmapBrowserView_ = makeStrip(QListView::TopToBottom, QStringLiteral("mipmapBrowserView"));
    frameModel_ = new PXImageRepListModel(this);
    mipmapModel_ = new PXImageRepListModel(this);
    frameBrowserView_->setModel(frameModel_);
    mipmapBrowserView_->setModel(mipmapModel_);
    // Dragging a frame takes its mipmaps along, while a drag from the mipmap strip below carries
    // just the chosen pictures.
    frameModel_->setDragData([this](const QList<int>& rows) { return mimeDataForFrames(rows); });
    mipmapModel_->setDragData([this](const QList<int>& rows) {
        PXImageRepArray reps;
        for (int row : rows)
            if (PXImageRepPtr rep = mipmapModel_->representationAt(row)) reps.push_back(rep);
        return mimeDataForReps(reps);
    });
    imageView_ = new PXImageView;
    // The view receives a function instead of a list, so the frames are gathered when it asks for
    // them.
    imageView_->setDataSource([this] { return imageRepsForAnimation(); });

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(frameBrowserView_);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(mipmapBrowserView_);
    row->addWidget(imageView_, 1);
    column->addLayout(row, 1);
    imageWindow_->setCentralWidget(central);
    frameBrowserView_->setFixedHeight(FrameStripHeight);
    mipmapBrowserView_->setFixedWidth(MipmapStripWidth);

    facts_ = new QTextBrowser;
    facts_->setObjectName(QStringLiteral("factsView"));
    // Keeps the text browser from navigating away from the facts when a link is clicked.
    facts_->setOpenLinks(false);
    facts_->setHtml(PXTextureFacts::html(PXTextureFacts::factsOfFile(fileName(), *image_)));
    auto* dock = new QDockWidget(tr("Texture"));
    dock->setObjectName(QStringLiteral("factsDock"));
    dock->setWidget(facts_);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    dock->setMinimumWidth(230);
    imageWindow_->addDockWidget(Qt::RightDockWidgetArea, dock);

    dimensionsLabel_ = new QLabel(dimensions_);
    dimensionsLabel_->setObjectName(QStringLiteral("dimensionsLabel"));
    zoomLabel_ = new QLabel;
    imageWindow_->statusBar()->addWidget(dimensionsLabel_);
    imageWindow_->statusBar()->addPermanentWidget(zoomLabel_);
    connect(imageView_, &PXImageView::zoomFactorChanged, zoomLabel_,
            [this](double factor) { zoomLabel_->setText(tr("%1%").arg(qRound(factor * 100))); });
    zoomLabel_->setText(tr("100%"));

    buildToolBarAndMenus();

    // Window set-up: the strips as the flags say, the first frame and mipmap selected.
    frameBrowserHeight_ = FrameStripHeight;
    mipmapBrowserWidth_ = MipmapStripWidth;
    setFrameStripShown(shouldShowFrameBrowserView_);
    setMipmapStripShown(shouldShowMipmapBrowserView_);
    // Connected before the strips are filled. Selecting the first frame then runs selectFrames,
    // which fills the mipmap strip and selects its first row, and that runs showSelectedMipmap.
    connect(frameBrowserView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PXImageDocument::selectFrames);
    connect(mipmapBrowserView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PXImageDocument::showSelectedMipmap);
    PXImageRepArray frames;
    QStringList titles;
    for (quint64 frame : image_->allFrameIndexes()) {
        // Level 0 stands for the frame. If it is missing, the first picture found at another level
        // is used.
        PXImageRepPtr rep = image_->representationForFrameIndex(frame, 0);
        if (!rep) {
            const PXImageRepArray all = image_->representationsForFrameIndexes({frame}, image_->allMipmapIndexes());
            // A frame without pictures gets no row, so row and frame numbers can differ: with
            // nothing in frame 1, row 1 holds frame 2. Code that starts from a row therefore asks
            // the representation for its frame index.
            if (all.empty()) continue;
            rep = all.front();
        }
        frames.push_back(rep);
        titles << tr("Frame %1").arg(frame);
    }
    frameModel_->setRepresentations(frames, titles);
    if (!frames.empty()) selectFirst(frameBrowserView_);
    if (frames.empty()) {
        // Pictures without frame indices (ordinary images): every one of them.
        visibleMipmapReps_ = image_->representations();
        // selectFrames does not run in this case, so the mipmap strip is filled directly, and
        // selecting its first row shows the picture.
        mipmapModel_->setRepresentations(visibleMipmapReps_);
        selectFirst(mipmapBrowserView_);
    }
    // A single frame leaves nothing to play.
    togglePlay_->setEnabled(image_->frameCount() > 1);
    imageWindow_->installEventFilter(this);
}

bool PXImageDocument::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the close event before the window does. The event is then passed on, so the
    // window still closes as usual.
    if (watched == imageWindow_ && event->type() == QEvent::Close) windowWillClose(imageWindow_);
    return TWDocument::eventFilter(watched, event);
}

void PXImageDocument::buildToolBarAndMenus() {
    // Without an application controller the window starts with an empty menu bar, and the File and
    // Edit menus are added below.
    if (TWAppController* app = TWAppController::shared()) app->installMenus(imageWindow_);
    QMenuBar* bar = imageWindow_->menuBar();
    QMenu* file = nullptr;
    QMenu* edit = nullptr;
    for (QAction* action : bar->actions()) {
        // The menus are found by their translated titles, so these strings have to match the ones
        // the controller installs.
        if (action->text() == tr("&File")) file = action->menu();
        if (action->text() == tr("&Edit")) edit = action->menu();
    }
    if (!file) file = bar->addMenu(tr("&File"));
    if (!edit) edit = bar->addMenu(tr("&Edit"));
    QAction* saveAs = file->addAction(tr("Save As\u2026"), this, [this] { runSavePanel(); });
    saveAs->setShortcut(QKeySequence::SaveAs);
    QAction* exportAction = file->addAction(tr("Export\u2026"), this, [this] { saveDocumentTo(); });
    exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    QAction* closeAction = file->addAction(tr("Close"), imageWindow_, &QWidget::close);
    closeAction->setShortcut(QKeySequence::Close);
    QAction* copyAction = edit->addAction(tr("Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);

    QMenu* texture = bar->addMenu(tr("&Texture"));
    QToolBar* tools = imageWindow_->addToolBar(tr("Texture"));
    tools->setObjectName(QStringLiteral("textureToolBar"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);

    QToolBar* display = new QToolBar(tr("Display"));
    display->setObjectName(QStringLiteral("displayToolBar"));
    display->setToolButtonStyle(Qt::ToolButtonTextOnly);

    showFrames_ = tools->addAction(tr("Frames"));
    showFrames_->setCheckable(true);
    showFrames_->setChecked(shouldShowFrameBrowserView_);
    showMipmaps_ = tools->addAction(tr("Mipmaps"));
    showMipmaps_->setCheckable(true);
    showMipmaps_->setChecked(shouldShowMipmapBrowserView_);
    // Connected once both actions exist and have their initial state: changeViewMode reads both of
    // them and writes the preferences.
    connect(showFrames_, &QAction::toggled, this, &PXImageDocument::changeViewMode);
    connect(showMipmaps_, &QAction::toggled, this, &PXImageDocument::changeViewMode);
    tools->addSeparator();
    togglePlay_ = tools->addAction(tr("Play"), this, &PXImageDocument::togglePlayAnimation);
    togglePlay_->setToolTip(tr("Play the animated image"));
    texture->addAction(togglePlay_);
    auto* rate = new QDoubleSpinBox;
    rate->setObjectName(QStringLiteral("animationRate"));
    rate->setRange(0.05, 60.0);
    rate->setSingleStep(0.25);
    rate->setDecimals(2);
    rate->setSuffix(tr(" s"));
    rate->setValue(PXImageView::DefaultCycleMilliseconds / 1000.0);
    rate->setToolTip(tr("The time of one pass through every frame"));
    // The box shows seconds and the view takes whole milliseconds, so 0.25 becomes 250. The
    // starting value was set before this connection and came from the view's own default.
    connect(rate, &QDoubleSpinBox::valueChanged, imageView_,
            [this](double seconds) { imageView_->setCycleMilliseconds(qRound(seconds * 1000)); });
    tools->addWidget(rate);
    tools->addSeparator();

    // Holds an untranslated title, a shortcut and a pointer to the view's method, so that one loop
    // can create the zoom actions.
    struct ZoomItem {
        const char* title;
        QKeySequence shortcut;
        void (PXImageView::*slot)();
    };
    const ZoomItem zoomItems[] = {
        {QT_TR_NOOP("Zoom Out"), QKeySequence::ZoomOut, &PXImageView::zoomOut},
        {QT_TR_NOOP("Actual Size"), QKeySequence(Qt::CTRL | Qt::Key_0), &PXImageView::zoomImageToActualSize},
        {QT_TR_NOOP("Zoom In"), QKeySequence::ZoomIn, &PXImageView::zoomIn},
        {QT_TR_NOOP("Zoom to Fit"), QKeySequence(Qt::CTRL | Qt::Key_9), &PXImageView::zoomImageToFit},
    };
    for (const ZoomItem& item : zoomItems) {
        QAction* action = tools->addAction(tr(item.title), imageView_, item.slot);
        action->setShortcut(item.shortcut);
        // The menu and the toolbar share one action, which keeps the shortcut and the state in a
        // single place.
        texture->addAction(action);
    }
    tools->addSeparator();
    texture->addSeparator();

    tools->addSeparator();
    tools->addAction(exportAction);
    QAction* convert = tools->addAction(tr("Convert\u2026"), this, &PXImageDocument::showConversionWindows);
    texture->addSeparator();
    texture->addAction(convert);
    texture->addSeparator();

    // The order is fixed: updateChannels reads these actions by position, 0 to 3 for R, G, B and A
    // and 4 for alpha only.
    const char* channelTitles[] = {QT_TR_NOOP("R"), QT_TR_NOOP("G"), QT_TR_NOOP("B"), QT_TR_NOOP("A"),
                                   QT_TR_NOOP("Alpha Only")};
    for (const char* title : channelTitles) {
        QAction* action = display->addAction(tr(title));
        action->setCheckable(true);
        // The action is not in the list yet, so the size is its own position: 0 to 3 start checked
        // and "Alpha Only", at 4, does not.
        action->setChecked(channelActions_.size() < 4);
        // Connected after the initial check. Otherwise updateChannels would run while the list is
        // still short and read past its end.
        connect(action, &QAction::toggled, this, &PXImageDocument::updateChannels);
        channelActions_ << action;
        texture->addAction(action);
    }
    display->addSeparator();
    texture->addSeparator();
    QAction* checkerboard = display->addAction(tr("Checkerboard"));
    checkerboard->setCheckable(true);
    checkerboard->setChecked(true);
    connect(checkerboard, &QAction::toggled, imageView_, &PXImageView::setShowsCheckerboard);
    QAction* tile = display->addAction(tr("Tile"));
    tile->setCheckable(true);
    connect(tile, &QAction::toggled, imageView_, &PXImageView::setTiled);
    texture->addAction(checkerboard);
    texture->addAction(tile);
    // Only cubemaps get this action, so other code has to test the pointer before using it.
    if (image_->isCubemap()) {
        cubeNet_ = display->addAction(tr("Cube Net"));
        cubeNet_->setObjectName(QStringLiteral("cubeNetAction"));
        cubeNet_->setCheckable(true);
        connect(cubeNet_, &QAction::toggled, this, &PXImageDocument::setShowsCubeNet);
        texture->addAction(cubeNet_);
    }
    if (image_->sliceCount() > 1) {
        display->addWidget(new QLabel(tr(" Slice ")));
        sliceSlider_ = new QSlider(Qt::Horizontal);
        sliceSlider_->setObjectName(QStringLiteral("sliceSlider"));
        // Slices count from 0, so an image with 8 of them gets the range 0 to 7.
        sliceSlider_->setRange(0, int(image_->sliceCount()) - 1);
        sliceSlider_->setMaximumWidth(140);
        connect(sliceSlider_, &QSlider::valueChanged, this, [this](int slice) { setSliceIndex(quint64(slice)); });
        display->addWidget(sliceSlider_);
    }
    // The break has to come before the second toolbar is added to put it on a row of its own.
    imageWindow_->addToolBarBreak();
    imageWindow_->addToolBar(display);
}

void PXImageDocument::setFrameStripShown(bool shown) {
    // The height is remembered only while the strip is open. Hiding a strip of 140 stores 140 and
    // shrinks it to 1; hiding it again finds 1 and leaves the 140 for the next showing.
    if (!shown && frameBrowserView_->height() > CollapsedStrip) frameBrowserHeight_ = frameBrowserView_->height();
    frameBrowserView_->setFixedHeight(shown ? frameBrowserHeight_ : CollapsedStrip);
}

void PXImageDocument::setMipmapStripShown(bool shown) {
    // The same rule for the width, which starts at 170.
    if (!shown && mipmapBrowserView_->width() > CollapsedStrip) mipmapBrowserWidth_ = mipmapBrowserView_->width();
    mipmapBrowserView_->setFixedWidth(shown ? mipmapBrowserWidth_ : CollapsedStrip);
}

// Runs when either button changes. Only the strip whose flag differs is resized, and both flags
// are stored so that the next document opens in the same way.
void PXImageDocument::changeViewMode() {
    const bool frames = showFrames_->isChecked(), mipmaps = showMipmaps_->isChecked();
    if (frames != shouldShowFrameBrowserView_) setFrameStripShown(shouldShowFrameBrowserView_ = frames);
    if (mipmaps != shouldShowMipmapBrowserView_) setMipmapStripShown(shouldShowMipmapBrowserView_ = mipmaps);
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    defaults.setBool(shouldShowFrameBrowserView_, PXImageDocumentShowFrameBrowserView);
    defaults.setBool(shouldShowMipmapBrowserView_, PXImageDocumentShowMipmapBrowserView);
}

// Rebuilds the mipmap strip from the selected frames and selects its first row, which changes the
// shown picture. With no frame selected the strip becomes empty and the view keeps its picture.
void PXImageDocument::selectFrames() {
    PXIndexSet frames;
    for (int row : selectedRows(frameBrowserView_))
        if (PXImageRepPtr rep = frameModel_->representationAt(row)) frames.insert(rep->frameIndex());
    // Every face of the chosen frames (and, of a volume, the chosen slice), frames outer.
    PXImageRepArray reps;
    // The slice is compared only for volumes; other images pass whatever slice index they carry.
    for (const PXImageRepPtr& rep : image_->representations())
        if (frames.count(rep->frameIndex()) && (image_->sliceCount() <= 1 || rep->sliceIndex() == sliceIndex_))
            reps.push_back(rep);
    // Orders by frame, then level, then face, so a cubemap lists six faces of level 0 before those
    // of level 1. Equal keys keep the image's own order.
    std::stable_sort(reps.begin(), reps.end(), [](const PXImageRepPtr& a, const PXImageRepPtr& b) {
        return std::make_tuple(a->frameIndex(), a->mipmapIndex(), a->face()) < std::make_tuple(b->frameIndex(), b->mipmapIndex(), b->face());
    });
    visibleMipmapReps_ = reps;
    QStringList titles;
    for (const PXImageRepPtr& rep : reps) {
        // The size is followed by the face and the frame only where there is more than one to tell
        // apart, as in "64 × 64, face 2, frame 1".
        QString title = tr("%1 \u00d7 %2").arg(rep->pixelsWide()).arg(rep->pixelsHigh());
        if (image_->faceCount() > 1) title += tr(", face %1").arg(rep->face());
        if (frames.size() > 1) title += tr(", frame %1").arg(rep->frameIndex());
        titles << title;
    }
    mipmapModel_->setRepresentations(visibleMipmapReps_, titles);
    selectFirst(mipmapBrowserView_);
}

void PXImageDocument::showSelectedMipmap() {
    const QList<int> rows = selectedRows(mipmapBrowserView_);
    if (rows.size() != 1) return; // several at once leave the view as it is
    showRepresentation(mipmapModel_->representationAt(rows.front()));
}

// The place where the view's still picture is chosen. The representation is remembered for copying
// and for showing again when the cube net is switched; null, as before the first picture, changes
// nothing.
void PXImageDocument::showRepresentation(const PXImageRepPtr& rep) {
    if (!rep) return;
    shownRep_ = rep;
    if (showsCubeNet_ && image_->isCubemap()) {
        // A face the image lacks stays a null QImage at its position, so the others keep theirs.
        std::array<QImage, 6> faces;
        for (quint64 face = 0; face < 6; ++face)
            if (PXImageRepPtr picture = image_->representationForFace(face, rep->frameIndex(), rep->mipmapIndex()))
                faces[face] = picture->image();
        imageView_->setImage(PXPicture::cubeNet(faces, image_->type() == PXVTFImageType));
    } else {
        imageView_->setImage(rep->image());
    }
}

void PXImageDocument::setShowsCubeNet(bool shows) {
    showsCubeNet_ = shows;
    // setChecked sends toggled, which calls this method again with the same value. The comparison
    // fails the second time and ends the loop.
    if (cubeNet_ && cubeNet_->isChecked() != shows) cubeNet_->setChecked(shows);
    showRepresentation(shownRep_);
}

// The value is not checked here; the slider's range keeps it valid. Selecting the frames again
// filters by the new slice and returns to the first mipmap.
void PXImageDocument::setSliceIndex(quint64 slice) {
    sliceIndex_ = slice;
    selectFrames();
}

// Reads the actions by position, so the five have to exist, in the order in which
// buildToolBarAndMenus adds them.
void PXImageDocument::updateChannels() {
    PXPicture::Channels channels;
    channels.red = channelActions_[0]->isChecked();
    channels.green = channelActions_[1]->isChecked();
    channels.blue = channelActions_[2]->isChecked();
    channels.alpha = channelActions_[3]->isChecked();
    channels.alphaOnly = channelActions_[4]->isChecked();
    imageView_->setChannels(channels);
}

// One level 0 picture for each frame. A frame without that level is skipped, unlike in the frame
// strip, which falls back to another level.
PXImageRepArray PXImageDocument::imageRepsForAnimation() const {
    PXImageRepArray reps;
    for (quint64 frame : image_->allFrameIndexes())
        if (PXImageRepPtr rep = image_->representationForFrameIndex(frame, 0)) reps.push_back(rep);
    return reps;
}

void PXImageDocument::togglePlayAnimation() {
    // Read before the view is toggled, because the button names what the next click will do: a
    // view that was playing gets "Play".
    const bool wasPlaying = imageView_->isPlaying();
    togglePlay_->setText(wasPlaying ? tr("Play") : tr("Stop"));
    togglePlay_->setToolTip(wasPlaying ? tr("Play the animated image") : tr("Stop playing the animated image"));
    imageView_->togglePlay();
}

// Goes from rows to frame indexes to the pictures of those frames at the image's mipmap levels,
// not only the level 0 picture seen in the strip.
QMimeData* PXImageDocument::mimeDataForFrames(const QList<int>& rows) const {
    PXIndexSet frames;
    for (int row : rows)
        if (PXImageRepPtr rep = frameModel_->representationAt(row)) frames.insert(rep->frameIndex());
    return mimeDataForReps(image_->representationsForFrameIndexes(frames, image_->allMipmapIndexes()));
}

// Returns null when there is nothing to carry, which callers have to expect. Otherwise the new
// object belongs to whoever receives it.
QMimeData* PXImageDocument::mimeDataForReps(const PXImageRepArray& reps) const {
    if (reps.empty()) return nullptr;
    // The pictures travel as a texture-image archive of their own; the first also as an
    // uncompressed TIFF and as Qt's image for programs that take neither.
    PXImage items(reps.front()->size());
    // Copies are added, so the temporary image does not share representations with the document.
    for (const PXImageRepPtr& rep : reps) items.addRepresentation(rep->copy());
    auto* data = new QMimeData;
    data->setData(PXImageDocumentPboardType, items.encodeWithCoder());
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(0);
    // If the TIFF cannot be written, for example without Qt's plugin for it, that form is left out
    // and the other two still travel.
    if (writer.write(reps.front()->imageForImageWriters())) data->setData(QStringLiteral("image/tiff"), tiff);
    data->setImageData(reps.front()->imageForImageWriters());
    return data;
}

// Copies the last representation shown, not the strip's selection; with the cube net on, that is
// one face. If nothing has been shown, the clipboard keeps its content.
void PXImageDocument::copy() const {
    PXImageRepArray reps;
    if (shownRep_) reps.push_back(shownRep_);
    if (QMimeData* data = mimeDataForReps(reps)) QApplication::clipboard()->setMimeData(data);
}

void PXImageDocument::showWarningUnlessSuppressed() {
    // Stops when a warning is already there or when the user has asked not to see it again.
    if (warning_ || TWUserDefaults::standardUserDefaults().boolForKey(PXImageDocumentDoNotShowWarningAgain)) return;
    warning_ = new QMessageBox(QMessageBox::Warning, tr("Source Tarnwick"),
                               tr("The image-creation and manipulation feature is still a work in progress."),
                               QMessageBox::Ok, imageWindow_);
    warning_->setObjectName(QStringLiteral("PXImageDocumentWarning"));
    warning_->setInformativeText(tr("Many operations do not work properly yet."));
    warning_->setCheckBox(new QCheckBox(tr("Do not show this message again")));
    warning_->setWindowModality(Qt::WindowModal);
    warning_->setAttribute(Qt::WA_DeleteOnClose);
    QMessageBox* sheet = warning_;
    // The box deletes itself after closing, so its check box is read in the finished signal, while
    // it still exists. The lambda holds its own pointer to the box.
    connect(sheet, &QMessageBox::finished, this, [sheet] {
        if (sheet->checkBox()->isChecked())
            TWUserDefaults::standardUserDefaults().setBool(true, PXImageDocumentDoNotShowWarningAgain);
    });
    // open() returns at once, and the answer arrives later through the signal above.
    sheet->open();
}

PXImageDocumentAccessory* PXImageDocument::accessory() {
    // Created on first use and then kept, so the choices made in one save panel are there for the
    // next. It is told whether the texture has alpha.
    if (!accessory_) accessory_ = std::make_unique<PXImageDocumentAccessory>(PXTextureFacts::hasAlpha(*image_));
    return accessory_.get();
}

// Only opens the panel. Writing happens later, in the handler, once a file has been chosen; the
// panel is returned to the caller while still open.
QWidget* PXImageDocument::runSavePanel() {
    QFileDialog* panel = accessory()->makeSavePanel(imageWindow_, fileName());
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) {
        TWError error;
        if (!writeToFile(path, &error)) {
            auto alert = TWAlerts::alertWithMessageText(
                tr("The document \u201c%1\u201d could not be saved.").arg(QFileInfo(path).fileName()),
                error.userInfo.value(NSLocalizedDescriptionKey).toString(), tr("OK"), {}, {}, imageWindow_);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            // Ownership passes from the unique_ptr to the window's delete-on-close setting. Kept
            // in the pointer, the alert would be destroyed as soon as this block ended.
            alert.release()->open();
        }
    });
    panel->open();
    return panel;
}

// The format comes from the accessory's options, not from the extension of the path. Encoding
// finishes before the file is touched, so a failure there leaves an existing file as it was.
bool PXImageDocument::writeToFile(const QString& path, TWError* error) {
    const PXImageEncoding::Options options = accessory()->options();
    TWLog::method("PXImageDocument", "writeToURL:ofType:error:", QStringLiteral("type == %1").arg(options.type));
    const QByteArray bytes = PXImageEncoding::encode(*image_, options);
    if (bytes.isEmpty())
        return TWSetError(error, NSCocoaErrorDomain, 512,
                          {{NSLocalizedDescriptionKey, tr("The texture could not be written as %1.")
                                                           .arg(PXDocumentController::displayNameForType(options.type))}});
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A short write
    // ends the condition before the commit, and the old file survives.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return TWSetError(error, NSPOSIXErrorDomain, 5, {{NSLocalizedDescriptionKey, file.errorString()}});
    return true;
}

PXImageExportController* PXImageDocument::exportController() {
    if (!exportController_) exportController_ = new PXImageExportController(this, imageWindow_);
    return exportController_;
}

void PXImageDocument::saveDocumentTo() {
    PXImageExportController* sheet = exportController();
    // Given again at each opening, as a plain pointer; the document stays the owner.
    sheet->setImage(image_.get());
    sheet->open();
}

// Creates the window at the first request and returns the same one afterwards. It has no parent
// widget, so the document's destructor deletes it, and closing it closes the whole document.
PXConversionWindow* PXImageDocument::conversionWindow() {
    if (!conversionWindow_) {
        conversionWindow_ = new PXConversionWindow(*image_, QFileInfo(fileName()).fileName());
        connect(conversionWindow_, &PXConversionWindow::closing, this, [this] { windowWillClose(conversionWindow_); });
    }
    return conversionWindow_;
}

// Works like conversionWindow(), including the connection that ends the document when this window
// closes.
PXOriginalWindow* PXImageDocument::originalWindow() {
    if (!originalWindow_) {
        originalWindow_ = new PXOriginalWindow(*image_, QFileInfo(fileName()).fileName());
        connect(originalWindow_, &PXOriginalWindow::closing, this, [this] { windowWillClose(originalWindow_); });
    }
    return originalWindow_;
}

void PXImageDocument::showConversionWindows() {
    PXOriginalWindow* original = originalWindow();
    PXConversionWindow* conversion = conversionWindow();
    // Asked before show(), which would make the answer true. The conversion window is placed only
    // if the original was not on screen, so a position the user chose is kept.
    const bool placed = original->isVisible();
    original->show();
    conversion->show();
    // Needs the original's frame on screen. A frame 900 wide at x 100 has its right edge at 999,
    // so the conversion window starts at 1007.
    if (!placed) conversion->move(original->frameGeometry().topRight() + QPoint(8, 0));
    conversion->raise();
    conversion->activateWindow();
}

// Closing one window closes the rest. Each of those closes leads back here and returns at the
// flag, so the loop runs once. The calling window is left out because it is already closing, and
// deletion is deferred because its close event is still being handled.
void PXImageDocument::windowWillClose(QWidget* window) {
    if (closingDocument_) return;
    closingDocument_ = true;
    for (QWidget* other : {static_cast<QWidget*>(imageWindow_), static_cast<QWidget*>(originalWindow_),
                           static_cast<QWidget*>(conversionWindow_)})
        if (other && other != window) other->close();
    // The document lives as long as its windows.
    deleteLater();
}
