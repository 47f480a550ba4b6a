/*
 * Opens a package file as a document with its own window and keeps the views, counts, searches and
 * shared menus in step. openDocument checks the first bytes, opens the archive, picks the document
 * class by MIME type and then builds the window. One tree model serves the outline and the
 * browser; during a search the outline shows a results model instead, and isSearching_ tells most
 * methods which one applies. Changes of tree or selection end in updateCount, and only the active
 * window posts its selection to the rest of the program. Closing the window schedules the
 * document's deletion, whose destructor stops every reader before the archive goes.
 */
#include "app/documents/archive/TWHLDocument.h"
#include "app/previews/TWPreviewReads.h"

#include "app/controller/TWAppController.h"
#include "app/controller/TWAppState.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/copy/TWDocumentCopyCommands.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWArchiveSearch.h"
#include "app/documents/archive/TWBrowser.h"
#include "app/documents/archive/TWContentSearch.h"
#include "app/documents/archive/TWItemIcons.h"
#include "app/documents/archive/TWOutlineView.h"
#include "app/documents/archive/TWPathBar.h"
#include "app/documents/archive/TWSearchResultsModel.h"
#include "app/shell/TWBottomBar.h"
#include "app/shell/TWDecorativeViews.h"
#include "app/shell/TWWindowAdditions.h"
#include "app/shell/TWWorkspace.h"
#include "platform/TWLog.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// This string is also the key under which the view mode travels in notifications, so the stored
// setting and the payload share it.
const QString ViewModeKey = QStringLiteral("TWDocumentViewMode");
const QString SavedFrameKey = QStringLiteral("TWDocumentWindowSavedFrame");
const QString PathBarKey = QStringLiteral("TWShouldShowPathBar");
const QString InvisibleItemsKey = QStringLiteral("TWShouldShowInvisibleItems");

// Holds the untranslated text. The translation is looked up on use, since a static table may be
// built before a translator is installed.
struct KindRow {
    AKArchiveFileType type;
    const char* kindName;
};

// Kind names by package kind; every other kind reads as a Steam cache.
const KindRow KindNames[] = {
    {AKArchiveFileBSPType, QT_TRANSLATE_NOOP("TWHLDocument", "Source Level")},
    {AKArchiveFileVBSPType, QT_TRANSLATE_NOOP("TWHLDocument", "Source Level")},
    {AKArchiveFileZIPType, QT_TRANSLATE_NOOP("TWHLDocument", "ZIP Package file")},
    {AKArchiveFilePAKType, QT_TRANSLATE_NOOP("TWHLDocument", "Source Package file")},
    {AKArchiveFileWADType, QT_TRANSLATE_NOOP("TWHLDocument", "Source Texture Package file")},
    {AKArchiveFileXZPType, QT_TRANSLATE_NOOP("TWHLDocument", "Source Xbox Package file")},
    {AKArchiveFileNCFType, QT_TRANSLATE_NOOP("TWHLDocument", "Steam Non-Cache file")},
    {AKArchiveFileVPKType, QT_TRANSLATE_NOOP("TWHLDocument", "Source Addon file")},
};
// AKArchiveFileNoType would read as this too, which is why openDocument turns that type away
// before it shows the name.
const char* const CacheKindName = QT_TRANSLATE_NOOP("TWHLDocument", "Steam Cache file");

// The document class of each declared package type, by MIME type.
struct ClassRow {
    const char* mimeType;
    TWHLDocument* (*create)(const QString&, std::unique_ptr<AKArchiveFile>, const QString&);
};
// Gives each class the same plain function type, since the address of a constructor cannot be put
// in a table.
template <typename Kind>
TWHLDocument* createDocument(const QString& path, std::unique_ptr<AKArchiveFile> file, const QString& kind) {
    return new Kind(path, std::move(file), kind);
}
// Consulted with the MIME type of the file, not with the type read from its first bytes. A MIME
// type without a row leaves openDocument with its default, TWGCFDocument.
const ClassRow DocumentClasses[] = {
    {"application/x-gcf", &createDocument<TWGCFDocument>},
    {"application/x-bsp", &createDocument<TWBSPDocument>},
    {"application/x-ncf", &createDocument<TWNCFDocument>},
    {"application/x-pak", &createDocument<TWPAKDocument>},
    {"application/zip", &createDocument<TWPAKDocument>}, // a plain package of named files, as a PAK
    {"application/x-vpk", &createDocument<TWVPKDocument>},
    {"application/x-wad", &createDocument<TWWADDocument>},
    {"application/x-xzp", &createDocument<TWXZPDocument>},
};

// Documents in the order they were opened. One enters in its constructor and leaves when its
// window closes, or in the destructor if that comes first.
QList<TWHLDocument*>& registry() {
    static QList<TWHLDocument*> documents;
    return documents;
}

// One flag for all windows. toggleShowPathBar changes it and posts a notification, on which each
// document shows or hides its own pane.
bool pathBarShown = false;

TWNotificationCenter& center() {
    return TWNotificationCenter::defaultCenter();
}

// The rows of an index from the top, so selected rows sort in the order the view shows them.
QList<int> rowPath(QModelIndex index) {
    QList<int> rows;
    for (; index.isValid(); index = index.parent())
        rows.prepend(index.row());
    return rows;
}

} // namespace

