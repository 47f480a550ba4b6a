/*
 * Runs the export sheet, where slots of one texture are compared as they would look in different
 * file types and formats, and the chosen one is saved. An edit to the settings becomes a preset,
 * which changePreset stores in the user defaults and hands to startPreview. There a worker encodes
 * the image and decodes the result, and finishPreview, back on the sheet's thread, puts the
 * picture, size or failure into the slot and its view. A generation number per slot keeps outdated
 * results out. Export writes the bytes the preview already made, or encodes them when there are
 * none.
 */
#include "app/documents/texture/PXImageExportController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXImageDocumentAccessory.h"
#include "app/documents/texture/PXImageEncoding.h"
#include "app/documents/texture/PXImageExportPresetList.h"
#include "app/documents/texture/PXImageExportPresetPanel.h"
#include "app/documents/texture/PXPropertyList.h"
#include "app/shell/TWFileSizeFormatter.h"
#include "platform/TWBundle.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

const QString PXImageExportSelectedPreviewMode = QStringLiteral("PXImageExportSelectedPreviewMode");
const QString PXImageExportFirstPreset = QStringLiteral("PXImageExportFirstPreset");
const QString PXImageExportSecondPreset = QStringLiteral("PXImageExportSecondPreset");
const QString PXImageExportThirdPreset = QStringLiteral("PXImageExportThirdPreset");
const QString PXImageExportFourthPreset = QStringLiteral("PXImageExportFourthPreset");

namespace {

// Indexed by slot number, so the order decides which stored preset belongs to which preview.
// Holding addresses and not copies means the table does not depend on the strings being
// constructed first.
const QString* const SlotKeys[PXImageExportController::SlotCount] = {
    &PXImageExportFirstPreset, &PXImageExportSecondPreset, &PXImageExportThirdPreset, &PXImageExportFourthPreset};

// The file types a slot can be given; the type identifiers are the presets' own.
struct FileTypeItem {
    const char* title;
    const char* type;
};
// The titles are only marked for translation here and translated when the pop-up is filled; the
// context named must stay that of the class whose tr() looks them up.
const FileTypeItem FileTypeItems[] = {
    {QT_TRANSLATE_NOOP("PXImageExportController", "Source VTF"), "com.valvesoftware.source.vtf"},
    {QT_TRANSLATE_NOOP("PXImageExportController", "Microsoft DDS"), "com.microsoft.dds"},
    {QT_TRANSLATE_NOOP("PXImageExportController", "PNG"), "public.png"},
    {QT_TRANSLATE_NOOP("PXImageExportController", "TIFF"), "public.tiff"},
};

// The name is left out on purpose: changeSelectedPreset uses this to find the listed name for
// edited settings. Quality is compared as text, so settings that do not apply must be put into
// their stored form first.
bool sameSettings(const PXImageExportPreset& a, const PXImageExportPreset& b) {
    return a.fileType == b.fileType && a.format == b.format && a.compressionQuality == b.compressionQuality &&
           a.mipmaps == b.mipmaps;
}

// Lets transparent parts show as a pattern of 8-pixel squares. The square at (8, 0) gives 8 / 8 =
// 1 and is grey, the one at (8, 8) gives 16 / 8 = 2 and is white. The squares also cover the whole
// new image, whose pixels start uninitialised.
QImage checkerboarded(const QImage& picture) {
    QImage result(picture.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    for (int y = 0; y < result.height(); y += 8)
        for (int x = 0; x < result.width(); x += 8)
            painter.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(204, 204, 204) : QColor(255, 255, 255));
    painter.drawImage(0, 0, picture);
    return result;
}

} // namespace

PXImageExportPreviewView::PXImageExportPreviewView(int tag, QWidget* parent) : QWidget(parent), tag_(tag) {
    setObjectName(QStringLiteral("PXImageExportPreviewView%1").arg(tag));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    frame_ = new QFrame;
    frame_->setObjectName(QStringLiteral("previewFrame"));
    frame_->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(frame_);
    auto* column = new QVBoxLayout(frame_);
    title_ = new QLabel;
    title_->setAlignment(Qt::AlignCenter);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("presetSummary"));
    summary_->setAlignment(Qt::AlignCenter);
    summary_->setWordWrap(true);
    image_ = new QLabel;
    image_->setAlignment(Qt::AlignCenter);
    image_->setMinimumSize(160, 120);
    // With its size hint ignored, the label takes whatever room the layout leaves. Otherwise each
    // scaled picture set on it could change the layout, which would resize the label and scale the
    // picture again.
    image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    size_ = new QLabel;
    size_->setAlignment(Qt::AlignCenter);
    progressIndicator_ = new QProgressBar;
    progressIndicator_->setRange(0, 0); // spins until a range is given
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setMaximumHeight(8);
    column->addWidget(title_);
    column->addWidget(summary_);
    column->addWidget(image_, 1);
    column->addWidget(progressIndicator_);
    column->addWidget(size_);
}

