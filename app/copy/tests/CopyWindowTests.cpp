// The copy window offscreen: operations on their own threads with their rows, the texts of
// each stage, stop mid-file, unique names, two operations into one folder, endings that are
// not a success, alternating rows, closing a document mid-copy, Open With and Extract To.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "CopyFixtures.h"
#include "app/controller/TWAppState.h"
#include "app/copy/TWCopyOperation.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/copy/TWCopyOperationView.h"
#include "app/copy/TWDocumentCopyCommands.h"
#include "app/copy/TWExtractCommands.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWOutlineView.h"
#include "app/dragout/TWStagingFolders.h"
#include "app/shell/TWWorkspace.h"
#include "platform/TWBundle.h"

using namespace CopyFixtures;
using ArkivoTest::listTree;
using ArkivoTest::readFile;

namespace {

// One controller serves the whole process, so operations left over from one test would show up in
// the next; TearDown clears them.
TWCopyOperationController& controller() { return TWCopyOperationController::sharedController(); }

// Gives each test a scratch folder, a closed gate and a record of the sounds asked for. Tests hold
// a copy at the gate, act on it, then open the gate and wait for the operation to end or be
// deleted.
class CopyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Sounds are recorded by name instead of played, so a test can compare the whole list at
        // its end.
        TWCopyOperationController::setSoundPlayer([this](const QString& name) { sounds << name; });
    }
    void TearDown() override {
        // The gate must open before the join: a copy thread held in a read cannot notice that it
        // was cancelled, and the join would wait for it forever.
        gate.open();
        controller().cancelAndJoinAll();
        // No event loop runs between tests, so objects marked with deleteLater are deleted here,
        // while the fixture they may refer to still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The player captures this fixture, so it has to be taken out before the fixture is
        // destroyed.
        TWCopyOperationController::setSoundPlayer({});
        TWWorkspace::setURLHandler({});
    }
    // Runs an operation to its end; false when it did not end in time.
    static bool runToEnd(TWCopyOperation* operation) {
        // An operation may be deleted while the events are being processed. The guard then turns
        // null, which counts as ended and avoids a call on a deleted object.
        QPointer<TWCopyOperation> guard(operation);
        return waitFor([&] { return !guard || guard->hasEnded(); });
    }
    // Creates the folder as well as naming it, so a copy can start in it at once and listTree
    // shows just what the copy added.
    QString destination(const QString& name) {
        const QString path = scratch.path(name);
        QDir().mkpath(path);
        return path;
    }

    ArkivoTest::Scratch scratch;
    // Passed as the source of the copies that no document starts.
    QObject source;
    Gate gate;
    QStringList sounds;
};

TEST_F(CopyWindow, ExtractsByteIdenticalFilesOnItsOwnThreadAndEndsTheRow) {
    auto archive = ArkivoTest::MemoryArchive::open(
        scratch.backing, {{"materials|a.vmt", "alpha"}, {"materials|b|c.txt", std::string(300000, 'c')}, {"readme", "hello"}});
    const QString into = destination(QStringLiteral("out"));
    // The folder with one of its own files: the file comes once, inside the folder.
    TWCopyOperation* operation = controller().beginCopyOperation(
        &source, {itemAtPath(*archive, "materials"), itemAtPath(*archive, "materials/a.vmt"), itemAtPath(*archive, "readme")}, into);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->tag(), controller().tag());
    EXPECT_TRUE(controller().window()->isVisible());
    ASSERT_NE(controller().rowForTag(operation->tag()), nullptr);
    int changes = 0;
    QObject::connect(operation, &TWCopyOperation::changed, [&] { ++changes; });
    QPointer<TWCopyOperation> guard(operation);
    bool succeeded = false;
    // The result is read inside the signal because the wait below lasts until the operation is
    // deleted; afterwards there is nothing left to ask.
    QObject::connect(operation, &TWCopyOperation::ended, [&] { succeeded = operation->result().succeeded(); });
    ASSERT_TRUE(waitFor([&] { return !guard; }));

    EXPECT_TRUE(succeeded);
    // The nested a.vmt was also passed as an item of its own, yet there is neither a second copy
    // at the top level nor a numbered one beside the first.
    EXPECT_EQ(listTree(into), (QStringList{"materials/", "materials/a.vmt", "materials/b/", "materials/b/c.txt", "readme"}));
    EXPECT_EQ(readFile(into + "/materials/a.vmt"), "alpha");
    EXPECT_EQ(readFile(into + "/materials/b/c.txt"), QByteArray(300000, 'c'));
    EXPECT_EQ(readFile(into + "/readme"), "hello");
    EXPECT_GT(changes, 0);
    // A successful operation clears itself away: it leaves the controller's list, and the window
    // hides once no row is left. Compare the failing copy further down, whose row stays.
    EXPECT_TRUE(controller().operations().isEmpty());
    EXPECT_FALSE(controller().window()->isVisible());
    EXPECT_EQ(sounds, QStringList{"copy"});
    EXPECT_FALSE(TWBundle::pathForResource(QStringLiteral("copy"), QStringLiteral("wav"), QStringLiteral("sounds")).isEmpty());
}