// The document's window: tells its document when it becomes or stops being the active window
// and when it closes.
class TWHLDocumentWindow : public QMainWindow {
public:
    explicit TWHLDocumentWindow(TWHLDocument* document) : document_(document) {
        setObjectName(QStringLiteral("TWHLDocumentWindow"));
        // The document owns the window and deletes it in its destructor; deleting on close as well
        // would free it twice.
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Called just before the window is deleted, so events sent during its destruction do not reach
    // a document that is itself being destroyed.
    void forget() { document_ = nullptr; }

protected:
    void changeEvent(QEvent* event) override {
        QMainWindow::changeEvent(event);
        if (event->type() != QEvent::ActivationChange || !document_) return;
        if (isActiveWindow())
            document_->windowDidBecomeMain();
        else
            document_->windowDidResignMain();
    }
    void closeEvent(QCloseEvent* event) override {
        QMainWindow::closeEvent(event);
        // A close that was refused leaves the window open, so the document must not begin to shut
        // down.
        if (event->isAccepted() && document_) document_->windowWillClose();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && document_) {
            // The status images' tool tips depend on the keys held when they are asked for.
            auto* help = static_cast<QHelpEvent*>(event);
            // Anything but the two status images gives tag 0 and falls through to the usual
            // handling, so both tag constants must differ from 0.
            QWidget* under = childAt(help->pos());
            const int tag = under == document_->statusImage1_   ? TWHLDocument::KindStatusImage
                            : under == document_->statusImage2_ ? TWHLDocument::ReadOnlyStatusImage
                                                                : 0;
            if (tag) {
                // The modifiers are asked for afresh, because no key event need have reached this
                // window before the pointer came to rest.
                QToolTip::showText(
                    help->globalPos(),
                    document_->toolTipForStatusImage(tag, QGuiApplication::queryKeyboardModifiers()), this);
                return true;
            }
        }
        return QMainWindow::event(event);
    }

private:
    TWHLDocument* document_;
};

QString TWHLDocument::kindNameForType(AKArchiveFileType type) {
    for (const KindRow& row : KindNames)
        if (row.type == type) return tr(row.kindName);
    return tr(CacheKindName);
}

// Level files of both types read alike in the tool tip. Their rows in the table carry the same
// name at present, so this matters only if those names part.
QString TWHLDocument::toolTipKindNameForType(AKArchiveFileType type) {
    return kindNameForType(type == AKArchiveFileVBSPType ? AKArchiveFileBSPType : type);
}

// Returns null and fills in the error on failure. On success the window is built but not yet
// shown; showWindows does that.
TWHLDocument* TWHLDocument::openDocument(const QString& path, TWError* error) {
    QFile input(path);
    QByteArray magic;
    // A file that cannot be opened leaves magic empty, so it takes the same way out as one of,
    // say, 7 bytes.
    if (input.open(QIODevice::ReadOnly)) magic = input.read(8);
    input.close();
    if (magic.size() < 8) {
        TWLog::message(
            QStringLiteral(" dataForMagic length < 8! [TWHLDocument readFromURL:ofType:error:] url == %1")
                .arg(path));
        TWSetError(error, NSCocoaErrorDomain, 256,
                   {{NSLocalizedDescriptionKey, tr("The file is too short or unreadable to be a package.")}});
        return nullptr;
    }
    const AKArchiveFileType type = AKArchiveFile::fileTypeForData(magic);
    const QString kind = kindNameForType(type);
    if (type == AKArchiveFileNoType) {
        TWSetError(error, NSCocoaErrorDomain, 256,
                   {{NSLocalizedDescriptionKey,
                     tr("Its first bytes are not those of any package kind Source Tarnwick knows.")}});
        return nullptr;
    }
    const bool showInvisible = TWUserDefaults::standardUserDefaults().boolForKey(InvisibleItemsKey);
    std::unique_ptr<AKArchiveFile> file =
        AKArchiveFile::archiveFileWithContentsOfFile(path, AKArchiveFileDefaultMode, showInvisible, {});
    TWLog::method("TWHLDocument", "readFromURL:ofType:error:",
                  QStringLiteral("file == %1").arg(file ? file->description() : QStringLiteral("(null)")));
    // An archive object without items also counts as a failure. It can say why it failed, whereas
    // a null one leaves only the general message.
    if (!file || !file->items()) {
        const QString reason = file ? file->openFailureReason() : QString();
        TWSetError(
            error, NSCocoaErrorDomain, 256,
            {{NSLocalizedDescriptionKey,
              reason.isEmpty() ? tr("It looks like a %1, but it could not be read.").arg(kind)
                               : tr("It looks like a %1, but it could not be read: %2").arg(kind, reason)}});
        return nullptr;
    }
    const QString mimeType = QMimeDatabase().mimeTypeForFile(path).name();
    // The choice for every MIME type missing from the table. The archive has already been opened
    // by now, so this decides only the class of the document.
    auto create = &createDocument<TWGCFDocument>;
    for (const ClassRow& row : DocumentClasses)
        if (mimeType == QLatin1String(row.mimeType)) create = row.create;
    TWHLDocument* document = create(path, std::move(file), kind);
    // Runs after the constructor has finished, when the object is already of its final class.
    document->buildWindow();
    return document;
}

TWHLDocument::TWHLDocument(const QString& path, std::unique_ptr<AKArchiveFile> file, const QString& kind)
    : TWDocument(path), file_(std::move(file)), kind_(kind) {
    shouldShowInvisibleItems_ = TWUserDefaults::standardUserDefaults().boolForKey(InvisibleItemsKey);
    if (file_) version_ = file_->version();
    image_ = QFileIconProvider().icon(QFileInfo(path));
    registry() << this;
}

// The archive is a member and is freed after this body, so copies, previews and both searches have
// to end here first. The window goes before the model that its views show.
TWHLDocument::~TWHLDocument() {
    // No copy may read the archive once it is gone.
    TWCopyOperationController::sharedController().cancelAndJoinOperationsOfSource(this);
    TWPreviewReads::waitForReadsOf(file_.get()); // previews still reading entries
    // Does nothing if windowWillClose has already taken the document out.
    registry().removeAll(this);
    center().removeObserver(this);
    // The token is 0 when there is no observer, as after windowWillClose, which keeps it from
    // being removed twice.
    if (invisibleObserver_) TWUserDefaults::standardUserDefaults().removeObserver(invisibleObserver_);
    delete search_; // waits for a search still running over the archive
    search_ = nullptr;
    delete contentSearch_; // stops its searches and waits for them
    contentSearch_ = nullptr;
    if (window_) {
        window_->forget();
        delete window_;
    }
    delete model_; // leaves the archive's observers before the archive goes
}

