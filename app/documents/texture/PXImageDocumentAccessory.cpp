/*
 * Keeps the choices a texture is saved with (type, pixel format, quality, mipmaps, JPEG and TIFF
 * settings) and puts them into a file dialog as an extra row of controls. Picking a format name
 * turns it into a MIME type, which sets the dialog's filter and suffix and decides which option
 * page shows. The controls write straight into the fields, and options() gathers those fields for
 * the writer, so it can also be called before a panel has been made. The fields start the controls
 * too, so an earlier choice shows again in the next panel.
 */
#include "app/documents/texture/PXImageDocumentAccessory.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>

#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXDocumentController.h"
#include "platform/TWUserDefaults.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

namespace PXFormatMenus {

// The list order is the menu order. The number travels as item data, so code looks formats up by
// tag and not by row or text.
void fillVTFFormats(QComboBox* popUp) {
    popUp->clear();
    // The formats the writer makes; depth and vendor formats are left out.
    for (quint64 format : {0, 5, 9, 10, 12, 8, 17, 16, 1, 2, 3, 4, 18, 19, 21, 22, 23, 24, 25, 26})
        popUp->addItem(NSStringFromVTFFormat(format), format);
}

// Format 12 is left out, and a format listed more than once in the table appears once, under the
// name of its first row.
void fillDDSFormats(QComboBox* popUp) {
    popUp->clear();
    for (const PXDDSFormatDescription& row : PXDDSFormatDescriptionTable)
        if (row.format != 12 && popUp->findData(row.format) < 0) popUp->addItem(QString::fromLatin1(row.name), row.format);
}

void fillQualities(QComboBox* popUp) {
    popUp->clear();
    const char* names[] = {QT_TRANSLATE_NOOP("PXFormatMenus", "Low"), QT_TRANSLATE_NOOP("PXFormatMenus", "Medium"),
                           QT_TRANSLATE_NOOP("PXFormatMenus", "High"), QT_TRANSLATE_NOOP("PXFormatMenus", "Highest")};
    // The row index is the tag, later cast to PXDXTCompressionQuality, so the names must stay in
    // the order of that enum: "High" is stored as 2.
    for (int quality = 0; quality < 4; ++quality)
        popUp->addItem(QCoreApplication::translate("PXFormatMenus", names[quality]), quality);
}

// A tag that is not in the menu leaves the selection as it was. Setting the index from code does
// not emit activated, so the handlers for user picks do not run.
void selectTag(QComboBox* popUp, quint64 tag) {
    const int index = popUp->findData(tag);
    if (index >= 0) popUp->setCurrentIndex(index);
}

} // namespace PXFormatMenus

namespace PXSavePanels {
// Finds the file list by the object name Qt gives it inside its own dialog; with a native dialog
// there is no such child and nothing happens. Column 0, the file name, keeps its resize mode.
void showWholeColumns(QFileDialog* panel) {
    if (auto* list = panel->findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int column = 1; column < list->header()->count(); ++column)
            list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}
} // namespace PXSavePanels

PXImageDocumentAccessory::PXImageDocumentAccessory(bool imageHasAlpha, QObject* parent)
    : QObject(parent), imageHasAlpha_(imageHasAlpha) {
    // The defaults are registered before the read below, so a first run can already find a
    // registered value. If the type is still empty, VTF is used.
    PXImageDocument::registerDefaults();
    setImageUTType(TWUserDefaults::standardUserDefaults().objectForKey(PXImageDocumentLastSavedFormatType).toString());
    if (imageUTType_.isEmpty()) imageUTType_ = PXDocumentController::PXVTFMimeType;
}

// Built once, on first use, and keyed by display name, so a menu text leads back to its type.
// Types with no name of their own are skipped; if two types shared a name, the later one would
// win.
const QMap<QString, QString>& PXImageDocumentAccessory::displayNameTable() {
    static const QMap<QString, QString> table = [] {
        QMap<QString, QString> names;
        for (const QString& type : PXDocumentController::writableTypes()) {
            const QString name = PXDocumentController::displayNameForType(type);
            if (name.isEmpty() || name == type) continue;
            names.insert(name, type);
        }
        return names;
    }();
    return table;
}

