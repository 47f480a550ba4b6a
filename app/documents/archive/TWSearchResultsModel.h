#pragma once

#include "app/shell/TWFileSizeFormatter.h"
#include "archive/AKSortDescriptor.h"

#include <QAbstractTableModel>

class AKItem;

// The flat list of a search's results: name, size and kind as in the tree, and the folder
// each item is in. Sorting is a layout change, so the selection follows the items.
class TWSearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { FolderColumn = 3, ColumnCount = 4 };
    using QAbstractTableModel::QAbstractTableModel;

    const QList<AKItem*>& results() const { return results_; }
    // New results, in the order given unless a column header has sorted the list.
    void setResults(const QList<AKItem*>& results);
    AKItem* itemForIndex(const QModelIndex& index) const;
    QModelIndex indexForItem(const AKItem* item) const;
    AKSortDescriptors sortDescriptors() const { return sortDescriptors_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    void sortResults();
    QList<AKItem*> results_;
    AKSortDescriptors sortDescriptors_;
    TWFileSizeFormatter sizes_;
};
