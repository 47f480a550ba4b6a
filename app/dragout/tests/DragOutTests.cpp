// Drag-out on a private session bus: a KDE file manager played by a separate process reads the
// drag's two drag-extraction entries and calls the extraction object; the uri-list is staged
// only when asked, completely, into a 0700 folder that outlives the drop; the launcher entry
// and the notification service hear of the copies.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "CopyFixtures.h"
#include "app/copy/TWCopyOperation.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/dragout/TWDndExtractService.h"
#include "app/dragout/TWDragOutData.h"
#include "app/dragout/TWStagingFolders.h"

using namespace CopyFixtures;
using ArkivoTest::listTree;
using ArkivoTest::readFile;

namespace {

// The notification service and the dock, on a connection of their own.
class DesktopListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Updates are kept in order of arrival, so a test can look at the last state as well as at
    // earlier ones.
    QList<QVariantMap> launcherUpdates;
    QStringList summaries;

public slots:
    // Marked scriptable because the object is registered with ExportScriptableSlots, which exports
    // no other slots. The parameter types must keep matching the signature that callers of the
    // notification interface use.
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&,
                             const QStringList&, const QVariantMap&, int) {
        summaries << summary;
        // The count after appending serves as the notification id, so the first is 1 and none is
        // 0.
        return uint(summaries.size());
    }
    // Not scriptable, as it isn't called by name over the bus: the test connects it to a broadcast
    // signal.
    void launcherUpdate(const QString&, const QVariantMap& properties) { launcherUpdates << properties; }
};

// Opens a small archive for each test and stops copies before closing it. Tests get their drags
// through the list model, so they cover the same path as a drag from the window.
class DragOut : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs, which is why it checks
        // the document for null.
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        // An empty player keeps the copies silent; TearDown clears it again because the setting is
        // shared by the process.
        TWCopyOperationController::setSoundPlayer([](const QString&) {});
        TWError error;
        document = TWHLDocument::openDocument(ArchiveFixtures::writeBrowsingVPK(folder), &error);
        ASSERT_TRUE(document) << error.description().toStdString();
    }
    void TearDown() override {
        // Copies read from the document's items, so they have to be finished before the window
        // closes.
        TWCopyOperationController::sharedController().cancelAndJoinAll();
        if (document) document->window()->close();
        // Deletions put off with deleteLater wait for an event loop that may not run between
        // tests. Sending them now keeps this test's objects out of the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TWCopyOperationController::setSoundPlayer({});
    }
    // What the list view hands the drag for the rows of these paths.
    QMimeData* dragOf(const QStringList& paths) {
        // Goes from path to item to model index, since the model builds a drag from rows. The
        // caller owns the returned data.
        QModelIndexList rows;
        for (const QString& path : paths) {
            AKItem* item = itemAtPath(*document->file(), path);
            rows << document->model()->indexForItem(item);
        }
        return document->model()->mimeData(rows);
    }
    QString destination(const QString& name) {
        const QString path = scratch.path(name);
        // The extraction object accepts only an existing folder, so the destination is made
        // beforehand.
        QDir().mkpath(path);
        return path;
    }
    // A separate process calls the extraction object, as a file manager does on a drop.
    static int callExtract(const QByteArray& service, const QByteArray& path, const QString& folder) {
        // Returns 0 when the call was accepted. With --print-reply the client waits for the answer
        // and exits with another code when it is an error, so a refusal shows in the result.
        QProcess client;
        client.start(QStringLiteral("dbus-send"),
                     {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + service,
                      QString::fromUtf8(path), QStringLiteral("org.kde.ark.DndExtract.extractSelectedFilesTo"),
                      QStringLiteral("string:") + folder});
        // The answer needs our event loop.
        waitFor([&] { return client.state() == QProcess::NotRunning; });
        // A client that crashed gives -1, so its exit code can't be mistaken for success.
        return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }

    ArchiveFixtures::Folder folder;
    ArkivoTest::Scratch scratch;
    // A QPointer, because the document may be deleted once its window closes.
    QPointer<TWHLDocument> document;
};

TEST_F(DragOut, AKdeFileManagerReadsTheTwoEntriesAndExtractsIntoItsFolder) {
    // The list belongs to the whole process and may hold folders of earlier tests, so it is
    // compared with its own earlier state and not with an empty list.
    const QStringList stagedBefore = TWStagingFolders::stagingFolders();
    std::unique_ptr<QMimeData> drag(dragOf({"materials", "readme"}));
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(TWStagingFolders::stagingFolders(), stagedBefore); // nothing extracted to start a drag
    const QByteArray service = drag->data(QLatin1String(TWDndExtractService::ServiceMimeType));
    const QByteArray path = drag->data(QLatin1String(TWDndExtractService::PathMimeType));
    // The unique connection name is expected here, so the target reaches this very process even
    // when others run.
    EXPECT_EQ(service, QDBusConnection::sessionBus().baseService().toUtf8());
    ASSERT_FALSE(path.isEmpty());
    drag.reset(); // the drag has ended when the target calls

    const QString into = destination(QStringLiteral("Desktop"));
    // The object must still answer although the drag data were deleted above; it belongs to the
    // document.
    ASSERT_EQ(callExtract(service, path, into), 0);
    // An accepted call only means that the copy began, so the test waits for it to end. The file
    // check makes sure an empty operation list isn't taken for a finished copy when nothing was
    // written.
    ASSERT_TRUE(waitFor([&] { return TWCopyOperationController::sharedController().operations().isEmpty() &&
                                     QFile::exists(into + "/readme"); }));
    // The whole tree is compared, so an extra file fails the test as surely as a lost one.
    EXPECT_EQ(listTree(into), (QStringList{"materials/", "materials/a_floor.vtf", "materials/b_wall.vmt",
                                           "materials/c_sky.txt", "readme"}));
    EXPECT_EQ(readFile(into + "/materials/a_floor.vtf"), QByteArray(600, 7));
    EXPECT_EQ(readFile(into + "/materials/b_wall.vmt"), "LightmappedGeneric {}");
    EXPECT_EQ(readFile(into + "/readme"), "no extension at all");
}

