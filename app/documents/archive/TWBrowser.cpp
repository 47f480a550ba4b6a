/*
 * Draws an archive as columns whose look and sort choice come from the user defaults, with a
 * preview built from the item behind the index. One observer per preference key feeds
 * applyPreferences, which the constructor also calls once with an empty key to set the first state
 * without announcing a sort change. The browser does not sort its model: it only keeps the
 * descriptors and signals when the preference changes them. Selection queries cover a single
 * column, the one that holds the current index.
 */
#include "app/documents/archive/TWBrowser.h"

#include "app/documents/archive/TWArchiveCellDelegate.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "app/documents/archive/TWItemIcons.h"
#include "app/shell/TWFileSizeFormatter.h"
#include "archive/AKItem.h"
#include "platform/TWUserDefaults.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace {
const QString FontAndIconSizeKey = QStringLiteral("TWBrowserFontAndIconSize");
const QString ShowIconsKey = QStringLiteral("TWBrowserShouldShowIcons");
const QString ShowPreviewKey = QStringLiteral("TWBrowserShouldShowPreview");
const QString SortByKey = QStringLiteral("TWBrowserSortBy");
} // namespace

// Both labels take preview_ as their parent, so preview_ must stay declared before them in the
// class.
TWBrowser::TWBrowser(QWidget* parent)
    : QColumnView(parent), delegate_(new TWArchiveCellDelegate(this)), preview_(new QWidget),
      previewIcon_(new QLabel(preview_)), previewText_(new QLabel(preview_)) {
    setObjectName(QStringLiteral("TWBrowser"));
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setResizeGripsVisible(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { emit contextMenuRequestedAt(mapToGlobal(point)); });
    // The stretch above and the one below keep the icon and text centred vertically.
    auto* layout = new QVBoxLayout(preview_);
    layout->addStretch();
    layout->addWidget(previewIcon_, 0, Qt::AlignHCenter);
    layout->addWidget(previewText_, 0, Qt::AlignHCenter);
    layout->addStretch();
    previewText_->setAlignment(Qt::AlignCenter);
    previewText_->setWordWrap(true);
    preview_->setMinimumSize(200, 260); // the preview column sizes itself to this widget
    setPreviewWidget(preview_);
    connect(this, &QColumnView::updatePreviewWidget, this, &TWBrowser::updatePreview);
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    // The tokens are kept because the callbacks capture this; the destructor has to hand every one
    // back.
    for (const QString& key : {FontAndIconSizeKey, ShowIconsKey, ShowPreviewKey, SortByKey})
        observers_ << defaults.addObserver(
            key, [this](const QString& changed, const QVariant&) { applyPreferences(changed); });
    applyPreferences({});
}

TWBrowser::~TWBrowser() {
    for (quint64 token : std::as_const(observers_))
        TWUserDefaults::standardUserDefaults().removeObserver(token);
}

AKSortDescriptors TWBrowser::sortDescriptorsForSortBy(qint64 sortBy) {
    switch (sortBy) {
    case 0:
        return {AKSortDescriptor::byName()};
    case 1:
        return {AKSortDescriptor::bySize()};
    case 2:
        return {AKSortDescriptor::byKind()};
    default:
        return {};
    }
}

// Rereads all the look settings whichever key changed; only sorting and the preview column have
// steps of their own. An empty key means the first set-up.
void TWBrowser::applyPreferences(const QString& changedKey) {
    const TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    fontAndIconSize_ = int(defaults.integerForKey(FontAndIconSizeKey));
    // A missing or negative size becomes 13, which gives icons of 17 and, through rowHeight, rows
    // of 18.
    if (fontAndIconSize_ <= 0) fontAndIconSize_ = 13;
    shouldShowIcons_ = defaults.boolForKey(ShowIconsKey);
    shouldShowPreview_ = defaults.boolForKey(ShowPreviewKey);
    delegate_->setFontSize(fontAndIconSize_);
    delegate_->setIconSide(fontAndIconSize_ + 4);
    delegate_->setShowsIcons(shouldShowIcons_);
    delegate_->setRowHeight(rowHeight());
    preview_->setVisible(shouldShowPreview_);
    // Read only for its own key, so descriptors given through setSortDescriptors survive a change
    // of, say, the font size.
    if (changedKey.isEmpty() || changedKey == SortByKey) {
        sortDescriptors_ = sortDescriptorsForSortBy(defaults.integerForKey(SortByKey));
        if (!changedKey.isEmpty()) emit sortDescriptorsDidChange();
    }
    if (changedKey == ShowPreviewKey) {
        // One selected file: select it again so the preview column is built anew.
        QModelIndex parent;
        QModelIndexList rows;
        if (selectedColumn(&parent, &rows) && rows.size() == 1) {
            const QModelIndex row = rows.first();
            selectionModel()->clearSelection();
            selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        }
    }
    // Each column is a view with its own viewport, so each has to be told to repaint with the
    // changed delegate.
    for (QAbstractItemView* column : findChildren<QAbstractItemView*>())
        column->viewport()->update();
}

// Uniform sizes let a list measure one row for all of them. Eliding in the middle keeps the end of
// a long name, with its extension, readable.
QAbstractItemView* TWBrowser::createColumn(const QModelIndex& rootIndex) {
    QAbstractItemView* column = QColumnView::createColumn(rootIndex);
    if (auto* list = qobject_cast<QListView*>(column)) list->setUniformItemSizes(true);
    column->setTextElideMode(Qt::ElideMiddle);
    return column;
}

// The current index decides the column; selected rows elsewhere are left out. True with an empty
// list is possible, when there is a current index but nothing selected beside it. Either pointer
// may be null.
bool TWBrowser::selectedColumn(QModelIndex* parent, QModelIndexList* rows) const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()) return false;
    const QModelIndex column = current.parent();
    QModelIndexList selected;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (index.column() == 0 && index.parent() == column) selected << index;
    // The selection model promises no order, and callers expect the rows from top to bottom.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    if (parent) *parent = column;
    if (rows) *rows = selected;
    return true;
}

// The current index has to go as well as the selection, since selectedColumn goes by it. Resetting
// the root then closes the opened columns.
void TWBrowser::deselectAll() {
    if (!selectionModel()) return;
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    if (model()) setRootIndex({});
}

QString TWBrowser::previewText() const {
    return previewText_->text();
}

void TWBrowser::updatePreview(const QModelIndex& index) {
    // The model hands the item over as a void pointer; an index without one yields null and takes
    // the clearing branch below.
    auto* item = static_cast<AKItem*>(index.data(TWArchiveItemModel::ItemRole).value<void*>());
    if (!item || !shouldShowPreview_) {
        previewIcon_->clear();
        previewText_->clear();
        return;
    }
    previewIcon_->setPixmap(TWItemIcons::iconForItem(*item).pixmap(64, 64));
    const TWFileSizeFormatter sizes;
    // All three values go in with one arg call, so a "%2" inside an item's name is not taken for a
    // place marker.
    previewText_->setText(QStringLiteral("%1\n%2\n%3")
                              .arg(item->name(), item->kind(),
                                   sizes.stringForObjectValue(QVariant::fromValue<qint64>(item->size()))));
}

// The base class goes first, so that listeners asking about the view find it already up to date.
void TWBrowser::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QColumnView::selectionChanged(selected, deselected);
    emit browserSelectionDidChange();
}

void TWBrowser::keyPressEvent(QKeyEvent* event) {
    // Only a bare Space asks for Quick Look; with Shift or Ctrl it goes on to the base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        emit quickLookRequested();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        deselectAll();
        return;
    }
    QColumnView::keyPressEvent(event);
}
