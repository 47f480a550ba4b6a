// New Package offscreen: packing a folder through the dialog's settings gives a package that
// opens as a document and holds the folder's bytes; a stop mid-way leaves nothing under the
// final name and an older package as it was; a failure names the file in the row and an
// alert; addon folders say their game and title; a folder dropped onto the main window asks
// to be packed.
#include "app/TWBundleInfo.h"
#include "app/controller/TWAppController.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/copy/TWCopyOperationView.h"
#include "app/documents/TWDocumentController.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/newpackage/TWNewPackageCommands.h"
#include "app/newpackage/TWNewPackageDialog.h"
#include "app/newpackage/TWPackOperation.h"
#include "archive/AKArchiveFile.h"
#include "archive/AKFile.h"
#include "archive/AKFolder.h"
#include "platform/TWUserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Missing parent folders are made first and an existing file is replaced. A failed ASSERT leaves
// only this helper; the calling test is marked as failed but goes on.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file below the folder by its path relative to it, with its bytes.
std::map<QString, QByteArray> filesBelow(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be read is left out, so it shows up as a difference when two maps are
        // compared.
        if (file.open(QIODevice::ReadOnly)) files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

// Every file of a package by its path, read through the archive's own streams.
std::map<QString, QByteArray> filesInPackage(const QString& path) {
    std::map<QString, QByteArray> files;
    auto archive = AKArchiveFile::archiveFileWithContentsOfFile(path, AKArchiveFileDefaultMode, true, {});
    // An unreadable package gives an empty map, which makes the comparison fail instead of
    // crashing the test.
    if (!archive || !archive->items()) return files;
    // Folders do not survive the cast and are skipped. A leading slash is cut, so
    // "/scripts/empty.txt" gets the same key that filesBelow() gives the file on disk.
    for (AKItem* item : archive->allItems())
        if (auto* file = dynamic_cast<AKFile*>(item)) files[item->path().mid(item->path().startsWith('/') ? 1 : 0)] = file->data();
    return files;
}

// What is left in a folder besides the named files: temporaries of a writer, say.
QStringList namesIn(const QString& folder) {
    // The fixed order by name lets a test compare the whole list at once. Subfolders are neither
    // listed nor entered.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The version field of a VPK directory file (after the four signature bytes).
int storedVersion(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray header = file.read(8);
    if (header.size() < 8) return -1;
    // The field is little-endian: bytes 2, 0, 0, 0 give 2. The casts to unsigned keep a byte of
    // 128 or more from spreading its sign over the higher bits.
    return int(uint8_t(header[4]) | uint8_t(header[5]) << 8 | uint8_t(header[6]) << 16 | uint8_t(header[7]) << 24);
}

// Waits by running the event loop, which the queued progress reports and start calls need in order
// to arrive; a plain sleep would block them. A false return means the time ran out.
bool waitFor(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QTest::qWait(5);
    }
    return true;
}

// Gives each test a new temporary folder holding one small addon. Its files cover the cases a
// writer can trip over: an empty file, a nested one, a name with spaces and a non-ASCII letter,
// and sizes from a few bytes to 300004.
class NewPackage : public ::testing::Test {
protected:
    void SetUp() override {
        TWRegisterArchiveDocuments();
        // Keeps the end of an operation silent during the tests; TearDown takes this player out
        // again.
        TWCopyOperationController::setSoundPlayer([](const QString&) {});
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        source = dir.filePath(QStringLiteral("My Addon"));
        put(source + "/addoninfo.txt", "\"AddonInfo\"\n{\n\taddontitle \"Crates and Barrels\"\n\taddonSteamAppID 550\n}\n");
        put(source + "/materials/models/crate.vmt", "\"VertexLitGeneric\"\n{\n\t\"$basetexture\" \"models/crate\"\n}\n");
        put(source + "/materials/models/crate.vtf", QByteArray(70000, 'v'));
        put(source + QString::fromUtf8("/sound/übung mit leerzeichen.wav"), QByteArray(3000, 'w'));
        put(source + "/scripts/empty.txt", QByteArray());
        put(source + "/scripts/nested/deeper/long.txt", QByteArray(300000, 'l') + "end\n");
    }
    void TearDown() override {
        for (TWDocument* document : TWDocumentController::shared().documents())
            if (document->window()) document->window()->close();
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        // Operations still running are joined before the fixture's members go, because the
        // temporary folder they may be reading is deleted with them.
        TWCopyOperationController::sharedController().cancelAndJoinAll();
        // Closing a widget only posts its deletion. Delivering those events here keeps leftovers
        // out of the next test's search through the top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TWCopyOperationController::setSoundPlayer({});
    }
    // What an operation ended with, taken as it ends (a successful one goes right after).
    struct Outcome {
        bool ended = false;
        bool failed = false;
        QString error;
        QStringList written;
        qint64 tag = 0;
        QString notice; // the desktop notification's text
    };
    // Packs with the dialog's settings as Create would, and waits for the end.
    static Outcome packAndWait(const TWNewPackageModel& settings) {
        Outcome outcome;
        TWPackOperation* operation = TWNewPackageCommands::startPacking(settings);
        // Refused settings leave ended false, which tells the caller that nothing was started.
        if (!operation) return outcome;
        outcome.tag = operation->tag();
        // This connection is in time because startPacking only queues the start, which runs once
        // waitFor turns the event loop. Slots run in the order they were connected, so
        // packingEnded has already opened the document when the outcome is filled in.
        QObject::connect(operation, &TWCopyOperation::ended, operation, [&outcome, operation] {
            // Everything is copied out now, as the operation may be deleted soon after it ends.
            outcome = {true, operation->endedWithFailures(), operation->errorMessage(), operation->writtenPaths(),
                       operation->tag(), operation->endNotificationText()};
        });
        EXPECT_TRUE(waitFor([&] { return outcome.ended; }));
        return outcome;
    }
    // Compares file infos instead of strings, so two spellings of one path match. The result is
    // also null when the document at the path is of another class.
    static TWHLDocument* documentAt(const QString& path) {
        for (TWDocument* document : TWDocumentController::shared().documents())
            if (QFileInfo(document->fileName()) == QFileInfo(path)) return qobject_cast<TWHLDocument*>(document);
        return nullptr;
    }
    QTemporaryDir dir;
    QString source;
};

// Sets each row's options through the dialog's real fields, packs with the resulting model, and
// compares the files made, the stored version and the whole contents with the source folder.
TEST_F(NewPackage, TheDialogsSettingsPackAFolderIntoAPackageThatOpensAndEqualsIt) {
    const struct {
        const char* name;
        int versionIndex; // in the version menu
        bool split;
        int splitMiB;
        const char* preload;
        int expectedVersion;
        QStringList files; // what appears in the folder
    } rows[] = {
        {"single v2", 0, false, 200, "", 2, {"single v2.vpk"}},
        {"single v1 preload", 1, false, 200, "vmt, .TXT", 1, {"single v1 preload.vpk"}},
        // 1 MiB archives: the 300 KB and 70 KB files share the first, the rest follow.
        {"split v2", 0, true, 1, "vmt", 2, {"split v2_000.vpk", "split v2_dir.vpk"}},
    };
    // Read once for all rows: the packages go into folders beside the source, so packing does not
    // change what is expected.
    const std::map<QString, QByteArray> expected = filesBelow(source);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own output folder, so the listing after the pack shows exactly what
        // that pack left behind.
        const QString out = dir.filePath(QStringLiteral("out ") + row.name);
        QDir().mkpath(out);
        TWNewPackageDialog dialog(source);
        // The defaults are checked before any field is touched, so they are those of a freshly
        // made dialog.
        EXPECT_EQ(dialog.outputField()->text(), dir.filePath(QStringLiteral("My Addon.vpk"))) << "named after the folder, beside it";
        EXPECT_EQ(dialog.versionMenu()->currentData().toInt(), 2) << "version 2 unless changed";
        EXPECT_FALSE(dialog.splitCheckBox()->isChecked());
        EXPECT_EQ(dialog.splitSizeField()->value(), 200);
        dialog.outputField()->setText(out + "/" + row.name); // ".vpk" is added
        dialog.versionMenu()->setCurrentIndex(row.versionIndex);
        dialog.splitCheckBox()->setChecked(row.split);
        dialog.splitSizeField()->setValue(row.splitMiB);
        dialog.preloadField()->setText(QLatin1String(row.preload));
        const TWNewPackageModel settings = dialog.model();
        EXPECT_EQ(settings.version(), row.expectedVersion);

        const Outcome outcome = packAndWait(settings);
        ASSERT_TRUE(outcome.ended);
        EXPECT_FALSE(outcome.failed) << outcome.error.toStdString();
        EXPECT_EQ(outcome.notice, QStringLiteral("Packing finished")) << "a pack is not called a copy";
        EXPECT_EQ(namesIn(out), row.files) << "no temporary file is left";
        const QString package = settings.directoryPath();
        // value(0) gives an empty string if nothing was written, so the check fails without
        // reading past the list.
        EXPECT_EQ(outcome.written.value(0), package);
        TWHLDocument* document = documentAt(package);
        ASSERT_TRUE(document) << "the new package opens as a document";
        EXPECT_TRUE(document->window()->isVisible());
        EXPECT_EQ(storedVersion(package), row.expectedVersion);
        // Both the set of paths and the bytes must match, so the empty file has to be present as
        // an entry without data.
        EXPECT_EQ(filesInPackage(package), expected);
        // The document is closed and its deletion delivered before the next row opens another.
        document->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Holds the writer inside its progress hook so that the stop surely lands while it is working,
// then checks the disk, the copy window and the documents.
TEST_F(NewPackage, StopMidWayLeavesNoFinalFileAndAnOlderPackageAsItWas) {
    const QString output = dir.filePath(QStringLiteral("crates.vpk"));
    // The old file need not be a real package; only its bytes are compared afterwards.
    put(output, "the older package");
    TWNewPackageModel settings(source);
    settings.setOutputPath(output);

    std::mutex lock;
    std::condition_variable changed;
    // Both flags are shared by the two threads and are touched only with the lock held.
    bool writerHeld = false, released = false;
    // Made by hand and not through startPacking, so that the test sets the hook itself and decides
    // when the operation starts.
    auto* operation = new TWPackOperation(nullptr, settings, TWCopyOperation::nextTag());
    // The writer stops at its first report, with its temporaries written, until the stop.
    operation->setWorkerProgressHook([&](uint64_t, uint64_t) {
        // The first report stays in this wait until the test sets released. Later reports find it
        // already true and pass straight through, and the condition also covers a wake-up that
        // comes too early.
        std::unique_lock guard(lock);
        writerHeld = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    });
    QSignalSpy endedSpy(operation, &TWCopyOperation::ended);
    // Turns null when the operation is deleted, which makes its removal visible without touching a
    // dead object.
    QPointer<TWPackOperation> guard(operation);
    TWCopyOperationController& controller = TWCopyOperationController::sharedController();
    controller.addOperation(operation);
    operation->start();
    // The GUI thread keeps handling events while the writer is held, and takes the lock only for
    // each short look at the flag.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard held(lock);
        return writerHeld;
    }));
    // Copied now, because the row is looked up again after the operation may be gone.
    const qint64 tag = operation->tag();
    TWCopyOperationViewController* row = controller.rowForTag(tag);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->view()->isVisibleTo(controller.window())) << "the operation has its own row";
    // The stop has to come before the release; the other way round the writer could run on to a
    // complete package.
    row->stop();
    {
        std::lock_guard held(lock);
        released = true;
    }
    changed.notify_all();
    // The operation may be deleted as soon as it ends, so its disappearance counts as an end too.
    ASSERT_TRUE(waitFor([&] { return endedSpy.count() == 1 || !guard; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only files are listed, so the source folder that sits in the same place does not appear.
    EXPECT_EQ(namesIn(dir.path()), QStringList{"crates.vpk"}) << "no temporary is left";
    QFile older(output);
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("the older package"));
    EXPECT_FALSE(documentAt(output)) << "nothing opens after a stop";
    EXPECT_TRUE(TWDocumentController::shared().openAlerts().isEmpty()) << "a stop is no failure";
    EXPECT_FALSE(guard) << "the stopped operation goes";
    EXPECT_FALSE(controller.rowForTag(tag)) << "and its row";
}

// Packs two folders that the writer must refuse, one for a file's name and one for a file's size,
// and follows the same message through the operation, its row and the alert.
TEST_F(NewPackage, AFailureShowsTheWritersMessageNamingTheFileInTheRowAndAnAlert) {
    const struct {
        const char* name;
        QByteArray fileName; // made in the folder, as bytes
        bool sparse4GiB;
    } rows[] = {
        {"a name that is not UTF-8", QByteArray("bad\xff name.txt"), false},
        {"a file the 32-bit lengths cannot hold", QByteArray("<b>huge.bin"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder of its own per row makes the bad file its only content, so the message can be
        // about no other file.
        QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.path()) + "/" + row.fileName;
        // By bytes: a decoded name would have its stray byte replaced.
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        // Extends the file to 4294967297 bytes, two more than 32 bits can hold, without writing
        // them; where sparse files are supported it takes hardly any disk space.
        if (row.sparse4GiB) {
            ASSERT_EQ(::ftruncate(fd, (off_t(1) << 32) + 1), 0);
        }
        ::close(fd);
        TWNewPackageModel settings(folder.path());
        // The package goes outside the folder being packed, so its absence can be checked apart
        // from the source.
        settings.setOutputPath(dir.filePath(QStringLiteral("failed.vpk")));
        const Outcome outcome = packAndWait(settings);
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.notice, QStringLiteral("\"failed.vpk\" could not be made"));
        const QString message = outcome.error;
        // For the first row only the part before the stray byte is looked for, as that byte has no
        // certain form once decoded. The second row expects the name with its angle brackets
        // intact.
        EXPECT_TRUE(message.contains(QString::fromUtf8(row.sparse4GiB ? "<b>huge.bin" : "bad"))) << message.toStdString();
        TWCopyOperationViewController* row_ = TWCopyOperationController::sharedController().rowForTag(outcome.tag);
        ASSERT_TRUE(row_) << "the failed row stays";
        EXPECT_EQ(row_->messageField()->text(), QStringLiteral("\"failed.vpk\" could not be made"));
        EXPECT_EQ(row_->informativeField()->text(), message);
        QMessageBox* alert = nullptr;
        // The alert is shown without being returned to anyone, so it is found among the top-level
        // widgets by its object name.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("TWNewPackageFailureAlert") && widget->isVisible())
                alert = qobject_cast<QMessageBox*>(widget);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QString::fromUtf8("The package “failed.vpk” could not be made."));
        EXPECT_EQ(alert->informativeText(), message);
        // A file's name is shown as it is, never read as markup.
        const auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        // Without this label the next line would dereference null, so the test stops here if Qt
        // does not provide it.
        ASSERT_TRUE(informative);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        alert->close();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("failed.vpk"))));
        ::unlink(path.constData()); // a name that does not decode is beyond the folder's own clean-up
        row_->stop(); // dismisses it
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Rewrites the addon description between dialogs. Each dialog reads it when it is made, so every
// change needs a new one.
TEST_F(NewPackage, AnAddonFolderSaysItsGameAndTitleAsPackDoesAndABrokenOneIsNotCreated) {
    TWNewPackageDialog addon(source);
    // The dialog is never shown, so isVisible() would be false for all its labels. isVisibleTo()
    // asks whether the label would appear if the dialog did.
    EXPECT_TRUE(addon.addonLabel()->isVisibleTo(&addon));
    EXPECT_EQ(addon.addonLabel()->text(), QStringLiteral("Addon for Steam app 550: Crates and Barrels"));
    EXPECT_TRUE(addon.createButton()->isEnabled());
    EXPECT_FALSE(addon.problemLabel()->isVisibleTo(&addon));
    // Ticking the box emits toggled, which runs update() at once, so the label can be checked on
    // the next line.
    addon.splitCheckBox()->setChecked(true);
    EXPECT_TRUE(addon.problemLabel()->isVisibleTo(&addon)) << "a split addon is warned about";
    EXPECT_TRUE(addon.problemLabel()->text().contains(QStringLiteral("one file")));
    EXPECT_TRUE(addon.createButton()->isEnabled()) << "a warning does not stop packing";

    put(source + "/addoninfo.txt", "\"AddonInfo\" { addontitle \"<b>Bold</b> crates\" addonSteamAppID 550 }\n");
    TWNewPackageDialog marked(source);
    EXPECT_EQ(marked.addonLabel()->text(), QStringLiteral("Addon for Steam app 550: <b>Bold</b> crates"));
    EXPECT_EQ(marked.addonLabel()->textFormat(), Qt::PlainText) << "a title is shown as written, not as markup";

    // This description lacks the game's id, which is a problem and not a warning: the label gives
    // the reason and Create is off.
    put(source + "/addoninfo.txt", "\"AddonInfo\" { addontitle \"No game\" }\n");
    TWNewPackageDialog broken(source);
    EXPECT_TRUE(broken.addonLabel()->text().contains(QStringLiteral("addonSteamAppID")));
    EXPECT_FALSE(broken.createButton()->isEnabled());
    // The command checks the settings itself, so a caller that goes past the disabled button is
    // refused as well.
    EXPECT_EQ(TWNewPackageCommands::startPacking(broken.model()), nullptr);

    QFile::remove(source + "/addoninfo.txt");
    TWNewPackageDialog plain(source);
    EXPECT_FALSE(plain.addonLabel()->isVisibleTo(&plain)) << "a folder that is no addon says nothing";
    EXPECT_TRUE(plain.createButton()->isEnabled());
}

