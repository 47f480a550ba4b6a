// The package window offscreen: every kind with its kind name, visible opening failures,
// sorting, invisible items across documents, the shared path bar, the order of the closing
// notifications, search and View Options.
#include "ArchiveFixtures.h"
#include "CopyFixtures.h"
#include "app/controller/TWAppState.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWArchiveSearch.h"
#include "app/documents/archive/TWBrowser.h"
#include "app/documents/archive/TWContentSearch.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWOutlineView.h"
#include "app/documents/archive/TWPathBar.h"
#include "app/documents/archive/TWSearchResultsModel.h"
#include "app/documents/archive/TWViewOptionsController.h"
#include "app/shell/TWBottomBar.h"
#include "archive/AKItem.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace ArchiveFixtures;

namespace {

// These defaults are one process-wide store, so a value written by one test is still there in the
// next. SetUp removes only four keys; a test that changes another one has to put it back itself,
// as the icon size and browser sort tests do.
TWUserDefaults& defaults() {
    return TWUserDefaults::standardUserDefaults();
}

// Shared by the tests that need real document windows. Documents are opened through open(), driven
// through their widgets and preferences, and closed again by TearDown. The fixture object is also
// the observer identity for record(), which lets one removeObserver(this) drop the observers a
// test added.
class ArchiveDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops what an earlier test left stored, so the values registered below count again. For
        // instance, switchViewMode(ColumnViewMode) stores 2 under TWDocumentViewMode and
        // toggleShowPathBar() stores TWShouldShowPathBar; either would otherwise change how the
        // next test starts.
        for (const char* key : {"TWShouldShowInvisibleItems", "TWShouldShowPathBar", "TWDocumentViewMode",
                                "TWDocumentWindowSavedFrame"})
            defaults().removeObjectForKey(QLatin1String(key));
        // The starting state the expected numbers rely on: view mode 1 is the list (2 is the
        // columns), the browser sort 0 is the order before a test picks 1 for size, and invisible
        // items are left out of the counts.
        defaults().registerDefaults({{QStringLiteral("TWDocumentViewMode"), 1},
                                     {QStringLiteral("TWListViewFontSize"), 12},
                                     {QStringLiteral("TWListViewIconSize"), 16},
                                     {QStringLiteral("TWShouldShowKindColumn"), true},
                                     {QStringLiteral("TWShouldShowSizeColumn"), true},
                                     {QStringLiteral("TWBrowserFontAndIconSize"), 13},
                                     {QStringLiteral("TWBrowserShouldShowIcons"), true},
                                     {QStringLiteral("TWBrowserShouldShowPreview"), true},
                                     {QStringLiteral("TWBrowserSortBy"), 0},
                                     {QStringLiteral("TWShouldShowInvisibleItems"), false}});
    }
    // The order matters: windows and alerts are closed first, the deletions this schedules are
    // then carried out, and the observers go last, while the list they write to still exists.
    void TearDown() override {
        for (TWHLDocument* document : TWHLDocument::openDocuments())
            document->window()->close();
        for (QMessageBox* alert : TWDocumentController::shared().openAlerts())
            alert->close();
        // Closing a window only schedules the document's deletion, and no event loop runs here to
        // carry it out. Sending the deferred deletes by hand destroys the documents inside this
        // test instead of during the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The observers from record() hold a raw pointer to the list in recorded_, which dies with
        // the fixture right after TearDown. Left registered, they would write into freed memory at
        // the next notification.
        TWNotificationCenter::defaultCenter().removeObserver(this);
    }
    // Opens straight through the document class, without the shared controller and its alerts. A
    // failure is recorded with the path and the error text, and null is returned, so a caller that
    // goes on to use the document should check it first. The caller does not own the result;
    // closing its window ends it.
    TWHLDocument* open(const QString& path) {
        TWError error;
        TWHLDocument* document = TWHLDocument::openDocument(path, &error);
        EXPECT_NE(document, nullptr) << path.toStdString() << ": " << error.description().toStdString();
        if (document) document->window()->show();
        return document;
    }
    // Names of the notifications the documents post, in order.
    QStringList record(const QStringList& names) {
        // The observers capture this raw pointer, while recorded_ owns the list. Call record()
        // once per test: a second call frees the first list while the earlier observers still
        // point at it. Call it after the setup steps, so that only the notifications under test
        // are listed.
        auto* seen = new QStringList;
        recorded_.reset(seen);
        for (const QString& name : names)
            TWNotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [seen](const TWNotification& note) {
                    *seen << note.name + (note.userInfo.isEmpty() ? QStringLiteral("()") : QString());
                });
        // The result is always an empty list and means nothing; the names gathered later are read
        // through recorded(). A name ending in "()" came with empty user info, so
        // "TWSelectedItemsDidChange()" reports an empty selection and the bare name one that
        // carries information.
        return {};
    }
    // Returns a copy of the names so far, or an empty list if record() was not called.
    QStringList recorded() const { return recorded_ ? *recorded_ : QStringList(); }
    // Looks through the direct children of one parent only, comparing the text of column 0, and
    // returns the first match. No match gives an invalid index. Since an invalid parent stands for
    // the top level, a failed lookup passed on as the parent searches the top level instead.
    static QModelIndex rowNamed(QAbstractItemModel* model, const QString& name,
                                const QModelIndex& parent = {}) {
        for (int row = 0; row < model->rowCount(parent); ++row)
            if (model->index(row, 0, parent).data().toString() == name) return model->index(row, 0, parent);
        return {};
    }
    // Keeps the order selectedItems() gives. The sorting tests depend on that being the row order
    // and not the order of selecting.
    static QStringList selectedNames(const TWHLDocument& document) {
        QStringList names;
        for (const AKItem* item : document.selectedItems())
            names << item->name();
        return names;
    }
    // The spy is created only after the caller has set the search text, so this works because
    // results are delivered later from the event loop. It returns as soon as one signal arrives;
    // the five seconds are only the limit for a failure.
    static bool waitForResults(TWHLDocument* document) {
        QSignalSpy shown(document, &TWHLDocument::searchResultsShown);
        return shown.wait(5000);
    }

    // Null until record() is called. The observers point into this list, so it must stay alive
    // until TearDown has removed them.
    std::unique_ptr<QStringList> recorded_;
};

} // namespace

