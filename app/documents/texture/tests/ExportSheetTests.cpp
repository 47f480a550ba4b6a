// The export sheet: presets and their files, the preview modes, and previews that are the files
// Export writes.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <functional>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "ExportSheetFixture.h"
#include "TextureFixtures.h"
#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXImageExportController.h"
#include "app/documents/texture/PXImageExportPresetList.h"
#include "platform/TWBundle.h"
#include "platform/TWUserDefaults.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

namespace {

using ExportSheetTest = ExportSheetFixture;

// Follows a preset through each form it takes: the dictionary in the defaults, the encoder's
// options and the property list of shipped presets. Each form is also given input that holds no
// usable preset.
TEST(ExportPresetTest, DictionariesAndFilesReadAsThePresetsTheyHold) {
    const PXImageExportPreset preset{QStringLiteral("Mine"), PXVTFType, QStringLiteral("DXT5"),
                                     QStringLiteral("PXDXTCompressionHighestQuality"), true};
    EXPECT_EQ(PXImageExportPreset::fromDictionary(preset.dictionaryRepresentation()), preset);
    // The preset has mipmaps on, so the false expected below can only come from the missing key.
    QVariantMap withoutMipmaps = preset.dictionaryRepresentation();
    withoutMipmaps.remove(PXImageExportMipmapsKey);
    EXPECT_FALSE(PXImageExportPreset::fromDictionary(withoutMipmaps).mipmaps);
    // A value of the wrong type is not reported as an error: it reads as a default-constructed
    // preset, which is what callers have to compare with.
    EXPECT_EQ(PXImageExportPreset::fromDictionary(QStringLiteral("not a dictionary")), PXImageExportPreset{});
    EXPECT_TRUE(PXImageExportPreset::dictionaryRepresentationsOfImageExportPresets({}).isEmpty());

    const std::optional<PXImageEncoding::Options> options = preset.encodingOptions();
    ASSERT_TRUE(options);
    // Options hold numbers where the preset holds names: DXT5 becomes 4 for a VTF.
    EXPECT_EQ(options->format, 4u);
    EXPECT_EQ(options->quality, PXDXTCompressionHighestQuality);
    // DXT9 is a name the encoder does not know, so there are no options rather than a substitute
    // format. The extra parentheses keep the commas inside the braces from splitting the macro's
    // argument.
    EXPECT_FALSE((PXImageExportPreset{QStringLiteral("Bad"), PXVTFType, QStringLiteral("DXT9"), {}, true}.encodingOptions()));

    // Every shipped preset names a type and format the encoder knows.
    const QList<PXImageExportPreset> shipped = PXImageExportPreset::imageExportPresetsWithContentsOfArrayAtPath(
        TWBundle::pathForResource(QStringLiteral("allDefaultPresets"), QStringLiteral("plist")));
    // Without this check the loop below would pass on an empty list, which is also what a file
    // that cannot be read gives.
    ASSERT_FALSE(shipped.isEmpty());
    for (const PXImageExportPreset& each : shipped) EXPECT_TRUE(each.encodingOptions()) << each.name.toStdString();
    EXPECT_TRUE(PXImageExportPreset::imageExportPresetsWithContentsOfArrayAtPath(QStringLiteral("/nonexistent")).isEmpty());
}

// A sheet takes its preview mode from the defaults when it is built, so each case stores the mode
// first and then makes a new sheet.
TEST_F(ExportSheetTest, TheStoredModeChoosesTwoFourOrNoPreviews) {
    struct Case {
        int mode;
        QString content;
    };
    // Mode 2 has no named view: the null QString expected for it compares equal to an empty object
    // name.
    for (const Case& c : {Case{0, QStringLiteral("dualView")}, Case{1, QStringLiteral("quadView")}, Case{2, QString()}}) {
        TWUserDefaults::standardUserDefaults().setObject(c.mode, PXImageExportSelectedPreviewMode);
        PXImageExportController sheet(document.get(), document->window());
        EXPECT_EQ(sheet.mainBoxContent()->objectName(), c.content) << "mode " << c.mode;
    }
    // The loop leaves mode 2 stored, so this sheet starts without previews and setPreviewMode(0)
    // is a real change. It must both store the mode and swap the content.
    PXImageExportController sheet(document.get(), document->window());
    sheet.setPreviewMode(0);
    EXPECT_EQ(TWUserDefaults::standardUserDefaults().integerForKey(PXImageExportSelectedPreviewMode), 0);
    EXPECT_EQ(sheet.mainBoxContent()->objectName(), QStringLiteral("dualView"));
    // The slots start at the shipped slot presets.
    EXPECT_FALSE(sheet.preview(0).preset.name.isEmpty());
    // Different presets in the two slots show that each slot has its own starting preset.
    EXPECT_NE(sheet.preview(0).preset, sheet.preview(1).preset);
}

// A preview promises the size and pixels of the file to come. The test exports each slot, reads
// the file back and compares both with what the preview showed.
TEST_F(ExportSheetTest, EachPreviewIsTheFileThatExportWrites) {
    // Stored before the sheet comes up, because mode 1 is the quad view and the test needs its
    // four slots.
    TWUserDefaults::standardUserDefaults().setObject(1, PXImageExportSelectedPreviewMode);
    document->saveDocumentTo();
    PXImageExportController* sheet = document->exportController();
    ASSERT_EQ(sheet->visibleSlotCount(), 4);
    // A preview may be finished before this line runs, so a slot that is already ready counts as
    // well as one that still spins.
    for (int slot = 0; slot < 4; ++slot) EXPECT_TRUE(sheet->previewView(slot)->isSpinning() || sheet->preview(slot).ready());
    // qWaitFor keeps the event loop running while it waits, so that work finishing later can
    // report back. It gives up after 60,000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->previewsReady(); }, 60000));
    for (int slot = 0; slot < 4; ++slot) {
        const PXImageExportPreview& preview = sheet->preview(slot);
        SCOPED_TRACE(preview.preset.name.toStdString());
        EXPECT_FALSE(sheet->previewView(slot)->isSpinning());
        ASSERT_TRUE(preview.imageRep) << preview.failure.toStdString();
        EXPECT_GT(preview.imageFileSize, 0u);
        // The slot number keeps the files apart when two presets share an extension.
        const QString path = folder.filePath(QStringLiteral("export%1.%2").arg(slot).arg(preview.preset.fileExtension()));
        ASSERT_TRUE(sheet->exportPreviewToFile(slot, path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The file is compared by its length here and by its largest decoded picture below, which
        // must equal the preview's pixel for pixel.
        EXPECT_EQ(quint64(written.size()), preview.imageFileSize);
        std::unique_ptr<PXImage> reread = PXImage::initWithData(written);
        ASSERT_TRUE(reread);
        const PXImageRepPtr largest = PXImageRep::largestRepresentationInArray(reread->representations());
        ASSERT_TRUE(largest);
        EXPECT_EQ(largest->image(), preview.imageRep->image());
        // Read back, not the original: a block format changes the pixels.
        if (preview.preset.format.startsWith(QLatin1String("DXT"))) {
            // Both pictures are brought to one pixel format first. QImage treats pictures of
            // different formats as unequal, so without the conversion this check could pass
            // although no pixel had changed.
            EXPECT_NE(preview.imageRep->image().convertToFormat(QImage::Format_RGBA8888),
                      document->image().representationForFrameIndex(0, 0)->image().convertToFormat(QImage::Format_RGBA8888));
        }
    }
}

// Covers both ends of a preset change: a valid preset that is stored and encoded, and one that
// cannot be encoded and must end with a message instead of a picture.
TEST_F(ExportSheetTest, ChangingAPresetMakesItsPreviewAgainAndABadOneSaysWhy) {
    PXImageExportController* sheet = document->exportController();
    sheet->setImage(&document->image());
    // These settings fix the size checked below: 64 / 4 = 16 blocks each way, 256 blocks of 8
    // bytes, so 2,048 bytes after the 128 of the DDS header. Mipmaps would add further blocks.
    const PXImageExportPreset dds{QStringLiteral("DDS DXT1"), PXDDSType, QStringLiteral("DXT1"),
                                  QStringLiteral("PXDXTCompressionHighQuality"), false};
    // Slots count from 0, so slot 1 is the one stored under the second preset's key.
    sheet->changePreset(1, dds);
    EXPECT_EQ(PXImageExportPreset::fromDictionary(TWUserDefaults::standardUserDefaults().objectForKey(PXImageExportSecondPreset)),
              dds);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->previewsReady(); }, 60000));
    ASSERT_TRUE(sheet->preview(1).imageRep);
    EXPECT_EQ(sheet->preview(1).imageType, PXDDSType);
    // 64 x 64 DXT1 without mipmaps: the header and 2,048 bytes of blocks.
    EXPECT_EQ(sheet->preview(1).imageFileSize, 128u + 2048u);

