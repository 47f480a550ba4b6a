#pragma once

#include "app/documents/TWDocumentController.h"
#include "archive/AKArchiveFile.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAbstractItemModel;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class TWArchiveItemModel;
class TWArchiveSearch;
class TWContentSearch;
struct TWContentMatch;
class TWBottomBar;
class TWBrowser;
class TWOutlineView;
class TWPathBar;
class TWSearchResultsModel;
class TWHLDocumentWindow;

// The document of one opened package: its archive file and one window with the list view and
// the column browser over the same item model, the search field, the path bar and the status
// bar. It keeps the panels (Inspector, Quick Look, View Options) told of its selection through
// the notification centre.
class TWHLDocument : public TWDocument {
    Q_OBJECT
public:
    enum ViewMode { ListViewMode = 1, ColumnViewMode = 2 };
    enum StatusImage { KindStatusImage = 1, ReadOnlyStatusImage = 2 };
    // What the search field looks at: names and kinds, or what the entries hold.
    enum SearchScope { NameScope = 0, ContentsScope = 1 };

    // Opens a package as the document class of its kind; null, with the reason in `error`, when
    // the file is no package, one whose kind cannot be listed, or one the library could not read.
    static TWHLDocument* openDocument(const QString& path, TWError* error);
    ~TWHLDocument() override;

    virtual const char* className() const { return "TWHLDocument"; }
    QString description() const; // "<class> 'display name'"
    QString displayName() const;

    AKArchiveFile* file() const { return file_.get(); }
    QString kind() const { return kind_; }
    QString version() const { return version_; }
    QIcon image() const { return image_; }
    qint64 fileSize() const;
    int viewMode() const { return viewMode_; }
    bool shouldShowInvisibleItems() const { return shouldShowInvisibleItems_; }
    void setShouldShowInvisibleItems(bool show);
    bool isSearching() const { return isSearching_; }
    int searchScope() const;
    QList<AKItem*> searchResults() const;
    quint64 outlineViewItemCount() const { return outlineViewItemCount_; }
    QList<AKItem*> selectedItems() const;
    bool isMainWindow() const;

    QWidget* window() const override;
    void showWindows() override;

    // The kind name of a package kind ("Source Addon file", ...); the status tool tips read
    // kind 4 as a level too.
    static QString kindNameForType(AKArchiveFileType type);
    static QString toolTipKindNameForType(AKArchiveFileType type);
    QString toolTipForStatusImage(int tag, Qt::KeyboardModifiers modifiers) const;
    // The title of the Quick Look command for the current selection and panel.
    QString quickLookTitle() const;

    // Every archive document whose window is open, oldest first.
    static QList<TWHLDocument*> openDocuments();
    // Whether path bars are shown; process-wide, toggled by any document.
    static bool pathBarFlag();

    // The interface objects (for the panels, tests and screenshots).
    TWOutlineView* outlineView() const { return outlineView_; }
    TWBrowser* browser() const { return browser_; }
    TWPathBar* pathBar() const { return pathBar_; }
    QWidget* pathBarPane() const { return pathBarPane_; }
    TWBottomBar* bottomBar() const { return bottomBar_; }
    QLineEdit* searchField() const { return searchField_; }
    QComboBox* searchScopeMenu() const { return searchScope_; }
    QProgressBar* progressIndicator() const { return progress_; }
    TWArchiveItemModel* model() const { return model_; }
    TWSearchResultsModel* searchModel() const { return searchModel_; }
    TWArchiveSearch* searchEngine() const { return search_; }
    TWContentSearch* contentSearchEngine() const { return contentSearch_; }
    QMenu* actionMenu() const { return actionMenu_; }
    QMenu* listViewMenu() const { return listMenu_; }
    QMenu* browserMenu() const { return browserMenu_; }
    // Rebuilds a menu for the current selection (action button menu, list or browser menu).
    void menuNeedsUpdate(QMenu* menu);

public slots:
    void switchViewMode(int mode);
    void toggleShowPathBar();
    void toggleShowQuickLook();
    void revealInFinder();
    void revealParentInFinder();
    void find();
    // The search field's text: results follow as the user types; empty ends the search.
    void search(const QString& text);
    // Runs the search at once (as pressing Return does).
    void searchNow(const QString& text);
    // Searches the field's text again in the new scope; the other scope's search stops.
    void setSearchScope(int scope);
    void updateCount();

signals:
    void searchResultsShown();

public:
    // Use openDocument; public so that each kind's class can be made from the kind table.
    TWHLDocument(const QString& path, std::unique_ptr<AKArchiveFile> file, const QString& kind);

private:
    friend class TWHLDocumentWindow;

