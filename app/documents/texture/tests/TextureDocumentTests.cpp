// The texture document offscreen: opening each kind, the strips, the view, save as with its
// options, drag data, the conversion window and the warning sheet.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QSlider>
#include <QComboBox>
#include <QFileDialog>
#include <QPointer>
#include <set>
#include <QFile>
#include <QImageReader>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "TextureFixtures.h"
#include "app/documents/TWDocumentController.h"
#include "app/documents/texture/PXConversionWindow.h"
#include "app/documents/texture/PXDocumentController.h"
#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXImageDocumentAccessory.h"
#include "app/documents/texture/PXImageView.h"
#include "app/documents/texture/PXOriginalWindow.h"
#include "app/documents/texture/PXTextureBrowser.h"
#include "app/documents/texture/PXPicture.h"
#include "app/documents/texture/PXTextureFacts.h"
#include "platform/TWUserDefaults.h"
#include "testsupport/texcodex/VTFFixture.h"
#include "texturecodec/VTFFile.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

namespace {

// Fixture for the tests that work on files. Every test gets a temporary folder of its own, into
// which TextureFixtures writes the samples, and starts from the same three stored settings. The
// locals of a test body are destroyed before the fixture is, so a document held by the test is
// gone before its folder is removed.
class TextureDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The defaults are registered before any document is opened, since documents and their
        // accessory start from them. The standard user defaults are one object shared by the whole
        // process, so what one test stores would otherwise be seen by the next.
        PXImageDocument::registerDefaults();
        TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
        for (const QString& key : {PXImageDocumentShowFrameBrowserView, PXImageDocumentShowMipmapBrowserView,
                                   PXImageDocumentDoNotShowWarningAgain})
            defaults.removeObjectForKey(key);
        // Keeps the warning sheet out of every test that shows windows. The test of the sheet
        // itself has to remove this key again before it opens its document.
        defaults.setBool(true, PXImageDocumentDoNotShowWarningAgain);
    }
    // Opens a file without the document controller and hands ownership to the caller. A failure is
    // recorded together with the error's description, but a fatal assertion cannot be used in a
    // function that returns a value, so the result may be null and callers assert on it before
    // using it.
    std::unique_ptr<PXImageDocument> open(const QString& path) {
        TWError error;
        auto* document = static_cast<PXImageDocument*>(PXImageDocument::open(path, &error));
        EXPECT_NE(document, nullptr) << path.toStdString() << ": "
                                     << error.userInfo.value(NSLocalizedDescriptionKey).toString().toStdString();
        return std::unique_ptr<PXImageDocument>(document);
    }
    QTemporaryDir folder;
};

// The pixel format a VTF file's header names, as the library calls it.
QString vtfFormatOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    Texcodex::CVTFFile vtf;
    if (!vtf.Load(bytes.constData(), uint32_t(bytes.size()), true)) return {};
    // The codec numbers its formats differently from the library, so the table translates before a
    // name is looked up. A file that cannot be read, does not load or has no row in the table
    // gives an empty string, which matches none of the expected names.
    for (const PXVTFFormatMapping& row : PXVTFFormatMappingTable)
        if (row.codecFormat == int(vtf.GetFormat())) return NSStringFromVTFFormat(row.format);
    return {};
}

// A DDS file's block format by its FourCC, in the library's names; "RGBA" for an uncompressed one.
QString ddsFormatOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A DDS file starts with a 4-byte magic and a 124-byte header. The pixel format block lies at
    // byte 76 of the file and its FourCC 8 bytes further in, hence the offset 84 below.
    const QByteArray header = file.read(128);
    if (header.size() < 128 || !header.startsWith("DDS ")) return {};
    const QByteArray fourCC = header.mid(84, 4);
    // The numbers are the library's own format values, the same ones the save tests pass to
    // setDDSFormat, such as 1 for DXT1 and 4 for DXT5.
    const QList<QPair<QByteArray, quint64>> names{{"DXT1", 1}, {"DXT3", 3}, {"DXT5", 4}, {"ATI1", 6}, {"ATI2", 7}};
    for (const auto& name : names)
        if (fourCC == name.first) return NSStringFromDDSFormat(name.second);
    // An unlisted FourCC is returned as it stands, so that a failed comparison prints what the
    // file really holds.
    return fourCC == QByteArray(4, '\0') ? QStringLiteral("RGBA") : QString::fromLatin1(fourCC);
}

