#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include "addoninstaller/VSSourceAddon.h"

// One results table: its rows are a list of the controller's, its columns named by the
// addon's keys. The file-name column shows the file's icon; in the success table the other
// columns show the game's.
class VSSourceAddonTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    VSSourceAddonTableModel(const QList<VSSourceAddon>* addons, QStringList columns, QStringList titles,
                            bool gameIconsInOtherColumns, QObject* parent = nullptr);

    void reload();
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const QList<VSSourceAddon>* addons_;
    QStringList columns_, titles_;
    bool gameIconsInOtherColumns_;
};