// Shows one of three states: still being made (busy bar, no picture), finished without an imageRep
// (the failure text in place of the picture), or finished with a picture and its file size. Each
// path also clears what an earlier state left behind, so a view can be given a new preview at any
// time.
void PXImageExportPreviewView::setRepresentedObject(const PXImageExportPreview& preview) {
    title_->setText(preview.preset.name);
    const QString summary = preview.preset.summary();
    // An edited preset that matches no listed one is named after its own summary; the second line
    // would then repeat the title, so it is hidden.
    summary_->setText(summary == preview.preset.name ? QString() : summary);
    summary_->setVisible(!summary_->text().isEmpty());
    if (!preview.ready()) {
        picture_ = QImage();
        image_->clear();
        size_->setText(tr("Making the preview\u2026"));
        progressIndicator_->setRange(0, 0);
        progressIndicator_->show();
        return;
    }
    // A maximum other than 0 ends the busy state, which is also what isSpinning tests, so the
    // range has to change even though the bar is hidden.
    progressIndicator_->setRange(0, 1);
    progressIndicator_->setValue(1);
    progressIndicator_->hide();
    if (!preview.imageRep) {
        picture_ = QImage();
        image_->setText(preview.failure);
        size_->clear();
        return;
    }
    picture_ = preview.displayImage;
    size_->setText(tr("%1 \u2014 %2 bytes")
                       .arg(TWFileSizeFormatter().stringForObjectValue(qint64(preview.imageFileSize)))
                       .arg(QLocale().toString(qulonglong(preview.imageFileSize))));
    showPicture();
}

bool PXImageExportPreviewView::isSpinning() const { return progressIndicator_->maximum() == 0; }

void PXImageExportPreviewView::setSelected(bool selected) {
    // The rule names the frame by its object name because QLabel derives from QFrame: a plain
    // QFrame rule would draw the border around each label inside as well.
    frame_->setStyleSheet(selected ? QStringLiteral("QFrame#previewFrame { border: 2px solid palette(highlight); }") : QString());
}

