/*
 * Shows the preset list as a table in which row n is preset n, and turns button clicks and
 * in-place edits into calls on that list. The list answers a change with presetsChanged, which
 * runs reload() before the call returns, so the table is already up to date when the calling
 * method goes on. Writing to the rows also fires itemChanged, and the reloading_ flag keeps
 * commitRename() from taking those writes for edits by the user.
 */
#include "app/documents/texture/PXImageExportPresetPanel.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The values index the table's columns, so their order has to match the header labels.
enum Column { NameColumn, SettingsColumn };
}

PXImageExportPresetPanel::PXImageExportPresetPanel(PXImageExportPresetList* list,
                                                   std::function<PXImageExportPreset()> currentPreset, QWidget* parent)
    : QDialog(parent), list_(list), currentPreset_(std::move(currentPreset)) {
    setObjectName(QStringLiteral("managePresetPanel"));
    setWindowTitle(tr("Export Presets"));
    setWindowModality(Qt::WindowModal);
    resize(780, 440);

    table_ = new QTreeWidget;
    table_->setObjectName(QStringLiteral("presetTable"));
    table_->setColumnCount(2);
    table_->setHeaderLabels({tr("Name"), tr("Settings")});
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setAlternatingRowColors(true);
    // These triggers only open an editor on rows flagged editable, and reload() sets that flag on
    // the user's presets alone.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table_->header()->setStretchLastSection(true);
    table_->header()->setSectionResizeMode(NameColumn, QHeaderView::Interactive);

    addButton_ = new QPushButton(tr("Add from Chosen Preview"));
    addButton_->setObjectName(QStringLiteral("addPresetButton"));
    renameButton_ = new QPushButton(tr("Rename"));
    renameButton_->setObjectName(QStringLiteral("renamePresetButton"));
    deleteButton_ = new QPushButton(tr("Delete"));
    deleteButton_->setObjectName(QStringLiteral("deletePresetButton"));
    upButton_ = new QPushButton(tr("Move Up"));
    upButton_->setObjectName(QStringLiteral("moveUpPresetButton"));
    downButton_ = new QPushButton(tr("Move Down"));
    downButton_->setObjectName(QStringLiteral("moveDownPresetButton"));
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {addButton_, renameButton_, deleteButton_, upButton_, downButton_}) {
        // Push buttons in a dialog are auto-default, so without this the Enter key could press one
        // of them.
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch(1);

    auto* hint = new QLabel(tr("Built-in presets, in italics, cannot be renamed, deleted or moved. "
                               "Double-click a preset of your own to rename it."));
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("presetMessage"));
    message_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role and so arrives as rejected. There is nothing to cancel,
    // since the list stores each change as it is made, and the dialog ends as accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(table_, 1);
    row->addLayout(side);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row, 1);
    column->addWidget(hint);
    column->addWidget(message_);
    column->addWidget(buttons);

    connect(addButton_, &QPushButton::clicked, this, [this] { addCurrentPreset(); });
    connect(renameButton_, &QPushButton::clicked, this, &PXImageExportPresetPanel::renameSelected);
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(upButton_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(downButton_, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(table_, &QTreeWidget::itemSelectionChanged, this, &PXImageExportPresetPanel::updateButtons);
    connect(table_, &QTreeWidget::itemChanged, this, &PXImageExportPresetPanel::commitRename);
    connect(list_, &PXImageExportPresetList::presetsChanged, this, &PXImageExportPresetPanel::reload);
    reload();
}

int PXImageExportPresetPanel::selectedIndex() const {
    const QList<QTreeWidgetItem*> selected = table_->selectedItems();
    return selected.isEmpty() ? -1 : table_->indexOfTopLevelItem(selected.front());
}

// An index without a row, such as -1, clears the selection.
void PXImageExportPresetPanel::selectIndex(int index) {
    if (QTreeWidgetItem* item = table_->topLevelItem(index)) {
        table_->setCurrentItem(item);
        item->setSelected(true);
    } else {
        table_->clearSelection();
    }
    // Called directly because the selection signal stays silent when the same row remains
    // selected, though its neighbours may have changed: once the row below is deleted, Move Down
    // has to be disabled.
    updateButtons();
}

QString PXImageExportPresetPanel::message() const { return message_->text(); }

// The selection is read first, since removing rows can change it. Rows are then added or dropped
// only at the end until the counts match, and every row is rewritten from the list.
void PXImageExportPresetPanel::reload() {
    // Rows are updated in place: a rename lands here while its editor is still committing.
    const int selected = selectedIndex();
    reloading_ = true;
    const QList<PXImageExportPreset>& presets = list_->presets();
    while (table_->topLevelItemCount() > presets.size()) delete table_->takeTopLevelItem(table_->topLevelItemCount() - 1);
    while (table_->topLevelItemCount() < presets.size()) table_->addTopLevelItem(new QTreeWidgetItem);
    for (int index = 0; index < presets.size(); ++index) {
        QTreeWidgetItem* item = table_->topLevelItem(index);
        item->setText(NameColumn, presets[index].name);
        item->setText(SettingsColumn, presets[index].summary());
        const bool builtIn = list_->isBuiltIn(index);
        // Locked rows read as such in any theme: italic, and a tip that says why.
        QFont font = item->font(NameColumn);
        font.setItalic(builtIn);
        item->setFont(NameColumn, font);
        item->setToolTip(NameColumn, builtIn ? tr("Built-in presets cannot be renamed, deleted or moved.") : QString());
        item->setFlags(builtIn ? item->flags() & ~Qt::ItemIsEditable : item->flags() | Qt::ItemIsEditable);
    }
    // Cleared only after the last row is written, because texts, fonts, tips and flags all report
    // itemChanged.
    reloading_ = false;
    table_->resizeColumnToContents(NameColumn);
    // The selection stays on the row number, not on the preset. With five presets and row 4
    // deleted, min(4, 3) selects the new last row; with no selection, -1 passes through and clears
    // it.
    selectIndex(std::min(selected, int(presets.size()) - 1));
}

void PXImageExportPresetPanel::updateButtons() {
    const int index = selectedIndex();
    // No selection gives -1, which is below any built-in count, so this test also covers the empty
    // case.
    const bool user = index >= list_->builtInCount();
    renameButton_->setEnabled(user);
    deleteButton_->setEnabled(user);
    // With three built-in presets out of five, row 3 can only move down and row 4 can only move
    // up, so no move crosses into the built-in rows.
    upButton_->setEnabled(user && index > list_->builtInCount());
    downButton_->setEnabled(user && index + 1 < list_->presets().size());
}

int PXImageExportPresetPanel::addCurrentPreset() {
    message_->clear();
    // addPreset() has reloaded the table by the time it returns, so the new row exists and can be
    // selected.
    const int index = list_->addPreset(currentPreset_());
    selectIndex(index);
    // Opens the name editor on the new row, but only when the panel is on screen.
    if (isVisible()) table_->editItem(table_->topLevelItem(index), NameColumn);
    return index;
}

void PXImageExportPresetPanel::renameSelected() {
    const int index = selectedIndex();
    if (index >= list_->builtInCount()) table_->editItem(table_->topLevelItem(index), NameColumn);
}

// Runs for every item change, so changes made by the panel itself and those in the settings column
// are dropped first. An accepted new name reloads the table from inside renamePreset(), which puts
// the trimmed name in the row.
void PXImageExportPresetPanel::commitRename(QTreeWidgetItem* item, int column) {
    if (reloading_ || column != NameColumn) return;
    const int index = table_->indexOfTopLevelItem(item);
    QString reason;
    if (list_->renamePreset(index, item->text(NameColumn), &reason)) {
        message_->clear();
        return;
    }
    // A refusal is shown under the table and stays until the next successful rename, addition,
    // deletion or move clears it.
    message_->setText(reason);
    // The old name comes back; the list did not change, so nothing reloads.
    reloading_ = true;
    item->setText(NameColumn, list_->presets().value(index).name);
    reloading_ = false;
}

// With nothing selected the index is -1, which the list refuses like a built-in row.
bool PXImageExportPresetPanel::deleteSelected() {
    message_->clear();
    return list_->removePreset(selectedIndex());
}

bool PXImageExportPresetPanel::moveSelected(int offset) {
    message_->clear();
    const int from = selectedIndex();
    if (!list_->movePreset(from, from + offset)) return false;
    // The reload left the old row number selected, which now holds the neighbour. After moving row
    // 4 up, row 3 has to be selected so that repeated clicks carry the same preset along.
    selectIndex(from + offset);
    return true;
}
