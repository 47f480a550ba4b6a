/*
 * Presents the archive's node tree to Qt's views: each index carries its node's pointer, and its
 * row is the node's place in the parent's full or visible child list, as showInvisibleItems_
 * decides. The root has no index of its own and stands for the invalid one. Tree changes arrive
 * through observer callbacks that work in will/did pairs around the change itself. Sorting and the
 * visibility switch run between beginLayoutChange and endLayoutChange, which carry persistent
 * indexes across by node, since rows may differ afterwards.
 */
#include "app/documents/archive/TWArchiveItemModel.h"

#include "app/documents/archive/TWArchiveDrag.h"
#include "app/documents/archive/TWItemIcons.h"

#include <QApplication>
#include <QPalette>
#include <limits>

namespace {

// The table below is indexed by the Column enum, so its entries must stay in that order. The title
// is source text that columnTitle translates.
struct ColumnDefinition {
    const char* key;
    const char* title;
    AKComparison comparison;
};

// The list view's columns: each one's property key, title and how it sorts.
const ColumnDefinition Columns[TWArchiveItemModel::ColumnCount] = {
    {"name", QT_TRANSLATE_NOOP("TWArchiveItemModel", "Name"), AKComparison::CaseInsensitiveNumericalCompare},
    {"size", QT_TRANSLATE_NOOP("TWArchiveItemModel", "Size"), AKComparison::Compare},
    {"kind", QT_TRANSLATE_NOOP("TWArchiveItemModel", "Kind"), AKComparison::CaseInsensitiveCompare},
};

// Qt counts rows in int, so a larger count stops at 2147483647 instead of wrapping to a negative
// number.
int clampedRows(uint64_t count) {
    return int(std::min<uint64_t>(count, uint64_t(std::numeric_limits<int>::max())));
}

} // namespace

TWArchiveItemModel::TWArchiveItemModel(AKArchiveFile* archive, bool showInvisibleItems, QObject* parent)
    : QAbstractItemModel(parent), archive_(archive), showInvisibleItems_(showInvisibleItems) {
    // The tree now holds a pointer to this model until the destructor takes it out, so the archive
    // has to outlive the model.
    if (archive_) archive_->treeObservers().add(this);
}

TWArchiveItemModel::~TWArchiveItemModel() {
    if (archive_) archive_->treeObservers().remove(this);
}

QString TWArchiveItemModel::keyForColumn(int column) {
    if (column < 0 || column >= ColumnCount) return {};
    return QLatin1String(Columns[column].key);
}

int TWArchiveItemModel::columnForKey(const QString& key) {
    for (int column = 0; column < ColumnCount; ++column)
        if (key == QLatin1String(Columns[column].key)) return column;
    return -1;
}

AKSortDescriptor TWArchiveItemModel::sortDescriptorForColumn(int column, Qt::SortOrder order) {
    // An unknown column sorts by name, so callers get a usable key for -1 too.
    const int known = column >= 0 && column < ColumnCount ? column : NameColumn;
    return {QLatin1String(Columns[known].key), order == Qt::AscendingOrder, Columns[known].comparison};
}

QVariant TWArchiveItemModel::columnTitle(int column) {
    if (column < 0 || column >= ColumnCount) return {};
    // Translated on each call, so the title follows the current language; the context must equal
    // the one in QT_TRANSLATE_NOOP above or the lookup finds nothing.
    return QCoreApplication::translate("TWArchiveItemModel", Columns[column].title);
}

// The invalid index means the root here, and null comes back only without a tree. Unlike
// itemForIndex, this does not check which model made the index.
AKNode* TWArchiveItemModel::nodeForIndex(const QModelIndex& index) const {
    if (index.isValid()) return static_cast<AKNode*>(index.internalPointer());
    return root();
}

AKItem* TWArchiveItemModel::itemForIndex(const QModelIndex& index) const {
    // An index from another model holds a pointer of that model's own, which must not be cast to
    // an item.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<AKItem*>(index.internalPointer());
}

// The row depends on the current mode; -1 means the node has no place in the list being shown.
int TWArchiveItemModel::rowOf(const AKNode* node) const {
    const int64_t row = showInvisibleItems_ ? node->indexInParent() : node->visibleIndexInParent();
    return row == AKNode::NotFound || row < 0 ? -1 : int(row);
}