// The type is checked twice, once as detected from the contents alone and once as the opened
// document reports it. Each document lives for one pass of the loop.
TEST_F(TextureDocumentTest, EveryKindOpensWithTheRightCounts) {
    struct Case {
        QString path, type;
        quint64 frames, faces, mipmaps;
        int frameRows, mipmapRows; // the mipmap strip shows the first frame's pictures
        QString dimensions;
    };
    // The fixture files are written while this array is built, and an empty path marks one that
    // could not be made. A full chain from 64 down to 1 has 7 levels (64, 32, 16, 8, 4, 2, 1). The
    // cube map has a single level but 6 faces, so its mipmap strip has 6 rows, not 1.
    const Case cases[] = {
        {TextureFixtures::vtfWithFramesAndMipmaps(folder.path()), PXDocumentController::PXVTFMimeType, 3, 1, 7, 3, 7,
         QStringLiteral("64 x 64")},
        {TextureFixtures::ddsCubeMap(folder.path()), PXDocumentController::PXDDSMimeType, 1, 6, 1, 1, 6,
         QStringLiteral("8 x 8")},
        {TextureFixtures::textureArchive(folder.path()), PXDocumentController::PXSTTextureImageMimeType, 2, 1, 2, 2, 2,
         QStringLiteral("32 x 32")},
        {TextureFixtures::pngNamedJpeg(folder.path()), QStringLiteral("image/png"), 1, 1, 1, 1, 1,
         QStringLiteral("16 x 8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_FALSE(c.path.isEmpty());
        // The last row matters most here: its contents must decide the type, giving image/png
        // whatever its name suggests.
        EXPECT_EQ(PXDocumentController::typeForContentsOfFile(c.path), c.type);
        std::unique_ptr<PXImageDocument> document = open(c.path);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->type(), c.type);
        EXPECT_EQ(document->image().frameCount(), c.frames);
        EXPECT_EQ(document->image().faceCount(), c.faces);
        EXPECT_EQ(document->image().mipmapCount(), c.mipmaps);
        EXPECT_EQ(document->frameBrowserView()->model()->rowCount(), c.frameRows);
        EXPECT_EQ(document->mipmapBrowserView()->model()->rowCount(), c.mipmapRows);
        EXPECT_EQ(document->dimensions(), c.dimensions);
        EXPECT_FALSE(document->imageView()->image().isNull());
    }
}

// Goes through the shared controller instead of the fixture's open, so the test does not own the
// document and must not delete it. Closing the window is what ends its life.
TEST_F(TextureDocumentTest, TheRoutingTableOpensTexturesAsTextureDocuments) {
    const QString path = TextureFixtures::vtfWithFramesAndMipmaps(folder.path());
    // The spy has to exist before the file is opened, because it records only signals emitted
    // after its construction.
    QSignalSpy opened(&TWDocumentController::shared(), &TWDocumentController::documentOpened);
    ASSERT_TRUE(TWDocumentController::shared().openDocumentWithContentsOfFile(path, false));
    ASSERT_EQ(opened.count(), 1);
    auto* document = qobject_cast<PXImageDocument*>(opened.first().first().value<TWDocument*>());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->image().frameCount(), 3u);
    document->window()->close(); // the document goes with its window
    // The wait keeps processing events for up to two seconds, as the document need not be gone
    // when close returns. It also leaves the shared controller empty for the tests that follow.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TWDocumentController::shared().documents().isEmpty(); }, 2000));
}

TEST_F(TextureDocumentTest, AnUnreadableImageFailsWithTheWrongFormatError) {
    const QString path = folder.filePath(QStringLiteral("broken.png"));
    // The 16 bytes are the 8-byte PNG signature, the 7 characters of the text and the terminating
    // zero. The signature is right but no chunk follows it, so the file looks like a PNG and still
    // cannot be decoded.
    ASSERT_TRUE(TextureFixtures::write(path, QByteArray("\x89PNG\r\n\x1a\n broken", 16)));
    TWError error;
    EXPECT_EQ(PXImageDocument::open(path, &error), nullptr);
    EXPECT_EQ(error.domain, NSCocoaErrorDomain);
    EXPECT_EQ(error.code, 259);
}

// One action serves for both starting and stopping. Starting hands the frames to the view and
// turns the text to Stop; stopping empties the view's list again and restores the text.
TEST_F(TextureDocumentTest, PlayIsDisabledForOneFrameAndCyclesThroughTheFrames) {
    std::unique_ptr<PXImageDocument> still = open(TextureFixtures::pngNamedJpeg(folder.path()));
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->togglePlayAction()->isEnabled());

    std::unique_ptr<PXImageDocument> animated = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(animated);
    QAction* play = animated->togglePlayAction();
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(animated->imageRepsForAnimation().size(), 3u);
    play->trigger();
    EXPECT_TRUE(animated->imageView()->isPlaying());
    EXPECT_EQ(play->text(), QStringLiteral("Stop"));
    EXPECT_EQ(animated->imageView()->imageReps().size(), 3u);
    // A 0.75 s cycle over 3 frames shows the next frame after 250 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return animated->imageView()->animationFrame() != 0; }, 2000));
    play->trigger();
    EXPECT_FALSE(animated->imageView()->isPlaying());
    EXPECT_EQ(play->text(), QStringLiteral("Play"));
    EXPECT_TRUE(animated->imageView()->imageReps().empty());
}