// Walks through one package of each kind the fixtures write and compares the class name, kind
// name, tool tips, title and item counts of its document. The trace adds the class to a failure
// message, as the same expectations run for each kind.
TEST_F(ArchiveDocument, EveryKindOpensWithItsClassAndKindName) {
    Folder folder;
    for (const KindFile& kind : writeEveryKind(folder)) {
        SCOPED_TRACE(kind.documentClass);
        TWHLDocument* document = open(kind.path);
        ASSERT_NE(document, nullptr);
        EXPECT_STREQ(document->className(), kind.documentClass);
        EXPECT_EQ(document->kind(), QLatin1String(kind.kindName));
        EXPECT_EQ(document->toolTipForStatusImage(TWHLDocument::KindStatusImage, Qt::NoModifier),
                  QStringLiteral("Inside %1").arg(QLatin1String(kind.kindName)));
        EXPECT_EQ(document->toolTipForStatusImage(TWHLDocument::ReadOnlyStatusImage, Qt::ControlModifier),
                  QStringLiteral("Indicates that you cannot add or change the contents of this %1")
                      .arg(QLatin1String(kind.kindName)));
        EXPECT_EQ(document->window()->windowTitle(), QFileInfo(kind.path).fileName());
        EXPECT_GT(document->outlineView()->model()->rowCount(), 0) << "the root is listed";
        // Nothing is expanded yet, so the count equals the number of top-level rows. The cast
        // avoids comparing a signed with an unsigned number.
        EXPECT_EQ(document->outlineViewItemCount(), quint64(document->outlineView()->model()->rowCount()));
        EXPECT_TRUE(document->bottomBar()->text().contains(QStringLiteral(" available")));
        document->window()->close();
        // Deletes the closed document before the next kind is opened, so two kinds never overlap
        // and the check after the loop finds no document left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(TWHLDocument::openDocuments().isEmpty());
}

// Goes through the shared controller, unlike open(), because the alert is raised on that route.
// The document classes are registered first so the controller can choose one for a file.
TEST_F(ArchiveDocument, PackagesThatCannotBeListedGiveAnAlertWithTheReason) {
    TWRegisterArchiveDocuments();
    Folder folder;
    std::vector<uint8_t> truncated = TestSupport::BuildVPK({2, {{"a.txt", bytes("a")}}}).directory;
    // Keeps the first 20 bytes of a well-formed directory, so the file starts correctly and ends
    // too early. The two-byte file below fails sooner and is reported with a different reason.
    truncated.resize(20);
    // Pairs a file with a fragment of the reason expected in the alert. The byte arrays give their
    // length because the data may hold zero bytes: without the 24, the first would end after the
    // five bytes up to \x14.
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {folder.write(QStringLiteral("level.bsp"), QByteArray("VBSP\x14\x00\x00\x00rest of a level", 24)),
         "could not be read"},
        {folder.write(QStringLiteral("short.vpk"), QByteArray("\x34\x12", 2)), "too short"},
        {folder.write(QStringLiteral("broken.vpk"), truncated), "could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_FALSE(TWDocumentController::shared().openDocumentWithContentsOfFile(c.path));
        const QList<QMessageBox*> alerts = TWDocumentController::shared().openAlerts();
        ASSERT_FALSE(alerts.isEmpty());
        // The main text of the alert names the file and the informative text gives the reason, so
        // they are checked separately.
        EXPECT_TRUE(alerts.last()->text().contains(QFileInfo(c.path).fileName()));
        EXPECT_TRUE(alerts.last()->informativeText().contains(QLatin1String(c.reason)))
            << alerts.last()->informativeText().toStdString();
        EXPECT_TRUE(TWHLDocument::openDocuments().isEmpty()) << "no empty window";
        alerts.last()->close();
    }
    // A good package goes through the same routing into a window.
    EXPECT_TRUE(TWDocumentController::shared().openDocumentWithContentsOfFile(writeBrowsingVPK(folder)));
    ASSERT_EQ(TWHLDocument::openDocuments().size(), 1);
    EXPECT_STREQ(TWHLDocument::openDocuments().first()->className(), "TWVPKDocument");
}

// Selects two files inside an expanded folder, sorts through the header and checks that selection,
// expansion and counts survive the rows being reordered.
TEST_F(ArchiveDocument, HeaderSortKeepsTheSelectedItemsAndTheCounts) {
    Folder folder;
    TWHLDocument* document = open(writeBrowsingVPK(folder));
    TWOutlineView* view = document->outlineView();
    const QModelIndex materials = rowNamed(view->model(), QStringLiteral("materials"));
    view->expand(materials);
    // Four top-level rows plus the three children of the expanded folder.
    EXPECT_EQ(document->outlineViewItemCount(), 4u + 3u);
    const QModelIndex sky = rowNamed(view->model(), QStringLiteral("c_sky.txt"), materials);
    const QModelIndex wall = rowNamed(view->model(), QStringLiteral("b_wall.vmt"), materials);
    view->selectionModel()->select(sky, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(wall, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The sky file was selected first but is listed second: the names come in row order, here by
    // name.
    EXPECT_EQ(selectedNames(*document), (QStringList{"b_wall.vmt", "c_sky.txt"}));

    // Changing the sort indicator is what a click on the header does, and the view sorts in
    // response. Of the two selected files c_sky.txt is the larger, so descending size puts it
    // first.
    view->header()->setSortIndicator(TWArchiveItemModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(selectedNames(*document), (QStringList{"c_sky.txt", "b_wall.vmt"}))
        << "row order after the sort";
    // The folder is looked up again because a plain QModelIndex is not kept up to date when the
    // model reorders its rows; the indexes taken before the sort must not be used from here on.
    EXPECT_TRUE(view->isExpanded(rowNamed(view->model(), QStringLiteral("materials"))));
    EXPECT_EQ(document->outlineViewItemCount(), 7u);
    // Only the first 12 characters are compared, which covers both counts and leaves out the rest
    // of the text.
    EXPECT_EQ(document->bottomBar()->text().left(12), QStringLiteral("2 of 7 selec"));
}

// Only the shared preference is changed here; no method of either document is called. Both must
// pick the change up by themselves and keep their folders expanded.
TEST_F(ArchiveDocument, InvisibleItemsFollowThePreferenceInEveryDocument) {
    Folder folder;
    TWHLDocument* first = open(writeCacheWithInvisibleFile(folder, QStringLiteral("one.gcf")));
    TWHLDocument* second = open(writeCacheWithInvisibleFile(folder, QStringLiteral("two.gcf")));
    ASSERT_TRUE(first && second);
    for (TWHLDocument* document : {first, second})
        document->outlineView()->expand(rowNamed(document->model(), QStringLiteral("bin")));
    // Two top-level rows plus the one visible file in the expanded folder. With invisible items
    // shown, locked.dll joins it and the count becomes 2 + 2.
    EXPECT_EQ(first->outlineViewItemCount(), 2u + 1u);

    defaults().setBool(true, QStringLiteral("TWShouldShowInvisibleItems"));
    for (TWHLDocument* document : {first, second}) {
        EXPECT_TRUE(document->shouldShowInvisibleItems());
        EXPECT_EQ(document->outlineViewItemCount(), 2u + 2u);
        // Looked up again after the change, since showing or hiding items may move rows and make
        // an older index stale.
        const QModelIndex bin = rowNamed(document->model(), QStringLiteral("bin"));
        EXPECT_TRUE(document->outlineView()->isExpanded(bin));
        EXPECT_TRUE(rowNamed(document->model(), QStringLiteral("locked.dll"), bin).isValid());
    }
    defaults().setBool(false, QStringLiteral("TWShouldShowInvisibleItems"));
    EXPECT_EQ(second->outlineViewItemCount(), 3u);
}

// The path bar has one preference for all documents. Toggling it in one window writes the
// preference and the other window follows, so the second toggle, made in the other document, hides
// the bar in both.
TEST_F(ArchiveDocument, PathBarToggledInOneDocumentShowsInAll) {
    Folder folder;
    TWHLDocument* first = open(writeBrowsingVPK(folder, "one"));
    TWHLDocument* second = open(writeBrowsingVPK(folder, "two"));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->pathBarPane()->isVisible());
    first->toggleShowPathBar();
    EXPECT_TRUE(first->pathBarPane()->isVisible());
    EXPECT_TRUE(second->pathBarPane()->isVisible());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("TWShouldShowPathBar")));
    // Visibility is shared but the content is not: the last component is still the path of this
    // document's own package.
    EXPECT_EQ(second->pathBar()->componentPaths().last(), QFileInfo(second->fileName()).absoluteFilePath());
    second->toggleShowPathBar();
    EXPECT_FALSE(first->pathBarPane()->isVisible());
}

// The panel is created before the documents so that it receives their notifications from the
// start. The second document is opened last and is in front, so closing the first one is closing a
// background window.
TEST_F(ArchiveDocument, ClosingPostsLastWindowBeforeTheEmptySelectionAndViewOptionsBlanksOnlyThen) {
    Folder folder;
    TWViewOptionsController panel;
    TWHLDocument* first = open(writeBrowsingVPK(folder, "one"));
    TWHLDocument* second = open(writeBrowsingVPK(folder, "two"));
    ASSERT_TRUE(first && second);
    second->switchViewMode(TWHLDocument::ColumnViewMode);
    EXPECT_EQ(panel.shownOptions(), 2);
    // Recording starts after opening and switching, so the list holds only what closing posts.
    record({QStringLiteral("TWLastWindowDidClose"), QStringLiteral("TWSelectedItemsDidChange")});

    first->window()->close();
    EXPECT_EQ(recorded(), QStringList{"TWSelectedItemsDidChange()"});
    EXPECT_EQ(panel.shownOptions(), 2) << "a background window closing leaves the panel alone";
    second->window()->close();
    // The first entry is still the one from closing the first window. The second close adds two:
    // the last window notification, then the empty selection. An observer therefore already knows
    // that no document is left when the selection empties.
    EXPECT_EQ(recorded(), (QStringList{"TWSelectedItemsDidChange()", "TWLastWindowDidClose()",
                                       "TWSelectedItemsDidChange()"}));
    EXPECT_EQ(panel.shownOptions(), 0);
    EXPECT_EQ(panel.noDocumentText(), QStringLiteral("No document"));
    // With no document left, the title is the panel's own name again instead of a document's.
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("View Options"));
}

