/*
 * Lets the user try a container, a format and a quality on a texture and see the outcome with its
 * size. The container menu decides what the format menu lists, and the last format chosen for each
 * container is kept in its own member. Creating encodes the source image to bytes, decodes those
 * bytes again and gives the result to the browser, which is the window's central widget. The
 * source is held by reference and has to outlive the window.
 */
#include "app/documents/texture/PXConversionWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/documents/texture/PXImageDocumentAccessory.h"
#include "app/documents/texture/PXImageEncoding.h"
#include "app/documents/texture/PXTextureBrowser.h"
#include "app/shell/TWFileSizeFormatter.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

namespace {
// These titles are also the keys that the menu's current text is compared with, so they are not
// passed through tr().
const QString SourceVTF = QStringLiteral("Source VTF");
const QString MicrosoftDDS = QStringLiteral("Microsoft DDS");
} // namespace

// Both remembered formats are initialised here because changeConversionFormat, called below,
// selects one of them.
PXConversionWindow::PXConversionWindow(const PXImage& image, const QString& title, QWidget* parent)
    : QMainWindow(parent), image_(image), conversionVTFFormat_(PXVTFImageRep::defaultFormat()),
      conversionDDSFormat_(PXDDSImageRep::defaultFormat()) {
    setObjectName(QStringLiteral("conversionWindow"));
    setWindowTitle(tr("%1 \u2014 Conversion").arg(title));
    resize(900, 600);
    QToolBar* tools = addToolBar(tr("Conversion"));
    conversionFormatPopUp_ = new QComboBox;
    conversionFormatPopUp_->setObjectName(QStringLiteral("conversionFormatPopUpButton"));
    conversionFormatPopUp_->addItems({SourceVTF, MicrosoftDDS});
    conversionCompressionPopUp_ = new QComboBox;
    conversionCompressionPopUp_->setObjectName(QStringLiteral("conversionCompressionPopUpButton"));
    qualityPopUp_ = new QComboBox;
    PXFormatMenus::fillQualities(qualityPopUp_);
    PXFormatMenus::selectTag(qualityPopUp_, PXDXTCompressionHighQuality);
    auto* create = new QPushButton(tr("Create"));
    create->setObjectName(QStringLiteral("createImageButton"));
    resultLabel_ = new QLabel;
    tools->addWidget(conversionFormatPopUp_);
    tools->addWidget(conversionCompressionPopUp_);
    tools->addWidget(new QLabel(tr(" Quality ")));
    tools->addWidget(qualityPopUp_);
    tools->addWidget(create);
    tools->addWidget(resultLabel_);

    browser_ = new PXTextureBrowser;
    setCentralWidget(browser_);

    // The DDS menu first, as the window is laid out.
    conversionFormatPopUp_->setCurrentText(MicrosoftDDS);
    // Called by hand because the signal is connected only on the next line; connecting earlier
    // would fill the menu twice.
    changeConversionFormat();
    connect(conversionFormatPopUp_, &QComboBox::currentTextChanged, this, &PXConversionWindow::changeConversionFormat);
    // activated is sent for a choice by the user, not for changes made in code. Refilling the menu
    // therefore cannot overwrite a remembered format, and code that sets the menu itself has to
    // call changeConversionCompression.
    connect(conversionCompressionPopUp_, &QComboBox::activated, this, &PXConversionWindow::changeConversionCompression);
    connect(create, &QPushButton::clicked, this, &PXConversionWindow::createImage);
}

PXConversionWindow::~PXConversionWindow() = default;

QListView* PXConversionWindow::conversionFrameBrowserView() const { return browser_->frameBrowserView(); }
QListView* PXConversionWindow::conversionMipmapBrowserView() const { return browser_->mipmapBrowserView(); }
PXImageView* PXConversionWindow::conversionImageView() const { return browser_->imageView(); }

// Refills the format menu for the chosen container and selects the format last used with it, so
// switching from DDS to VTF and back loses neither choice.
void PXConversionWindow::changeConversionFormat() {
    const QString title = conversionFormatPopUp_->currentText();
    if (title == SourceVTF) {
        PXFormatMenus::fillVTFFormats(conversionCompressionPopUp_);
        PXFormatMenus::selectTag(conversionCompressionPopUp_, conversionVTFFormat_);
    } else if (title == MicrosoftDDS) {
        PXFormatMenus::fillDDSFormats(conversionCompressionPopUp_);
        PXFormatMenus::selectTag(conversionCompressionPopUp_, conversionDDSFormat_);
    }
}

void PXConversionWindow::changeConversionCompression() {
    // The format travels as the item's data, not its text. A container other than VTF is taken as
    // DDS.
    const quint64 tag = conversionCompressionPopUp_->currentData().toULongLong();
    if (conversionFormatPopUp_->currentText() == SourceVTF) conversionVTFFormat_ = tag;
    else conversionDDSFormat_ = tag;
}

void PXConversionWindow::createImage() {
    // The browser works on a plain pointer to the converted image, so it has to let go before the
    // image is destroyed.
    browser_->setImage(nullptr);
    convertedImage_.reset();
    PXImageEncoding::Options options;
    const bool vtf = conversionFormatPopUp_->currentText() == SourceVTF;
    options.type = vtf ? PXVTFType : PXDDSType;
    // Taken from the remembered members, while the quality is read from its menu at this moment.
    options.format = vtf ? conversionVTFFormat_ : conversionDDSFormat_;
    options.quality = PXDXTCompressionQuality(qualityPopUp_->currentData().toULongLong());
    options.mipmaps = true;
    const QByteArray bytes = PXImageEncoding::encode(image_, options);
    // This is the length of the encoded file, not of the decoded pixels, and it is set whether or
    // not decoding succeeds.
    convertedSize_ = bytes.size();
    convertedImage_ = PXImageEncoding::decode(bytes, PXImageEncoding::kindForType(options.type));
    resultLabel_->setText(convertedImage_ ? tr("  %1").arg(TWFileSizeFormatter().stringForObjectValue(convertedSize_))
                                          : tr("  The texture could not be converted."));
    // After a failure this passes null, so the browser stays empty beside the message.
    browser_->setImage(convertedImage_.get());
}

void PXConversionWindow::closeEvent(QCloseEvent* event) {
    // Sent before the event is handled, so a receiver runs while the window still exists.
    emit closing();
    QMainWindow::closeEvent(event);
}