TEST_F(CopyWindow, StageTextsFollowTheProgress) {
    auto archive = ArkivoTest::MemoryArchive::open(scratch.backing, {{"a", "x"}});
    // Built directly with the made-up tag 99 instead of through the controller, so the texts
    // depend just on the progress values that the loop feeds in.
    TWCopyOperation operation(&source, QStringLiteral("/somewhere/Desktop"), {{QStringLiteral("a"), itemAtPath(*archive, "a")}}, 99);
    struct Case {
        AKCopyStage stage;
        uint64_t total, done, bytes, totalBytes;
        const char* message;
        const char* informative;
    } cases[] = {
        {AKCopyStage::Preparing, 1, 0, 0, 0, "Preparing to copy to \"Desktop\"", "Preparing to copy 1 item"},
        {AKCopyStage::Preparing, 3, 0, 0, 0, "Preparing to copy to \"Desktop\"", "Preparing to copy 3 items"},
        {AKCopyStage::Copying, 3, 0, 1000, 4000, "Copying 3 items to \"Desktop\"", "1 KB of 4 KB"},
        {AKCopyStage::Copying, 3, 2, 3000, 4000, "Copying 1 item to \"Desktop\"", "3 KB of 4 KB"},
    };
    // While copying, the count is what remains: 3 items with 2 done gives "1 item", in the
    // singular. Sizes use steps of 1000, so 3000 of 4000 bytes reads "3 KB of 4 KB". The folder is
    // shown by its last path component.
    for (const Case& c : cases) {
        AKCopyProgress progress;
        progress.stage = c.stage;
        progress.destination = QStringLiteral("/somewhere/Desktop");
        progress.totalItemCount = c.total;
        progress.currentItemIndex = c.done;
        progress.currentBytes = c.bytes;
        progress.totalBytes = c.totalBytes;
        operation.updateProgress(progress);
        EXPECT_EQ(operation.messageText(), QLatin1String(c.message));
        EXPECT_EQ(operation.informativeText(), QLatin1String(c.informative));
    }
    // The operation now holds the last case, whose byte total is known, so the bar can show a
    // fraction: 3000 of 4000.
    EXPECT_FALSE(operation.isIndeterminate());
    EXPECT_EQ(operation.totalBytes(), 4000);
    EXPECT_EQ(operation.currentBytes(), 3000);
    // Rolling over replaces the progress line with what a click would do. Leaving brings the
    // progress text back without a new progress update.
    operation.setRolledOver(true);
    EXPECT_EQ(operation.informativeText(), QStringLiteral("Stop copying"));
    operation.setRolledOver(false);
    EXPECT_EQ(operation.informativeText(), QStringLiteral("3 KB of 4 KB"));
}

TEST_F(CopyWindow, StopMidFileLeavesNoFileUnderItsFinalName) {
    // 4 << 20 is 4 MiB, which must be more than the copy reads in one go. Otherwise the stream
    // would end with its first read and would not wait at the gate.
    auto archive = GatedArchive::open(scratch.backing, {4 << 20}, &gate);
    const QString into = destination(QStringLiteral("out"));
    TWCopyOperation* operation = controller().beginCopyOperation(&source, rootItems(*archive), into);
    ASSERT_TRUE(waitFor([&] { return gate.heldStreams == 1; })); // the first chunk is written
    // The tag is kept apart because the row is looked up again after the operation has been
    // deleted.
    const qint64 tag = operation->tag();
    QPointer<TWCopyOperation> guard(operation);
    bool cancelled = false;
    QObject::connect(operation, &TWCopyOperation::ended, [&] { cancelled = operation->result().cancelled; });
    // Stop comes before the gate opens. In the other order the copy could run to its end first,
    // and the test would see a success instead of a cancelled result.
    controller().rowForTag(tag)->stop(); // the row's stop button
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !guard; }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(listTree(into), QStringList()); // no file, no hidden partial file either
    EXPECT_EQ(controller().rowForTag(tag), nullptr);
    // A copy that the user stops makes the same sound as one that succeeds.
    EXPECT_EQ(sounds, QStringList{"copy"});
}