// Brings two documents with different view modes to the front in turn and checks that the panel
// takes over the title and options of the one in front.
TEST_F(ArchiveDocument, TheWindowInFrontTellsThePanelsItsModeNameAndSelection) {
    Folder folder;
    TWViewOptionsController panel;
    TWHLDocument* list = open(writeBrowsingVPK(folder, "list"));
    TWHLDocument* columns = open(writeBrowsingVPK(folder, "columns"));
    ASSERT_TRUE(list && columns);
    columns->switchViewMode(TWHLDocument::ColumnViewMode);
    record({QStringLiteral("TWWillSwitchView"), QStringLiteral("TWDidSwitchDocument"),
            QStringLiteral("TWSelectedItemsDidChange")});
    // The columns document was opened last, so starting with the list one makes each step a real
    // change of the window in front; the third step returns to a document that was already shown
    // once.
    for (TWHLDocument* document : {list, columns, list}) {
        document->showWindows();
        // Activation is reported by the window system some time after showWindows(), so the checks
        // have to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
        EXPECT_TRUE(document->isMainWindow());
        EXPECT_EQ(panel.window()->windowTitle(), document->displayName());
        EXPECT_EQ(panel.shownOptions(), document->viewMode());
    }
    // Later switches append to the same list, so only the three notifications of the first are
    // compared. The names lack the "()" mark, meaning that each carried user info.
    EXPECT_EQ(recorded().mid(0, 3),
              (QStringList{"TWWillSwitchView", "TWDidSwitchDocument", "TWSelectedItemsDidChange"}));
}

