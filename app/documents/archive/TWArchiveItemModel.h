#pragma once

#include "app/shell/TWFileSizeFormatter.h"
#include "archive/AKArchiveFile.h"

#include <QAbstractItemModel>

class AKItem;

// The archive's tree as an item model, built as the views ask: a folder's rows are counted
// from the package and its children are built only when a view asks for one of them. Changes
// to the tree reach the views through the tree's observer; sorting is a layout change, so
// the views keep their selection and expanded folders.
class TWArchiveItemModel : public QAbstractItemModel, private AKTreeObserver {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, SizeColumn = 1, KindColumn = 2, ColumnCount = 3 };
    // The item behind an index, as a pointer.
    static constexpr int ItemRole = Qt::UserRole + 1;
    // Whether the item is shown dimmed (its data cannot be extracted).
    static constexpr int DimmedRole = Qt::UserRole + 2;

    explicit TWArchiveItemModel(AKArchiveFile* archive, bool showInvisibleItems, QObject* parent = nullptr);
    ~TWArchiveItemModel() override;

    AKArchiveFile* archive() const { return archive_; }
    AKFolder* root() const { return archive_ ? archive_->items() : nullptr; }

    // The property key of a column ("name", "size", "kind"), and the reverse (-1 for none).
    static QString keyForColumn(int column);
    static int columnForKey(const QString& key);
    // The sort key a column sorts by.
    static AKSortDescriptor sortDescriptorForColumn(int column, Qt::SortOrder order);

    bool showInvisibleItems() const { return showInvisibleItems_; }
    // Switches between all children and the visible ones; rows of items that disappear leave
    // the views, the rest keep their selection and expansion.
    void setShowInvisibleItems(bool show);

    AKItem* itemForIndex(const QModelIndex& index) const;
    // The index of an item's name cell; invalid for the root or an item not shown.
    QModelIndex indexForItem(const AKNode* item, int column = 0) const;
    // The number of rows of a node as shown (the root for null).
    qint64 countOfShownChildren(AKNode* node) const;

    // Gives the whole tree new sort keys and re-sorts what is built.
    void sortByDescriptors(const AKSortDescriptors& descriptors);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // The cell values both archive models share.
    static QVariant itemData(const AKItem* item, int column, int role, const TWFileSizeFormatter& sizes);
    static QVariant columnTitle(int column);

private:
    AKNode* nodeForIndex(const QModelIndex& index) const;
    int rowOf(const AKNode* node) const;
    void beginLayoutChange();
    void endLayoutChange();

    void willInsertChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override;
    void didInsertChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override;
    void willRemoveChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override;
    void didRemoveChildren(AKNode* parent, AKRowRange rows, AKRowRange visibleRows) override;
    void willReorderChildren(AKNode* parent) override;
    void didReorderChildren(AKNode* parent) override;

    AKArchiveFile* archive_;
    bool showInvisibleItems_;
    // While the model itself sorts, the tree's reorders are one layout change of its own.
    bool sorting_ = false;
    // Whether an insertion or removal announced at "will" was passed on, for its "did".
    bool changeAnnounced_ = false;
    QModelIndexList layoutIndexes_;
    QList<const AKNode*> layoutNodes_;
    TWFileSizeFormatter sizes_;
};
