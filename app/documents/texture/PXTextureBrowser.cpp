/*
 * Shows a texture in three linked steps: frames, the mipmaps of the chosen frames, and one
 * picture. setImage fills the frame strip and selects its first row; that selection runs
 * selectFrames, which fills the mipmap strip, and a selection there runs showSelectedMipmap, which
 * hands the picture to the image view. The texture is held as a plain pointer that selectFrames
 * reads again at each change of selection.
 */
#include "app/documents/texture/PXTextureBrowser.h"

#include <QHBoxLayout>
#include <QListView>
#include <QVBoxLayout>

#include "app/documents/texture/PXImageRepListModel.h"
#include "app/documents/texture/PXImageView.h"

using namespace Pixmora;

PXTextureBrowser::PXTextureBrowser(QWidget* parent) : QWidget(parent) {
    frameStrip_ = PXImageRepListModel::makeStrip(QListView::LeftToRight, QStringLiteral("frameBrowserView"));
    frameStrip_->setFixedHeight(140);
    mipmapStrip_ = PXImageRepListModel::makeStrip(QListView::TopToBottom, QStringLiteral("mipmapBrowserView"));
    mipmapStrip_->setFixedWidth(170);
    frameModel_ = new PXImageRepListModel(this);
    mipmapModel_ = new PXImageRepListModel(this);
    frameStrip_->setModel(frameModel_);
    mipmapStrip_->setModel(mipmapModel_);
    imageView_ = new PXImageView;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(frameStrip_);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(mipmapStrip_);
    row->addWidget(imageView_, 1);
    column->addLayout(row, 1);
    // Connected after setModel, because setModel gives a view a new selection model and a
    // connection to the earlier one would hear nothing.
    connect(frameStrip_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PXTextureBrowser::selectFrames);
    connect(mipmapStrip_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PXTextureBrowser::showSelectedMipmap);
}

void PXTextureBrowser::setImage(const PXImage* image) {
    image_ = image;
    PXImageRepArray frames;
    QStringList titles;
    // Frames without a representation at mipmap 0 get no row, and a null texture leaves all three
    // parts empty.
    if (image_)
        for (quint64 frame : image_->allFrameIndexes())
            if (PXImageRepPtr rep = image_->representationForFrameIndex(frame, 0)) {
                frames.push_back(rep);
                titles << tr("Frame %1").arg(frame);
            }
    frameModel_->setRepresentations(frames, titles);
    mipmapModel_->setRepresentations({});
    imageView_->setImage(QImage());
    if (!frames.empty())
        frameStrip_->selectionModel()->select(frameModel_->index(0), QItemSelectionModel::ClearAndSelect);
    // The selection above has already run selectFrames through its direct connection, so the
    // mipmap rows exist by now.
    if (mipmapModel_->rowCount() > 0)
        mipmapStrip_->selectionModel()->select(mipmapModel_->index(0), QItemSelectionModel::ClearAndSelect);
}

void PXTextureBrowser::selectFrames() {
    if (!image_) return;
    // Frame indexes come from the representations, since a row number differs from the frame's
    // index once setImage has skipped a frame.
    PXIndexSet frames;
    for (const QModelIndex& index : frameStrip_->selectionModel()->selectedIndexes())
        if (PXImageRepPtr rep = frameModel_->representationAt(index.row())) frames.insert(rep->frameIndex());
    const PXImageRepArray reps = image_->representationsForFrameIndexes(frames, image_->allMipmapIndexes());
    QStringList titles;
    for (const PXImageRepPtr& rep : reps) titles << tr("%1 \u00d7 %2").arg(rep->pixelsWide()).arg(rep->pixelsHigh());
    mipmapModel_->setRepresentations(reps, titles);
}

void PXTextureBrowser::showSelectedMipmap() {
    const QModelIndexList selected = mipmapStrip_->selectionModel()->selectedIndexes();
    // With no mipmap or several selected, the view keeps the picture it has.
    if (selected.size() != 1) return;
    if (PXImageRepPtr rep = mipmapModel_->representationAt(selected.front().row())) imageView_->setImage(rep->image());
}