// Posts the notifications by hand without opening a document, which tests the panel's reactions
// alone: what it takes from the user info and which posts it passes over.
TEST_F(ArchiveDocument, ViewOptionsFollowTheDocumentInFrontAndIgnoreOtherViews) {
    TWViewOptionsController panel;
    TWNotificationCenter& center = TWNotificationCenter::defaultCenter();
    center.postNotificationName(
        QStringLiteral("TWWillSwitchView"), nullptr,
        {{"TWViewName", "TWView"}, {"TWDocumentViewMode", 2}, {"TWDocumentName", "b.vpk"}});
    EXPECT_EQ(panel.shownOptions(), 2);
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("b.vpk"));
    // The view name differs from "TWView", so neither the mode nor the document name may be taken;
    // the panel stays at 2 and "b.vpk".
    center.postNotificationName(
        QStringLiteral("TWWillSwitchView"), nullptr,
        {{"TWViewName", "TWOther"}, {"TWDocumentViewMode", 1}, {"TWDocumentName", "c.vpk"}});
    EXPECT_EQ(panel.shownOptions(), 2);
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("b.vpk"));
    // A change of mode within the document comes with the mode alone and still switches the
    // options.
    center.postNotificationName(QStringLiteral("TWDocumentViewModeDidChange"), nullptr,
                                {{"TWDocumentViewMode", 1}});
    EXPECT_EQ(panel.shownOptions(), 1);
    // The tag is the icon size itself, so 32 is stored as 32.
    panel.changeListViewIconSize(32);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("TWListViewIconSize")), 32);
    // SetUp does not remove this key, so the test puts the registered size back for the tests that
    // follow.
    defaults().setInteger(16, QStringLiteral("TWListViewIconSize"));
}

