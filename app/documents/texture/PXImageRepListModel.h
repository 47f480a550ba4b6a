#pragma once
// The items of a strip: representations shown as thumbnails with their titles.
#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QListView>
#include <functional>

#include "textureimages/PXImageRep.h"

class PXImageRepListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ThumbnailSize = 96;
    // Makes the drag data of the chosen rows (the document decides what a row stands for).
    using DragData = std::function<QMimeData*(const QList<int>& rows)>;

    explicit PXImageRepListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    // A strip of thumbnails for a model of this kind, flowing one way without wrapping, in the
    // strips' own light colours whatever the theme.
    static QListView* makeStrip(QListView::Flow flow, const QString& objectName);
    void setRepresentations(const Pixmora::PXImageRepArray& reps, const QStringList& titles = {});
    const Pixmora::PXImageRepArray& representations() const { return reps_; }
    Pixmora::PXImageRepPtr representationAt(int row) const;
    void setDragData(DragData dragData) { dragData_ = std::move(dragData); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    Pixmora::PXImageRepArray reps_;
    QStringList titles_;
    mutable QHash<int, QIcon> icons_;
    DragData dragData_;
};
