/*
 * Presents search results as a flat table and keeps the matching lines of a content search in a
 * hash keyed by item. setResults replaces everything in a model reset, while addMatches appends
 * rows, or sorts them in when a sort is active. Both sorting and sorted additions go through
 * resortKeepingSelections, which moves persistent indexes along with their items. Cells for name,
 * size and kind come from TWArchiveItemModel, and this class supplies the folder and match columns
 * itself.
 */
#include "app/documents/archive/TWSearchResultsModel.h"

#include "app/documents/archive/TWArchiveDrag.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWContentSearch.h"
#include "archive/AKItem.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>

namespace {
// The folder an item is in, as the user reads it: "/" for the root.
QString folderOf(const AKItem* item) {
    const auto* parent = dynamic_cast<const AKItem*>(item->parent());
    // A parent that is missing or is not an AKItem is shown as the root as well.
    if (!parent || parent->isRootNode()) return QStringLiteral("/");
    return parent->path();
}
} // namespace

void TWSearchResultsModel::setResults(const QList<AKItem*>& results) {
    beginResetModel();
    results_ = results;
    // Matches belong to the previous results; setMatches relies on this to start with an empty
    // hash.
    matches_.clear();
    sortResults();
    endResetModel();
}

void TWSearchResultsModel::setMatches(const QList<TWContentMatch>& matches) {
    setResults({});
    addMatches(matches);
}

void TWSearchResultsModel::addMatches(const QList<TWContentMatch>& matches) {
    QList<AKItem*> added;
    for (const TWContentMatch& match : matches) {
        // An item that already has a match keeps its first line and count, so a repeat within a
        // batch or in a later one adds no second row.
        if (!match.item || matches_.contains(match.item)) continue;
        matches_.insert(match.item, {match.firstLine, match.matchingLines});
        added << match.item;
    }
    if (added.isEmpty()) return;
    if (sortDescriptors_.isEmpty()) {
        // The last row is inclusive: adding 2 items to 3 existing ones announces rows 3 to 4.
        beginInsertRows({}, int(results_.size()), int(results_.size() + added.size() - 1));
        results_ += added;
        endInsertRows();
        return;
    }
    // Sorted: the new rows go to their places as a layout change, so selections stay put.
    resortKeepingSelections([&] { results_ += added; });
}

void TWSearchResultsModel::resortKeepingSelections(const std::function<void()>& change) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The indexes hold row numbers, so their items must be looked up now, before the change and
    // the sort give those rows to other items.
    const QModelIndexList before = persistentIndexList();
    QList<AKItem*> items;
    for (const QModelIndex& index : before)
        items << itemForIndex(index);
    change();
    sortResults();
    // Maps each item to its new row in one pass, which avoids searching the list for every
    // persistent index.
    QHash<const AKItem*, int> rows;
    rows.reserve(results_.size());
    for (qsizetype row = 0; row < results_.size(); ++row)
        rows.insert(results_[row], int(row));
    QModelIndexList after;
    // Both lists must stay parallel, so an index without an item still gets an entry, an invalid
    // one. The column is kept: if an item moves from row 0 to row 4, its index (0, 2) becomes (4,
    // 2).
    for (qsizetype i = 0; i < before.size(); ++i)
        after << (items[i] ? index(rows.value(items[i]), before[i].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString TWSearchResultsModel::matchText(const AKItem* item) const {
    return matches_.value(item).first;
}

AKItem* TWSearchResultsModel::itemForIndex(const QModelIndex& index) const {
    // The row is checked against the list, so callers get null rather than a read past the end.
    if (!index.isValid() || index.model() != this || index.row() >= results_.size()) return nullptr;
    return results_[index.row()];
}

QModelIndex TWSearchResultsModel::indexForItem(const AKItem* item) const {
    // The cast only matches the list's element type; the item is not changed. The search is
    // linear.
    const qsizetype row = results_.indexOf(const_cast<AKItem*>(item));
    return row < 0 ? QModelIndex() : index(int(row), 0);
}

int TWSearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(results_.size());
}

int TWSearchResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TWSearchResultsModel::data(const QModelIndex& index, int role) const {
    const AKItem* item = itemForIndex(index);
    // The tool tip of a matched item is the same in every column, so it is handled before the
    // columns are told apart.
    if (item && (role == Qt::ToolTipRole || index.column() == MatchColumn)) {
        if (const auto match = matches_.constFind(item); match != matches_.constEnd()) {
            if (role == Qt::DisplayRole) return match->first;
            if (role == Qt::ToolTipRole) {
                // The first line is already shown, so 3 matching lines leave 2 more; a count of 0
                // or 1 leaves none and does not wrap below zero.
                const quint64 more = match->count > 1 ? match->count - 1 : 0;
                if (more == 0) return match->first;
                return more == 1 ? QCoreApplication::translate("TWSearchResultsModel", "%1\n(and 1 more matching line)")
                                       .arg(match->first)
                                 : QCoreApplication::translate("TWSearchResultsModel", "%1\n(and %2 more matching lines)")
                                       .arg(match->first)
                                       .arg(more);
            }
        }
        if (index.column() == MatchColumn) return {};
    }
    if (item && index.column() == FolderColumn) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return folderOf(item);
        // These roles are answered as for the name column, so the folder text is dimmed along with
        // the name.
        if (role == Qt::ForegroundRole || role == TWArchiveItemModel::DimmedRole ||
            role == TWArchiveItemModel::ItemRole)
            return TWArchiveItemModel::itemData(item, TWArchiveItemModel::NameColumn, role, sizes_);
        return {};
    }
    return TWArchiveItemModel::itemData(item, index.column(), role, sizes_);
}