    // There is no wait after this change: a preset without encoder options has to be settled at
    // once, ready but with no picture, a reason to show and the spinner stopped.
    sheet->changePreset(0, PXImageExportPreset{QStringLiteral("Broken"), PXVTFType, QStringLiteral("DXT9"), {}, true});
    EXPECT_TRUE(sheet->preview(0).ready());
    EXPECT_FALSE(sheet->preview(0).imageRep);
    EXPECT_FALSE(sheet->preview(0).failure.isEmpty());
    EXPECT_FALSE(sheet->previewView(0)->isSpinning());
    TWError error;
    // A refused export must not leave an empty or partial file behind.
    EXPECT_FALSE(sheet->exportPreviewToFile(0, folder.filePath(QStringLiteral("broken.vtf")), &error));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("broken.vtf"))));
}

// Each step works the sheet's controls for the chosen slot as a user would; the slot's preset,
// its stored default and its preview follow.
TEST_F(ExportSheetTest, EditingTheChosenSlotsSettingsMakesItsPreviewAgain) {
    PXImageExportController* sheet = document->exportController();
    sheet->setImage(&document->image());
    sheet->selectSlot(0);
    // The first step changes the pixel format alone and expects high quality and mipmaps to stay,
    // so the whole sequence rests on this starting preset.
    ASSERT_EQ(sheet->preview(0).preset.name, QStringLiteral("VTF DXT1 (no alpha)"));
    // Setting a combo box's index from code does not emit activated, which Qt keeps for the user's
    // own choice, so it is emitted by hand. A failed ASSERT_GE leaves only this lambda, and it
    // requires the lambda to return void.
    auto choose = [](QComboBox* popUp, const QVariant& data) {
        const int index = popUp->findData(data);
        ASSERT_GE(index, 0) << data.toString().toStdString();
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    };
    // One edit and the full state expected after it. The expected preset includes the name, which
    // the sheet has to work out from the settings.
    struct Step {
        const char* what;
        std::function<void()> act;
        PXImageExportPreset expected;
        bool qualityEnabled, mipmapsEnabled;
    };
    const QString high = QStringLiteral("PXDXTCompressionHighQuality");
    const QString none = QStringLiteral("PXDXTCompressionNotApplicable");
    // The steps run in order on one slot, and each starts from what the last one left. Mipmaps
    // switched off in the third step are still off for DDS and for RGB. PNG then drops format,
    // quality and mipmaps, so the return to VTF has nothing to carry over and takes the defaults,
    // which match a listed preset again.
    const Step steps[] = {
        {"pixel format DXT5: the listed preset of these settings",
         [&] { choose(sheet->compressionPopUpButton(), 4u); },
         {QStringLiteral("VTF DXT5 (smooth alpha)"), PXVTFType, QStringLiteral("DXT5"), high, true}, true, true},
        {"highest quality",
         [&] { choose(sheet->qualityPopUpButton(), quint64(PXDXTCompressionHighestQuality)); },
         {QStringLiteral("VTF DXT5 Highest"), PXVTFType, QStringLiteral("DXT5"),
          QStringLiteral("PXDXTCompressionHighestQuality"), true}, true, true},
        {"no mipmaps: no listed preset, so named by its settings",
         [&] { sheet->mipmapsCheckbox()->click(); },
         {QStringLiteral("VTF, DXT5, highest quality, no mipmaps"), PXVTFType, QStringLiteral("DXT5"),
          QStringLiteral("PXDXTCompressionHighestQuality"), false}, true, true},
        {"DDS keeps the pixel format",
         [&] { choose(sheet->formatPopUpButton(), PXDDSType); },
         {QStringLiteral("DDS, DXT5, highest quality, no mipmaps"), PXDDSType, QStringLiteral("DXT5"),
          QStringLiteral("PXDXTCompressionHighestQuality"), false}, true, true},
        {"uncompressed: no quality",
         [&] { choose(sheet->compressionPopUpButton(), 0u); },
         {QStringLiteral("DDS, RGB, no mipmaps"), PXDDSType, QStringLiteral("RGB"), none, false}, false, true},
        {"PNG: no pixel format, quality or mipmaps",
         [&] { choose(sheet->formatPopUpButton(), QStringLiteral("public.png")); },
         {QStringLiteral("PNG"), QStringLiteral("public.png"), QString(), none, false}, false, false},
        {"back to VTF: DXT1 with the default quality and mipmaps",
         [&] { choose(sheet->formatPopUpButton(), PXVTFType); },
         {QStringLiteral("VTF DXT1 (no alpha)"), PXVTFType, QStringLiteral("DXT1"), high, true}, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Held by reference, so that the checks after the wait see the finished preview and not a
        // copy made before it.
        const PXImageExportPreview& preview = sheet->preview(0);
        EXPECT_EQ(preview.preset, step.expected) << preview.preset.name.toStdString();
        EXPECT_EQ(PXImageExportPreset::fromDictionary(TWUserDefaults::standardUserDefaults().objectForKey(PXImageExportFirstPreset)),
                  preview.preset);
        // The preset pop-up names the slot's preset, listed or not.
        QComboBox* presets = sheet->presetPopUpButton();
        // A preset that matches no listed one, such as that of the third step, has no row to
        // select: the index is negative and the name stands in the placeholder.
        EXPECT_EQ(presets->currentIndex() < 0 ? presets->placeholderText() : presets->currentText(), step.expected.name);
        EXPECT_EQ(sheet->qualityPopUpButton()->isEnabled(), step.qualityEnabled);
        EXPECT_EQ(sheet->mipmapsCheckbox()->isEnabled(), step.mipmapsEnabled);
        // An empty format is expected for PNG alone, where there is no pixel format to choose.
        EXPECT_EQ(sheet->compressionPopUpButton()->isEnabled(), !step.expected.format.isEmpty());
        // Checked before the wait, since the edit itself must set the slot to making its preview
        // again.
        EXPECT_TRUE(sheet->previewView(0)->isSpinning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->previewsReady(); }, 60000));
        ASSERT_TRUE(preview.imageRep) << preview.failure.toStdString();
        // The file made is the one the settings say.
        const QString path = folder.filePath(QStringLiteral("step.%1").arg(preview.preset.fileExtension()));
        // Steps of the same file type write to the same path, so an export has to replace the file
        // already there.
        ASSERT_TRUE(sheet->exportPreviewToFile(0, path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // For PNG the file signature is enough, and the mipmap count below does not apply.
        if (step.expected.fileType == QLatin1String("public.png")) {
            EXPECT_TRUE(bytes.startsWith("\x89PNG"));
            continue;
        }
        std::unique_ptr<PXImage> reread = PXImage::initWithData(bytes);
        ASSERT_TRUE(reread);
        // A full chain from 64 x 64 has seven levels: 64, 32, 16, 8, 4, 2 and 1. Without mipmaps
        // only the first remains.
        EXPECT_EQ(reread->mipmapCount(), step.expected.mipmaps ? 7u : 1u);
    }
}

} // namespace
