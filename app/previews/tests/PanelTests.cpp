// The Quick Look panel and the Inspector offscreen: paging with wrap-around, documents closing
// in the background and in front, the space bar, and the Inspector's descriptions and sums.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "PreviewFixtures.h"
#include "app/TWApplicationSetup.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/inspector/TWInspectorController.h"
#include "app/inspector/TWInspectorView.h"
#include "app/previews/TWPreviewViewController.h"
#include "app/quicklook/TWQuickLookController.h"
#include "archive/AKItem.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

using namespace PreviewFixtures;

namespace {

// Opens real packages written to a folder of the test's own and drives the panels through the
// notification a document posts. Quick Look is reached through its shared controller, so the
// documents are closed after each test to keep its state from leaking into the next one.
class Panels : public ::testing::Test {
protected:
    void SetUp() override { TWApplicationSetup::configure(); }
    void TearDown() override {
        for (TWHLDocument* document : TWHLDocument::openDocuments()) document->window()->close();
        // Carries out pending deleteLater() calls now, since no event loop is running between
        // tests to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TWHLDocument* open(const std::string& name) {
        TWError error;
        TWHLDocument* document = TWHLDocument::openDocument(writeSelectionVPK(folder_, name), &error);
        // A failure is recorded but does not end the test here, so callers assert on the result
        // before using it.
        EXPECT_NE(document, nullptr) << error.description().toStdString();
        if (document) document->window()->show();
        return document;
    }
    // Keeps the order of the paths, which the paging tests rely on.
    static QList<AKItem*> items(TWHLDocument* document, const QStringList& paths) {
        QList<AKItem*> found;
        for (const QString& path : paths) found << document->file()->itemAtPath(path);
        return found;
    }
    // What a document posts when its selection changes.
    static void select(TWHLDocument* document, const QList<AKItem*>& selected) {
        // The document is passed both as the sender and, as a QObject pointer, in the user info
        // next to the selected items.
        TWNotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("TWSelectedItemsDidChange"), document,
            {{QStringLiteral("TWSelectedItems"), QVariant::fromValue(selected)},
             {QStringLiteral("TWSelectedItemsDocument"), QVariant::fromValue<QObject*>(document)}});
    }
    static void close(TWHLDocument* document) {
        document->window()->close();
        // Flushes deferred deletions, so what the caller checks next is the state after the
        // document has really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ArchiveFixtures::Folder folder_;
};

} // namespace

TEST_F(Panels, QuickLookPagesThroughThreeItemsBothWaysWithWrapAround) {
    TWQuickLookController* quickLook = TWQuickLookController::sharedQuickLookController();
    TWHLDocument* document = open("paging");
    ASSERT_NE(document, nullptr);
    select(document, items(document, {QStringLiteral("ten.bin"), QStringLiteral("twenty.bin"), QStringLiteral("folder")}));
    EXPECT_EQ(quickLook->title(), QStringLiteral("ten.bin"));
    EXPECT_TRUE(quickLook->areControlsShown());
    // Paging starts at ten.bin, index 0. Going back wraps to folder at 2, then gives 1 and 0;
    // going forward gives 1 and 2, then wraps to 0.
    const struct {
        bool next;
        const char* title;
    } steps[] = {{false, "folder"}, {false, "twenty.bin"}, {false, "ten.bin"}, {true, "twenty.bin"},
                 {true, "folder"},  {true, "ten.bin"}};
    for (const auto& step : steps) {
        if (step.next) quickLook->showNextItem();
        else quickLook->showPreviousItem();
        EXPECT_EQ(quickLook->title(), QLatin1String(step.title)) << (step.next ? "next" : "previous");
    }
    // One item: no controls; nothing selected: the package itself.
    select(document, items(document, {QStringLiteral("twenty.bin")}));
    EXPECT_FALSE(quickLook->areControlsShown());
    select(document, {});
    EXPECT_EQ(quickLook->title(), document->displayName());
    EXPECT_FALSE(quickLook->areControlsShown());
}

