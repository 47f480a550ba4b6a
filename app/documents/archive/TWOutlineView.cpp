/*
 * Sets up a drag-only tree view that selects whole rows and takes its text size, icon size and
 * visible columns from the user defaults. The constructor observes four keys, and a change to one
 * of them runs applyPreferences, which reads all four again, passes the sizes to the delegate and
 * then shows or hides columns. setModel repeats the column step, because the constructor applies
 * the preferences before there is a model. Context menu requests from the widget's own policy and
 * from a modified left click both leave through contextMenuRequestedAt.
 */
#include "app/documents/archive/TWOutlineView.h"

#include "app/documents/archive/TWArchiveCellDelegate.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "platform/TWUserDefaults.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {
const QString FontSizeKey = QStringLiteral("TWListViewFontSize");
const QString IconSizeKey = QStringLiteral("TWListViewIconSize");
const QString KindColumnKey = QStringLiteral("TWShouldShowKindColumn");
const QString SizeColumnKey = QStringLiteral("TWShouldShowSizeColumn");
} // namespace

TWOutlineView::TWOutlineView(QWidget* parent)
    : QTreeView(parent), delegate_(new TWArchiveCellDelegate(this)) {
    setObjectName(QStringLiteral("TWOutlineView"));
    setItemDelegate(delegate_);
    setUniformRowHeights(true); // rows are laid out without asking each one its size
    setSortingEnabled(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setFrameShape(QFrame::NoFrame);
    setAllColumnsShowFocus(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { emit contextMenuRequestedAt(viewport()->mapToGlobal(point)); });
    header()->setSectionsMovable(true);
    header()->setFirstSectionMovable(false);
    header()->setStretchLastSection(true);
    connect(header(), &QHeaderView::sectionMoved, this, &TWOutlineView::keepNameColumnFirst);
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    for (const QString& key : {FontSizeKey, IconSizeKey, KindColumnKey, SizeColumnKey})
        observers_ << defaults.addObserver(key,
                                           [this](const QString&, const QVariant&) { applyPreferences(); });
    applyPreferences();
}

TWOutlineView::~TWOutlineView() {
    // The callbacks capture this view, so they must be gone from the shared defaults before it is.
    for (quint64 token : std::as_const(observers_))
        TWUserDefaults::standardUserDefaults().removeObserver(token);
}

void TWOutlineView::calculateRowHeight() {
    // With small icons the row follows the text only once that needs more room: 13 points gives
    // 16, 15 points gives 17.
    if (iconSize_ == 16)
        rowHeight_ = fontSize_ > 13 ? fontSize_ + 2 : 16;
    else if (iconSize_ == 32)
        rowHeight_ = 34;
}

void TWOutlineView::applyPreferences() {
    const TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    fontSize_ = int(defaults.integerForKey(FontSizeKey));
    // The header font below needs a point size above zero.
    if (fontSize_ <= 0) fontSize_ = 12;
    iconSize_ = int(defaults.integerForKey(IconSizeKey));
    shouldShowKindColumn_ = defaults.boolForKey(KindColumnKey);
    shouldShowSizeColumn_ = defaults.boolForKey(SizeColumnKey);
    calculateRowHeight();
    delegate_->setFontSize(fontSize_);
    // A stored size of 48 gives icons of 16 here, while calculateRowHeight leaves the row height
    // as it was.
    delegate_->setIconSide(iconSize_ == 32 ? 32 : 16);
    delegate_->setRowHeight(rowHeight_);
    setIconSize(QSize(delegate_->iconSide(), delegate_->iconSide()));
    QFont font = this->font();
    font.setPointSize(fontSize_);
    header()->setFont(font);
    applyColumns();
    // A new row height reaches uniform rows only through a new layout.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void TWOutlineView::applyColumns() {
    // This also returns during construction, when no model is set yet.
    if (!model() || model()->columnCount() < TWArchiveItemModel::ColumnCount) return;
    setColumnHidden(TWArchiveItemModel::KindColumn, !shouldShowKindColumn_);
    setColumnHidden(TWArchiveItemModel::SizeColumn, !shouldShowSizeColumn_);
}

void TWOutlineView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    if (model) {
        header()->resizeSection(TWArchiveItemModel::NameColumn, 320);
        header()->resizeSection(TWArchiveItemModel::SizeColumn, 90);
    }
    applyColumns();
}

void TWOutlineView::keepNameColumnFirst(int, int oldVisual, int newVisual) {
    if (correctingColumns_) return;
    // Only the name column stands at the front: a move there or away from it is undone.
    if (newVisual != 0 && oldVisual != 0) return;
    // Moving the section back emits sectionMoved again; the flag stops that nested call from
    // undoing the correction. Dragging visual column 2 to the front arrives as (2, 0) and is
    // undone by moving 0 to 2.
    correctingColumns_ = true;
    header()->moveSection(newVisual, oldVisual);
    correctingColumns_ = false;
}

void TWOutlineView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        emit quickLookRequested();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TWOutlineView::mousePressEvent(QMouseEvent* event) {
    // On macOS Qt reports the Control key as MetaModifier, so this covers a Control-click.
    const bool secondary = event->button() == Qt::RightButton ||
                           (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier));
    if (secondary) {
        // The selection is settled before a menu is requested: a click inside a selection of three
        // rows keeps all three, one on another row selects just that row, and one on empty space
        // clears it.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid())
            clearSelection();
        else if (!selectionModel()->isRowSelected(index.row(), index.parent()))
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (event->button() == Qt::LeftButton) {
            emit contextMenuRequestedAt(event->globalPosition().toPoint());
            // The base class would treat this press as an ordinary selecting click.
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}
