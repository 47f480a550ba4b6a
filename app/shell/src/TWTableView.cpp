/*
 * Extends a row-selecting table with a reveal action and a right-click that adjusts the selection
 * before the context menu opens. The action goes to whichever object implements TWRevealTarget.
 */
#include "app/shell/TWTableView.h"

#include <QAction>
#include <QMouseEvent>

TWTableView::TWTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    revealAction_ = new QAction(tr("Show in File Manager"), this);
    connect(revealAction_, &QAction::triggered, this, &TWTableView::revealInFinder);
}

TWRevealTarget* TWTableView::revealTarget() const {
    // The delegate object takes precedence over the model. If neither implements the interface,
    // the result is null and revealInFinder does nothing.
    if (auto* target = dynamic_cast<TWRevealTarget*>(delegateObject_)) return target;
    return dynamic_cast<TWRevealTarget*>(model());
}

void TWTableView::revealInFinder() {
    if (TWRevealTarget* target = revealTarget()) target->revealInFinder();
}

void TWTableView::selectForContextClick(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        // A click below or beside the rows clears the selection.
        if (selectionModel() && selectionModel()->hasSelection()) clearSelection();
        return;
    }
    // Clicking a row that is already selected keeps a multiple selection whole.
    if (!selectionModel()->isRowSelected(index.row(), index.parent()))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Moves the current index without touching the selection just settled.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TWTableView::mousePressEvent(QMouseEvent* event) {
    // Control-click keeps its Linux meaning (toggle a row); only the right button selects first.
    if (event->button() == Qt::RightButton) {
        revealAction_->setEnabled(canRevealInFinder());
        selectForContextClick(event->position().toPoint());
        return; // the context menu follows through contextMenuEvent
    }
    QTableView::mousePressEvent(event);
}
