// Export presets: their keyed-archive form, the user's presets kept beside the built-in ones,
// and the panel that manages them.
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "ExportSheetFixture.h"
#include "TextureFixtures.h"
#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXImageExportController.h"
#include "app/documents/texture/PXImageExportPresetList.h"
#include "app/documents/texture/PXImageExportPresetPanel.h"
#include "platform/TWUserDefaults.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"
#include "textureimages/archive/KeyedArchive.h"

using namespace Pixmora;

namespace {

// This preset and the next differ in all five values, so a value lost or taken from the wrong
// preset shows up in a comparison.
const PXImageExportPreset VTFPreset{QStringLiteral("Mine"), PXVTFType, QStringLiteral("DXT5"),
                                    QStringLiteral("PXDXTCompressionHighestQuality"), true};
const PXImageExportPreset DDSPreset{QStringLiteral("Other"), PXDDSType, QStringLiteral("DXT1"),
                                    QStringLiteral("PXDXTCompressionLowQuality"), false};

// A small fixed list in place of the shipped one, so that row numbers are known: the built-in
// presets hold rows 0 and 1, and the user's start at 2.
QList<PXImageExportPreset> builtIns() {
    return {PXImageExportPreset{QStringLiteral("Built A"), PXVTFType, QStringLiteral("DXT1"),
                                QStringLiteral("PXDXTCompressionHighQuality"), true},
            PXImageExportPreset{QStringLiteral("Built B"), PXDDSType, QStringLiteral("DXT5"),
                                QStringLiteral("PXDXTCompressionHighQuality"), true}};
}

QStringList namesOf(const QList<PXImageExportPreset>& presets) {
    QStringList names;
    for (const PXImageExportPreset& preset : presets) names << preset.name;
    return names;
}

// Reads the defaults directly instead of asking a list, so it shows what has been stored and not
// merely what is held in memory.
QStringList storedNames() {
    QStringList names;
    for (const QVariant& entry : TWUserDefaults::standardUserDefaults().arrayForKey(PXImageExportUserPresets))
        names << PXImageExportPreset::fromDictionary(entry).name;
    return names;
}

TEST(ExportPresetArchiveTest, ArchivingAndUnarchivingKeepsAllFiveValues) {
    // Beside two ordinary presets come a name outside ASCII with null format and quality, and a
    // preset with nothing set at all.
    const PXImageExportPreset cases[] = {
        VTFPreset,
        DDSPreset,
        PXImageExportPreset{QStringLiteral("Gl\u00fchen \u2014 \u5149"), QStringLiteral("public.png"), {}, {}, false},
        PXImageExportPreset{},
    };
    for (const PXImageExportPreset& preset : cases) {
        SCOPED_TRACE(preset.name.toStdString());
        const QByteArray archive = preset.archivedData();
        // These eight characters open a binary property list, the container that keyed archives
        // use here.
        EXPECT_TRUE(archive.startsWith("bplist00"));
        const std::optional<PXImageExportPreset> read = PXImageExportPreset::unarchivedPreset(archive);
        // This matters most for the default-constructed preset: it must come back as an empty
        // preset and not be mistaken for a failed read.
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, preset);
    }
}