QString TWHLDocument::description() const {
    return QStringLiteral("<%1> '%2'").arg(QLatin1String(className()), displayName());
}

QString TWHLDocument::displayName() const {
    return QFileInfo(fileName()).fileName();
}

qint64 TWHLDocument::fileSize() const {
    return QFileInfo(fileName()).size();
}

QList<TWHLDocument*> TWHLDocument::openDocuments() {
    return registry();
}

bool TWHLDocument::pathBarFlag() {
    return pathBarShown;
}

QWidget* TWHLDocument::window() const {
    return window_;
}

// Activating the window is what leads, through its activation event, to windowDidBecomeMain and so
// to the notifications of a document switch.
void TWHLDocument::showWindows() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// The test that keeps background windows from answering the shared menu actions or posting their
// selection.
bool TWHLDocument::isMainWindow() const {
    return window_ && window_->isActiveWindow();
}

// The order counts: models and searches come first, then the views, bars and menus that use them,
// then the signals. Only after that are the stored settings applied, the notifications subscribed
// to and the first counts made.
void TWHLDocument::buildWindow() {
    window_ = new TWHLDocumentWindow(this);
    window_->setWindowTitle(displayName());
    window_->setWindowIcon(image_);
    window_->setWindowFilePath(fileName());

    model_ = new TWArchiveItemModel(file_.get(), shouldShowInvisibleItems_);
    searchModel_ = new TWSearchResultsModel(this);
    // Neither search is given a parent, so the destructor can delete them at the right moment,
    // while the archive still exists.
    search_ = new TWArchiveSearch(file_.get());
    connect(search_, &TWArchiveSearch::resultsReady, this, &TWHLDocument::showSearchResults);
    contentSearch_ = new TWContentSearch(file_.get());
    connect(contentSearch_, &TWContentSearch::matchesFound, this, &TWHLDocument::showContentMatches);
    connect(contentSearch_, &TWContentSearch::progressed, this, &TWHLDocument::contentSearchProgressed);
    connect(contentSearch_, &TWContentSearch::finished, this, &TWHLDocument::contentSearchFinished);

    auto* central = new QWidget(window_);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mainBox_ = new QStackedWidget(central);
    outlineView_ = new TWOutlineView(mainBox_);
    // Before the model: a sorting view sorts its new model by the indicator at once.
    outlineView_->header()->setSortIndicator(TWArchiveItemModel::NameColumn, Qt::AscendingOrder);
    // The outline goes through setOutlineModel even the first time, so that its selection signal
    // gets connected.
    setOutlineModel(model_);
    browser_ = new TWBrowser(mainBox_);
    browser_->setModel(model_);
    mainBox_->addWidget(outlineView_);
    mainBox_->addWidget(browser_);
    layout->addWidget(mainBox_, 1);

    pathBarPane_ = new TWPathControlView(central);
    pathBarPane_->setObjectName(QStringLiteral("TWPathBarPane"));
    auto* paneLayout = new QHBoxLayout(pathBarPane_);
    paneLayout->setContentsMargins(0, 2, 0, 0);
    pathBar_ = new TWPathBar(pathBarPane_);
    pathBar_->setPath(fileName());
    paneLayout->addWidget(pathBar_);
    layout->addWidget(pathBarPane_);
    layout->addWidget(buildStatusBar());
    window_->setCentralWidget(central);
    buildToolbar();

    // Menus: the three context menus, each rebuilt for the selection when it opens.
    actionMenu_ = new QMenu(window_);
    listMenu_ = new QMenu(window_);
    browserMenu_ = new QMenu(window_);
    // The action button's menu and the two context menus are filled by the same method, so they
    // offer the same entries.
    for (QMenu* menu : {actionMenu_, listMenu_, browserMenu_})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    // buildToolbar has created the button by now; this line cannot move above that call.
    actionButton_->setMenu(actionMenu_);
    connect(outlineView_, &TWOutlineView::contextMenuRequestedAt, this,
            [this](const QPoint& at) { listMenu_->popup(at); });
    connect(browser_, &TWBrowser::contextMenuRequestedAt, this,
            [this](const QPoint& at) { browserMenu_->popup(at); });

    auto* copyCommands = new TWDocumentCopyCommands(this);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(outlineView_), static_cast<QAbstractItemView*>(browser_)})
        connect(view, &QAbstractItemView::doubleClicked, this, [this, copyCommands] {
            // A double click opens the selection if the copy commands can do so, and otherwise
            // turns Quick Look on or off.
            if (!copyCommands->openSelection()) toggleShowQuickLook();
        });
    connect(outlineView_, &TWOutlineView::quickLookRequested, this, &TWHLDocument::toggleShowQuickLook);
    connect(browser_, &TWBrowser::quickLookRequested, this, &TWHLDocument::toggleShowQuickLook);
    connect(browser_, &TWBrowser::browserSelectionDidChange, this, [this] {
        // Posted with this browser as the sender. subscribe listens for that sender only, so a
        // selection in another window does not touch this document.
        center().postNotificationName(QStringLiteral("TWBrowserSelectionDidChange"), browser_);
    });
    connect(outlineView_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // During a search the view's indexes belong to the results model, and asking the tree
        // model for their nodes would be wrong.
        if (isSearching_) return;
        AKNode* node = model_->itemForIndex(index);
        expanded_.insert(node);
        outlineViewItemCount_ += quint64(model_->countOfShownChildren(node));
        updateCount();
    });
    connect(outlineView_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (isSearching_) return;
        AKNode* node = model_->itemForIndex(index);
        expanded_.remove(node);
        // Counted anew instead of subtracting, because a collapse hides nested rows too: a folder
        // of 3 items, one of them open with 4 more, takes away 7 rows.
        recountOutlineRows();
        updateCount();
    });
    connect(outlineView_->header(), &QHeaderView::sortIndicatorChanged, this, [this](int, Qt::SortOrder) {
        // The model sorts itself; the selection follows the rows through the layout change.
        updateCount();
    });
    // Rows that move, appear or go change the counts, and the order a gathering walks.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model_, signal, this, [this] { treeDidChange(); });
    // Connected apart from the two above, since this signal has other arguments and cannot stand
    // in the same list.
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { treeDidChange(); });
    connect(browser_, &TWBrowser::sortDescriptorsDidChange, this, [this] {
        // Both views share the model, so the browser's order must not disturb the list while that
        // is showing. switchViewMode applies it when the columns come up.
        if (viewMode_ == ColumnViewMode) model_->sortByDescriptors(browser_->sortDescriptors());
    });

    // Window set-up, in the order the window loads.
    pathBarShown = TWUserDefaults::standardUserDefaults().boolForKey(PathBarKey);
    pathBarPane_->setVisible(pathBarShown);
    viewMode_ = int(TWUserDefaults::standardUserDefaults().integerForKey(ViewModeKey));
    // Any stored number other than the column mode falls back to the list.
    if (viewMode_ != ColumnViewMode) viewMode_ = ListViewMode;
    // The size of a window when no frame has been saved; a saved one replaces it just below.
    window_->resize(760, 480);
    const QString frame = TWUserDefaults::standardUserDefaults().stringForKey(SavedFrameKey);
    if (!frame.isEmpty()) TWWindowAdditions::setFrameFromString(window_, frame);
    subscribe();
    sortForActiveView();
    showActiveView();
    updateViewSwitcher();
    recountOutlineRows();
    updateCount();

    // The actions are shared by all windows, so one click reaches each open document. The
    // isMainWindow test lets only the active one act.
    if (TWAppController* app = TWAppController::shared()) {
        app->installMenus(window_);
        const TWAppActions& actions = app->actions();
        connect(actions.viewModeAsList, &QAction::triggered, this, [this] {
            if (isMainWindow()) switchViewMode(ListViewMode);
        });
        connect(actions.viewModeAsColumns, &QAction::triggered, this, [this] {
            if (isMainWindow()) switchViewMode(ColumnViewMode);
        });
        connect(actions.viewTogglePathBar, &QAction::triggered, this, [this] {
            if (isMainWindow()) toggleShowPathBar();
        });
    }
    TWDocumentCopyCommands::of(this)->install();
}