TEST_F(TextureDocumentTest, TheStripsCollapseAndExpandWithTheirFlags) {
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    // Both flags are stored before the document is opened, so that it comes up with its strips
    // already collapsed.
    defaults.setBool(false, PXImageDocumentShowFrameBrowserView);
    defaults.setBool(false, PXImageDocumentShowMipmapBrowserView);
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    // The window is shown first so that the layout has given the strips real sizes to measure.
    document->window()->show();
    // A collapsed strip keeps one pixel instead of being hidden, so its state is read from its
    // size and not from its visibility.
    EXPECT_EQ(document->frameBrowserView()->height(), 1);
    EXPECT_EQ(document->mipmapBrowserView()->width(), 1);
    // Checking the action has two effects that must stay together: the strip grows at once and the
    // flag is written to the defaults. The mipmap strip is then closed again to prove that both
    // also work in the other direction.
    document->showFramesAction()->setChecked(true);
    document->showMipmapsAction()->setChecked(true);
    EXPECT_GT(document->frameBrowserView()->height(), 100);
    EXPECT_GT(document->mipmapBrowserView()->width(), 100);
    EXPECT_TRUE(defaults.boolForKey(PXImageDocumentShowFrameBrowserView));
    EXPECT_TRUE(defaults.boolForKey(PXImageDocumentShowMipmapBrowserView));
    document->showMipmapsAction()->setChecked(false);
    EXPECT_EQ(document->mipmapBrowserView()->width(), 1);
    EXPECT_FALSE(defaults.boolForKey(PXImageDocumentShowMipmapBrowserView));
}

