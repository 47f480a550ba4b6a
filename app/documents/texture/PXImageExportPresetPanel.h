#pragma once
// The panel that manages the export presets: the built-in ones listed first and locked, the
// user's own below them, added from the chosen preview, renamed in place, deleted and reordered.
#include <QDialog>
#include <functional>

#include "app/documents/texture/PXImageExportPresetList.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class PXImageExportPresetPanel : public QDialog {
    Q_OBJECT
public:
    // `currentPreset` gives the preset of the sheet's chosen preview, for Add.
    PXImageExportPresetPanel(PXImageExportPresetList* list, std::function<PXImageExportPreset()> currentPreset,
                             QWidget* parent);

    QTreeWidget* presetTable() const { return table_; }
    int selectedIndex() const;
    void selectIndex(int index);
    QString message() const;

    // The buttons' actions.
    int addCurrentPreset();
    void renameSelected();
    bool deleteSelected();
    bool moveSelected(int offset);

private:
    void reload();
    void updateButtons();
    void commitRename(QTreeWidgetItem* item, int column);

    PXImageExportPresetList* list_;
    std::function<PXImageExportPreset()> currentPreset_;
    QTreeWidget* table_;
    QLabel* message_;
    QPushButton* addButton_;
    QPushButton* renameButton_;
    QPushButton* deleteButton_;
    QPushButton* upButton_;
    QPushButton* downButton_;
    bool reloading_ = false;
};