// Setting a model gives the view a new selection model and leaves the old one to the caller, hence
// the delete, which is harmless on null. The connection died with the old object and has to be
// made again each time.
void TWHLDocument::setOutlineModel(QAbstractItemModel* model) {
    QItemSelectionModel* previous = outlineView_->selectionModel();
    outlineView_->setModel(model);
    delete previous;
    connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // In column mode the list is hidden, and changes of its selection are not the user's
        // selection.
        if (isSearching_ || viewMode_ == ListViewMode) selectionDidChange();
    });
}

void TWHLDocument::buildToolbar() {
    QToolBar* toolbar = window_->addToolBar(tr("Toolbar"));
    toolbar->setObjectName(QStringLiteral("TWHLDocumentToolbar"));
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(16, 16));
    viewSwitcher_ = new QButtonGroup(window_);
    viewSwitcher_->setExclusive(true);
    // The mode serves as the button's id in the group, which is how updateViewSwitcher finds the
    // button again.
    const struct {
        int mode;
        const char* icon;
        const char* label;
    } segments[] = {{ListViewMode, "view-list-details", QT_TRANSLATE_NOOP("TWHLDocument", "List")},
                    {ColumnViewMode, "view-list-tree", QT_TRANSLATE_NOOP("TWHLDocument", "Columns")}};
    for (const auto& segment : segments) {
        auto* button = new QToolButton(toolbar);
        button->setCheckable(true);
        button->setIcon(QIcon::fromTheme(QLatin1String(segment.icon)));
        button->setText(tr(segment.label));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setObjectName(QStringLiteral("TWViewSwitcher%1").arg(segment.mode));
        viewSwitcher_->addButton(button, segment.mode);
        toolbar->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked, so updateViewSwitcher can set the
    // buttons without starting another switch.
    connect(viewSwitcher_, &QButtonGroup::idClicked, this, &TWHLDocument::switchViewMode);
    toolbar->addSeparator();
    actionButton_ = new QToolButton(toolbar);
    actionButton_->setObjectName(QStringLiteral("TWActionButton"));
    actionButton_->setIcon(
        QIcon::fromTheme(QStringLiteral("emblem-system"), QIcon::fromTheme(QStringLiteral("open-menu"))));
    actionButton_->setText(tr("Action"));
    actionButton_->setToolTip(tr("Action"));
    actionButton_->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(actionButton_);
    // The expanding spacer pushes the search controls to the far end of the toolbar.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    searchScope_ = new QComboBox(toolbar);
    searchScope_->setObjectName(QStringLiteral("TWSearchScope"));
    searchScope_->addItem(tr("Name"), int(NameScope));
    searchScope_->addItem(tr("Contents"), int(ContentsScope));
    searchScope_->setToolTip(tr("Search the names and kinds of the items, or what the files hold"));
    // Connected after the items are added: the first addItem changes the current index, and
    // setSearchScope would then use the search field before it exists.
    connect(searchScope_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setSearchScope(searchScope_->itemData(index).toInt()); });
    toolbar->addWidget(searchScope_);
    searchField_ = new QLineEdit(toolbar);
    searchField_->setObjectName(QStringLiteral("TWSearchField"));
    searchField_->setPlaceholderText(tr("Search"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(80);
    searchField_->setMaximumWidth(230);
    searchField_->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    // Typing starts a delayed search, and so does any other change of the text, such as the clear
    // button. Return searches at once.
    connect(searchField_, &QLineEdit::textChanged, this, &TWHLDocument::search);
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { searchNow(searchField_->text()); });
    toolbar->addWidget(searchField_);
    auto* findAction = new QAction(tr("Find"), window_);
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, &TWHLDocument::find);
    // Added to the window itself, so the shortcut works without the action being in any menu.
    window_->addAction(findAction);
}