// A node that is no longer in the tree gets no index either, because its chain of parents ends
// before reaching the root.
QModelIndex TWArchiveItemModel::indexForItem(const AKNode* item, int column) const {
    if (!item || item == root() || !root()) return {};
    // Shown only when every folder above it is.
    for (const AKNode* node = item; node && node != root(); node = node->parent())
        if (rowOf(node) < 0 || !node->parent()) return {};
    return createIndex(rowOf(item), column, const_cast<AKNode*>(item));
}

qint64 TWArchiveItemModel::countOfShownChildren(AKNode* node) const {
    if (!node) node = root();
    if (!node || node->isLeaf()) return 0;
    return qint64(showInvisibleItems_ ? node->countOfChildren() : node->countOfVisibleChildren());
}

QModelIndex TWArchiveItemModel::index(int row, int column, const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children, so a parent index in the size or kind column
    // has none; rowCount and hasChildren keep the same rule.
    if (row < 0 || column < 0 || column >= ColumnCount || parent.column() > 0) return {};
    AKNode* node = nodeForIndex(parent);
    if (!node || node->isLeaf()) return {};
    AKNode* child = showInvisibleItems_ ? node->childAtIndex(row) : node->visibleChildAtIndex(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TWArchiveItemModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    AKNode* parentNode = static_cast<AKNode*>(child.internalPointer())->parent();
    // Top-level items report the invalid index as their parent, matching index(), which reads that
    // as the root.
    if (!parentNode || parentNode == root()) return {};
    const int row = rowOf(parentNode);
    // A parent index is made in column 0 whatever the child's column, since index() accepts no
    // other as a parent.
    return row < 0 ? QModelIndex() : createIndex(row, 0, parentNode);
}

int TWArchiveItemModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return clampedRows(uint64_t(countOfShownChildren(nodeForIndex(parent))));
}

int TWArchiveItemModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

bool TWArchiveItemModel::hasChildren(const QModelIndex& parent) const {
    if (parent.column() > 0) return false;
    AKNode* node = nodeForIndex(parent);
    // A folder whose children are all hidden counts as empty in the visible mode, so it gets no
    // expander.
    return node && !node->isLeaf() && countOfShownChildren(node) > 0;
}

QVariant TWArchiveItemModel::itemData(const AKItem* item, int column, int role,
                                      const TWFileSizeFormatter& sizes) {
    if (!item) return {};
    switch (role) {
    case Qt::DisplayRole:
        if (column == NameColumn) return item->name();
        if (column == SizeColumn)
            return sizes.stringForObjectValue(QVariant::fromValue<qint64>(item->size()));
        if (column == KindColumn) return item->kind();
        return {};
    case Qt::DecorationRole:
        return column == NameColumn ? QVariant(TWItemIcons::iconForItem(*item)) : QVariant();
    case Qt::ForegroundRole:
        // An empty value leaves the colour to the view; only items that cannot be extracted
        // override it.
        if (item->isExtractable()) return {};
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    case Qt::TextAlignmentRole:
        return column == SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ToolTipRole: {
        if (column != NameColumn) return {};
        const QString reason = item->damageReason();
        return reason.isEmpty() ? item->path() : item->path() + QLatin1Char('\n') + reason;
    }
    case ItemRole:
        // Stored as void*, so the reader has to take out a void* and cast it back to AKItem*.
        return QVariant::fromValue(static_cast<void*>(const_cast<AKItem*>(item)));
    case DimmedRole:
        return !item->isExtractable();
    default:
        return {};
    }
}

QVariant TWArchiveItemModel::data(const QModelIndex& index, int role) const {
    return itemData(itemForIndex(index), index.column(), role, sizes_);
}

QVariant TWArchiveItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return columnTitle(section);
}

Qt::ItemFlags TWArchiveItemModel::flags(const QModelIndex& index) const {
    const AKItem* item = itemForIndex(index);
    if (!item) return Qt::NoItemFlags;
    // Items that cannot be extracted get the same flags; their dimming comes from the data roles
    // alone.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Lets the views skip asking a file for its children.
    if (item->isLeaf()) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

void TWArchiveItemModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return; // the tree has no unsorted order to go back to
    sortByDescriptors({sortDescriptorForColumn(column, order)});
}

