#include "app/documents/texture/PXConversionWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/documents/texture/PXImageDocumentAccessory.h"
#include "app/documents/texture/PXImageEncoding.h"
#include "app/documents/texture/PXImageRepListModel.h"
#include "app/documents/texture/PXImageView.h"
#include "app/shell/TWFileSizeFormatter.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"

using namespace Pixmora;

namespace {
const QString SourceVTF = QStringLiteral("Source VTF");
const QString MicrosoftDDS = QStringLiteral("Microsoft DDS");

QListView* makeStrip(QListView::Flow flow) {
    auto* strip = new QListView;
    strip->setViewMode(QListView::IconMode);
    strip->setFlow(flow);
    strip->setWrapping(false);
    strip->setMovement(QListView::Static);
    strip->setIconSize(QSize(PXImageRepListModel::ThumbnailSize, PXImageRepListModel::ThumbnailSize));
    strip->setSpacing(6);
    strip->setStyleSheet(QStringLiteral("QListView { background: rgb(229, 235, 245); }"));
    return strip;
}
} // namespace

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

    frameStrip_ = makeStrip(QListView::LeftToRight);
    frameStrip_->setFixedHeight(140);
    mipmapStrip_ = makeStrip(QListView::TopToBottom);
    mipmapStrip_->setFixedWidth(170);
    frameModel_ = new PXImageRepListModel(this);
    mipmapModel_ = new PXImageRepListModel(this);
    frameStrip_->setModel(frameModel_);
    mipmapStrip_->setModel(mipmapModel_);
    imageView_ = new PXImageView;
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(frameStrip_);
    auto* row = new QHBoxLayout;
    row->addWidget(mipmapStrip_);
    row->addWidget(imageView_, 1);
    column->addLayout(row, 1);
    setCentralWidget(central);

    // The DDS menu first, as the window is laid out.
    conversionFormatPopUp_->setCurrentText(MicrosoftDDS);
    changeConversionFormat();
    connect(conversionFormatPopUp_, &QComboBox::currentTextChanged, this, &PXConversionWindow::changeConversionFormat);
    connect(conversionCompressionPopUp_, &QComboBox::activated, this, &PXConversionWindow::changeConversionCompression);
    connect(create, &QPushButton::clicked, this, &PXConversionWindow::createImage);
    connect(frameStrip_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PXConversionWindow::selectFrames);
    connect(mipmapStrip_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PXConversionWindow::showSelectedMipmap);
}

PXConversionWindow::~PXConversionWindow() = default;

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
    const quint64 tag = conversionCompressionPopUp_->currentData().toULongLong();
    if (conversionFormatPopUp_->currentText() == SourceVTF) conversionVTFFormat_ = tag;
    else conversionDDSFormat_ = tag;
}

void PXConversionWindow::createImage() {
    convertedImage_.reset();
    PXImageEncoding::Options options;
    const bool vtf = conversionFormatPopUp_->currentText() == SourceVTF;
    options.type = vtf ? PXVTFType : PXDDSType;
    options.format = vtf ? conversionVTFFormat_ : conversionDDSFormat_;
    options.quality = PXDXTCompressionQuality(qualityPopUp_->currentData().toULongLong());
    options.mipmaps = true;
    const QByteArray bytes = PXImageEncoding::encode(image_, options);
    convertedSize_ = bytes.size();
    convertedImage_ = PXImageEncoding::decode(bytes, PXImageEncoding::kindForType(options.type));
    resultLabel_->setText(convertedImage_ ? tr("  %1").arg(TWFileSizeFormatter().stringForObjectValue(convertedSize_))
                                          : tr("  The texture could not be converted."));
    PXImageRepArray frames;
    QStringList titles;
    if (convertedImage_) {
        for (quint64 frame : convertedImage_->allFrameIndexes())
            if (PXImageRepPtr rep = convertedImage_->representationForFrameIndex(frame, 0)) {
                frames.push_back(rep);
                titles << tr("Frame %1").arg(frame);
            }
    }
    frameModel_->setRepresentations(frames, titles);
    mipmapModel_->setRepresentations({});
    if (!frames.empty())
        frameStrip_->selectionModel()->select(frameModel_->index(0), QItemSelectionModel::ClearAndSelect);
    if (mipmapModel_->rowCount() > 0)
        mipmapStrip_->selectionModel()->select(mipmapModel_->index(0), QItemSelectionModel::ClearAndSelect);
}

void PXConversionWindow::selectFrames() {
    if (!convertedImage_) return;
    PXIndexSet frames;
    for (const QModelIndex& index : frameStrip_->selectionModel()->selectedIndexes())
        if (PXImageRepPtr rep = frameModel_->representationAt(index.row())) frames.insert(rep->frameIndex());
    mipmapModel_->setRepresentations(
        convertedImage_->representationsForFrameIndexes(frames, convertedImage_->allMipmapIndexes()));
}

void PXConversionWindow::showSelectedMipmap() {
    const QModelIndexList selected = mipmapStrip_->selectionModel()->selectedIndexes();
    if (selected.size() != 1) return;
    if (PXImageRepPtr rep = mipmapModel_->representationAt(selected.front().row())) imageView_->setImage(rep->image());
}

void PXConversionWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QMainWindow::closeEvent(event);
}