// The bar has no parent yet; adding it to the layout in buildWindow gives it one.
QWidget* TWHLDocument::buildStatusBar() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(4);
    statusImage1_ = new TWStatusImageView(bar);
    statusImage1_->setObjectName(QStringLiteral("TWStatusImage1"));
    statusImage1_->setPixmap(image_.pixmap(16, 16));
    statusImage2_ = new TWStatusImageView(bar);
    statusImage2_->setObjectName(QStringLiteral("TWStatusImage2"));
    statusImage2_->setPixmap(QIcon::fromTheme(QStringLiteral("changes-prevent"),
                                              QIcon::fromTheme(QStringLiteral("emblem-readonly")))
                                 .pixmap(16, 16));
    // updateCount does nothing until this exists, so calls made earlier in the building of the
    // window have no effect.
    bottomBar_ = new TWBottomBar(bar);
    progress_ = new QProgressBar(bar);
    // A range from 0 to 0 makes the bar show that it is busy, without a position.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(80);
    progress_->setMaximumHeight(12);
    progress_->setTextVisible(false);
    progress_->hide();
    layout->addWidget(statusImage1_);
    layout->addWidget(statusImage2_);
    layout->addWidget(bottomBar_, 1);
    layout->addWidget(progress_);
    return bar;
}

// The centre's observers are registered under this, so one removeObserver call drops them all. The
// observer of the user defaults has its own token and must be removed separately.
void TWHLDocument::subscribe() {
    TWNotificationCenter& notifications = center();
    notifications.addObserver(this, QStringLiteral("TWBrowserSelectionDidChange"), browser_,
                              [this](const TWNotification&) {
                                  updateCount();
                                  if (isMainWindow()) postSelectedItemsDidChange();
                              });
    notifications.addObserver(this, QStringLiteral("TWShouldShowViewOptionsDidChange"), nullptr,
                              [this](const TWNotification&) {
                                  // The notification also comes when the panel is hidden, so the
                                  // flag is tested; then only the active document describes itself
                                  // to the panel.
                                  if (TWAppState::shared().viewOptionsShown && isMainWindow())
                                      postWillSwitchView();
                              });
    notifications.addObserver(this, QStringLiteral("TWShouldShowInspectorDidChange"), nullptr,
                              [this](const TWNotification&) {
                                  if (TWAppState::shared().inspectorShown && isMainWindow())
                                      postSelectedItemsDidChange();
                              });
    notifications.addObserver(this, QStringLiteral("TWShouldShowQuickLookDidChange"), nullptr,
                              [this](const TWNotification&) {
                                  if (TWAppState::shared().quickLookShown && isMainWindow())
                                      postSelectedItemsDidChange();
                              });
    notifications.addObserver(this, QStringLiteral("TWShouldShowPathBarDidChange"), nullptr,
                              [this](const TWNotification&) {
                                  // No test for the active window here, as the path bar setting
                                  // holds for all windows alike.
                                  pathBarPane_->setVisible(pathBarShown);
                                  updatePathBarAction();
                              });
    invisibleObserver_ = TWUserDefaults::standardUserDefaults().addObserver(
        InvisibleItemsKey,
        [this](const QString&, const QVariant& value) { setShouldShowInvisibleItems(value.toBool()); });
}

// There is one model for both views, so it takes the order of the view about to be shown: the
// header's indicator for the list, the browser's descriptors for the columns.
void TWHLDocument::sortForActiveView() {
    if (viewMode_ == ListViewMode) {
        const QHeaderView* header = outlineView_->header();
        model_->sortByDescriptors({TWArchiveItemModel::sortDescriptorForColumn(
            header->sortIndicatorSection(), header->sortIndicatorOrder())});
    } else {
        model_->sortByDescriptors(browser_->sortDescriptors());
    }
}

// Results exist only in the outline, so a search shows it even in column mode. viewMode_ keeps its
// value, and the columns return afterwards.
void TWHLDocument::showActiveView() {
    if (isSearching_ || viewMode_ == ListViewMode) {
        mainBox_->setCurrentWidget(outlineView_);
        outlineView_->setFocus();
    } else {
        mainBox_->setCurrentWidget(browser_);
        browser_->setFocus();
    }
}

void TWHLDocument::updateViewSwitcher() {
    if (!viewSwitcher_) return;
    // Shows the list as chosen during a search, though viewMode_ may still be the column mode.
    viewSwitcher_->button(isSearching_ ? ListViewMode : viewMode_)->setChecked(true);
    viewSwitcher_->button(ColumnViewMode)->setEnabled(!isSearching_);
    if (TWAppController* app = TWAppController::shared()) {
        const TWAppActions& actions = app->actions();
        // The menu actions are shared, so a background window must not put its own state into
        // them. It does so when it becomes active.
        if (isMainWindow()) {
            actions.viewModeAsList->setCheckable(true);
            actions.viewModeAsColumns->setCheckable(true);
            actions.viewModeAsList->setChecked(isSearching_ || viewMode_ == ListViewMode);
            actions.viewModeAsColumns->setChecked(!isSearching_ && viewMode_ == ColumnViewMode);
            actions.viewModeAsColumns->setEnabled(!isSearching_);
        }
    }
}

void TWHLDocument::updatePathBarAction() {
    TWAppController* app = TWAppController::shared();
    if (!app || !isMainWindow()) return;
    app->actions().viewTogglePathBar->setText(pathBarShown ? tr("Hide Path Bar") : tr("Show Path Bar"));
}

void TWHLDocument::switchViewMode(int mode) {
    // The click has already checked a button, so a refused switch must set the switcher back to
    // the mode that is really in force.
    if ((mode != ListViewMode && mode != ColumnViewMode) || isSearching_) {
        updateViewSwitcher();
        return;
    }
    if (mode == viewMode_) return;
    // Set before the old view's selection is cleared, so that the signals this causes are judged
    // by the new mode: the outline's change is then ignored.
    viewMode_ = mode;
    sortForActiveView();
    if (mode == ListViewMode) {
        browser_->deselectAll();
        recountOutlineRows();
    } else {
        outlineView_->clearSelection();
    }
    showActiveView();
    updateViewSwitcher();
    // Remembered for the next window as well, since buildWindow reads the same key.
    TWUserDefaults::standardUserDefaults().setInteger(mode, ViewModeKey);
    center().postNotificationName(QStringLiteral("TWDocumentViewModeDidChange"), this, {{ViewModeKey, mode}});
    updateCount();
}

