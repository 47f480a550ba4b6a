/*
 * Follows a file through TWDocumentController: its kind is determined, the kind names a document
 * class, and the function registered for that class creates the document. Where a step fails, an
 * alert is expected instead and no document is kept. The controller is shared between the tests,
 * so alerts are closed after each one, and the test that registers a class also takes it back and
 * deletes its documents.
 */
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include "app/documents/TWDocumentController.h"
#include "platform/TWLocations.h"

namespace {

// Writes into the temporary folder and replaces a file of the same name. The QFile closes on
// return, so the bytes are on disk before the path is used.
QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = TWLocations::temporaryPath() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Encodes a real 4 by 4 image in memory, so the PNG row has complete contents where the other
// image rows have a short signature and zero padding.
QByteArray png() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Stands in for a real document: it has a plain window and counts how often it is asked to show
// it, which tells a second opening from a mere return to the front.
class FakeDocument : public TWDocument {
public:
    using TWDocument::TWDocument;
    QWidget* window() const override { return window_.get(); }
    void showWindows() override {
        window_->show();
        ++shows;
    }
    // Created hidden along with the document and destroyed with it; window() hands out the pointer
    // without giving up ownership.
    std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
    int shows = 0;
};

class DocumentRouting : public ::testing::Test {
protected:
    // Closed alerts may be waiting for deletion, so those deletions are carried out here and do
    // not disturb the window count of the next test.
    void TearDown() override {
        for (QMessageBox* alert : TWDocumentController::shared().openAlerts()) alert->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gives the last alert in the list, or null when none is open, so a caller has to check it
    // before reading its text.
    static QMessageBox* lastAlert() {
        const auto alerts = TWDocumentController::shared().openAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }
};

TEST_F(DocumentRouting, EachKindFindsItsDocumentClass) {
    TWDocumentController& documents = TWDocumentController::shared();
    struct Row {
        QString name;
        QByteArray bytes;
        const char* className; // nullptr: no document class takes it
    } rows[] = {
        {QStringLiteral("a.vpk"), QByteArray::fromHex("3412aa55") + QByteArray(28, '\0'), "TWHLDocument"},
        {QStringLiteral("a.gcf"), QByteArray(32, '\0'), "TWHLDocument"},
        {QStringLiteral("a.wad"), QByteArray("WAD3") + QByteArray(28, '\0'), "TWHLDocument"},
        {QStringLiteral("a.vtf"), QByteArray("VTF\0", 4) + QByteArray(60, '\0'), "PXImageDocument"},
        {QStringLiteral("a.dds"), QByteArray("DDS ") + QByteArray(124, '\0'), "PXImageDocument"},
        {QStringLiteral("a.png"), png(), "PXImageDocument"},
        {QStringLiteral("notes.txt"), QByteArray("hello\n"), nullptr},
    };
    for (const Row& row : rows) {
        const TWDocumentKind* kind = documents.kindForFile(writeFile(row.name, row.bytes));
        if (row.className) {
            ASSERT_NE(kind, nullptr) << row.name.toStdString();
            EXPECT_EQ(kind->className, QLatin1String(row.className)) << row.name.toStdString();
        } else {
            EXPECT_EQ(kind, nullptr) << row.name.toStdString();
        }
    }
}

// Three ways to fail: a known kind whose class nobody registered, a file of no known kind, and a
// file that does not exist. All of them return false and leave the recent list empty.
TEST_F(DocumentRouting, AnUnregisteredKindGivesAnAlertNamingTheFileAndKind) {
    TWDocumentController& documents = TWDocumentController::shared();
    const QString path = writeFile(QStringLiteral("sample_addon.vpk"), QByteArray::fromHex("3412aa55") + QByteArray(28, '\0'));
    // Counted before opening, so that exactly one extra window, the alert, can be told from an
    // alert plus a leftover document window.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    EXPECT_FALSE(documents.openDocumentWithContentsOfFile(path));
    QMessageBox* alert = lastAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QStringLiteral("sample_addon.vpk")));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Valve package file")));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("package document")));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore + 1); // the alert, no empty window
    EXPECT_TRUE(documents.documents().isEmpty());

    EXPECT_FALSE(documents.openDocumentWithContentsOfFile(writeFile(QStringLiteral("notes.txt"), "hi\n")));
    EXPECT_TRUE(lastAlert()->informativeText().contains(QStringLiteral("cannot open files of the kind")));
    EXPECT_FALSE(documents.openDocumentWithContentsOfFile(QStringLiteral("/nonexistent/missing.vtf")));
    EXPECT_TRUE(lastAlert()->text().contains(QStringLiteral("missing.vtf")));
    EXPECT_TRUE(documents.recentDocumentPaths().isEmpty());
}

TEST_F(DocumentRouting, RegisteredKindsOpenOnceAndBecomeRecent) {
    TWDocumentController& documents = TWDocumentController::shared();
    FakeDocument* opened = nullptr;
    int opens = 0;
    // The function keeps references to local variables, so it has to be unregistered before this
    // test ends.
    ASSERT_TRUE(documents.registerDocumentClass(QStringLiteral("PXImageDocument"), [&](const QString& path, TWError*) {
        ++opens;
        opened = new FakeDocument(path);
        return opened;
    }));
    // A class name that no kind uses is refused.
    EXPECT_FALSE(documents.registerDocumentClass(QStringLiteral("NoSuchDocument"), {}));
    const QString path = writeFile(QStringLiteral("shown.dds"), QByteArray("DDS ") + QByteArray(124, '\0'));
    ASSERT_TRUE(documents.openDocumentWithContentsOfFile(path));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->window()->isVisible());
    EXPECT_TRUE(documents.openDocumentWithContentsOfFile(path)); // brought to the front, not opened again
    EXPECT_EQ(opens, 1);
    // One show comes from opening and one from the repeated request, while the creation count
    // stays at 1.
    EXPECT_EQ(opened->shows, 2);
    EXPECT_EQ(documents.recentDocumentPaths(), QStringList{QFileInfo(path).absoluteFilePath()});

    // Files dropped on a document's window open too.
    const QString other = writeFile(QStringLiteral("dropped.vtf"), QByteArray("VTF\0", 4) + QByteArray(60, '\0'));
    // The events keep a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    // Sent straight to the window without a real drag. The enter event comes first, as in a real
    // drag, where a window has to accept it before it is offered the drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(opened->window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(opened->window(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Lets queued work run, so an opening put off until after the drop is done before the counts
    // are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(opens, 2);
    // The newest file comes first in the recent list.
    EXPECT_EQ(documents.recentDocumentPaths().first(), QFileInfo(other).absoluteFilePath());
    EXPECT_EQ(documents.documents().size(), 2);
    documents.clearRecentDocuments();
    EXPECT_TRUE(documents.recentDocumentPaths().isEmpty());
    // An empty function replaces the one that refers to this test's locals. The documents it made
    // are then deleted, and their windows go with them.
    documents.registerDocumentClass(QStringLiteral("PXImageDocument"), {});
    for (TWDocument* document : documents.documents()) delete document;
}

} // namespace