TEST_F(TextureDocumentTest, SelectingAFrameShowsItsMipmapsAndTwoMipmapsLeaveTheView) {
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    QListView* frames = document->frameBrowserView();
    // Selecting a frame refills the mipmap strip with that frame's 7 levels and puts the largest
    // of them, level 0, in the view.
    frames->selectionModel()->select(frames->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(document->visibleMipmapReps().size(), 7u);
    for (const PXImageRepPtr& rep : document->visibleMipmapReps()) EXPECT_EQ(rep->frameIndex(), 2u);
    const QImage frameTwo = document->imageView()->image();
    EXPECT_EQ(frameTwo, document->image().representationForFrameIndex(2, 0)->image());

    QListView* mipmaps = document->mipmapBrowserView();
    // Row 3 is level 3, and 64 halved three times is 8.
    mipmaps->selectionModel()->select(mipmaps->model()->index(3, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(document->imageView()->image().size(), QSize(8, 8));
    // Select adds to the selection where ClearAndSelect would replace it, so rows 1 and 3 are now
    // both chosen. Row 1 alone would give a picture of 32 x 32.
    mipmaps->selectionModel()->select(mipmaps->model()->index(1, 0), QItemSelectionModel::Select);
    EXPECT_EQ(document->imageView()->image().size(), QSize(8, 8)); // two at once: unchanged
}

TEST_F(TextureDocumentTest, ZoomStaysWithinItsLimitsAndTheWheelKeepsWorking) {
    PXImageView view;
    view.resize(400, 300);
    view.setImage(TextureFixtures::pattern(64, 64, 0));
    // Sends one wheel event to the viewport, the widget of a scroll area that receives them. A
    // delta of 120 is one notch of an ordinary wheel; a negative one zooms out.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    // More notches than are needed to reach the limit, so the surplus ones show that the factor is
    // clamped. The same goes for the 60 notches upwards.
    for (int i = 0; i < 40; ++i) wheel(-120);
    EXPECT_DOUBLE_EQ(view.zoomFactor(), PXImageView::MinimumZoomFactor);
    wheel(120); // at the bottom the wheel still zooms back in
    EXPECT_GT(view.zoomFactor(), PXImageView::MinimumZoomFactor);
    for (int i = 0; i < 60; ++i) wheel(120);
    EXPECT_DOUBLE_EQ(view.zoomFactor(), PXImageView::MaximumZoomFactor);

    struct Step {
        int tag;
        double from, to;
    };
    // Tag 0 returns to actual size whatever the factor was, 1 doubles it and -1 halves it. A tag
    // with no meaning, here 7, leaves the factor alone.
    for (const Step& step : {Step{0, 4.0, 1.0}, Step{1, 1.0, 2.0}, Step{-1, 1.0, 0.5}, Step{7, 3.0, 3.0}}) {
        view.setZoomFactor(step.from);
        view.zoom(step.tag);
        EXPECT_DOUBLE_EQ(view.zoomFactor(), step.to) << "tag " << step.tag;
    }
    // The viewport gets its final size only when the view is shown, and the fit is computed from
    // that size.
    view.show();
    view.zoomImageToFit();
    const QSize room = view.viewport()->size();
    // The picture is square, so the shorter side of the viewport decides. A viewport of 400 x 300
    // would give 300 / 64 = 4.6875.
    EXPECT_DOUBLE_EQ(view.zoomFactor(), std::min(room.width(), room.height()) / 64.0);
}

// The accessory holds the save options and writeToFile reads them from there, so each case sets
// the accessory first and then writes. The result is checked twice: by the format in the file's
// own header, and by opening the file again and counting.
TEST_F(TextureDocumentTest, SaveAsAppliesEveryOptionOfVTFAndDDS) {
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    PXImageDocumentAccessory* accessory = document->accessory();
    EXPECT_EQ(accessory->imageUTType(), PXDocumentController::PXVTFMimeType); // the registered default
    struct Case {
        QString type;
        quint64 format;
        bool mipmaps;
        QString formatName;
        quint64 mipmapCount, frameCount;
    };
    // The source has 3 frames and 7 levels. VTF keeps all the frames, while a DDS file comes back
    // with one. Without mipmaps only the 64 x 64 level is left.
    const Case cases[] = {
        {PXDocumentController::PXVTFMimeType, 4, true, QStringLiteral("DXT5"), 7, 3},
        {PXDocumentController::PXVTFMimeType, 10, false, QStringLiteral("BGRA"), 1, 3},
        {PXDocumentController::PXVTFMimeType, 1, true, QStringLiteral("DXT1"), 7, 3},
        {PXDocumentController::PXDDSMimeType, 4, true, QStringLiteral("DXT5"), 7, 1},
        {PXDocumentController::PXDDSMimeType, 1, false, QStringLiteral("DXT1"), 1, 1},
        {PXDocumentController::PXDDSMimeType, 0, true, QStringLiteral("RGBA"), 7, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formatName.toStdString() + (c.mipmaps ? " with mipmaps" : " without"));
        accessory->setImageUTType(c.type);
        // VTF and DDS formats are separate settings of the accessory, so the number must go to the
        // setter that belongs to the chosen type.
        if (PXImageEncoding::kindForType(c.type) == PXImageEncoding::Kind::VTF) accessory->setVTFFormat(c.format);
        else accessory->setDDSFormat(c.format);
        accessory->setMipmaps(c.mipmaps);
        const bool vtf = c.type == PXDocumentController::PXVTFMimeType;
        // The counter gives each case a file of its own, so no case can pass by reading what an
        // earlier one wrote.
        const QString path = folder.filePath(QStringLiteral("saved%1.%2").arg(n++).arg(vtf ? "vtf" : "dds"));
        TWError error;
        ASSERT_TRUE(document->writeToFile(path, &error)) << error.userInfo.value(NSLocalizedDescriptionKey).toString().toStdString();
        EXPECT_EQ(vtf ? vtfFormatOfFile(path) : ddsFormatOfFile(path), c.formatName);
        std::unique_ptr<PXImageDocument> reopened = open(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->image().mipmapCount(), c.mipmapCount);
        EXPECT_EQ(reopened->image().frameCount(), c.frameCount);
        EXPECT_EQ(reopened->image().size(), QSize(64, 64));
    }
}

TEST_F(TextureDocumentTest, SaveAsAppliesTheQualityAndTheImageWritersOptions) {
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    PXImageDocumentAccessory* accessory = document->accessory();
    // Writes the document with the accessory's present options and returns the bytes of the file.
    // Repeating a name overwrites the earlier file, as the second type does with both of its
    // names.
    auto saved = [&](const QString& name) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(document->writeToFile(path));
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    for (const QString& type : {PXDocumentController::PXVTFMimeType, PXDocumentController::PXDDSMimeType}) {
        SCOPED_TRACE(type.toStdString());
        accessory->setImageUTType(type);
        accessory->setVTFFormat(1);
        accessory->setDDSFormat(1);
        accessory->setCompressionQuality(PXDXTCompressionLowQuality);
        const QByteArray low = saved(QStringLiteral("low"));
        accessory->setCompressionQuality(PXDXTCompressionHighestQuality);
        const QByteArray highest = saved(QStringLiteral("highest"));
        // DXT1 spends 8 bytes on each block of 4 x 4 pixels whatever the quality: 64 x 64 pixels
        // are 256 blocks, or 2048 bytes. Quality only changes which colours and indices the blocks
        // hold.
        EXPECT_EQ(low.size(), highest.size());
        EXPECT_NE(low, highest); // the same layout, other blocks
    }
    accessory->setImageUTType(QStringLiteral("image/tiff"));
    // 0 writes the TIFF uncompressed and 1 with LZW. Only a difference in size is required, since
    // LZW can also make some pictures larger.
    accessory->setTIFFCompression(0);
    const QByteArray plain = saved(QStringLiteral("plain.tiff"));
    accessory->setTIFFCompression(1);
    const QByteArray lzw = saved(QStringLiteral("lzw.tiff"));
    EXPECT_NE(plain.size(), lzw.size());
    accessory->setImageUTType(QStringLiteral("image/jpeg"));
    accessory->setJPEGQuality(0.1);
    const QByteArray rough = saved(QStringLiteral("rough.jpg"));
    accessory->setJPEGQuality(0.95);
    const QByteArray fine = saved(QStringLiteral("fine.jpg"));
    EXPECT_LT(rough.size(), fine.size());
    EXPECT_EQ(QImage::fromData(fine).size(), QSize(64, 64));

    // A type without a writer must make the save fail and leave no file behind, not even an empty
    // one.
    accessory->setImageUTType(QStringLiteral("application/x-nothing-writes-this"));
    TWError error;
    EXPECT_FALSE(document->writeToFile(folder.filePath(QStringLiteral("never")), &error));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("never"))));
}