void TWArchiveItemModel::sortByDescriptors(const AKSortDescriptors& descriptors) {
    AKFolder* folder = root();
    // Lists are built and kept in the order of the keys they hold: the same keys change nothing.
    if (!folder || folder->sortDescriptors() == descriptors) return;
    folder->setSortDescriptors(descriptors, true);
    beginLayoutChange();
    // While this is set, the reorder callbacks do nothing; otherwise a nested beginLayoutChange
    // would overwrite the saved indexes and nodes.
    sorting_ = true;
    folder->recursiveSortChildren();
    sorting_ = false;
    endLayoutChange();
}

void TWArchiveItemModel::setShowInvisibleItems(bool show) {
    if (show == showInvisibleItems_) return;
    beginLayoutChange();
    // The flag changes between the two calls because views still read the old rows while
    // layoutAboutToBeChanged is emitted, and endLayoutChange works out the new rows from the new
    // mode.
    showInvisibleItems_ = show;
    if (root()) root()->setShowInvisibleItems(show);
    endLayoutChange();
}

void TWArchiveItemModel::beginLayoutChange() {
    // Emitted before the list is taken, because receivers may create persistent indexes in
    // response and those must be carried over as well.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    layoutIndexes_ = persistentIndexList();
    layoutNodes_.clear();
    layoutNodes_.reserve(layoutIndexes_.size());
    for (const QModelIndex& index : std::as_const(layoutIndexes_))
        layoutNodes_ << static_cast<const AKNode*>(index.internalPointer());
}

// Looks up each saved node again and points its persistent index at the new row: a file sorted
// from row 0 to row 2 keeps its selection at row 2. A node no longer shown yields an invalid
// index, which drops it from the views. Both lists must have the same length and order, as entry i
// of one replaces entry i of the other.
void TWArchiveItemModel::endLayoutChange() {
    QModelIndexList moved;
    moved.reserve(layoutIndexes_.size());
    for (qsizetype i = 0; i < layoutIndexes_.size(); ++i)
        moved << indexForItem(layoutNodes_[i], layoutIndexes_[i].column());
    changePersistentIndexList(layoutIndexes_, moved);
    layoutIndexes_.clear();
    layoutNodes_.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TWArchiveItemModel::willInsertChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) {
    const AKRowRange range = showInvisibleItems_ ? rows : visibleRows;
    // Views hear only of rows they can see. Inserting two invisible items gives an empty visible
    // range, so in the visible mode nothing is announced; nor is it under a folder that is itself
    // hidden. The root is tested apart because its index is invalid by design.
    changeAnnounced_ = !range.isEmpty() && (parent == root() || indexForItem(parent).isValid());
    if (changeAnnounced_) beginInsertRows(indexForItem(parent), int(range.first), int(range.last()));
}

void TWArchiveItemModel::didInsertChildren(AKNode*, AKRowRange, AKRowRange) {
    // Qt requires each begin to have its end, so this relies on the flag from the matching "will"
    // call; one flag is enough as long as such pairs do not nest.
    if (changeAnnounced_) endInsertRows();
    changeAnnounced_ = false;
}

void TWArchiveItemModel::willRemoveChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) {
    const AKRowRange range = showInvisibleItems_ ? rows : visibleRows;
    // Decided while the rows are still in the tree, as beginRemoveRows must come before the
    // removal.
    changeAnnounced_ = !range.isEmpty() && (parent == root() || indexForItem(parent).isValid());
    if (changeAnnounced_) beginRemoveRows(indexForItem(parent), int(range.first), int(range.last()));
}

void TWArchiveItemModel::didRemoveChildren(AKNode*, AKRowRange, AKRowRange) {
    if (changeAnnounced_) endRemoveRows();
    changeAnnounced_ = false;
}

void TWArchiveItemModel::willReorderChildren(AKNode*) {
    // A reorder started elsewhere becomes a layout change of its own, closed by
    // didReorderChildren.
    if (!sorting_) beginLayoutChange();
}

void TWArchiveItemModel::didReorderChildren(AKNode*) {
    if (!sorting_) endLayoutChange();
}

QStringList TWArchiveItemModel::mimeTypes() const {
    return {QLatin1String(TWArchiveDrag::ItemsMimeType),
            QLatin1String(TWArchiveDrag::PromisedFileTypesMimeType)};
}

QMimeData* TWArchiveItemModel::mimeData(const QModelIndexList& indexes) const {
    QList<AKItem*> items;
    for (const QModelIndex& index : indexes)
        if (AKItem* item = itemForIndex(index); item && index.column() == 0)
            items << item; // one index per row
    // With no items this is null, and Qt's views then start no drag.
    return TWArchiveDrag::mimeDataForItems(items);
}