// Checks problem() without packing, then how a typed name and a list of extensions are brought
// into shape.
TEST_F(NewPackage, SettingsThatCannotBeWrittenAreNamedBeforePacking) {
    const struct {
        const char* name;
        QString output;
        QString problem;
    } rows[] = {
        {"no name", QString(), QStringLiteral("Choose a name for the package.")},
        {"a missing folder", dir.filePath(QStringLiteral("missing/x.vpk")), QStringLiteral("The folder for the package does not exist.")},
        {"a folder of that name", dir.filePath(QStringLiteral("My Addon/materials.vpk")), QString()},
    };
    // This folder takes the very name of the third row's package. The name already ends in ".vpk",
    // so the model leaves it unchanged and meets the folder.
    QDir().mkpath(source + "/materials.vpk");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TWNewPackageModel settings(source);
        settings.setOutputPath(row.output);
        // The third row leaves its text empty, which stands here for the message about a folder of
        // that name.
        EXPECT_EQ(settings.problem(), row.problem.isEmpty() ? QStringLiteral("A folder has the package's name.") : row.problem);
    }
    TWNewPackageModel settings(source);
    settings.setOutputPath(QStringLiteral("typed name"));
    EXPECT_EQ(settings.outputPath(), dir.filePath(QStringLiteral("typed name.vpk"))) << "a bare name goes beside the folder";
    settings.setOutputPath(dir.filePath(QStringLiteral("set")));
    settings.setSplit(true);
    // The suffix comes first and the split name second: "set" becomes "set.vpk", then
    // "set_dir.vpk".
    EXPECT_EQ(settings.directoryPath(), dir.filePath(QStringLiteral("set_dir.vpk")));
    settings.setPreloadExtensions(QStringLiteral(" .VMT,txt  vmt "));
    EXPECT_EQ(settings.preloadExtensionList(), (QStringList{"vmt", "txt"}));
}