// Encodes presets as parts of a larger archive, to show that a preset reads its values from the
// object it is given and not from the archive's root.
TEST(ExportPresetArchiveTest, TheArchiveUsesTheDictionaryKeysAndPresetsCanSitInsideOtherObjects) {
    // Two presets as the values of one dictionary: each is read from its own object.
    Archive::KeyedArchiver coder;
    // An object is created first, with its class and superclass names, and then filled by
    // encodeWithCoder. The UID is what the dictionary later refers to.
    const Archive::UID first = coder.newObject({QStringLiteral("PXImageExportPreset"), QStringLiteral("NSObject")});
    VTFPreset.encodeWithCoder(coder, first);
    const Archive::UID second = coder.newObject({QStringLiteral("PXImageExportPreset"), QStringLiteral("NSObject")});
    DDSPreset.encodeWithCoder(coder, second);
    const QByteArray archive = coder.archivedData(coder.dictionary({{QStringLiteral("a"), first}, {QStringLiteral("b"), second}}));

    std::optional<Archive::KeyedUnarchiver> reader = Archive::KeyedUnarchiver::fromData(archive);
    ASSERT_TRUE(reader);
    const auto entries = reader->dictionaryEntries(reader->root());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    // The entries are expected in the order they were written, so the first is the VTF preset and
    // the second the DDS one.
    EXPECT_EQ(PXImageExportPreset::initWithCoder(*reader, entries->at(0).second), VTFPreset);
    EXPECT_EQ(PXImageExportPreset::initWithCoder(*reader, entries->at(1).second), DDSPreset);
    for (const QString& key : {PXImageExportNameKey, PXImageExportFileTypeKey, PXImageExportFormatKey,
                               PXImageExportDXTCompressionQualityKey, PXImageExportMipmapsKey})
        EXPECT_TRUE(reader->containsKey(entries->at(0).second, key)) << key.toStdString();
    // The dictionary itself is no preset.
    EXPECT_FALSE(PXImageExportPreset::initWithCoder(*reader, reader->root()));
}

// Three kinds of bytes that must give none: a sound archive of another class, a preset's archive
// cut short, and text that merely begins with the right signature.
TEST(ExportPresetArchiveTest, OtherArchivesAndDamagedBytesGiveNoPreset) {
    PXImage image(QSize(4, 4));
    image.addRepresentation(std::make_shared<PXImageRep>(TextureFixtures::pattern(4, 4, 1)));
    EXPECT_FALSE(PXImageExportPreset::unarchivedPreset(image.encodeWithCoder()));
    QByteArray damaged = VTFPreset.archivedData();
    // Half the bytes keep the signature but lose the end, where a binary property list has the
    // trailer that locates its objects.
    damaged.truncate(damaged.size() / 2);
    EXPECT_FALSE(PXImageExportPreset::unarchivedPreset(damaged));
    EXPECT_FALSE(PXImageExportPreset::unarchivedPreset(QByteArray("bplist00 and nothing else of use here")));
}

class PresetListTest : public ::testing::Test {
protected:
    // Starts without stored user presets, so that those left by another test cannot shift the rows
    // or take names.
    void SetUp() override { TWUserDefaults::standardUserDefaults().removeObjectForKey(PXImageExportUserPresets); }
};