void TWHLDocument::setShouldShowInvisibleItems(bool show) {
    if (show == shouldShowInvisibleItems_) return;
    shouldShowInvisibleItems_ = show;
    model_->setShowInvisibleItems(show);
    // During a search the outline shows results, so the tree's rows are not counted until
    // leaveSearchMode does it.
    if (!isSearching_) recountOutlineRows();
    updateCount();
}

QList<AKItem*> TWHLDocument::searchResults() const {
    return searchModel_->results();
}

// The items in the order the view shows them. The outline needs sorting for that, whereas
// selectedColumn already returns sorted rows.
QList<AKItem*> TWHLDocument::selectedItems() const {
    QList<AKItem*> items;
    if (isSearching_ || viewMode_ == ListViewMode) {
        QModelIndexList rows = outlineView_->selectionModel()->selectedRows(0);
        std::sort(rows.begin(), rows.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return rowPath(a) < rowPath(b); });
        for (const QModelIndex& row : rows) {
            // The index must go to the model that made it, which depends on whether a search is
            // on.
            AKItem* item = isSearching_ ? searchModel_->itemForIndex(row) : model_->itemForIndex(row);
            if (item) items << item;
        }
        return items;
    }
    QModelIndexList rows;
    if (!browser_->selectedColumn(nullptr, &rows)) return items;
    for (const QModelIndex& row : rows)
        if (AKItem* item = model_->itemForIndex(row)) items << item;
    return items;
}

// Counts the top level plus the children of each open folder that can be seen. With 5 top rows and
// an open folder of 3 the result is 8; if that folder lies inside a collapsed one, its 3 rows add
// nothing.
void TWHLDocument::recountOutlineRows() {
    quint64 count = quint64(model_->countOfShownChildren(nullptr));
    for (const AKNode* node : std::as_const(expanded_)) {
        const QModelIndex index = model_->indexForItem(node);
        bool shown = index.isValid();
        // Walks up through all ancestors, because a folder can stay marked as expanded while one
        // above it is closed.
        for (QModelIndex above = index.parent(); shown && above.isValid(); above = above.parent())
            shown = outlineView_->isExpanded(above);
        if (shown && outlineView_->isExpanded(index))
            count += quint64(model_->countOfShownChildren(const_cast<AKNode*>(node)));
    }
    outlineViewItemCount_ = count;
}

// The search has to hear of the change even when the counts are not on show, since it walks the
// same tree.
void TWHLDocument::treeDidChange() {
    search_->treeDidChange();
    if (!isSearching_) recountOutlineRows();
    updateCount();
}

// Sends the numbers for the bottom bar: how many are selected, of how many, and the free space. A
// search counts results, the list counts visible rows, and the columns count one folder's
// children.
void TWHLDocument::updateCount() {
    if (!bottomBar_) return;
    qsizetype selected = 0;
    quint64 total = 0;
    if (isSearching_ || viewMode_ == ListViewMode) {
        selected = outlineView_->selectionModel()->selectedRows(0).size();
        total = isSearching_ ? quint64(searchModel_->rowCount()) : outlineViewItemCount_;
    } else {
        QModelIndex parent;
        QModelIndexList rows;
        if (!browser_->selectedColumn(&parent, &rows)) {
            total = quint64(model_->countOfShownChildren(nullptr));
        } else if (rows.size() == 1 && !model_->itemForIndex(rows.first())->isLeaf()) {
            total = quint64(model_->countOfShownChildren(model_->itemForIndex(rows.first())));
        } else if (rows.isEmpty()) {
            total = quint64(model_->countOfShownChildren(nullptr));
        } else {
            selected = rows.size();
            total = quint64(
                model_->countOfShownChildren(parent.isValid() ? model_->itemForIndex(parent) : nullptr));
        }
    }
    const QString where = !fileName().isEmpty() ? fileName()
                          : file_               ? file_->filePath()
                                                : QStringLiteral("/");
    // The free space is that of the volume holding the package, or of the root file system if that
    // volume cannot be determined.
    QStorageInfo storage(where);
    if (!storage.isValid()) storage = QStorageInfo(QStringLiteral("/"));
    // An unknown size is reported as -1, which would become a huge number once unsigned, so it is
    // raised to 0 first.
    bottomBar_->setSelectedIndexes(selected, total, quint64(std::max<qint64>(0, storage.bytesAvailable())));
}

void TWHLDocument::selectionDidChange() {
    updateCount();
    if (isMainWindow()) postSelectedItemsDidChange();
}

// The document travels as a plain QObject pointer, so a receiver has to read it from the variant
// as that type.
void TWHLDocument::postSelectedItemsDidChange() {
    center().postNotificationName(
        QStringLiteral("TWSelectedItemsDidChange"), this,
        {{QStringLiteral("TWSelectedItems"), QVariant::fromValue(selectedItems())},
         {QStringLiteral("TWSelectedItemsDocument"), QVariant::fromValue<QObject*>(this)}});
}

void TWHLDocument::postWillSwitchView() {
    center().postNotificationName(QStringLiteral("TWWillSwitchView"), this,
                                  {{QStringLiteral("TWViewName"), QStringLiteral("TWView")},
                                   {ViewModeKey, viewMode_},
                                   {QStringLiteral("TWDocumentName"), displayName()}});
}