QStringList PXImageDocumentAccessory::sortedDisplayNames() {
    QStringList names = displayNameTable().keys();
    // The map's keys are ordered by case, which would put "PNG" before "jpeg"; this sort puts
    // "jpeg" first.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// One spelling per type matters because the later tests and the reverse lookup in makeSavePanel
// compare whole strings. Kind::Other keeps the string as given. An open panel is not updated from
// here.
void PXImageDocumentAccessory::setImageUTType(const QString& mimeType) {
    imageUTType_ = mimeType;
    // Names given as type identifiers or extensions are taken as their MIME type.
    switch (PXImageEncoding::kindForType(mimeType)) {
    case PXImageEncoding::Kind::VTF: imageUTType_ = PXDocumentController::PXVTFMimeType; break;
    case PXImageEncoding::Kind::DDS: imageUTType_ = PXDocumentController::PXDDSMimeType; break;
    case PXImageEncoding::Kind::TextureArchive: imageUTType_ = PXDocumentController::PXSTTextureImageMimeType; break;
    case PXImageEncoding::Kind::Other: break;
    }
}

// VTF and DDS get an empty map, since their settings travel in the other fields of Options.
QVariantMap PXImageDocumentAccessory::imageProperties() const {
    const PXImageEncoding::Kind kind = PXImageEncoding::kindForType(imageUTType_);
    if (kind == PXImageEncoding::Kind::VTF || kind == PXImageEncoding::Kind::DDS) return {};
    QVariantMap properties{{QStringLiteral("hasAlpha"), imageHasAlpha_}};
    // Rounding matters here: 0.29 * 100 can land just below 29, and plain truncation would then
    // give 28.
    if (imageUTType_ == QLatin1String("image/jpeg") || imageUTType_ == QLatin1String("image/jp2"))
        properties.insert(QStringLiteral("quality"), qRound(jpegQuality_ * 100));
    if (imageUTType_ == QLatin1String("image/tiff")) properties.insert(QStringLiteral("compression"), tiffCompression_);
    return properties;
}

PXImageEncoding::Options PXImageDocumentAccessory::options() const {
    PXImageEncoding::Options options;
    options.type = imageUTType_;
    const PXImageEncoding::Kind kind = PXImageEncoding::kindForType(imageUTType_);
    // Types other than DDS get the VTF format here, TIFF and JPEG included; what applies to those
    // two is in properties.
    options.format = kind == PXImageEncoding::Kind::DDS ? ddsFormat_ : vtfFormat_;
    options.quality = compressionQuality_;
    options.mipmaps = mipmaps_;
    options.properties = imageProperties();
    return options;
}

// Builds a new panel on each call and fills it from the fields. The panel deletes itself when
// closed, so callers must not hold on to the pointer past that; the choices stay in this object.
QFileDialog* PXImageDocumentAccessory::makeSavePanel(QWidget* parent, const QString& documentPath) {
    auto* panel = new QFileDialog(parent, tr("Save As"));
    panel->setObjectName(QStringLiteral("PXImageDocumentSavePanel"));
    // Must come before the tree view lookup and the layout access below, as both need the dialog
    // that Qt builds from widgets.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->resize(860, 560);
    PXSavePanels::showWholeColumns(panel);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    savePanel_ = panel;

    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("PXImageDocumentAccessoryView"));
    auto* form = new QFormLayout(view);
    formatPopUp_ = new QComboBox;
    formatPopUp_->setObjectName(QStringLiteral("formatPopUpButton"));
    formatPopUp_->addItems(sortedDisplayNames());
    form->addRow(tr("Format:"), formatPopUp_);

    optionViews_ = new QStackedWidget;
    auto* blank = new QWidget;
    auto* compression = new QWidget;
    auto* compressionForm = new QFormLayout(compression);
    compressionForm->setContentsMargins(0, 0, 0, 0);
    compressionPopUp_ = new QComboBox;
    compressionPopUp_->setObjectName(QStringLiteral("compressionPopUpButton"));
    qualityPopUp_ = new QComboBox;
    qualityPopUp_->setObjectName(QStringLiteral("qualityPopUpButton"));
    PXFormatMenus::fillQualities(qualityPopUp_);
    PXFormatMenus::selectTag(qualityPopUp_, compressionQuality_);
    mipmapsCheckbox_ = new QCheckBox(tr("Mipmaps"));
    mipmapsCheckbox_->setObjectName(QStringLiteral("mipmapsCheckbox"));
    mipmapsCheckbox_->setChecked(mipmaps_);
    compressionForm->addRow(tr("Compression:"), compressionPopUp_);
    // Quality and mipmaps in one row of their own, hidden as one for TIFF.
    qualityRow_ = new QWidget;
    auto* qualityLine = new QHBoxLayout(qualityRow_);
    qualityLine->setContentsMargins(0, 0, 0, 0);
    qualityLine->addWidget(new QLabel(tr("DXT quality:")));
    qualityLine->addWidget(qualityPopUp_, 1);
    qualityLine->addSpacing(12);
    qualityLine->addWidget(mipmapsCheckbox_);
    compressionForm->addRow(qualityRow_);
    auto* jpeg = new QWidget;
    auto* jpegRow = new QHBoxLayout(jpeg);
    jpegRow->setContentsMargins(0, 0, 0, 0);
    jpegSlider_ = new QSlider(Qt::Horizontal);
    jpegSlider_->setObjectName(QStringLiteral("jpegQualitySlider"));
    jpegSlider_->setRange(0, 100);
    jpegSlider_->setValue(qRound(jpegQuality_ * 100));
    jpegRow->addWidget(new QLabel(tr("Quality:")));
    jpegRow->addWidget(new QLabel(tr("Least")));
    jpegRow->addWidget(jpegSlider_, 1);
    jpegRow->addWidget(new QLabel(tr("Best")));
    // The order of these three calls fixes the page numbers showOptionsOf uses: 0 blank, 1
    // compression, 2 JPEG.
    optionViews_->addWidget(blank);
    optionViews_->addWidget(compression);
    optionViews_->addWidget(jpeg);
    form->addRow(optionViews_);
    view_ = view;

    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());

    // Connected only after the menu is filled. Adding the first items selects row 0 and emits this
    // signal, which would replace imageUTType_ with the first name's type before it is looked up
    // below.
    connect(formatPopUp_, &QComboBox::currentTextChanged, this, &PXImageDocumentAccessory::changeFormat);
    // activated comes only from a user's pick, so refilling this menu on a format change does not
    // overwrite the stored format.
    connect(compressionPopUp_, &QComboBox::activated, this, &PXImageDocumentAccessory::changeCompression);
    connect(qualityPopUp_, &QComboBox::activated, this,
            [this] { compressionQuality_ = PXDXTCompressionQuality(qualityPopUp_->currentData().toULongLong()); });
    connect(mipmapsCheckbox_, &QCheckBox::toggled, this, [this](bool on) { mipmaps_ = on; });
    // The slider runs from 0 to 100 and the field from 0 to 1, so 75 is stored as 0.75.
    connect(jpegSlider_, &QSlider::valueChanged, this, [this](int value) { jpegQuality_ = value / 100.0; });

    // The panel starts at the current type's name.
    const QString current = displayNameTable().key(imageUTType_);
    if (!current.isEmpty()) formatPopUp_->setCurrentText(current);
    // Called directly because setCurrentText emits nothing when the name is already the current
    // row; the filter, suffix and option page would then stay unset.
    changeFormat(formatPopUp_->currentText());
    const QFileInfo document(documentPath);
    panel->setDirectory(document.absolutePath());
    // Comes after changeFormat, which sets the suffix. With the suffix "vtf", a document
    // "brick.wall.png" is offered as "brick.wall.vtf", since only the last extension is dropped.
    panel->selectFile(document.completeBaseName() +
                      (panel->defaultSuffix().isEmpty() ? QString() : QLatin1Char('.') + panel->defaultSuffix()));
    return panel;
}