TEST_F(Panels, OnlyTheShownDocumentClosingBlanksQuickLook) {
    TWQuickLookController* quickLook = TWQuickLookController::sharedQuickLookController();
    TWHLDocument* front = open("front");
    TWHLDocument* background = open("background");
    ASSERT_TRUE(front && background);
    select(front, items(front, {QStringLiteral("ten.bin"), QStringLiteral("twenty.bin")}));
    // Moves off the first item, so that a reset of the index would show when the background
    // document closes.
    quickLook->showNextItem();

    close(background);
    EXPECT_EQ(quickLook->document(), front);
    EXPECT_EQ(quickLook->items().size(), 2);
    EXPECT_EQ(quickLook->title(), QStringLiteral("twenty.bin"));
    EXPECT_EQ(quickLook->currentItemIndex(), 1);
    // The preview has to hold the very item at the current index, not just one with the same
    // title.
    EXPECT_EQ(quickLook->previewViewController()->item(), quickLook->items().value(1));

    close(front);
    EXPECT_EQ(quickLook->document(), nullptr);
    EXPECT_TRUE(quickLook->items().isEmpty());
    EXPECT_EQ(quickLook->title(), QString());
    EXPECT_EQ(quickLook->previewViewController()->item(), nullptr);
    // With an empty list, the wrap-around has no count to work with; the call must leave the panel
    // blank.
    quickLook->showNextItem(); // nothing held: nothing to page to
    EXPECT_EQ(quickLook->title(), QString());
}

TEST_F(Panels, SpaceClosesQuickLookAndOtherKeysDoNot) {
    TWQuickLookController* quickLook = TWQuickLookController::sharedQuickLookController();
    quickLook->showWindow();
    ASSERT_TRUE(quickLook->window()->isVisible());
    // Being shown is also written to the user defaults, so the test checks the stored flag along
    // with the window both before and after closing.
    EXPECT_TRUE(TWUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("TWShouldShowQuickLook")));
    // An ordinary key comes first, to show that it is the space bar that closes the panel and not
    // just any key press.
    QTest::keyClick(quickLook->window(), Qt::Key_A);
    EXPECT_TRUE(quickLook->window()->isVisible());
    QTest::keyClick(quickLook->window(), Qt::Key_Space);
    EXPECT_FALSE(quickLook->window()->isVisible());
    EXPECT_FALSE(TWUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("TWShouldShowQuickLook")));
}

TEST_F(Panels, InspectorDescribesThePackageOneItemAndASumOfSeveral) {
    TWInspectorController inspector;
    TWHLDocument* document = open("inspect");
    ASSERT_NE(document, nullptr);

    // An empty selection stands for the package itself, so the title, place and size are those of
    // its file.
    select(document, {});
    EXPECT_EQ(inspector.title(), document->displayName() + QStringLiteral(" Info"));
    EXPECT_EQ(inspector.where(), document->fileName());
    EXPECT_EQ(inspector.representedFile(), document->fileName());
    EXPECT_EQ(inspector.sizeValue().toLongLong(), document->fileSize());

    select(document, items(document, {QStringLiteral("folder/inside.txt")}));
    EXPECT_EQ(inspector.title(), QStringLiteral("inside.txt Info"));
    // The place of a nested item is the package's path followed by the item's parent folder.
    EXPECT_EQ(inspector.where(), document->fileName() + QStringLiteral("/folder"));
    EXPECT_EQ(inspector.sizeValue().toLongLong(), 6);
    // An item inside a package is no file on disk, so there is none to represent.
    EXPECT_EQ(inspector.representedFile(), QString());

    select(document, items(document, {QStringLiteral("folder")}));
    EXPECT_EQ(inspector.icon().size(), QSize(32, 32));
    // A folder's size is the value -1, which the text shows as dashes.
    EXPECT_EQ(inspector.sizeValue().toLongLong(), -1) << "the folder's own size value";
    EXPECT_EQ(inspector.sizeText(), QStringLiteral("--"));

    select(document, items(document, {QStringLiteral("ten.bin"), QStringLiteral("twenty.bin"), QStringLiteral("folder")}));
    EXPECT_EQ(inspector.title(), QStringLiteral("Multiple Item Info"));
    EXPECT_EQ(inspector.name(), QStringLiteral("3 items"));
    // The folder counts as a document here too.
    EXPECT_EQ(inspector.kind(), QStringLiteral("3 documents"));
    // 10 + 20 bytes; adding the folder's -1 as well would give 29.
    EXPECT_EQ(inspector.sizeValue().toULongLong(), 30u);
    EXPECT_EQ(inspector.where(), document->fileName());
    // Several items have no common preview, so the pane represents none.
    EXPECT_EQ(inspector.previewViewController()->item(), nullptr);
}