void TWHLDocument::windowDidBecomeMain() {
    // A closed window still exists until its deferred deletion, and an activation in that time
    // must not announce the document again.
    if (closing_) return;
    // Listeners hear of the coming switch first, then that it has happened, and last of the new
    // selection.
    postWillSwitchView();
    center().postNotificationName(
        QStringLiteral("TWDidSwitchDocument"), this,
        {{ViewModeKey, viewMode_}, {QStringLiteral("TWDocumentName"), displayName()}});
    updateCount();
    pathBar_->setBackgroundColor(QColor(222, 228, 234));
    updateViewSwitcher();
    updatePathBarAction();
    postSelectedItemsDidChange();
}

void TWHLDocument::windowDidResignMain() {
    pathBar_->setBackgroundColor(QColor(237, 237, 237));
}

void TWHLDocument::windowWillClose() {
    if (closing_) return;
    // Set at the start, so a second close event does not run these steps or schedule the deletion
    // again.
    closing_ = true;
    TWUserDefaults::standardUserDefaults().setObject(TWWindowAdditions::stringWithSavedFrame(window_),
                                                     SavedFrameKey);
    if (invisibleObserver_) TWUserDefaults::standardUserDefaults().removeObserver(invisibleObserver_);
    invisibleObserver_ = 0;
    // Taken out before the test below; otherwise the list could never be empty when the last
    // document closes.
    registry().removeAll(this);
    if (registry().isEmpty()) center().postNotificationName(QStringLiteral("TWLastWindowDidClose"), this);
    // Sent without items or a document, which tells listeners that nothing of this document is
    // selected any more.
    center().postNotificationName(QStringLiteral("TWSelectedItemsDidChange"), this);
    center().removeObserver(this);
    // Deferred because this runs inside the window's own close event, and the destructor deletes
    // that window.
    deleteLater();
}

// Does not touch the pane directly: this document hears its own notification like the others and
// updates there.
void TWHLDocument::toggleShowPathBar() {
    pathBarShown = !pathBarShown;
    TWUserDefaults::standardUserDefaults().setBool(pathBarShown, PathBarKey);
    center().postNotificationName(QStringLiteral("TWShouldShowPathBarDidChange"), this);
}

void TWHLDocument::toggleShowQuickLook() {
    if (TWAppController* app = TWAppController::shared()) app->toggleShowQuickLook();
}

void TWHLDocument::revealInFinder() {
    // An empty path means that no part of the path bar was clicked, and nothing is shown.
    const QString clicked = pathBar_->clickedPath();
    if (!clicked.isEmpty()) TWWorkspace::revealInFinder({clicked});
}

void TWHLDocument::revealParentInFinder() {
    const QString clicked = pathBar_->clickedPath();
    if (!clicked.isEmpty()) TWWorkspace::revealInFinder({QFileInfo(clicked).absolutePath()});
}

void TWHLDocument::find() {
    searchField_->setEnabled(true);
    searchField_->setFocus();
    searchField_->selectAll();
}

void TWHLDocument::search(const QString& text) {
    startSearch(text, false);
}

void TWHLDocument::searchNow(const QString& text) {
    startSearch(text, true);
}

// Until the toolbar has made the combo box, the scope counts as names.
int TWHLDocument::searchScope() const {
    return searchScope_ ? searchScope_->currentData().toInt() : int(NameScope);
}

// A scope set from code first moves the combo box, whose signal calls this again; that second pass
// finds the index already right and does the work. A choice made by the user arrives directly in
// the second pass.
void TWHLDocument::setSearchScope(int scope) {
    if (const int index = searchScope_->findData(scope); index >= 0 && index != searchScope_->currentIndex()) {
        searchScope_->setCurrentIndex(index); // comes back here through the signal
        return;
    }
    if (isSearching_) {
        // Only while searching does the outline show the results model, and only then does this
        // column number mean the match column.
        outlineView_->setColumnHidden(TWSearchResultsModel::MatchColumn, scope != ContentsScope);
        searchModel_->setResults({});
        outlineViewItemCount_ = 0;
        updateCount();
    }
    // Changing the scope searches at once, as there is no further typing to wait for. An empty
    // field ends in leaveSearchMode.
    startSearch(searchField_->text(), true);
}

// Both the typed and the immediate search come through here. An empty text stops both kinds and
// returns to the tree.
void TWHLDocument::startSearch(const QString& text, bool now) {
    // Only one scope searches at a time: the other one's search stops here.
    const bool contents = searchScope() == ContentsScope;
    if (text.isEmpty() || contents) search_->searchLater(QString());
    if (text.isEmpty() || !contents) contentSearch_->cancel();
    if (text.isEmpty()) {
        leaveSearchMode();
        return;
    }
    progress_->setRange(0, 0); // busy until a content search knows how far it has come
    enterSearchMode();
    if (contents) {
        if (contentSearch_->text() == text && contentSearch_->isRunning() && !now) return;
        // Content matches are appended batch by batch, so the old rows have to go first. Name
        // results replace the whole list when they arrive and need no clearing here.
        searchModel_->setResults({});
        outlineViewItemCount_ = 0;
        updateCount();
        if (now)
            contentSearch_->search(text);
        else
            contentSearch_->searchLater(text);
        return;
    }
    if (now)
        search_->search(text);
    else
        search_->searchLater(text);
}

void TWHLDocument::showContentMatches(const QString& text, const QList<TWContentMatch>& matches) {
    // A batch can arrive for a text that has since been edited: matches for "door" are dropped
    // once the field reads "doors".
    if (!isSearching_ || searchScope() != ContentsScope || text != searchField_->text()) return;
    searchModel_->addMatches(matches);
    outlineViewItemCount_ = quint64(searchModel_->rowCount());
    updateCount();
}

void TWHLDocument::contentSearchProgressed(const QString& text, quint64 bytesRead, quint64 bytesTotal) {
    // The total stays 0 until the worker has added up the entry sizes; until then the bar remains
    // busy, and the division below is avoided.
    if (!isSearching_ || text != searchField_->text() || bytesTotal == 0) return;
    progress_->setRange(0, 1000);
    // Scaled to thousandths, so that byte counts too large for an int still fit: 3,000,000 of
    // 12,000,000 bytes gives 250.
    progress_->setValue(int(std::min<quint64>(1000, bytesRead * 1000 / bytesTotal)));
}