void PXImageDocumentAccessory::changeFormat(const QString& displayName) {
    const QString type = displayNameTable().value(displayName);
    // A name outside the table, such as the empty text of an empty menu, leaves type and panel
    // unchanged.
    if (type.isEmpty()) return;
    imageUTType_ = type;
    const QStringList extensions = PXDocumentController::fileExtensionsFromType(type);
    if (savePanel_ && !extensions.isEmpty()) {
        // For the name "JPEG" with extensions jpg and jpeg this gives "JPEG (*.jpg *.jpeg)". The
        // first extension also becomes the suffix.
        savePanel_->setNameFilter(QStringLiteral("%1 (*.%2)").arg(displayName, extensions.join(QStringLiteral(" *."))));
        savePanel_->setDefaultSuffix(extensions.front());
        // Keeps the name the user has typed and swaps its extension, so "brick.vtf" becomes
        // "brick.dds" when dds is the new type's first extension.
        const QString name = QFileInfo(savePanel_->selectedFiles().value(0)).completeBaseName();
        if (!name.isEmpty()) savePanel_->selectFile(name + QLatin1Char('.') + extensions.front());
    }
    showOptionsOf(PXImageEncoding::kindForType(type), type);
}

void PXImageDocumentAccessory::showOptionsOf(PXImageEncoding::Kind kind, const QString& mimeType) {
    // The option widgets exist only once a panel has been built.
    if (!optionViews_) return;
    if (kind == PXImageEncoding::Kind::VTF || kind == PXImageEncoding::Kind::DDS) {
        if (kind == PXImageEncoding::Kind::VTF) PXFormatMenus::fillVTFFormats(compressionPopUp_);
        else PXFormatMenus::fillDDSFormats(compressionPopUp_);
        // The refill has put the menu on its first row; this brings back the format last chosen
        // for this kind. VTF and DDS have separate fields because their numbers belong to
        // different lists.
        PXFormatMenus::selectTag(compressionPopUp_, kind == PXImageEncoding::Kind::VTF ? vtfFormat_ : ddsFormat_);
        // TIFF shares this page and hides the row, so it has to be shown again when coming from
        // TIFF.
        qualityRow_->setVisible(true);
        optionViews_->setCurrentIndex(1);
    } else if (mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/jp2")) {
        optionViews_->setCurrentIndex(2);
    } else if (mimeType == QLatin1String("image/tiff")) {
        compressionPopUp_->clear();
        compressionPopUp_->addItem(tr("None"), 0);
        compressionPopUp_->addItem(tr("LZW"), 1);
        PXFormatMenus::selectTag(compressionPopUp_, quint64(tiffCompression_));
        qualityRow_->setVisible(false);
        optionViews_->setCurrentIndex(1);
    } else {
        optionViews_->setCurrentIndex(0);
    }
}

// One menu serves three kinds of file, so the current type decides where the tag goes: 1 means LZW
// for TIFF but a pixel format for VTF. imageUTType_ must therefore already match the menu's
// contents, which changeFormat ensures by setting it before the refill.
void PXImageDocumentAccessory::changeCompression() {
    const quint64 tag = compressionPopUp_->currentData().toULongLong();
    switch (PXImageEncoding::kindForType(imageUTType_)) {
    case PXImageEncoding::Kind::VTF: vtfFormat_ = tag; break;
    case PXImageEncoding::Kind::DDS: ddsFormat_ = tag; break;
    default:
        if (imageUTType_ == QLatin1String("image/tiff")) tiffCompression_ = int(tag);
        break;
    }
}