    void buildWindow();
    void setOutlineModel(QAbstractItemModel* model);
    void buildToolbar();
    QWidget* buildStatusBar();
    void subscribe();
    void windowDidBecomeMain();
    void windowDidResignMain();
    void windowWillClose();
    void enterSearchMode();
    void leaveSearchMode();
    void showSearchResults(const QString& text, const QList<AKItem*>& results);
    void showContentMatches(const QString& text, const QList<TWContentMatch>& matches);
    void contentSearchProgressed(const QString& text, quint64 bytesRead, quint64 bytesTotal);
    void contentSearchFinished(const QString& text);
    // Starts the search of `text` in the current scope, at once or after the typing delay.
    void startSearch(const QString& text, bool now);
    void showActiveView();
    void sortForActiveView();
    void postSelectedItemsDidChange();
    void postWillSwitchView();
    void selectionDidChange();
    void recountOutlineRows();
    void treeDidChange();
    void updateViewSwitcher();
    void updatePathBarAction();

    std::unique_ptr<AKArchiveFile> file_;
    QString kind_;
    QString version_;
    QIcon image_;
    int viewMode_ = ListViewMode;
    bool shouldShowInvisibleItems_ = false;
    bool isSearching_ = false;
    quint64 outlineViewItemCount_ = 0;
    bool closing_ = false;

    TWHLDocumentWindow* window_ = nullptr;
    QStackedWidget* mainBox_ = nullptr;
    TWOutlineView* outlineView_ = nullptr;
    TWBrowser* browser_ = nullptr;
    TWArchiveItemModel* model_ = nullptr;
    TWSearchResultsModel* searchModel_ = nullptr;
    TWArchiveSearch* search_ = nullptr;
    TWContentSearch* contentSearch_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QComboBox* searchScope_ = nullptr;
    QButtonGroup* viewSwitcher_ = nullptr;
    QToolButton* actionButton_ = nullptr;
    QMenu* actionMenu_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QMenu* browserMenu_ = nullptr;
    TWPathBar* pathBar_ = nullptr;
    QWidget* pathBarPane_ = nullptr;
    TWBottomBar* bottomBar_ = nullptr;
    QLabel* statusImage1_ = nullptr;
    QLabel* statusImage2_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QSet<const AKNode*> expanded_;
    quint64 invisibleObserver_ = 0;
    int treeSortSection_ = 0;
    Qt::SortOrder treeSortOrder_ = Qt::AscendingOrder;
};

// The seven document classes, one per declared package type; the kind opened is decided by
// the file's first bytes, not by the class.
#define TW_ARCHIVE_DOCUMENT_CLASS(Class)                                                                     \
    class Class : public TWHLDocument {                                                                      \
    public:                                                                                                  \
        using TWHLDocument::TWHLDocument;                                                                    \
        const char* className() const override { return #Class; }                                            \
    };
TW_ARCHIVE_DOCUMENT_CLASS(TWGCFDocument)
TW_ARCHIVE_DOCUMENT_CLASS(TWBSPDocument)
TW_ARCHIVE_DOCUMENT_CLASS(TWNCFDocument)
TW_ARCHIVE_DOCUMENT_CLASS(TWPAKDocument)
TW_ARCHIVE_DOCUMENT_CLASS(TWVPKDocument)
TW_ARCHIVE_DOCUMENT_CLASS(TWWADDocument)
TW_ARCHIVE_DOCUMENT_CLASS(TWXZPDocument)
#undef TW_ARCHIVE_DOCUMENT_CLASS

// Registers the archive documents in the document routing table and the View Options panel
// with the auxiliary windows.
void TWRegisterArchiveDocuments();