void TWHLDocument::contentSearchFinished(const QString& text) {
    // The end of a search for an earlier text must not hide the progress bar of the one now
    // wanted.
    if (!isSearching_ || searchScope() != ContentsScope || text != searchField_->text()) return;
    progress_->hide();
    updateCount();
    emit searchResultsShown();
}

// The progress bar is shown for every search; the rest happens only on the way from the tree to
// the results, so further typing does not reset the columns or the sorting.
void TWHLDocument::enterSearchMode() {
    progress_->show();
    if (isSearching_) return;
    isSearching_ = true;
    outlineView_->clearSelection();
    searchModel_->setResults({});
    // Kept for leaveSearchMode, because the indicator is cleared below.
    treeSortSection_ = outlineView_->header()->sortIndicatorSection();
    treeSortOrder_ = outlineView_->header()->sortIndicatorOrder();
    setOutlineModel(searchModel_);
    outlineView_->setRootIsDecorated(false);
    // The widths and the hidden column are set after the model, as the header has these sections
    // only once the results model is in place.
    outlineView_->header()->resizeSection(TWArchiveItemModel::KindColumn, 240);
    outlineView_->header()->resizeSection(TWSearchResultsModel::FolderColumn, 200);
    outlineView_->header()->resizeSection(TWSearchResultsModel::MatchColumn, 320);
    outlineView_->setColumnHidden(TWSearchResultsModel::MatchColumn, searchScope() != ContentsScope);
    // Results come in the package's order until a column header sorts them.
    outlineView_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    outlineViewItemCount_ = 0;
    showActiveView();
    updateViewSwitcher();
    updateCount();
}

void TWHLDocument::leaveSearchMode() {
    progress_->hide();
    if (!isSearching_) return;
    // Cleared first, so that the signals and methods that follow already treat the outline as the
    // tree.
    isSearching_ = false;
    searchModel_->setResults({});
    // Restored before the tree model is attached, since a sorting view sorts a new model by the
    // indicator at once.
    outlineView_->header()->setSortIndicator(treeSortSection_, treeSortOrder_);
    setOutlineModel(model_);
    outlineView_->setRootIsDecorated(true);
    // A newly set model starts with all its folders collapsed, so the remembered ones no longer
    // apply and the count is that of the top level.
    expanded_.clear();
    recountOutlineRows();
    showActiveView();
    updateViewSwitcher();
    updateCount();
}

void TWHLDocument::showSearchResults(const QString& text, const QList<AKItem*>& results) {
    if (!isSearching_ || searchScope() != NameScope || text != searchField_->text()) return;
    // The selection is kept by item across new results.
    const QList<AKItem*> selected = selectedItems();
    // Replaces the rows and so loses the view's selection, which is why the items were gathered
    // beforehand.
    searchModel_->setResults(results);
    QItemSelection selection;
    for (const AKItem* item : selected) {
        const QModelIndex row = searchModel_->indexForItem(item);
        // Spans all columns of the row, since selectedRows reports only rows that are selected in
        // full. Items missing from the new results drop out.
        if (row.isValid()) selection.select(row, row.siblingAtColumn(TWSearchResultsModel::ColumnCount - 1));
    }
    if (!selection.isEmpty())
        outlineView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    outlineViewItemCount_ = quint64(results.size());
    progress_->hide();
    updateCount();
    emit searchResultsShown();
}

QString TWHLDocument::toolTipForStatusImage(int tag, Qt::KeyboardModifiers modifiers) const {
    // The kind comes from the archive's own type, not from the document class chosen by MIME type.
    const QString kind = toolTipKindNameForType(file_ ? file_->fileType() : AKArchiveFileNoType);
    const bool longForm = modifiers & Qt::ControlModifier; // the long texts explain the images
    if (tag == KindStatusImage)
        return longForm ? tr("Indicates that the items in this window are inside a %1").arg(kind)
                        : tr("Inside %1").arg(kind);
    if (tag == ReadOnlyStatusImage)
        return longForm ? tr("Indicates that you cannot add or change the contents of this %1").arg(kind)
                        : tr("No Changes");
    return {};
}

QString TWHLDocument::quickLookTitle() const {
    // While the panel is open the entry closes it, whatever is selected.
    if (TWAppState::shared().quickLookShown) return tr("Close Quick Look");
    const QList<AKItem*> items = selectedItems();
    if (items.size() == 1) return tr("Quick Look \"%1\"").arg(items.first()->name());
    if (items.size() > 1) return tr("Quick Look %1 Items").arg(items.size());
    return tr("Quick Look");
}

// Runs each time a menu is about to open, so its wording follows the selection and the panels at
// that moment. Without an app controller the panel entries appear but are not connected.
void TWHLDocument::menuNeedsUpdate(QMenu* menu) {
    const qsizetype count = selectedItems().size();
    // Deletes the actions the menu owns together with their connections, so entries do not pile up
    // from one opening to the next.
    menu->clear();
    TWAppController* app = TWAppController::shared();
    const TWAppState& state = TWAppState::shared();
    QAction* inspector = menu->addAction(state.inspectorShown ? tr("Hide Inspector") : tr("Show Inspector"));
    if (app) connect(inspector, &QAction::triggered, app, &TWAppController::toggleShowInspector);
    if (count > 0) {
        QAction* quickLook = menu->addAction(quickLookTitle());
        connect(quickLook, &QAction::triggered, this, &TWHLDocument::toggleShowQuickLook);
    }
    menu->addSeparator();
    QAction* viewOptions =
        menu->addAction(state.viewOptionsShown ? tr("Hide View Options") : tr("Show View Options"));
    if (app) connect(viewOptions, &QAction::triggered, app, &TWAppController::toggleShowViewOptions);
    if (TWDocumentCopyCommands* copyCommands = TWDocumentCopyCommands::of(this)) copyCommands->addToMenu(menu);
}