// Scales from the kept picture and not from the pixmap on show, so repeated resizing does not add
// up losses. The bound stops enlarging: in a 300 x 200 label a 400 x 200 picture becomes 300 x
// 150, while a 128 x 128 one keeps its size.
void PXImageExportPreviewView::showPicture() {
    if (picture_.isNull()) return;
    image_->setPixmap(QPixmap::fromImage(
        picture_.scaled(image_->size().boundedTo(picture_.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PXImageExportPreviewView::mousePressEvent(QMouseEvent* event) {
    emit clicked(tag_);
    QWidget::mousePressEvent(event);
}

void PXImageExportPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showPicture();
}

// Registers the fallbacks for the preview mode and the slots' presets. The bundled list is keyed
// by slot number as text, "0" for the first; a slot without an entry gets no fallback, and if the
// list cannot be read only the mode has one.
void PXImageExportController::registerDefaults() {
    QVariantMap defaults{{PXImageExportSelectedPreviewMode, 0}};
    const std::optional<QVariant> slotDefaults =
        PXPropertyList::readFile(TWBundle::pathForResource(QStringLiteral("defaultPresets"), QStringLiteral("plist")));
    if (slotDefaults) {
        const QVariantMap entries = slotDefaults->toMap();
        for (int slot = 0; slot < SlotCount; ++slot)
            if (entries.contains(QString::number(slot)))
                defaults.insert(*SlotKeys[slot], entries.value(QString::number(slot)));
    }
    TWLog::method("PXImageExportController", "initialize", QStringLiteral("defaultValues == %1").arg(defaults.size()));
    TWUserDefaults::standardUserDefaults().registerDefaults(defaults);
}

PXImageExportController::PXImageExportController(PXImageDocument* document, QWidget* parent)
    : QDialog(parent), document_(document) {
    // Has to come before the mode and the slot presets are read below, or a user with nothing
    // stored would not get the bundled values.
    registerDefaults();
    setObjectName(QStringLiteral("PXImageExportPanel"));
    setWindowTitle(tr("Export"));
    setWindowModality(Qt::WindowModal);
    resize(760, 620);
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    previewMode_ = int(defaults.integerForKey(PXImageExportSelectedPreviewMode));
    presetList_ = new PXImageExportPresetList(
        PXImageExportPreset::imageExportPresetsWithContentsOfArrayAtPath(
            TWBundle::pathForResource(QStringLiteral("allDefaultPresets"), QStringLiteral("plist"))),
        this);
    // Previews and views are made for all the slots whatever the mode, so switching modes later
    // just moves and shows existing widgets and a hidden slot keeps its preset.
    for (int slot = 0; slot < SlotCount; ++slot) {
        previews_[size_t(slot)].preset = PXImageExportPreset::fromDictionary(defaults.objectForKey(*SlotKeys[slot]));
        previews_[size_t(slot)].tag = slot;
        views_[size_t(slot)] = new PXImageExportPreviewView(slot, this);
        connect(views_[size_t(slot)], &PXImageExportPreviewView::clicked, this, &PXImageExportController::selectSlot);
    }

    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    presetPopUp_ = new QComboBox;
    presetPopUp_->setObjectName(QStringLiteral("presetPopUpButton"));
    presetPopUp_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    presetPopUp_->setMinimumContentsLength(24);
    auto* manage = new QPushButton(tr("Manage Presets\u2026"));
    manage->setObjectName(QStringLiteral("managePresetsButton"));
    manage->setAutoDefault(false);
    connect(manage, &QPushButton::clicked, this, [this] { managePresets()->open(); });
    modePopUp_ = new QComboBox;
    modePopUp_->setObjectName(QStringLiteral("previewModePopUpButton"));
    modePopUp_->addItems({tr("2-up"), tr("4-up")});
    top->addWidget(new QLabel(tr("Preset of the chosen preview:")));
    top->addWidget(presetPopUp_, 1);
    top->addWidget(manage);
    top->addSpacing(12);
    top->addWidget(new QLabel(tr("Previews:")));
    top->addWidget(modePopUp_);
    column->addLayout(top);

    // The chosen slot's settings, each editable on its own.
    auto* settings = new QHBoxLayout;
    formatPopUp_ = new QComboBox;
    formatPopUp_->setObjectName(QStringLiteral("formatPopUpButton"));
    // The type identifier travels as item data, so changeFormat reads it back without depending on
    // the translated title or the item's position.
    for (const FileTypeItem& item : FileTypeItems) formatPopUp_->addItem(tr(item.title), QString::fromLatin1(item.type));
    compressionPopUp_ = new QComboBox;
    compressionPopUp_->setObjectName(QStringLiteral("compressionPopUpButton"));
    qualityPopUp_ = new QComboBox;
    qualityPopUp_->setObjectName(QStringLiteral("qualityPopUpButton"));
    PXFormatMenus::fillQualities(qualityPopUp_);
    mipmapsCheckbox_ = new QCheckBox(tr("Mipmaps"));
    mipmapsCheckbox_->setObjectName(QStringLiteral("mipmapsCheckbox"));
    settings->addWidget(new QLabel(tr("File type:")));
    settings->addWidget(formatPopUp_);
    settings->addSpacing(8);
    settings->addWidget(new QLabel(tr("Format:")));
    settings->addWidget(compressionPopUp_);
    settings->addSpacing(8);
    settings->addWidget(new QLabel(tr("DXT quality:")));
    settings->addWidget(qualityPopUp_);
    settings->addSpacing(8);
    settings->addWidget(mipmapsCheckbox_);
    settings->addStretch(1);
    column->addLayout(settings);

    mainBox_ = new QStackedWidget;
    mainBox_->setObjectName(QStringLiteral("mainBox"));
    dualView_ = new QWidget;
    dualView_->setObjectName(QStringLiteral("dualView"));
    new QHBoxLayout(dualView_);
    quadView_ = new QWidget;
    quadView_->setObjectName(QStringLiteral("quadView"));
    new QGridLayout(quadView_);
    mainBox_->addWidget(dualView_);
    mainBox_->addWidget(quadView_);
    column->addWidget(mainBox_, 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* exportButton = buttons->addButton(tr("Export\u2026"), QDialogButtonBox::AcceptRole);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    buttons->addButton(QDialogButtonBox::Cancel);
    column->addWidget(buttons);
    connect(exportButton, &QPushButton::clicked, this, [this] { exportSelected(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Mode 0 or 1 lays the previews out; any other stored mode keeps the main box as it is.
    if (previewMode_ == 0 || previewMode_ == 1) {
        modePopUp_->setCurrentIndex(previewMode_);
        layOutPreviews();
    } else {
        modePopUp_->setCurrentIndex(-1);
        mainBox_->setCurrentIndex(-1);
        // A stacked widget shows one of its pages, so an empty page is added to keep both preview
        // layouts out of sight until a mode is picked.
        auto* empty = new QWidget;
        mainBox_->addWidget(empty);
        mainBox_->setCurrentWidget(empty);
    }
    // The combo boxes are connected through activated and the checkbox through clicked, which Qt
    // emits for the user's actions and not for setCurrentIndex or setChecked. The code that
    // refreshes these controls can therefore set them without starting another edit.
    connect(modePopUp_, &QComboBox::activated, this, &PXImageExportController::setPreviewMode);
    connect(presetPopUp_, &QComboBox::activated, this, [this](int index) {
        // The pop-up is filled from presets() in the same order, so its index is also the index in
        // the list; reloadPresetPopUp must run after each change of the list to keep that true.
        if (index >= 0 && index < presets().size()) changePreset(selectedSlot_, presets()[index]);
    });
    connect(formatPopUp_, &QComboBox::activated, this, &PXImageExportController::changeFormat);
    connect(compressionPopUp_, &QComboBox::activated, this, &PXImageExportController::changeCompression);
    connect(qualityPopUp_, &QComboBox::activated, this, &PXImageExportController::changeQuality);
    connect(mipmapsCheckbox_, &QCheckBox::clicked, this, &PXImageExportController::changeMipmaps);
    connect(presetList_, &PXImageExportPresetList::presetsChanged, this, &PXImageExportController::reloadPresetPopUp);
    connect(presetList_, &PXImageExportPresetList::presetRenamed, this, &PXImageExportController::presetRenamed);
    reloadPresetPopUp();
    selectSlot(0);
}

PXImageExportController::~PXImageExportController() {
    // Previews still being made read the image; they finish before it can go.
    operationQueue_.clear();
    // clear() drops the runs that have not begun, so the wait is limited to those already
    // encoding.
    operationQueue_.waitForDone();
}

const QList<PXImageExportPreset>& PXImageExportController::presets() const { return presetList_->presets(); }

// The panel is made on first use and then reused. It gets a function and not a preset, so that it
// reads the settings of the slot chosen at the time it asks.
PXImageExportPresetPanel* PXImageExportController::managePresets() {
    if (!managePresetPanel_)
        managePresetPanel_ = new PXImageExportPresetPanel(
            presetList_, [this] { return previews_[size_t(selectedSlot_)].preset; }, this);
    return managePresetPanel_;
}

// Clearing the pop-up loses its current item, so the chosen slot's name is put back at the end.
void PXImageExportController::reloadPresetPopUp() {
    presetPopUp_->clear();
    for (const PXImageExportPreset& preset : presets()) presetPopUp_->addItem(preset.name);
    showSlotPreset();
}

void PXImageExportController::showSlotPreset() {
    // A slot's own settings that no listed preset has still show their name.
    const QString name = previews_[size_t(selectedSlot_)].preset.name;
    // findText gives -1 for a name that is not listed, and a combo box with no current item shows
    // its placeholder. That is how the name of an unlisted preset appears without being added to
    // the list.
    presetPopUp_->setPlaceholderText(name);
    presetPopUp_->setCurrentIndex(presetPopUp_->findText(name));
}

void PXImageExportController::presetRenamed(const PXImageExportPreset& before, const QString& name) {
    // Slots showing the renamed preset follow its name; their files do not change.
    for (int slot = 0; slot < SlotCount; ++slot) {
        PXImageExportPreview& preview = previews_[size_t(slot)];
        if (preview.preset != before) continue;
        preview.preset.name = name;
        // Stored at once, as the slot keeps a full copy of the preset and not a reference to the
        // list; otherwise the next sheet would open with the old name.
        TWUserDefaults::standardUserDefaults().setObject(preview.preset.dictionaryRepresentation(), *SlotKeys[slot]);
        views_[size_t(slot)]->setRepresentedObject(preview);
    }
    reloadPresetPopUp();
}

// Brings the setting controls in line with the chosen slot's preset. The format pop-up is refilled
// because its items depend on the file type, and controls that do not apply are disabled and shown
// blank or unchecked.
void PXImageExportController::showSlotSettings() {
    const PXImageExportPreset& preset = previews_[size_t(selectedSlot_)].preset;
    const PXImageEncoding::Kind kind = PXImageEncoding::kindForType(preset.fileType);
    // The exact identifier is tried first, then an item of the same kind, which covers a preset
    // whose type is spelled another way, such as a DDS MIME type. Other is excluded there because
    // it lumps unlike types together and would match the wrong item.
    formatPopUp_->setCurrentIndex(formatPopUp_->findData(preset.fileType));
    if (formatPopUp_->currentIndex() < 0)
        for (int index = 0; index < formatPopUp_->count(); ++index)
            if (PXImageEncoding::kindForType(formatPopUp_->itemData(index).toString()) == kind &&
                kind != PXImageEncoding::Kind::Other)
                formatPopUp_->setCurrentIndex(index);
    std::optional<quint64> format;
    if (kind == PXImageEncoding::Kind::VTF) {
        PXFormatMenus::fillVTFFormats(compressionPopUp_);
        format = PXVTFFormatFromString(preset.format);
    } else if (kind == PXImageEncoding::Kind::DDS) {
        PXFormatMenus::fillDDSFormats(compressionPopUp_);
        format = PXDDSFormatFromString(preset.format);
    } else {
        compressionPopUp_->clear();
    }
    // A format name that cannot be read leaves the optional empty and the pop-up blank, so no
    // format is shown that the preset does not have.
    compressionPopUp_->setCurrentIndex(format ? compressionPopUp_->findData(*format) : -1);
    compressionPopUp_->setEnabled(compressionPopUp_->count() > 0);
    const std::optional<PXImageEncoding::Options> options = preset.encodingOptions();
    const bool quality = options && PXImageEncoding::usesDXTQuality(*options);
    qualityPopUp_->setEnabled(quality);
    qualityPopUp_->setCurrentIndex(quality ? qualityPopUp_->findData(quint64(options->quality)) : -1);
    mipmapsCheckbox_->setEnabled(options && PXImageEncoding::hasMipmapChoice(*options));
    // The box is unchecked when the type cannot hold mipmaps, whatever the preset says, and it is
    // enabled or disabled first because this line asks for that state.
    mipmapsCheckbox_->setChecked(preset.mipmaps && mipmapsCheckbox_->isEnabled());
}

// The common end of the four setting edits: it puts the preset into its stored form, finds a name
// for it and applies it to the chosen slot. The form must be settled before the search, since
// sameSettings compares the stored texts. Turning mipmaps off, for example, gives the slot the
// name of the first listed preset with exactly those settings, or a summary if there is none.
void PXImageExportController::changeSelectedPreset(PXImageExportPreset edited) {
    const std::optional<PXImageEncoding::Options> options = edited.encodingOptions();
    // Settings that do not apply are stored as the shipped presets store them; a block format
    // coming from an uncompressed one gets the default quality.
    edited.compressionQuality = NSStringFromDXTCompressionQuality(
        options && PXImageEncoding::usesDXTQuality(*options) ? options->quality : PXDXTCompressionNotApplicable);
    if (!options || !PXImageEncoding::hasMipmapChoice(*options)) edited.mipmaps = false;
    edited.name.clear();
    for (const PXImageExportPreset& listed : presets())
        if (sameSettings(listed, edited)) {
            edited.name = listed.name;
            break;
        }
    if (edited.name.isEmpty()) edited.name = edited.summary();
    changePreset(selectedSlot_, edited);
}

// The pixel format is carried over by its name and not its number: the old name is read in the new
// type's numbering and written out again in that type's spelling. Types that are neither VTF nor
// DDS store an empty format.
void PXImageExportController::changeFormat() {
    PXImageExportPreset edited = previews_[size_t(selectedSlot_)].preset;
    edited.fileType = formatPopUp_->currentData().toString();
    const PXImageEncoding::Kind kind = PXImageEncoding::kindForType(edited.fileType);
    // A pixel format that the new type also has is kept, else DXT1 (1 in both numberings).
    if (kind == PXImageEncoding::Kind::VTF)
        edited.format = NSStringFromVTFFormat(PXVTFFormatFromString(edited.format).value_or(1));
    else if (kind == PXImageEncoding::Kind::DDS)
        edited.format = NSStringFromDDSFormat(PXDDSFormatFromString(edited.format).value_or(1));
    else
        edited.format.clear();
    // Leaving an ordinary image for a texture turns mipmaps on, as every shipped texture preset has them.
    const std::optional<PXImageEncoding::Options> options = edited.encodingOptions();
    // The comparison is with the slot's preset as it still stands, not the edited copy. Going from
    // TIFF to VTF switches mipmaps on, while going from VTF to DDS keeps the user's choice.
    if (options && PXImageEncoding::hasMipmapChoice(*options) &&
        PXImageEncoding::kindForType(previews_[size_t(selectedSlot_)].preset.fileType) == PXImageEncoding::Kind::Other)
        edited.mipmaps = true;
    changeSelectedPreset(edited);
}

void PXImageExportController::changeCompression() {
    PXImageExportPreset edited = previews_[size_t(selectedSlot_)].preset;
    const quint64 format = compressionPopUp_->currentData().toULongLong();
    switch (PXImageEncoding::kindForType(edited.fileType)) {
    case PXImageEncoding::Kind::VTF: edited.format = NSStringFromVTFFormat(format); break;
    case PXImageEncoding::Kind::DDS: edited.format = NSStringFromDDSFormat(format); break;
    // The pop-up is empty and disabled for other types, so there is no format to take from it.
    default: return;
    }
    changeSelectedPreset(edited);
}

void PXImageExportController::changeQuality() {
    // No current item means that quality does not apply. Its missing data would convert to 0 and
    // be taken for a real quality.
    if (qualityPopUp_->currentIndex() < 0) return;
    PXImageExportPreset edited = previews_[size_t(selectedSlot_)].preset;
    edited.compressionQuality =
        NSStringFromDXTCompressionQuality(PXDXTCompressionQuality(qualityPopUp_->currentData().toULongLong()));
    changeSelectedPreset(edited);
}

void PXImageExportController::changeMipmaps() {
    PXImageExportPreset edited = previews_[size_t(selectedSlot_)].preset;
    edited.mipmaps = mipmapsCheckbox_->isChecked();
    changeSelectedPreset(edited);
}

QWidget* PXImageExportController::mainBoxContent() const { return mainBox_->currentWidget(); }

// Puts the views into the page of the current mode and starts the previews that are still lacking.
// Adding a view to one page's layout takes it out of the other's, so the same widgets serve both
// modes. It may be called again at any time without repeating finished work.
void PXImageExportController::layOutPreviews() {
    if (previewMode_ == 0) {
        auto* row = static_cast<QHBoxLayout*>(dualView_->layout());
        row->addWidget(views_[0]);
        row->addWidget(views_[1]);
        views_[2]->hide();
        views_[3]->hide();
        mainBox_->setCurrentWidget(dualView_);
    } else if (previewMode_ == 1) {
        auto* grid = static_cast<QGridLayout*>(quadView_->layout());
        for (int slot = 0; slot < SlotCount; ++slot) {
            // Fills the grid row by row: slot 1 goes to row 0, column 1, and slot 2 to row 1,
            // column 0.
            grid->addWidget(views_[size_t(slot)], slot / 2, slot % 2);
            views_[size_t(slot)]->show();
        }
        mainBox_->setCurrentWidget(quadView_);
    }
    for (int slot = 0; slot < visibleSlotCount(); ++slot) views_[size_t(slot)]->show();
    // A slot is started only if it has neither a result nor a watcher, so changing modes back and
    // forth does not encode the same preset again or start a second run beside one in progress.
    if (image_)
        for (int slot = 0; slot < visibleSlotCount(); ++slot)
            if (!previews_[size_t(slot)].ready() && !watchers_[size_t(slot)]) startPreview(slot);
}

void PXImageExportController::setPreviewMode(int mode) {
    TWUserDefaults::standardUserDefaults().setObject(mode, PXImageExportSelectedPreviewMode);
    if (mode != 0 && mode != 1) return;
    previewMode_ = mode;
    // The setting controls and Export act on the chosen slot, so it must be one the user can see.
    // With slot 3 chosen, going from 4-up to 2-up moves the choice to slot 0.
    if (selectedSlot_ >= visibleSlotCount()) selectSlot(0);
    layOutPreviews();
}

// The image is borrowed: the workers read it through a plain pointer, so it must outlive the runs
// started for it, even once another image has been set. Setting the same image again keeps the
// finished previews and just lays them out.
void PXImageExportController::setImage(const PXImage* image) {
    if (image == image_) {
        layOutPreviews();
        return;
    }
    image_ = image;
    if (!image_) return;
    // The pictures' layouts are looked up once here: the encoders on the workers only read.
    for (const PXImageRepPtr& rep : image_->representations()) {
        rep->bitmapInfo();
        rep->alphaInfo();
        rep->pixelFormat();
    }
    // The hidden slots lose their results too, since those belong to the previous image; only the
    // visible ones are started right away.
    for (int slot = 0; slot < SlotCount; ++slot) {
        previews_[size_t(slot)].imageRep.reset();
        previews_[size_t(slot)].failure.clear();
    }
    for (int slot = 0; slot < visibleSlotCount(); ++slot) startPreview(slot);
}

// Empties the slot, shows it as busy and hands the encoding to the thread pool. It returns before
// the result is there; finishPreview delivers it later. A preset that gives no options fails here
// instead, and previewFinished is then emitted before this returns, so a listener must already be
// connected.
void PXImageExportController::startPreview(int slot) {
    PXImageExportPreview& preview = previews_[size_t(slot)];
    preview.imageType = preview.preset.fileType;
    preview.imageFormat = preview.preset.format;
    preview.imageRep.reset();
    preview.displayImage = QImage();
    preview.fileData.clear();
    preview.imageFileSize = 0;
    preview.failure.clear();
    views_[size_t(slot)]->setRepresentedObject(preview);
    // Raised before the early return below, so that a run still going for the slot's former preset
    // cannot replace the failure message when it ends.
    const quint64 generation = ++generations_[size_t(slot)];
    const std::optional<PXImageEncoding::Options> options = preview.preset.encodingOptions();
    if (!image_ || !options) {
        preview.failure = tr("The preset \u201c%1\u201d names no known file type or format.").arg(preview.preset.name);
        views_[size_t(slot)]->setRepresentedObject(preview);
        emit previewFinished(slot);
        return;
    }
    const PXImage* image = image_;
    const PXImageEncoding::Options encoding = *options;
    auto& watcher = watchers_[size_t(slot)];
    // Replacing the watcher drops the former one along with its connection, but does not stop its
    // run: that goes on to the end and its result is discarded.
    watcher = std::make_unique<QFutureWatcher<Result>>();
    // Connected before the future is set, so that a run which ends immediately is still reported.
    connect(watcher.get(), &QFutureWatcher<Result>::finished, this,
            [this, slot, generation] { finishPreview(slot, generation); });
    // The worker gets copies of the image pointer and the options and does not capture the
    // controller, so the slot and its widgets can change while it runs.
    watcher->setFuture(QtConcurrent::run(&operationQueue_, [image, encoding] {
        Result result;
        result.bytes = PXImageEncoding::encode(*image, encoding);
        // The picture comes from the written bytes and not from the source image, so the losses of
        // the format and quality are visible in the preview. If encoding gave no bytes, decode
        // returns null and no picture is made.
        result.decoded = PXImageEncoding::decode(result.bytes, PXImageEncoding::kindForType(encoding.type));
        // The picture to show is made here too, so a large texture does not stall the sheet.
        if (result.decoded && !result.decoded->representations().empty()) {
            QImage picture =
                PXImageRep::largestRepresentationInArray(result.decoded->representations())->imageForImageWriters();
            const int side = PXImageExportPreview::DisplaySide;
            if (picture.width() > side || picture.height() > side)
                picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Everything up to here works on QImage, which Qt allows outside the GUI thread; the
            // conversion to a pixmap is left to the view's showPicture.
            result.display = checkerboarded(picture);
        }
        return result;
    }));
}

// Takes over a result if it belongs to the slot's latest run: after two quick edits, generations 5
// and 6 say, a result numbered 5 is ignored and 6 is used.
void PXImageExportController::finishPreview(int slot, quint64 generation) {
    if (generation != generations_[size_t(slot)] || !watchers_[size_t(slot)]) return;
    const Result result = watchers_[size_t(slot)]->result();
    // This runs inside the watcher's own finished signal, so deleting it directly would destroy
    // the sender in the middle of its call. release() also leaves the slot's pointer null, which
    // layOutPreviews reads as no run in progress.
    watchers_[size_t(slot)].release()->deleteLater();
    PXImageExportPreview& preview = previews_[size_t(slot)];
    preview.fileData = result.bytes;
    preview.imageFileSize = quint64(result.bytes.size());
    if (result.decoded && !result.decoded->representations().empty()) {
        preview.imageRep = PXImageRep::largestRepresentationInArray(result.decoded->representations());
        preview.displayImage = result.display;
    } else
        preview.failure = result.bytes.isEmpty() ? tr("The texture could not be written with this preset.")
                                                 : tr("The written file could not be read back.");
    views_[size_t(slot)]->setRepresentedObject(preview);
    emit previewFinished(slot);
}

// Hidden slots are not asked, because their previews may not have been started and waiting for
// them could go on without end.
bool PXImageExportController::previewsReady() const {
    for (int slot = 0; slot < visibleSlotCount(); ++slot)
        if (!previews_[size_t(slot)].ready()) return false;
    return true;
}

void PXImageExportController::selectSlot(int slot) {
    if (slot < 0 || slot >= SlotCount) return;
    // Set before the refreshes below, which find the preset to show through it.
    selectedSlot_ = slot;
    for (int other = 0; other < SlotCount; ++other) views_[size_t(other)]->setSelected(other == slot);
    showSlotPreset();
    showSlotSettings();
}

// The one place where a slot gets new settings. They are stored immediately, not on export, so
// they are still there after the sheet is cancelled.
void PXImageExportController::changePreset(int slot, const PXImageExportPreset& preset) {
    if (slot < 0 || slot >= SlotCount) return;
    previews_[size_t(slot)].preset = preset;
    TWUserDefaults::standardUserDefaults().setObject(preset.dictionaryRepresentation(), *SlotKeys[slot]);
    if (image_ && slot < visibleSlotCount()) startPreview(slot);
    // The slot is selected again although it has not changed, because that refreshes the preset
    // name and the setting controls, whose enabled state may depend on the new type or format.
    if (slot == selectedSlot_) selectSlot(slot);
}

// Writes the previewed bytes themselves when there are any, so the file has the size shown.
// Otherwise the encoding runs here on the calling thread and the call takes as long as that does.
// A false return comes with a description in the error for the alert.
bool PXImageExportController::exportPreviewToFile(int slot, const QString& path, TWError* error) {
    if (slot < 0 || slot >= SlotCount || !image_)
        return TWSetError(error, NSCocoaErrorDomain, 512, {{NSLocalizedDescriptionKey, tr("There is nothing to export.")}});
    const PXImageExportPreview& preview = previews_[size_t(slot)];
    QByteArray bytes = preview.fileData;
    if (bytes.isEmpty()) {
        // Not previewed yet (or the slot is hidden): made now, the same way.
        if (const auto options = preview.preset.encodingOptions()) bytes = PXImageEncoding::encode(*image_, *options);
    }
    if (bytes.isEmpty())
        return TWSetError(error, NSCocoaErrorDomain, 512,
                          {{NSLocalizedDescriptionKey,
                            tr("The texture could not be written with the preset \u201c%1\u201d.").arg(preview.preset.name)}});
    // QSaveFile writes to a temporary file and replaces the target at commit. A failed open or a
    // short write ends the condition before commit, so a file that already exists at the path
    // stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return TWSetError(error, NSPOSIXErrorDomain, 5, {{NSLocalizedDescriptionKey, file.errorString()}});
    return true;
}

// Opens the save panel and returns it at once; the writing happens when a file is picked. The slot
// number is copied for that moment, and its preset supplies the suffix, the name filter and the
// suggested name.
QWidget* PXImageExportController::exportSelected() {
    const int slot = selectedSlot_;
    const PXImageExportPreset& preset = previews_[size_t(slot)].preset;
    auto* panel = new QFileDialog(this, tr("Export"));
    panel->setObjectName(QStringLiteral("PXImageExportSavePanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->resize(860, 480);
    // Works on the widgets of Qt's own panel, so the native dialog has to be ruled out first.
    PXSavePanels::showWholeColumns(panel);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    const QString extension = preset.fileExtension();
    panel->setDefaultSuffix(extension);
    panel->setNameFilter(QStringLiteral("%1 (*.%2)").arg(preset.name, extension));
    // Only the last suffix is cut off, so exporting "wall.normal.vtf" as DDS suggests
    // "wall.normal.dds".
    const QString base = document_ ? QFileInfo(document_->fileName()).completeBaseName() : tr("Untitled");
    panel->selectFile(base + QLatin1Char('.') + extension);
    connect(panel, &QFileDialog::fileSelected, this, [this, slot](const QString& path) {
        TWError error;
        // Success closes the export sheet as well. After a failure it stays open under the alert,
        // so the user can try another place or preset.
        if (exportPreviewToFile(slot, path, &error)) {
            accept();
            return;
        }
        auto* alert = new QMessageBox(QMessageBox::Warning, tr("Export"),
                                      tr("\u201c%1\u201d could not be written.").arg(QFileInfo(path).fileName()),
                                      QMessageBox::Ok, this);
        alert->setInformativeText(error.userInfo.value(NSLocalizedDescriptionKey).toString());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    });
    panel->open();
    return panel;
}