// Checks how the menu and the Quick Look title change with none, one and two items selected, and
// with the Quick Look panel open.
TEST_F(ArchiveDocument, MenusCountTheSelectionAndQuickLookReadsClosedWhenOpen) {
    Folder folder;
    TWHLDocument* document = open(writeBrowsingVPK(folder));
    TWOutlineView* view = document->outlineView();
    // Turns a menu into a list of its titles with "-" for a separator, so order and grouping can
    // be compared in one step.
    const auto titles = [](QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };
    // The menu is never popped up here, so the update that goes with opening it is called
    // directly. It is needed again after the selection changes, or the old entries would be
    // compared.
    document->menuNeedsUpdate(document->listViewMenu());
    // The commands for getting files out follow.
    EXPECT_EQ(titles(document->listViewMenu()), (QStringList{"Show Inspector", "-", "Show View Options", "-", "Extract To…",
                                                             "Extract All…", "-", "Reveal Package in File Manager"}));
    EXPECT_EQ(document->quickLookTitle(), QStringLiteral("Quick Look"));
    view->selectionModel()->select(rowNamed(view->model(), QStringLiteral("readme")),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    document->menuNeedsUpdate(document->listViewMenu());
    EXPECT_EQ(titles(document->listViewMenu()),
              (QStringList{"Show Inspector", "Quick Look \"readme\"", "-", "Show View Options", "-",
                           "Open With Default Application", "Extract To…", "Extract All…", "-",
                           "Reveal Package in File Manager"}));
    // Select adds to the selection instead of replacing it, so two items are selected now and the
    // title gives a count in place of a name.
    view->selectionModel()->select(rowNamed(view->model(), QStringLiteral("sound")),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(document->quickLookTitle(), QStringLiteral("Quick Look 2 Items"));
    // The flag belongs to the whole application. It wins over the selection in the title and has
    // to be reset below, or later tests would see Quick Look as open.
    TWAppState::shared().quickLookShown = true;
    EXPECT_EQ(document->quickLookTitle(), QStringLiteral("Close Quick Look"));
    TWAppState::shared().quickLookShown = false;
}

TEST_F(ArchiveDocument, ListViewFollowsItsPreferences) {
    Folder folder;
    TWHLDocument* document = open(writeBrowsingVPK(folder));
    TWOutlineView* view = document->outlineView();
    // The larger need decides the row height. With 16 as the icon size, fonts 12 and 14 leave the
    // row at 16 and font 15 raises it to 17; an icon size of 32 raises it to 34 even with the
    // small font.
    const struct {
        int font, icon, rowHeight;
    } cases[] = {{12, 16, 16}, {14, 16, 16}, {15, 16, 17}, {12, 32, 34}};
    for (const auto& c : cases) {
        defaults().setInteger(c.font, QStringLiteral("TWListViewFontSize"));
        defaults().setInteger(c.icon, QStringLiteral("TWListViewIconSize"));
        EXPECT_EQ(view->rowHeight(), c.rowHeight) << c.font << " " << c.icon;
    }
    defaults().setBool(false, QStringLiteral("TWShouldShowKindColumn"));
    EXPECT_TRUE(view->isColumnHidden(TWArchiveItemModel::KindColumn));
    defaults().setBool(true, QStringLiteral("TWShouldShowKindColumn"));
    EXPECT_FALSE(view->isColumnHidden(TWArchiveItemModel::KindColumn));
    // Nothing goes in front of the name column.
    view->header()->moveSection(2, 0);
    // logicalIndex(0) is the column displayed first. After the attempt to move another section
    // there, it must still be the name column.
    EXPECT_EQ(view->header()->logicalIndex(0), TWArchiveItemModel::NameColumn);
}

// Covers the column view: its sort preference, the selection that follows the current index, and a
// bottom bar that counts the items of the column in question instead of the whole package.
TEST_F(ArchiveDocument, ColumnBrowserSortsByItsPreferenceAndCountsItsColumn) {
    Folder folder;
    TWHLDocument* document = open(writeBrowsingVPK(folder));
    document->switchViewMode(TWHLDocument::ColumnViewMode);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("TWDocumentViewMode")), 2);
    TWBrowser* browser = document->browser();
    defaults().setInteger(1, QStringLiteral("TWBrowserSortBy")); // by size
    // Taken after the sort preference changes, so the index belongs to the new order.
    const QModelIndex materials = rowNamed(document->model(), QStringLiteral("materials"));
    QStringList bySize;
    for (int row = 0; row < 3; ++row)
        bySize << document->model()->index(row, 0, materials).data().toString();
    EXPECT_EQ(bySize, (QStringList{"b_wall.vmt", "c_sky.txt", "a_floor.vtf"}));

    // With the folder current, the bar counts the three children shown in its column. Once a file
    // among them is current, it reads "1 of 3 selected".
    browser->setCurrentIndex(materials);
    EXPECT_EQ(selectedNames(*document), QStringList{"materials"});
    EXPECT_TRUE(document->bottomBar()->text().startsWith(QStringLiteral("3 items")))
        << document->bottomBar()->text().toStdString();
    // Row 2 is the largest of the three files, as the order checked above shows.
    const QModelIndex floor = document->model()->index(2, 0, materials);
    browser->setCurrentIndex(floor);
    EXPECT_EQ(selectedNames(*document), QStringList{"a_floor.vtf"});
    EXPECT_TRUE(document->bottomBar()->text().startsWith(QStringLiteral("1 of 3 selected")));
    EXPECT_TRUE(browser->previewText().contains(QStringLiteral("a_floor.vtf")));
    // This key is not removed by SetUp either, so the sort order is put back by hand.
    defaults().setInteger(0, QStringLiteral("TWBrowserSortBy"));
}