TEST_F(CopyWindow, AnExistingFileIsKeptAndTwoOperationsIntoOneFolderLoseNothing) {
    auto archive = ArkivoTest::MemoryArchive::open(
        scratch.backing, {{"readme", "new"}, {"maps|one.bsp", std::string(70000, '1')}, {"maps|two.bsp", std::string(90000, '2')}});
    const QString into = destination(QStringLiteral("out"));
    ArkivoTest::writeFile(into + "/readme", "mine");
    const QList<AKItem*> items{itemAtPath(*archive, "readme"), itemAtPath(*archive, "maps")};
    // The second copy starts without waiting for the first, so both choose names in the same
    // folder while the other may be writing. QPointer lets the wait below see each one being
    // deleted.
    QPointer<TWCopyOperation> first = controller().beginCopyOperation(&source, items, into);
    QPointer<TWCopyOperation> second = controller().beginCopyOperation(&source, items, into);
    ASSERT_TRUE(waitFor([&] { return !first && !second; }));
    // Folders merge and files get numbers: there is one "maps/", but "one.bsp" comes a second time
    // as "one-1.bsp". "readme" was there beforehand, so the two copies become "readme-1" and
    // "readme-2".
    EXPECT_EQ(listTree(into), (QStringList{"maps/", "maps/one-1.bsp", "maps/one.bsp", "maps/two-1.bsp", "maps/two.bsp",
                                           "readme", "readme-1", "readme-2"}));
    EXPECT_EQ(readFile(into + "/readme"), "mine");
    EXPECT_EQ(readFile(into + "/readme-1"), "new");
    EXPECT_EQ(readFile(into + "/readme-2"), "new");
    // Which operation got the plain name depends on timing, so both names are checked against the
    // same content.
    for (const char* name : {"one", "one-1"}) EXPECT_EQ(readFile(into + "/maps/" + name + ".bsp"), QByteArray(70000, '1'));
    for (const char* name : {"two", "two-1"}) EXPECT_EQ(readFile(into + "/maps/" + name + ".bsp"), QByteArray(90000, '2'));
}

TEST_F(CopyWindow, SkippedOrShortItemsAreNotASuccessAndTheRowSaysSo) {
    using Stream = ArkivoTest::Entry::Stream;
    // Of the three entries one is sound, one has a stream that comes up short and one has a stream
    // that cannot be created. That makes the 2 in the message expected below.
    auto archive = ArkivoTest::MemoryArchive::open(
        scratch.backing, {{"good.txt", "fine"}, {"short.bin", "abc", true, Stream::Short}, {"gone.bin", "x", true, Stream::CannotCreate}});
    const QString into = destination(QStringLiteral("out"));
    TWAppState::shared().interfaceSounds = 0; // the desktop's event sounds are off
    TWCopyOperation* operation = controller().beginCopyOperation(&source, rootItems(*archive), into);
    // This waits for the end and not for deletion: with failures the operation stays, together
    // with its row, and a wait for a null pointer would time out.
    ASSERT_TRUE(runToEnd(operation));
    TWAppState::shared().interfaceSounds = 1;
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_TRUE(operation->endedWithFailures());
    EXPECT_EQ(operation->messageText(), QStringLiteral("2 items could not be copied to \"out\""));
    EXPECT_FALSE(operation->informativeText().isEmpty());
    TWCopyOperationViewController* row = controller().rowForTag(operation->tag());
    ASSERT_NE(row, nullptr); // kept until dismissed
    EXPECT_EQ(row->messageField()->text(), operation->messageText());
    EXPECT_EQ(listTree(into), QStringList{"good.txt"}); // nothing incomplete under a final name
    QPointer<TWCopyOperation> guard(operation);
    // On a row whose operation has ended, stop dismisses it. That deletes the operation and
    // empties the controller's list.
    row->stop();
    ASSERT_TRUE(waitFor([&] { return !guard; }));
    EXPECT_TRUE(controller().operations().isEmpty());
}