TEST_F(TextureDocumentTest, TheSavePanelOffersWritableTypesAndSwitchesTheOptions) {
    const QStringList names = PXImageDocumentAccessory::sortedDisplayNames();
    ASSERT_FALSE(names.isEmpty());
    // Compares each name with its predecessor, ignoring case; equal neighbours are allowed.
    for (int i = 1; i < names.size(); ++i) EXPECT_LE(names[i - 1].compare(names[i], Qt::CaseInsensitive), 0);
    EXPECT_TRUE(PXImageDocumentAccessory::displayNameTable().values().contains(PXDocumentController::PXVTFMimeType));
    EXPECT_TRUE(PXImageDocumentAccessory::displayNameTable().values().contains(PXDocumentController::PXDDSMimeType));

    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    auto* panel = static_cast<QFileDialog*>(document->runSavePanel());
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("vtf"));
    // The controls are found by object name, so renaming them in the panel makes this test fail.
    auto* format = panel->findChild<QComboBox*>(QStringLiteral("formatPopUpButton"));
    auto* compression = panel->findChild<QComboBox*>(QStringLiteral("compressionPopUpButton"));
    ASSERT_TRUE(format && compression);
    EXPECT_EQ(compression->currentData().toULongLong(), 1u); // DXT1, the first choice
    compression->setCurrentIndex(compression->findData(4));
    // Setting the index from code does not emit activated, which Qt sends only for a choice by the
    // user, so the test emits it to reach the panel's handler.
    emit compression->activated(compression->currentIndex());
    EXPECT_EQ(document->accessory()->vtfFormat(), 4u);
    // The display name is looked up backwards from the type, so the test does not depend on its
    // wording. The change must reach both the accessory and the suffix of the panel.
    format->setCurrentText(PXImageDocumentAccessory::displayNameTable().key(PXDocumentController::PXDDSMimeType));
    EXPECT_EQ(document->accessory()->imageUTType(), PXDocumentController::PXDDSMimeType);
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("dds"));
    panel->close();
}

TEST_F(TextureDocumentTest, DraggingAFrameCarriesAllItsMipmapsAndTheFirstAsTIFF) {
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    QAbstractItemModel* frames = document->frameBrowserView()->model();
    // mimeData passes ownership to the caller, hence the unique_ptr. Dragging one frame carries
    // two forms: an archive of its 7 levels for other texture windows, and a TIFF of the 64 x 64
    // level for everything else. With no index there is nothing to drag and the result is null.
    std::unique_ptr<QMimeData> data(frames->mimeData({frames->index(1, 0)}));
    ASSERT_TRUE(data);
    std::unique_ptr<PXImage> items = PXImage::initWithCoder(data->data(PXImageDocumentPboardType));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->representations().size(), 7u);
    for (const PXImageRepPtr& rep : items->representations()) EXPECT_EQ(rep->frameIndex(), 1u);
    const QImage tiff = QImage::fromData(data->data(QStringLiteral("image/tiff")), "TIFF");
    EXPECT_EQ(tiff.size(), QSize(64, 64));
    EXPECT_EQ(frames->mimeData({}), nullptr);
}