QVariant TWSearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == FolderColumn) return QCoreApplication::translate("TWSearchResultsModel", "Folder");
    if (section == MatchColumn) return QCoreApplication::translate("TWSearchResultsModel", "Matching Line");
    return TWArchiveItemModel::columnTitle(section);
}

Qt::ItemFlags TWSearchResultsModel::flags(const QModelIndex& index) const {
    if (!itemForIndex(index)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void TWSearchResultsModel::sortResults() {
    // Without a sort the results stay in the order they were given.
    if (sortDescriptors_.isEmpty()) return;
    const AKSortDescriptors keys = sortDescriptors_;
    std::vector<AKSortValues> values;
    values.reserve(size_t(results_.size()));
    for (const AKItem* item : std::as_const(results_))
        values.push_back(AKSortValuesOf(*item, keys));
    // Each entry is the old position of the item that belongs there: for A, B, C, the order 2, 0,
    // 1 gives C, A, B.
    const std::vector<size_t> order = AKSortedOrder(values, keys);
    QList<AKItem*> sorted;
    sorted.reserve(results_.size());
    for (size_t old : order)
        sorted << results_[qsizetype(old)];
    results_ = std::move(sorted);
}

void TWSearchResultsModel::sort(int column, Qt::SortOrder order) {
    if (column == FolderColumn || column == MatchColumn) return; // not properties of the item
    if (column < 0 || column >= ColumnCount) {
        // Only the descriptors are dropped; rows already shown stay where they are.
        sortDescriptors_.clear(); // later results keep the package's order
        return;
    }
    sortDescriptors_ = {TWArchiveItemModel::sortDescriptorForColumn(column, order)};
    resortKeepingSelections([] {});
}

QStringList TWSearchResultsModel::mimeTypes() const {
    return {QLatin1String(TWArchiveDrag::ItemsMimeType),
            QLatin1String(TWArchiveDrag::PromisedFileTypesMimeType)};
}

QMimeData* TWSearchResultsModel::mimeData(const QModelIndexList& indexes) const {
    QList<AKItem*> items;
    // A selected row can arrive as one index per column; taking column 0 keeps each item from
    // being dragged several times.
    for (const QModelIndex& index : indexes)
        if (AKItem* item = itemForIndex(index); item && index.column() == 0)
            items << item; // one index per row
    return TWArchiveDrag::mimeDataForItems(items);
}