// Adds an application controller with its main window to the fixture above, so that the menu and
// the drops go through real windows.
class NewPackageFromTheMainWindow : public NewPackage {
protected:
    void SetUp() override {
        NewPackage::SetUp();
        TWUserDefaults::setStandardDomainName(TWBundleInfo::bundleIdentifier());
        controller = std::make_unique<TWAppController>();
        controller->applicationWillFinishLaunching(); // makes the main window
        controller->showMainWindow();
        ASSERT_TRUE(controller->window());
    }
    void TearDown() override {
        // The base closes the windows and joins the operations while the controller still exists.
        // Deletions posted by the controller's own end come later and need the second delivery.
        NewPackage::TearDown();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Hidden dialogs are passed over, so one that has closed but is not yet deleted is not
    // mistaken for a new one.
    static TWNewPackageDialog* shownDialog() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TWNewPackageDialog*>(widget); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    }
    // Sends what a file manager's drop of these paths delivers; whether the window took it.
    bool drop(const QStringList& paths, QWidget* onto = nullptr) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QWidget* window = onto ? onto : controller->window();
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        // A window that refuses the drag's entry gets no drop event, just as in a real drag, and
        // the result is false.
        if (!enter.isAccepted()) return false;
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropEvent);
        return dropEvent.isAccepted();
    }
    std::unique_ptr<TWAppController> controller;
};