TEST_F(TextureDocumentTest, TheConversionWindowEncodesAgainAndClosesTheDocumentWithIt) {
    const QString path = TextureFixtures::vtfWithFramesAndMipmaps(folder.path());
    QSignalSpy opened(&TWDocumentController::shared(), &TWDocumentController::documentOpened);
    ASSERT_TRUE(TWDocumentController::shared().openDocumentWithContentsOfFile(path, false));
    // The controller's documents are not owned here. The QPointer turns null when the document is
    // destroyed, which is what the last line waits for.
    QPointer<PXImageDocument> document = qobject_cast<PXImageDocument*>(opened.first().first().value<TWDocument*>());
    ASSERT_TRUE(document);
    PXConversionWindow* conversion = document->conversionWindow();
    EXPECT_EQ(conversion->formatPopUp()->currentText(), QStringLiteral("Microsoft DDS"));
    // The format is switched before the compression is looked up, so that the value 4 is searched
    // for among the VTF choices and set as the VTF format.
    conversion->formatPopUp()->setCurrentText(QStringLiteral("Source VTF"));
    conversion->compressionPopUp()->setCurrentIndex(conversion->compressionPopUp()->findData(4));
    emit conversion->compressionPopUp()->activated(conversion->compressionPopUp()->currentIndex());
    EXPECT_EQ(conversion->conversionVTFFormat(), 4u);
    // The encoding is finished when this call returns, so the image and both strips can be checked
    // without waiting.
    conversion->createImage();
    ASSERT_NE(conversion->convertedImage(), nullptr);
    EXPECT_EQ(conversion->convertedImage()->frameCount(), 3u);
    EXPECT_EQ(conversion->conversionFrameBrowserView()->model()->rowCount(), 3);
    EXPECT_EQ(conversion->conversionMipmapBrowserView()->model()->rowCount(), 7);
    EXPECT_FALSE(conversion->conversionImageView()->image().isNull());

    // Both windows are made visible so that closing the conversion window can be seen to take the
    // document's window along.
    document->window()->show();
    conversion->show();
    conversion->close();
    EXPECT_FALSE(document->window()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return document.isNull(); }, 2000));
}

// The conversion feature's three windows: whichever closes first takes the other two and the
// document with it.
TEST_F(TextureDocumentTest, TheFirstOfTheThreeWindowsToCloseClosesTheOtherTwo) {
    const QString path = TextureFixtures::vtfWithFramesAndMipmaps(folder.path());
    // The values are indices into the windows array below, so both must keep the same order.
    enum Which { Image, Original, Conversion };
    // Closing destroys the document, so each pass opens a new one with a new spy, whose first
    // signal then belongs to it.
    for (Which first : {Image, Original, Conversion}) {
        SCOPED_TRACE(int(first));
        QSignalSpy opened(&TWDocumentController::shared(), &TWDocumentController::documentOpened);
        ASSERT_TRUE(TWDocumentController::shared().openDocumentWithContentsOfFile(path, false));
        ASSERT_EQ(opened.size(), 1);
        QPointer<PXImageDocument> document = qobject_cast<PXImageDocument*>(opened.first().first().value<TWDocument*>());
        ASSERT_TRUE(document);
        document->showWindows();
        document->showConversionWindows();
        // Guarded pointers are needed because the windows are destroyed during the test; a plain
        // pointer would dangle when it is read again after the close.
        QPointer<QWidget> windows[] = {document->window(), document->originalWindow(), document->conversionWindow()};
        for (const QPointer<QWidget>& window : windows) ASSERT_TRUE(window && window->isVisible());
        windows[first]->close();
        // Closing has two stages. The flag is set and all three windows are out of sight as soon
        // as close returns, while the document and its windows may be destroyed later, once events
        // are processed.
        EXPECT_TRUE(document->isClosingDocument());
        for (const QPointer<QWidget>& window : windows) EXPECT_FALSE(window && window->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return document.isNull(); }, 2000));
        for (const QPointer<QWidget>& window : windows) EXPECT_TRUE(window.isNull());
    }
}