TEST_F(DragOut, TheExtractionObjectRefusesWhatIsNotAFolder) {
    std::unique_ptr<QMimeData> drag(dragOf({"readme"}));
    const QByteArray service = drag->data(QLatin1String(TWDndExtractService::ServiceMimeType));
    const QByteArray path = drag->data(QLatin1String(TWDndExtractService::PathMimeType));
    ArkivoTest::writeFile(scratch.path(QStringLiteral("plain")), "not a folder");
    // The plain file exists but is no folder, the relative path isn't absolute, and the last path
    // doesn't exist.
    for (const QString& target : {scratch.path(QStringLiteral("plain")), QStringLiteral("relative/folder"), scratch.path(QStringLiteral("missing"))})
        EXPECT_NE(callExtract(service, path, target), 0) << target.toStdString();
    // No wait is needed: a refusal returns before any operation is begun.
    EXPECT_TRUE(TWCopyOperationController::sharedController().operations().isEmpty());
}

TEST_F(DragOut, TheUriListIsStagedWhenAskedCompleteInAPrivateFolderThatOutlivesTheDrop) {
    std::unique_ptr<QMimeData> drag(dragOf({"materials", "sound/ding.wav"}));
    // This call blocks until the files are staged, with events still handled meanwhile.
    const QList<QUrl> urls = drag->urls(); // the target asks on the drop
    // Two items were dragged, so two URLs are expected. The three files inside materials travel
    // with their folder and get no URL of their own.
    ASSERT_EQ(urls.size(), 2);
    const QString staging = QFileInfo(urls.first().toLocalFile()).path();
    // ding.wav lies beside materials, without its sound folder, because a dragged item is placed
    // at the top level.
    EXPECT_EQ(QFileInfo(urls.last().toLocalFile()).path(), staging);
    EXPECT_EQ(modeOf(staging), 0700);
    EXPECT_EQ(drag->data(QStringLiteral("text/uri-list")).count("\r\n"), 2); // asked again: the same files
    // One entry after two requests shows that the second request made no new folder.
    EXPECT_EQ(TWStagingFolders::stagingFolders().count(staging), 1);
    drag.reset(); // the drag is over; a slow target copies later
    EXPECT_EQ(listTree(staging), (QStringList{"ding.wav", "materials/", "materials/a_floor.vtf", "materials/b_wall.vmt",
                                              "materials/c_sky.txt"}));
    EXPECT_EQ(readFile(staging + "/ding.wav"), QByteArray(40, 1));
    EXPECT_EQ(readFile(staging + "/materials/a_floor.vtf"), QByteArray(600, 7));
    // A second drag gets a folder of its own, so nothing of the first comes along.
    std::unique_ptr<QMimeData> next(dragOf({"readme"}));
    // value(0) gives an empty URL when nothing was staged, so the checks below fail instead of the
    // test reading past the list.
    const QString nextStaging = QFileInfo(next->urls().value(0).toLocalFile()).path();
    EXPECT_NE(nextStaging, staging);
    EXPECT_EQ(listTree(nextStaging), QStringList{"readme"});
    TWStagingFolders::removeStagingFolders(); // what quitting does
    EXPECT_FALSE(QFileInfo::exists(staging));
}

TEST_F(DragOut, TheLauncherShowsProgressAndALongCopyEndsWithANotification) {
    DesktopListener listener;
    // A second connection makes the messages cross the bus, as they would between this application
    // and a real desktop.
    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
    // The name can have one owner, so this needs a bus on which no notification service has taken
    // it.
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &listener,
                                       QDBusConnection::ExportScriptableSlots));
    // The empty service and path match any sender and any object, so the test needn't know where
    // the updates come from.
    ASSERT_TRUE(desktop.connect({}, {}, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                                &listener, SLOT(launcherUpdate(QString,QVariantMap))));
    TWCopyOperationController::setNotificationThreshold(0); // every copy counts as long
    QPointer<TWCopyOperation> operation = TWCopyOperationController::sharedController().beginCopyOperation(
        document, {itemAtPath(*document->file(), "materials")}, destination(QStringLiteral("out")));
    // Waits for three things that may come in any order: the operation is gone, a notification
    // arrived, and the latest update hides the progress. The isEmpty test must precede last(),
    // which needs a filled list.
    ASSERT_TRUE(waitFor([&] { return !operation && !listener.summaries.isEmpty() && !listener.launcherUpdates.isEmpty() &&
                                     !listener.launcherUpdates.last().value(QStringLiteral("progress-visible")).toBool(); }));
    // The threshold is shared by the process, so it is raised again for the tests that follow.
    TWCopyOperationController::setNotificationThreshold(10000);
    EXPECT_EQ(listener.summaries, QStringList{"Copying finished"});
    // The wait ended on a hidden state, so a visible one must be found among the earlier updates.
    bool sawRunning = false;
    for (const QVariantMap& update : listener.launcherUpdates)
        sawRunning |= update.value(QStringLiteral("progress-visible")).toBool();
    EXPECT_TRUE(sawRunning);
    // Named connections stay registered with Qt until they are disconnected by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
}

} // namespace

#include "DragOutTests.moc"
