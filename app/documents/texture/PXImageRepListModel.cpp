/*
 * Serves an array of representations to list views as titled thumbnails, one row each. Views pull
 * everything through data(), which builds a row's icon on first request and keeps it in icons_
 * until setRepresentations() replaces the contents. Drags are handed to a callback that receives
 * only row numbers.
 */
#include "app/documents/texture/PXImageRepListModel.h"

#include <QMimeData>
#include <QPixmap>
#include <algorithm>

using namespace Pixmora;

void PXImageRepListModel::setRepresentations(const PXImageRepArray& reps, const QStringList& titles) {
    beginResetModel();
    reps_ = reps;
    titles_ = titles;
    // Icons are cached by row number, so old ones would appear beside the new representations.
    // Clearing them inside the reset means no view can ask in between.
    icons_.clear();
    endResetModel();
}

PXImageRepPtr PXImageRepListModel::representationAt(int row) const {
    return row >= 0 && row < int(reps_.size()) ? reps_[size_t(row)] : nullptr;
}

// The list is flat: only the invisible root has rows.
int PXImageRepListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(reps_.size());
}

QVariant PXImageRepListModel::data(const QModelIndex& index, int role) const {
    const PXImageRepPtr rep = representationAt(index.row());
    // An invalid index has row -1, for which representationAt() gives null, so it ends here too.
    if (!rep) return {};
    if (role == Qt::DisplayRole)
        return index.row() < titles_.size() ? titles_[index.row()] : rep->imageTitle();
    if (role == Qt::ToolTipRole) return rep->description();
    // A 4096 x 1024 level is first cut to 384 x 96 by the fast scaler, then smoothed down to 96 x
    // 24. Pictures that already fit are never enlarged.
    if (role == Qt::DecorationRole) {
        auto found = icons_.find(index.row());
        if (found == icons_.end()) {
            // Thumbnails are made when a row is first drawn; a strip of large levels stays cheap.
            QImage picture = rep->image().depth() > 32 ? rep->imageForImageWriters() : rep->image();
            // Large levels are thinned out first: smoothing all of a 4096 x 4096 level is slow.
            if (picture.width() > 4 * ThumbnailSize || picture.height() > 4 * ThumbnailSize)
                picture = picture.scaled(4 * ThumbnailSize, 4 * ThumbnailSize, Qt::KeepAspectRatio);
            if (picture.width() > ThumbnailSize || picture.height() > ThumbnailSize)
                picture = picture.scaled(ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // The same picture when selected: a tinted texture would show false colours.
            QIcon icon(QPixmap::fromImage(picture));
            icon.addPixmap(QPixmap::fromImage(picture), QIcon::Selected);
            found = icons_.insert(index.row(), icon);
        }
        return *found;
    }
    return {};
}

Qt::ItemFlags PXImageRepListModel::flags(const QModelIndex& index) const {
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList PXImageRepListModel::mimeTypes() const {
    return {QStringLiteral("application/x-quillmere-pximagedocument"), QStringLiteral("image/tiff")};
}

QMimeData* PXImageRepListModel::mimeData(const QModelIndexList& indexes) const {
    // Without data the view starts no drag.
    if (!dragData_) return nullptr;
    QList<int> rows;
    for (const QModelIndex& index : indexes) rows << index.row();
    // std::unique removes only adjacent repeats, so sorting must come first: rows 3, 1, 3 become
    // 1, 3.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return dragData_(rows);
}

// The strip is returned without parent or model, both left to the caller.
QListView* PXImageRepListModel::makeStrip(QListView::Flow flow, const QString& objectName) {
    auto* strip = new QListView;
    strip->setObjectName(objectName);
    strip->setViewMode(QListView::IconMode);
    strip->setFlow(flow);
    strip->setWrapping(false);
    // Static movement also switches dragging off in the view, so a strip meant as a drag source
    // has to enable it after this.
    strip->setMovement(QListView::Static);
    strip->setIconSize(QSize(ThumbnailSize, ThumbnailSize));
    strip->setGridSize(QSize(ThumbnailSize + 40, ThumbnailSize + 30));
    strip->setSpacing(6);
    strip->setStyleSheet(QStringLiteral("QListView { background: rgb(229, 235, 245); color: black; }"));
    return strip;
}