TEST_F(TextureDocumentTest, TheOriginalWindowShowsTheTextureAsRead) {
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    PXTextureBrowser* browser = document->originalWindow()->browser();
    EXPECT_EQ(browser->frameBrowserView()->model()->rowCount(), 3);
    EXPECT_EQ(browser->mipmapBrowserView()->model()->rowCount(), 7);
    EXPECT_EQ(browser->imageView()->image(), document->image().representationForFrameIndex(0, 0)->image());
    // Another frame shows its own levels, the view following the first of them.
    browser->frameBrowserView()->selectionModel()->select(browser->frameBrowserView()->model()->index(2, 0),
                                                          QItemSelectionModel::ClearAndSelect);
    // The level must be chosen after the frame, because the strip then lists the levels of frame
    // 2. Row 1 is its 32 x 32 level.
    browser->mipmapBrowserView()->selectionModel()->select(browser->mipmapBrowserView()->model()->index(1, 0),
                                                           QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(browser->imageView()->image(), document->image().representationForFrameIndex(2, 1)->image());
}

TEST_F(TextureDocumentTest, TheWarningSheetIsShownUntilSuppressed) {
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    // Undoes the suppression that SetUp stored; with it in place no sheet would appear.
    defaults.removeObjectForKey(PXImageDocumentDoNotShowWarningAgain);
    std::unique_ptr<PXImageDocument> first = open(TextureFixtures::pngNamedJpeg(folder.path()));
    ASSERT_TRUE(first);
    first->showWindows();
    QMessageBox* sheet = first->warningSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QStringLiteral("The image-creation and manipulation feature is still a work in progress."));
    EXPECT_EQ(sheet->informativeText(), QStringLiteral("Many operations do not work properly yet."));
    // The box is ticked before OK is clicked, so the choice is there to be stored when the sheet
    // is dismissed. The second document then shows that the stored flag alone keeps the sheet
    // away.
    sheet->checkBox()->setChecked(true);
    sheet->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(defaults.boolForKey(PXImageDocumentDoNotShowWarningAgain));
    std::unique_ptr<PXImageDocument> second = open(TextureFixtures::pngNamedJpeg(folder.path()));
    second->showWindows();
    EXPECT_EQ(second->warningSheet(), nullptr);
}

TEST_F(TextureDocumentTest, ACubeMapShowsOneFaceOrItsNet) {
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::ddsCubeMap(folder.path()));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->imageView()->image().size(), QSize(8, 8));
    // The net is a cross in a grid 4 cells wide and 3 high, so faces of 8 x 8 give 32 x 24.
    // Switching it off returns the view to a single face.
    document->setShowsCubeNet(true);
    const QImage net = document->imageView()->image();
    ASSERT_EQ(net.size(), QSize(32, 24));
    // Face 2 (+Y of a DDS file) sits above the middle of the cross.
    const PXPicture::NetCell up = PXPicture::netCells(false)[2];
    // Compares one pixel inside the cell with the same pixel of the face, which would differ if
    // the face were put elsewhere or turned.
    EXPECT_EQ(net.pixelColor(up.column * 8 + 1, up.row * 8 + 1),
              document->image().representationForFace(2, 0, 0)->image().pixelColor(1, 1));
    document->setShowsCubeNet(false);
    EXPECT_EQ(document->imageView()->image().size(), QSize(8, 8));
}

TEST_F(TextureDocumentTest, CopyPutsTheShownPictureOnTheClipboard) {
    std::unique_ptr<PXImageDocument> document = open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()));
    ASSERT_TRUE(document);
    QListView* mipmaps = document->mipmapBrowserView();
    // Row 2 is the 16 x 16 level. Unlike a drag, which carries the whole frame, copying takes only
    // the picture in the view, so the archive holds one representation and the TIFF has the same
    // size.
    mipmaps->selectionModel()->select(mipmaps->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
    document->copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    std::unique_ptr<PXImage> items = PXImage::initWithCoder(data->data(PXImageDocumentPboardType));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->representations().size(), 1u);
    EXPECT_EQ(items->representations().front()->size(), QSize(16, 16));
    EXPECT_EQ(QImage::fromData(data->data(QStringLiteral("image/tiff")), "TIFF").size(), QSize(16, 16));
}

TEST_F(TextureDocumentTest, TheSliceSliderShowsOneSliceOfAVolume) {
    TestSupport::Vtf::Spec spec;
    spec.depth = 3; // 4 x 4 RGBA8888, one level
    // Each slice is 16 texels of 4 bytes in one shade of red: 0, 100 and 200. The red value alone
    // therefore tells which slice is shown.
    for (int slice = 0; slice < 3; ++slice)
        for (int texel = 0; texel < 16; ++texel) spec.image.insert(spec.image.end(), {uint8_t(slice * 100), 0, 0, 255});
    const std::vector<uint8_t> bytes = TestSupport::Vtf::build(spec);
    const QString path = folder.filePath(QStringLiteral("volume.vtf"));
    ASSERT_TRUE(TextureFixtures::write(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))));
    std::unique_ptr<PXImageDocument> document = open(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->image().sliceCount(), 3u);
    ASSERT_NE(document->sliceSlider(), nullptr);
    EXPECT_EQ(document->sliceSlider()->maximum(), 2);
    // Moving the slider narrows the visible pictures to the chosen slice. Both ends are tried, and
    // the slider's maximum is the last index, 2, not the count.
    for (int slice : {0, 2}) {
        document->sliceSlider()->setValue(slice);
        ASSERT_EQ(document->visibleMipmapReps().size(), 1u);
        EXPECT_EQ(document->visibleMipmapReps().front()->sliceIndex(), quint64(slice));
        EXPECT_EQ(qRed(document->imageView()->image().pixel(0, 0)), slice * 100);
    }
}

