/*
 * Presents a list owned elsewhere as a flat, read-only table. The model holds a pointer, so the
 * list must outlive it, and views notice appended rows when reload() is called. The column keys
 * select both the text and the icon of a cell.
 */
#include "addoninstaller/VSSourceAddonTableModel.h"

VSSourceAddonTableModel::VSSourceAddonTableModel(const QList<VSSourceAddon>* addons, QStringList columns,
                                                 QStringList titles, bool gameIconsInOtherColumns, QObject* parent)
    : QAbstractTableModel(parent), addons_(addons), columns_(std::move(columns)), titles_(std::move(titles)),
      gameIconsInOtherColumns_(gameIconsInOtherColumns) {}

// The list has already changed by now; the empty reset just makes the views ask for everything
// again.
void VSSourceAddonTableModel::reload() {
    beginResetModel();
    endResetModel();
}

// A valid parent is a cell, and cells in a table have no children.
int VSSourceAddonTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(addons_->size());
}

int VSSourceAddonTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant VSSourceAddonTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= addons_->size() || index.column() >= columns_.size()) return {};
    const VSSourceAddon& addon = addons_->at(index.row());
    const QString& column = columns_.at(index.column());
    switch (role) {
    case Qt::DisplayRole: return addon.valueForKey(column);
    // The file-name column shows the bare name, so its tooltip gives the full path.
    case Qt::ToolTipRole: return column == QLatin1String("fileName") ? addon.path() : addon.valueForKey(column);
    case Qt::DecorationRole:
        if (column == QLatin1String("fileName")) return addon.fileIcon();
        if (gameIconsInOtherColumns_) return addon.gameIcon();
        return {};
    default: return {};
    }
}

QVariant VSSourceAddonTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // value() yields an empty title for a section out of range.
    return titles_.value(section);
}