// Runs three name searches in a document in column mode. Results appear as a flat list in the
// outline view whatever the view mode is, and clearing the text brings the document's own model
// back.
TEST_F(ArchiveDocument, SearchFindsNamesAndKindsFlatAndKeepsTheSelectionAcrossSorting) {
    Folder folder;
    TWHLDocument* document = open(writeBrowsingVPK(folder));
    document->switchViewMode(TWHLDocument::ColumnViewMode);
    // The capitals show that case is ignored: "VM" finds b_wall.vmt by its extension.
    document->searchField()->setText(QStringLiteral("VM"));
    ASSERT_TRUE(waitForResults(document));
    EXPECT_TRUE(document->isSearching());
    EXPECT_EQ(document->outlineView()->model(), document->searchModel());
    EXPECT_EQ(document->searchResults().size(), 1);
    EXPECT_EQ(document->searchResults().first()->name(), QStringLiteral("b_wall.vmt"));
    EXPECT_EQ(document->searchModel()->index(0, TWSearchResultsModel::FolderColumn).data().toString(),
              QStringLiteral("/materials"));

    // A text found only in the kind of an item.
    AKItem* wave = document->file()->itemAtPath(QStringLiteral("sound/ding.wav"));
    ASSERT_NE(wave, nullptr);
    ASSERT_FALSE(wave->kind().isEmpty());
    const QString kindOnly = wave->kind().toUpper();
    // The search text must not occur in the file's name; otherwise a hit would not prove that
    // kinds are searched as well.
    ASSERT_FALSE(wave->name().contains(kindOnly, Qt::CaseInsensitive));
    document->searchField()->setText(kindOnly);
    ASSERT_TRUE(waitForResults(document));
    EXPECT_TRUE(document->searchResults().contains(wave));

    document->searchField()->setText(QStringLiteral("a"));
    ASSERT_TRUE(waitForResults(document));
    TWOutlineView* view = document->outlineView();
    // Setting a search replaces the model's rows, so these indexes are taken only after the
    // results have arrived.
    const QModelIndex floor = rowNamed(view->model(), QStringLiteral("a_floor.vtf"));
    const QModelIndex wall = rowNamed(view->model(), QStringLiteral("b_wall.vmt"));
    view->selectionModel()->select(floor, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(wall, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->header()->setSortIndicator(TWArchiveItemModel::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(selectedNames(*document), (QStringList{"b_wall.vmt", "a_floor.vtf"}));
    view->header()->setSortIndicator(TWArchiveItemModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(selectedNames(*document), (QStringList{"a_floor.vtf", "b_wall.vmt"}));
    // The text "a" may match further items by name or kind, so the total is left open and only the
    // selected count is checked.
    EXPECT_TRUE(document->bottomBar()->text().startsWith(QStringLiteral("2 of ")));

    document->searchField()->clear();
    // No wait is needed here: clearing the text ends the search at once.
    EXPECT_FALSE(document->isSearching());
    EXPECT_EQ(document->outlineView()->model(), document->model());
    EXPECT_EQ(document->viewMode(), int(TWHLDocument::ColumnViewMode)) << "searching leaves the mode alone";
}

// Builds a package at the size limit for searching in the background, then replaces the first
// search before the event loop has run. Only the second may deliver its results.
TEST(ArchiveSearch, LargePackagesAreSearchedOffTheGuiThread) {
    Folder folder;
    TestSupport::VPKFixture vpk;
    // The number in the name is unique while the folders repeat after 50, so i = 19999 becomes
    // f49/file19999.txt. The limit must stay above 19999 for the second search to find its file.
    for (int i = 0; i < int(TWArchiveSearch::LargePackageItemCount); ++i)
        vpk.entries.push_back({"f" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt",
                               {},
                               0,
                               TestSupport::VPK_EMBEDDED,
                               1,
                               1});
    auto archive = AKArchiveFile::archiveFileWithContentsOfFile(
        QString::fromStdString(TestSupport::WriteVPK(vpk, folder.dir.path().toStdString(), "large")),
        AKArchiveFileDefaultMode, false, {});
    ASSERT_TRUE(archive && archive->items());
    TWArchiveSearch search(archive.get());
    QSignalSpy ready(&search, &TWArchiveSearch::resultsReady);
    search.search(QStringLiteral("file1999"));
    EXPECT_TRUE(search.isRunning());
    EXPECT_EQ(ready.count(), 0) << "a large package's results arrive later";
    search.search(QStringLiteral("FILE19999"));
    ASSERT_TRUE(ready.wait(10000));
    // Waiting for the signal alone is not enough: a replaced search could still deliver
    // afterwards. The count is checked only when nothing is running any more.
    while (search.isRunning())
        QTest::qWait(10);
    ASSERT_EQ(ready.count(), 1) << "only the newest search is delivered";
    // The signal carries the text as it was typed, which tells a receiver which search the results
    // belong to; the second argument is the list of items.
    EXPECT_EQ(ready[0][0].toString(), QStringLiteral("FILE19999"));
    const auto results = ready[0][1].value<QList<AKItem*>>();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first()->name(), QStringLiteral("file19999.txt"));
}

// Sorts the tree while the search is still collecting its items. The sort moves siblings under the
// walk, so continuing from the old position could skip some items and visit others twice.
TEST(ArchiveSearch, GatheringThatMeetsASortStartsAgainAndMissesNothing) {
    Folder folder;
    TestSupport::VPKFixture vpk;
    for (int i = 0; i < 30000; ++i)
        vpk.entries.push_back({"d" + std::to_string(i % 300) + "/n" + std::to_string(i) + ".txt",
                               {},
                               0,
                               TestSupport::VPK_EMBEDDED,
                               uint64_t(1 + i % 97),
                               1});
    auto archive = AKArchiveFile::archiveFileWithContentsOfFile(
        QString::fromStdString(TestSupport::WriteVPK(vpk, folder.dir.path().toStdString(), "sorted")),
        AKArchiveFileDefaultMode, false, {});
    ASSERT_TRUE(archive && archive->items());
    TWArchiveItemModel model(archive.get(), false);
    model.sortByDescriptors({AKSortDescriptor::byName()});
    TWArchiveSearch search(archive.get());
    // The search does not watch the tree itself here; this connection is how it learns that the
    // order changed and that it must gather again.
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &search, &TWArchiveSearch::treeDidChange);
    QSignalSpy ready(&search, &TWArchiveSearch::resultsReady);
    search.search(QStringLiteral(".txt"));
    // Guards the test's own premise: had the gathering finished in one step, the sort below would
    // interrupt nothing.
    ASSERT_TRUE(search.isGathering()) << "the gathering takes more than one step";
    model.sortByDescriptors({AKSortDescriptor::bySize(false)});
    ASSERT_TRUE(ready.wait(20000));
    const auto results = ready[0][1].value<QList<AKItem*>>();
    EXPECT_EQ(results.size(), 30000);
    // The count alone could be right with one item listed twice and another missing; the set shows
    // that the 30000 are distinct.
    EXPECT_EQ(QSet<AKItem*>(results.begin(), results.end()).size(), 30000) << "no item twice";
    // The gathered items include the root and the 300 folders besides the files, 30301 in total.
    // The folders have no ".txt" in their names and are not among the results.
    EXPECT_EQ(search.allItems().size(), 1 + 300 + 30000);
}

// Follows one document through searches by contents and by name, checking the match column, the
// tool tip, the scope menu and the progress indicator along the way.
TEST_F(ArchiveDocument, ContentsScopeFindsEntriesByWhatTheyHoldNotByTheirNames) {
    Folder folder;
    TWHLDocument* document = open(writeBrowsingVPK(folder));
    // One spy serves the whole test and is cleared before each new search, so a signal left from
    // an earlier search cannot pass for the new one.
    QSignalSpy shown(document, &TWHLDocument::searchResultsShown);
    const auto searchFor = [&](const QString& text) {
        shown.clear();
        document->searchField()->setText(text);
        return shown.wait(10000);
    };
    const auto resultNames = [&] {
        QStringList names;
        for (const AKItem* item : document->searchResults()) names << item->name();
        return names;
    };
    document->setSearchScope(TWHLDocument::ContentsScope);
    EXPECT_EQ(document->searchScopeMenu()->currentText(), QStringLiteral("Contents"));
    ASSERT_TRUE(searchFor(QStringLiteral("lightMAPPED")));
    EXPECT_EQ(resultNames(), QStringList{"b_wall.vmt"}) << "found by its contents, ignoring case";
    TWSearchResultsModel* results = document->searchModel();
    const QModelIndex match = results->index(0, TWSearchResultsModel::MatchColumn);
    EXPECT_EQ(match.data().toString(), QStringLiteral("1: LightmappedGeneric {}"));
    // The name column offers the same match as a tool tip.
    EXPECT_EQ(results->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("1: LightmappedGeneric {}"));
    EXPECT_EQ(results->index(0, TWSearchResultsModel::FolderColumn).data().toString(), QStringLiteral("/materials"));
    EXPECT_FALSE(document->outlineView()->isColumnHidden(TWSearchResultsModel::MatchColumn));
    EXPECT_TRUE(document->progressIndicator()->isHidden()) << "the indicator goes when the search ends";
    EXPECT_TRUE(document->bottomBar()->text().startsWith(QStringLiteral("1 ")));

    // "wall" is in a name only: the contents do not have it, the name search does.
    ASSERT_TRUE(searchFor(QStringLiteral("wall")));
    // A search without results still reports that it has shown them, which is why the wait above
    // succeeds with an empty list.
    EXPECT_TRUE(resultNames().isEmpty());
    shown.clear();
    // Changes the scope through the menu as a user would. findData turns the scope value into a
    // row, so the test does not depend on the order of the entries.
    document->searchScopeMenu()->setCurrentIndex(document->searchScopeMenu()->findData(int(TWHLDocument::NameScope)));
    // The signal may already have come while the scope was being set. wait() would then wait for
    // another one, so the count is looked at first.
    ASSERT_TRUE(shown.count() > 0 || shown.wait(10000)) << "a new scope searches the text again";
    EXPECT_EQ(resultNames(), QStringList{"b_wall.vmt"});
    EXPECT_TRUE(document->outlineView()->isColumnHidden(TWSearchResultsModel::MatchColumn));
    // A name search leaves no match text behind from the contents search before it.
    EXPECT_TRUE(results->matchText(document->searchResults().first()).isEmpty());

    // Several matching lines: the first is shown, the tool tip counts the rest.
    document->setSearchScope(TWHLDocument::ContentsScope);
    ASSERT_TRUE(searchFor(QStringLiteral("sky sky")));
    EXPECT_EQ(resultNames(), QStringList{"c_sky.txt"});
    document->searchField()->clear();
    EXPECT_FALSE(document->isSearching());
    EXPECT_FALSE(document->contentSearchEngine()->isRunning());
}

namespace {

// A package whose every entry matches "old needle" many times, and one entry that alone
// holds "fresh": a search of the first runs long enough to be stopped.
QString writeNeedlePackage(const Folder& folder) {
    TestSupport::VPKFixture vpk;
    std::string lines;
    // The line has 31 bytes, so the loop stops at 8457 lines or 262167 bytes, just past 256 KiB.
    // With 96 such entries a search has about 24 MiB to read.
    while (lines.size() < (256u << 10))
        lines += "an old needle in a line of hay\n";
    for (int i = 0; i < 96; ++i)
        vpk.entries.push_back({"hay/stack" + std::to_string(i) + ".txt", bytes(lines)});
    vpk.entries.push_back({"zzz/new.txt", bytes("something fresh\n")});
    return QString::fromStdString(TestSupport::WriteVPK(vpk, folder.dir.path().toStdString(), "needles"));
}

} // namespace

// Replaces a long contents search by a short one, then stops another by emptying the text. In both
// cases nothing of the stopped search may be delivered.
TEST(ContentSearch, ANewTextStopsTheRunningSearchAndOnlyItsResultsArrive) {
    Folder folder;
    auto archive = AKArchiveFile::archiveFileWithContentsOfFile(writeNeedlePackage(folder), AKArchiveFileDefaultMode,
                                                                false, {});
    ASSERT_TRUE(archive && archive->items());
    // The search works on a plain pointer to the archive. Declared after it, the search is
    // destroyed first and the archive outlives it.
    TWContentSearch search(archive.get());
    QSignalSpy found(&search, &TWContentSearch::matchesFound);
    QSignalSpy finished(&search, &TWContentSearch::finished);
    search.search(QStringLiteral("old needle"));
    EXPECT_TRUE(search.isRunning());
    search.search(QStringLiteral("FRESH"));
    EXPECT_EQ(search.stoppingCount(), 1) << "the old search is told to stop, not waited for";
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(finished.count(), 1) << "only the newest search reports its end";
    EXPECT_EQ(finished[0][0].toString(), QStringLiteral("FRESH"));
    EXPECT_TRUE(finished[0][1].toString().isEmpty());
    QStringList paths;
    // Matches may arrive in several batches, so the paths are collected over all of them before
    // comparing.
    for (const QList<QVariant>& batch : found) {
        EXPECT_EQ(batch[0].toString(), QStringLiteral("FRESH")) << "nothing of the stopped search arrives";
        for (const TWContentMatch& match : batch[1].value<QList<TWContentMatch>>()) paths << match.item->path();
    }
    EXPECT_EQ(paths, QStringList{QStringLiteral("/zzz/new.txt")});
    // A stopped search ends some time later in the background, and qWaitFor keeps the event loop
    // running so that its end can be noticed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return search.stoppingCount() == 0; }, 30000)) << "the stopped search ends";

    // Emptying the text stops it too; nothing arrives afterwards.
    found.clear();
    finished.clear();
    search.search(QStringLiteral("old needle"));
    search.searchLater(QString());
    EXPECT_FALSE(search.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return search.stoppingCount() == 0; }, 30000));
    // Delivers what may still be queued from the stopped search. Without this step, the two zero
    // counts below could pass only because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(ArchiveDocument, ClosingADocumentStopsItsContentSearch) {
    Folder folder;
    TWHLDocument* document = open(writeNeedlePackage(folder));
    QPointer<TWHLDocument> guard(document);
    document->setSearchScope(TWHLDocument::ContentsScope);
    // Starts the search directly, so it is running as soon as the call returns and the window can
    // be closed in the middle of it.
    document->searchNow(QStringLiteral("old needle"));
    ASSERT_TRUE(document->contentSearchEngine()->isRunning());
    EXPECT_FALSE(document->progressIndicator()->isHidden());
    document->window()->close();
    // The close only schedules the deletion; this carries it out, and the guarded pointer turns
    // null once the document is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard) << "the document goes, waiting for its search's threads";
}