TEST_F(CopyWindow, RowsAlternateWithTheNewestOnTopAndEndingOneShrinksTheWindow) {
    // The middle copy gets a gate of its own so that it can finish while the other two stay held
    // and keep their rows.
    Gate middleGate;
    auto outer = GatedArchive::open(scratch.backing, {1 << 20, 1 << 20}, &gate);
    auto middle = GatedArchive::open(scratch.backing, {1 << 20}, &middleGate);
    QList<QPointer<TWCopyOperation>> operations;
    operations << controller().beginCopyOperation(&source, {rootItems(*outer)[0]}, destination(QStringLiteral("out0")));
    operations << controller().beginCopyOperation(&source, rootItems(*middle), destination(QStringLiteral("out1")));
    operations << controller().beginCopyOperation(&source, {rootItems(*outer)[1]}, destination(QStringLiteral("out2")));
    // All three must be held before the rows are read. The outer files share one gate, hence a
    // count of 2 there and 1 on the other.
    ASSERT_TRUE(waitFor([&] { return gate.heldStreams == 2 && middleGate.heldStreams == 1; }));
    const QList<TWCopyOperationView*> rows = controller().contentView()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->tag(), operations[2]->tag()); // top down: newest first
    EXPECT_EQ(rows[2]->tag(), operations[0]->tag());
    EXPECT_LT(rows[0]->y(), rows[1]->y());
    // Neighbours differ, so with two colours the top and bottom rows share one. That is what makes
    // the removal of the middle row interesting.
    EXPECT_NE(rows[0]->colorType(), rows[1]->colorType());
    EXPECT_NE(rows[1]->colorType(), rows[2]->colorType());
    // A separator belongs to the row below it, so the topmost row has none. Three rows therefore
    // have two separators.
    EXPECT_EQ(rows[0]->separatorView(), nullptr);
    ASSERT_NE(rows[1]->separatorView(), nullptr);
    EXPECT_TRUE(rows[1]->description().endsWith(QStringLiteral("; ^__separator")));
    const int height = controller().window()->height();
    // Three rows of 68 and two separators of 1 make 206.
    EXPECT_EQ(height, 3 * 68 + 2);

    controller().rowForTag(operations[1]->tag())->stop();
    middleGate.open();
    ASSERT_TRUE(waitFor([&] { return !operations[1]; }));
    // The list is read afresh because the earlier one still holds the pointer of the stopped row,
    // which must not be used any more.
    const QList<TWCopyOperationView*> left = controller().contentView()->rows();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0]->tag(), operations[2]->tag());
    EXPECT_NE(left[0]->colorType(), left[1]->colorType()); // the oldest switched
    EXPECT_EQ(left[1]->colorType(), rows[2]->colorType());
    // One row and its separator go: 206 - 69 = 137, which is 2 * 68 + 1. The lower row then starts
    // at 69, below the first row and the separator.
    EXPECT_EQ(controller().window()->height(), height - 69);
    EXPECT_EQ(left[1]->y(), 68 + 1);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return controller().operations().isEmpty(); }));
}

TEST_F(CopyWindow, ClosingTheDocumentMidCopyCancelsAndJoinsAndKeepsCompleteFiles) {
    // A document over a package whose second file is held mid-copy.
    auto* document = new TWVPKDocument(scratch.backing, GatedArchive::open(scratch.backing, {1000, 4 << 20}, &gate),
                                       QStringLiteral("Source Addon file"));
    const QString into = destination(QStringLiteral("out"));
    // The document itself is the source here, which ties the copy to it: deleting the document has
    // to end this operation.
    QPointer<TWCopyOperation> operation = controller().beginCopyOperation(document, rootItems(*document->file()), into);
    ASSERT_TRUE(waitFor([&] { return gate.heldStreams == 1; }));
    // The held read goes on a moment later, while closing waits for the thread.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.open();
    });
    // The delete blocks until the copy thread is done, and that thread sits at the gate. Opening
    // the gate from this thread afterwards would be too late, so a helper thread does it after 100
    // ms.
    delete document; // what closing does once the window has gone
    release.join();
    // The operation is deleted through a posted event, and no event loop has run since the delete,
    // so the event is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(operation);
    EXPECT_TRUE(controller().operations().isEmpty());
    EXPECT_EQ(listTree(into), QStringList{"held-0.bin"}); // the complete file stays, the partial one is gone
    EXPECT_EQ(QFileInfo(into + "/held-0.bin").size(), 1000);
}