// Looks into the first menu of the bar, where the command must be the first entry, and then
// triggers the action itself.
TEST_F(NewPackageFromTheMainWindow, TheFileMenuOffersIt) {
    QStringList titles;
    for (QAction* action : controller->window()->menuBar()->actions().first()->menu()->actions())
        titles << action->text();
    EXPECT_EQ(titles.value(0), QStringLiteral("New Package from Folder…"));
    controller->actions().newPackageFromFolder->trigger();
    // The panel is shown non-modally, so the trigger returns at once and the panel can be looked
    // for here.
    QWidget* panel = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("TWNewPackageFolderPanel") && widget->isVisible()) panel = widget;
    EXPECT_TRUE(panel) << "it asks for the folder first";
}

// Drops a folder and a package together: the folder must bring up the dialog and the package must
// open. The dialog is then used up to a finished package.
TEST_F(NewPackageFromTheMainWindow, AFolderDroppedOntoTheMainWindowStartsItAndAFileStillOpens) {
    QTemporaryDir other;
    const QString package = other.filePath(QStringLiteral("opened.vpk"));
    {
        TWNewPackageModel settings(source);
        settings.setOutputPath(package);
        ASSERT_TRUE(packAndWait(settings).ended);
        // Packing opened this document; closing it first makes its return after the drop proof
        // that the drop opened it.
        if (TWHLDocument* document = documentAt(package)) document->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(documentAt(package));
    }
    ASSERT_TRUE(drop({source, package}));
    // The dialog and the document may each appear after the drop event has returned, so both are
    // waited for.
    ASSERT_TRUE(waitFor([&] { return shownDialog() && documentAt(package); }));
    TWNewPackageDialog* dialog = shownDialog();
    EXPECT_EQ(dialog->model().folder(), source);
    const QString dropped = other.filePath(QStringLiteral("dropped.vpk"));
    dialog->outputField()->setText(dropped);
    // The spy must be in place before the click, since Create emits the signal while the click is
    // being handled.
    QSignalSpy started(dialog, &TWNewPackageDialog::packingStarted);
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    ASSERT_EQ(started.count(), 1);
    // The first argument of the first emission; it would be null if packing had been refused.
    auto* operation = started[0][0].value<QObject*>();
    ASSERT_TRUE(operation) << "Create starts the writer in the copy window";
    // The document opens only after a successful end, so its presence shows that the package is
    // complete and can be compared.
    ASSERT_TRUE(waitFor([&] { return documentAt(dropped) != nullptr; }));
    EXPECT_EQ(filesInPackage(dropped), filesBelow(source));
}

// The same drop, sent to an open document's window, must lead to the dialog as well. A package is
// made first only to have such a window.
TEST_F(NewPackageFromTheMainWindow, AFolderDroppedOntoADocumentWindowAsksToo) {
    QTemporaryDir other;
    const QString package = other.filePath(QStringLiteral("open.vpk"));
    TWNewPackageModel settings(source);
    settings.setOutputPath(package);
    ASSERT_TRUE(packAndWait(settings).ended);
    TWHLDocument* document = documentAt(package);
    ASSERT_TRUE(document && document->window());
    ASSERT_TRUE(drop({source}, document->window()));
    ASSERT_TRUE(waitFor([&] { return shownDialog() != nullptr; })) << "not the alert for an unreadable file";
    EXPECT_EQ(shownDialog()->model().folder(), source);
    EXPECT_TRUE(TWDocumentController::shared().openAlerts().isEmpty());
}

TEST_F(NewPackageFromTheMainWindow, ADropWithoutFoldersIsLeftToTheDocuments) {
    const QString file = source + "/materials/models/crate.vmt";
    drop({file});
    // Lets work queued by the drop run, so a dialog that appears late would still be noticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownDialog());
}

} // namespace