// Holds the second entry back with a gate, so that a match in the first can arrive only if results
// are passed on before the whole package is read.
TEST(ContentSearch, AnEntryFoundIsShownWhileLaterEntriesAreStillRead) {
    ArkivoTest::Scratch scratch;
    CopyFixtures::Gate gate;
    // The first entry is read whole; the second gives one read and then waits for the gate.
    auto archive = CopyFixtures::GatedArchive::open(scratch.backing, {100, 4u << 20}, &gate);
    ASSERT_TRUE(archive && archive->items());
    {
        // The search lives in an inner block so that it is gone before the archive and the gate
        // its readers use.
        TWContentSearch search(archive.get());
        QSignalSpy found(&search, &TWContentSearch::matchesFound);
        search.search(QStringLiteral("ggg"));
        // The outcome is kept for later instead of being asserted here. A failed ASSERT would
        // return with the gate still closed, leaving the search to be destroyed while a reader
        // waits at it.
        const bool shownEarly = found.wait(10000);
        EXPECT_TRUE(search.isRunning()) << "the second entry is still being read";
        gate.open(); // before the search is stopped, so its readers can end
        ASSERT_TRUE(shownEarly) << "the first entry's match waits for nothing after it";
        EXPECT_EQ(found[0][1].value<QList<TWContentMatch>>().value(0).item->name(), QStringLiteral("held-0.bin"));
    }
}