TEST_F(CopyWindow, OpenWithExtractsIntoAPrivateStagingFolderAndOpensTheCompleteFile) {
    auto archive = ArkivoTest::MemoryArchive::open(scratch.backing, {{"notes|read me.txt", "open me"}});
    QList<QUrl> opened;
    // The handler takes the place of the desktop, so no application starts. Returning true reports
    // the URL as opened.
    TWWorkspace::setURLHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    QPointer<TWCopyOperation> operation =
        TWExtractCommands::openWithDefaultApplication(&source, itemAtPath(*archive, "notes/read me.txt"));
    ASSERT_TRUE(operation);
    // Opening happens in a handler of the ended signal, so once the operation has been deleted the
    // URL has been recorded.
    ASSERT_TRUE(waitFor([&] { return !operation; }));
    ASSERT_EQ(opened.size(), 1);
    // The space in "read me.txt" also checks that the path survives the way into a URL and back.
    const QString file = opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("read me.txt"));
    EXPECT_EQ(readFile(file), "open me");
    // 0700 means that the owner alone can list or enter the folder. It is the file's direct
    // parent, so the archive's "notes" folder is not recreated in it.
    EXPECT_EQ(modeOf(QFileInfo(file).path()), 0700);
    EXPECT_TRUE(TWStagingFolders::stagingFolders().contains(QFileInfo(file).path()));
    // A folder is not opened this way.
    EXPECT_EQ(TWExtractCommands::openWithDefaultApplication(&source, itemAtPath(*archive, "notes")), nullptr);
}

TEST_F(CopyWindow, ExtractAllAsksForAFolderAndExtractsEveryVisibleItem) {
    ArchiveFixtures::Folder folder;
    TWError error;
    QPointer<TWHLDocument> document = TWHLDocument::openDocument(ArchiveFixtures::writeBrowsingVPK(folder), &error);
    ASSERT_TRUE(document);
    // The context menu offers the commands that fit the selection.
    auto menuTexts = [&] {
        // The menu is brought up to date on request, so each call does that first; otherwise it
        // would list the commands for an earlier selection. Disabled entries are left out.
        document->menuNeedsUpdate(document->listViewMenu());
        QStringList texts;
        for (const QAction* action : document->listViewMenu()->actions())
            if (!action->isSeparator() && action->isEnabled()) texts << action->text();
        return texts;
    };
    // Nothing is selected yet, so there is nothing for this command to extract.
    EXPECT_FALSE(menuTexts().contains(QStringLiteral("Extract To…")));
    const QModelIndex readme = document->model()->indexForItem(itemAtPath(*document->file(), "readme"));
    document->outlineView()->selectionModel()->select(readme, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const char* text : {"Open With Default Application", "Extract To…", "Extract All…", "Reveal Package in File Manager"})
        EXPECT_TRUE(menuTexts().contains(QString::fromUtf8(text))) << text;

    const QString into = destination(QStringLiteral("all"));
    // The folder dialog is answered as a user would: the folder typed in, then Choose.
    QTimer::singleShot(50, [&] {
        // The timer is set before the trigger because the folder dialog runs its own event loop
        // inside that call. The timer fires in that loop, and the trigger returns after the dialog
        // has been accepted.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(into);
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    TWDocumentCopyCommands::of(document)->extractAllAction()->trigger();
    // An empty list alone would also be true if no copy had started, so the wait asks for one of
    // the extracted files as well.
    ASSERT_TRUE(waitFor([&] { return controller().operations().isEmpty() && QFile::exists(into + "/sound/ding.wav"); }));
    EXPECT_EQ(listTree(into), (QStringList{"addoninfo.txt", "materials/", "materials/a_floor.vtf", "materials/b_wall.vmt",
                                           "materials/c_sky.txt", "readme", "sound/", "sound/ding.wav"}));
    EXPECT_EQ(readFile(into + "/materials/c_sky.txt"), "sky sky sky sky sky sky");
    document->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
