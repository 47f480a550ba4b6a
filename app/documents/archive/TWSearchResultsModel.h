#pragma once

#include "app/shell/TWFileSizeFormatter.h"
#include "archive/AKSortDescriptor.h"

#include <QAbstractTableModel>
#include <QHash>
#include <functional>

class AKItem;
struct TWContentMatch;

// The flat list of a search's results: name, size and kind as in the tree, the folder each
// item is in and, for a search of the contents, the first matching line (also the row's tool
// tip). Sorting is a layout change, so the selection follows the items.
class TWSearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { FolderColumn = 3, MatchColumn = 4, ColumnCount = 5 };
    using QAbstractTableModel::QAbstractTableModel;

    const QList<AKItem*>& results() const { return results_; }
    // New results, in the order given unless a column header has sorted the list.
    void setResults(const QList<AKItem*>& results);
    // Results of a search of the contents: the first batch replaces, later ones are added
    // (in their order, or sorted in when a header has sorted the list).
    void setMatches(const QList<TWContentMatch>& matches);
    void addMatches(const QList<TWContentMatch>& matches);
    // "12: the matching line", or empty for a result of the name search.
    QString matchText(const AKItem* item) const;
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
    // Applies `change` to the results and sorts them as one layout change that keeps every
    // persistent index (selections, the current row) on its item.
    void resortKeepingSelections(const std::function<void()>& change);
    struct MatchLines {
        QString first;
        quint64 count = 0;
    };
    QList<AKItem*> results_;
    QHash<const AKItem*, MatchLines> matches_;
    AKSortDescriptors sortDescriptors_;
    TWFileSizeFormatter sizes_;
};