TEST(TexturePictureTest, ChannelsMaskThePictureAndAlphaAloneIsGrey) {
    QImage picture(1, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(10, 20, 30, 40));
    struct Case {
        PXPicture::Channels channels;
        QRgb expected;
    };
    // The flags stand for red, green, blue and alpha, then alpha alone. A colour switched off
    // becomes 0, but alpha switched off becomes 255, so the picture turns opaque and not
    // invisible. Alpha alone copies the 40 into all three colours and makes the result opaque.
    const Case cases[] = {
        {{}, qRgba(10, 20, 30, 40)},
        {{false, true, true, true, false}, qRgba(0, 20, 30, 40)},
        {{true, false, false, true, false}, qRgba(10, 0, 0, 40)},
        {{true, true, true, false, false}, qRgba(10, 20, 30, 255)},
        {{true, true, true, true, true}, qRgba(40, 40, 40, 255)},
    };
    // The result is converted before it is read, so the comparison does not depend on the format
    // applyChannels returns.
    for (const Case& c : cases)
        EXPECT_EQ(PXPicture::applyChannels(picture, c.channels).convertToFormat(QImage::Format_ARGB32).pixel(0, 0),
                  c.expected);
}

TEST(TexturePictureTest, TheCubeNetPutsEachFaceInItsCell) {
    // VTF and DDS number their faces in different orders, so the cells are checked for both. Face
    // n is filled with red n * 40, which makes it recognisable in the net; 4 cells by 3 of 4
    // pixels give 16 x 12.
    for (bool vtfOrder : {true, false}) {
        std::array<QImage, 6> faces;
        for (int face = 0; face < 6; ++face) {
            faces[size_t(face)] = QImage(4, 4, QImage::Format_ARGB32);
            faces[size_t(face)].fill(qRgba(face * 40, 0, 0, 255));
        }
        const QImage net = PXPicture::cubeNet(faces, vtfOrder);
        ASSERT_EQ(net.size(), QSize(16, 12));
        // Collects the cells used; six different ones prove that no two faces share a place.
        std::set<std::pair<int, int>> cells;
        for (int face = 0; face < 6; ++face) {
            const PXPicture::NetCell cell = PXPicture::netCells(vtfOrder)[size_t(face)];
            cells.insert({cell.column, cell.row});
            EXPECT_EQ(qRed(net.pixel(cell.column * 4 + 1, cell.row * 4 + 1)), face * 40);
        }
        EXPECT_EQ(cells.size(), 6u);
        EXPECT_EQ(qAlpha(net.pixel(0, 0)), 0); // outside the cross
    }
}

TEST(TextureFactsTest, FlagsAreNamedAndUnknownBitsShown) {
    // The names come in order of rising bits, not in the order they are written here: 0x4, then
    // 0x100, then 0x2000. A bit without a name is given as its hexadecimal value, so that no set
    // flag goes unseen.
    EXPECT_EQ(PXTextureFacts::vtfFlagNames(0x2000 | 0x100 | 0x4),
              (QStringList{QStringLiteral("Clamp S"), QStringLiteral("No mipmaps"), QStringLiteral("Eight-bit alpha")}));
    EXPECT_EQ(PXTextureFacts::vtfFlagNames(0x40000000), QStringList{QStringLiteral("0x40000000")});
    EXPECT_TRUE(PXTextureFacts::vtfFlagNames(0).isEmpty());
}

TEST(TextureFactsTest, EstimatedSizesMatchTheWrittenFiles) {
    PXImage image(QSize(64, 64));
    image.addRepresentation(std::make_shared<PXImageRep>(TextureFixtures::pattern(64, 64, 3)));
    for (quint64 format : {1ull, 4ull, 0ull}) {
        PXImageEncoding::Options options;
        options.type = PXDDSType;
        options.format = format;
        // The estimate must equal the length of the encoded data to the byte, headers included.
        // The three formats differ widely: the 64 x 64 level takes 2048 bytes as DXT1, 4096 as
        // DXT5 and 16384 as uncompressed RGBA.
        EXPECT_EQ(PXImageEncoding::estimatedSize(image, options),
                  quint64(PXImageEncoding::encode(image, options).size()))
            << "DDS format " << format;
    }
}

} // namespace