// The user's preset sits at row 2, which allows a move to be tried across the boundary in both
// directions. The last check shows that the refused calls changed nothing.
TEST_F(PresetListTest, BuiltInPresetsCannotBeRenamedDeletedOrMoved) {
    PXImageExportPresetList list(builtIns());
    list.addPreset(VTFPreset);
    QString reason;
    EXPECT_FALSE(list.renamePreset(0, QStringLiteral("New"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(list.removePreset(1));
    EXPECT_FALSE(list.movePreset(2, 0)); // a user preset does not go above the built-in ones
    EXPECT_FALSE(list.movePreset(0, 2));
    EXPECT_EQ(namesOf(list.presets()), (QStringList{QStringLiteral("Built A"), QStringLiteral("Built B"), QStringLiteral("Mine")}));
}

// Adds presets through one list and reads them back through another, then loads a stored preset
// whose name clashes with a built-in one.
TEST_F(PresetListTest, UserPresetsPersistThroughTheDefaultsWithUniqueNames) {
    {
        // The inner scope destroys this list before the next is made, so the second can get the
        // user's presets only from the defaults.
        PXImageExportPresetList list(builtIns());
        PXImageExportPreset copy = builtIns().front();
        // addPreset returns the new row. Built A is taken, so the copy becomes Built A 2; the
        // second copy finds that name taken too and becomes Built A 3.
        EXPECT_EQ(list.addPreset(copy), 2);
        EXPECT_EQ(list.presets()[2].name, QStringLiteral("Built A 2"));
        EXPECT_EQ(list.addPreset(copy), 3);
        EXPECT_EQ(list.presets()[3].name, QStringLiteral("Built A 3"));
        list.addPreset(VTFPreset);
        EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Built A 2"), QStringLiteral("Built A 3"), QStringLiteral("Mine")}));
    }
    PXImageExportPresetList reopened(builtIns());
    // Two built-in presets and the three stored ones.
    ASSERT_EQ(reopened.presets().size(), 5);
    EXPECT_EQ(reopened.builtInCount(), 2);
    EXPECT_EQ(reopened.presets()[4], VTFPreset);

    // A stored preset whose name a built-in one now has is told apart, not dropped.
    TWUserDefaults::standardUserDefaults().setObject(
        PXImageExportPreset::dictionaryRepresentationsOfImageExportPresets({PXImageExportPreset{
            QStringLiteral("Built B"), PXVTFType, QStringLiteral("BGRA"), QStringLiteral("PXDXTCompressionNotApplicable"), true}}),
        PXImageExportUserPresets);
    // The clashing entry was written straight to the defaults, in place of the earlier three and
    // without going through addPreset, so the list itself has to settle the name while loading.
    PXImageExportPresetList clashing(builtIns());
    ASSERT_EQ(clashing.presets().size(), 3);
    EXPECT_EQ(clashing.presets()[2].name, QStringLiteral("Built B 2"));
    // The built-in Built B is DXT5, so BGRA proves that this row is the stored preset under its
    // new name.
    EXPECT_EQ(clashing.presets()[2].format, QStringLiteral("BGRA"));
}

TEST_F(PresetListTest, RenamingRefusesEmptyAndTakenNamesAndMovingReorders) {
    PXImageExportPresetList list(builtIns());
    list.addPreset(VTFPreset);
    list.addPreset(DDSPreset);
    struct Case {
        QString name;
        bool accepted;
    };
    // Row 2 is tried with a blank name, a built-in preset's name and the other user preset's name
    // before one that is accepted. The accepted name loses the spaces around it.
    for (const Case& c : {Case{QStringLiteral("   "), false}, Case{QStringLiteral("Built A"), false},
                          Case{QStringLiteral("Other"), false}, Case{QStringLiteral("  Renamed "), true}}) {
        QString reason;
        EXPECT_EQ(list.renamePreset(2, c.name, &reason), c.accepted) << c.name.toStdString();
        // A reason is given exactly when the name is refused.
        EXPECT_EQ(reason.isEmpty(), c.accepted) << c.name.toStdString();
    }
    EXPECT_EQ(list.presets()[2].name, QStringLiteral("Renamed"));
    // Other moves from row 3 to row 2, ahead of Renamed, so the removal of row 2 that follows
    // takes Other away.
    EXPECT_TRUE(list.movePreset(3, 2));
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Other"), QStringLiteral("Renamed")}));
    EXPECT_TRUE(list.removePreset(2));
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Renamed")});
}

// Works on the document's own sheet with the presets it loads, so rows are counted from
// builtInCount and not from fixed numbers.
class PresetPanelTest : public ExportSheetFixture {
protected:
    void SetUp() override {
        ExportSheetFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the next line would use a document that was never opened.
        if (HasFatalFailure()) return;
        sheet = document->exportController();
        panel = sheet->managePresets();
        builtInCount = sheet->presetList()->builtInCount();
        ASSERT_GT(builtInCount, 0);
    }
    // Buttons are looked up by object name, and findChild returns null when none matches, so
    // renaming a button in the panel breaks these tests.
    QPushButton* button(const char* name) const { return panel->findChild<QPushButton*>(QLatin1String(name)); }
    PXImageExportController* sheet = nullptr;
    PXImageExportPresetPanel* panel = nullptr;
    int builtInCount = 0;
};

TEST_F(PresetPanelTest, TheListShowsEveryPresetAndLocksTheBuiltInOnes) {
    // A second call must hand back the panel that is already there, not make another.
    EXPECT_EQ(panel, sheet->managePresets());
    QTreeWidget* table = panel->presetTable();
    ASSERT_EQ(table->topLevelItemCount(), sheet->presets().size());
    for (int row = 0; row < builtInCount; ++row) {
        EXPECT_FALSE(table->topLevelItem(row)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(table->topLevelItem(row)->text(1).isEmpty()); // its settings
    }
    panel->selectIndex(0);
    // Row 0 is built in, so even moving it down is barred although there are rows below it.
    for (const char* name : {"renamePresetButton", "deletePresetButton", "moveUpPresetButton", "moveDownPresetButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    EXPECT_TRUE(button("addPresetButton")->isEnabled());
}

// Carries one sequence of clicks through the panel and checks after each that the table, the
// sheet's pop-up and the stored names agree.
TEST_F(PresetPanelTest, AddRenameMoveAndDeleteReachTheSheetAndTheDefaults) {
    QTreeWidget* table = panel->presetTable();
    // The add button copies the preset of the current slot. Its name is in the list already, so
    // the two copies get the endings 2 and 3.
    const QString slotName = sheet->preview(0).preset.name;
    button("addPresetButton")->click();
    button("addPresetButton")->click();
    ASSERT_EQ(table->topLevelItemCount(), builtInCount + 2);
    EXPECT_EQ(table->topLevelItem(builtInCount)->text(0), slotName + QStringLiteral(" 2"));
    EXPECT_EQ(table->topLevelItem(builtInCount + 1)->text(0), slotName + QStringLiteral(" 3"));
    // The newest preset is selected. It can move up past the other user preset, but there is no
    // row below it to move to.
    EXPECT_EQ(panel->selectedIndex(), builtInCount + 1);
    EXPECT_GE(sheet->presetPopUpButton()->findText(slotName + QStringLiteral(" 3")), 0);
    EXPECT_TRUE(button("moveUpPresetButton")->isEnabled());
    EXPECT_FALSE(button("moveDownPresetButton")->isEnabled());

    // Renamed in place, as the editor commits; a taken name is refused and the old one returns.
    QTreeWidgetItem* last = table->topLevelItem(builtInCount + 1);
    // Setting an item's text makes the table emit itemChanged, as a finished edit does.
    last->setText(0, QStringLiteral("Wall textures"));
    EXPECT_EQ(sheet->presets()[builtInCount + 1].name, QStringLiteral("Wall textures"));
    EXPECT_GE(sheet->presetPopUpButton()->findText(QStringLiteral("Wall textures")), 0);
    last->setText(0, slotName);
    EXPECT_EQ(last->text(0), QStringLiteral("Wall textures"));
    EXPECT_FALSE(panel->message().isEmpty());

    // The selection has to follow the moved preset, because the delete button acts on the selected
    // row: it then removes Wall textures and not its neighbour.
    button("moveUpPresetButton")->click();
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Wall textures"), slotName + QStringLiteral(" 2")}));
    EXPECT_EQ(panel->selectedIndex(), builtInCount);
    button("deletePresetButton")->click();
    EXPECT_EQ(storedNames(), QStringList{slotName + QStringLiteral(" 2")});
    EXPECT_EQ(table->topLevelItemCount(), builtInCount + 1);
    // findText returns -1 for a text that is not in the pop-up.
    EXPECT_LT(sheet->presetPopUpButton()->findText(QStringLiteral("Wall textures")), 0);

    // A later sheet offers the user's preset after the built-in ones.
    PXImageExportController later(document.get(), document->window());
    ASSERT_EQ(later.presets().size(), builtInCount + 1);
    EXPECT_EQ(later.presets().back().name, slotName + QStringLiteral(" 2"));
}

// A slot keeps its own copy of the preset's name, on screen and in the defaults, and both must
// follow when the listed preset is renamed.
TEST_F(PresetPanelTest, RenamingAPresetThatASlotShowsRenamesTheSlot) {
    const int index = panel->addCurrentPreset();
    // Slot 2 is stored under the third preset's key.
    sheet->changePreset(2, sheet->presets()[index]);
    panel->presetTable()->topLevelItem(index)->setText(0, QStringLiteral("Renamed"));
    EXPECT_EQ(sheet->preview(2).preset.name, QStringLiteral("Renamed"));
    EXPECT_EQ(PXImageExportPreset::fromDictionary(TWUserDefaults::standardUserDefaults().objectForKey(PXImageExportThirdPreset)).name,
              QStringLiteral("Renamed"));
    // The added preset was copied from this slot's settings but under another name, so renaming
    // the copy must leave the slot alone.
    EXPECT_NE(sheet->preview(0).preset.name, QStringLiteral("Renamed"));
}

} // namespace