TEST_F(Panels, InspectorBlanksOnlyWhenItsDocumentCloses) {
    TWInspectorController inspector;
    TWHLDocument* front = open("front");
    TWHLDocument* background = open("background");
    ASSERT_TRUE(front && background);
    select(front, items(front, {QStringLiteral("ten.bin")}));
    // Both documents are open, but the Inspector describes the front one, so this close must leave
    // it alone.
    close(background);
    EXPECT_EQ(inspector.title(), QStringLiteral("ten.bin Info"));
    close(front);
    EXPECT_EQ(inspector.title(), QStringLiteral("Info"));
    // Blank means dashes in each of these fields, not empty strings.
    for (const QString& shown : {inspector.name(), inspector.kind(), inspector.where(), inspector.sizeText(),
                                 inspector.headerSizeText(), inspector.dateText()})
        EXPECT_EQ(shown, QStringLiteral("--"));
}

TEST(InspectorFields, HeightsGrowInStepsOf14) {
    // The used height is rounded up to a multiple of 14: 32 needs three steps and gives 42, 14.5
    // needs two and gives 28, while 28, 14 and 0 are multiples already and stay.
    const std::pair<double, int> cases[] = {{32, 42}, {28, 28}, {14, 14}, {14.5, 28}, {0, 0}};
    for (const auto& [used, height] : cases) EXPECT_EQ(TWSelfExpandingTextField::heightForUsedHeight(used), height) << used;
}

TEST(InspectorPanes, StateIsKeptOnlyUnderAnAutosaveName) {
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    const QString key = TWInspectorView::defaultsKey(QStringLiteral("Kept"));
    // Both keys are removed first, since values stored by an earlier run would decide the outcome.
    defaults.removeObjectForKey(key);
    defaults.removeObjectForKey(TWInspectorView::defaultsKey(QString()));
    {
        // Made without an autosave name, so hiding it changes the view but must store nothing, not
        // even under the key for an empty name.
        TWInspectorView unnamed(QStringLiteral("Unnamed"), new QWidget);
        unnamed.setShown(false);
        EXPECT_FALSE(unnamed.isShown());
        EXPECT_FALSE(defaults.objectForKey(TWInspectorView::defaultsKey(QString())).isValid());
    }
    {
        // This view is destroyed at the end of the block, so the next one with the same name can
        // learn its state only from the defaults.
        TWInspectorView kept(QStringLiteral("Kept"), new QWidget, QStringLiteral("Kept"));
        EXPECT_TRUE(defaults.boolForKey(key)) << "stored when first made";
        kept.setShown(false);
        EXPECT_FALSE(defaults.boolForKey(key));
    }
    TWInspectorView again(QStringLiteral("Kept"), new QWidget, QStringLiteral("Kept"));
    EXPECT_FALSE(again.isShown()) << "read back from the defaults";
    // isHidden() tells whether the content was hidden itself; isVisible() would be false anyway,
    // as the view is not on screen.
    EXPECT_TRUE(again.content()->isHidden());
}

TEST_F(Panels, APackageClosingWhileItsEntryIsReadWaitsForTheRead) {
    TWQuickLookController* quickLook = TWQuickLookController::sharedQuickLookController();
    TWHLDocument* document = open("closing");
    ASSERT_NE(document, nullptr);
    select(document, items(document, {QStringLiteral("folder/inside.txt")}));
    // Holds even if the worker is already done: the finish is delivered through the event loop,
    // which has not run since the selection.
    EXPECT_TRUE(quickLook->previewViewController()->isLoading());
    close(document); // the package goes away only once the read has finished with it
    // Gives a late finish notice the chance to arrive; it must not bring the closed package's item
    // back.
    QCoreApplication::processEvents();
    EXPECT_EQ(quickLook->previewViewController()->item(), nullptr);
    EXPECT_FALSE(quickLook->previewViewController()->isLoading());
}

TEST_F(Panels, QuickLookFadesInWhileMovingToItsFrame) {
    TWQuickLookController* quickLook = TWQuickLookController::sharedQuickLookController();
    const QRect start(10, 10, 100, 80), end(200, 150, 420, 360);
    quickLook->showWindowByAnimatingFromStartFrame(start, end);
    EXPECT_TRUE(quickLook->window()->isVisible());
    QElapsedTimer waited;
    // The animation needs the event loop, which qWait() runs in short turns. The loop ends as soon
    // as the frame is reached, and the limit of 3 seconds makes a stuck animation fail the check
    // below instead of hanging the test.
    waited.start();
    while (quickLook->window()->geometry() != end && waited.elapsed() < 3000) QTest::qWait(20);
    EXPECT_EQ(quickLook->window()->geometry(), end);
    quickLook->performClose();
}
