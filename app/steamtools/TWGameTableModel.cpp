/*
 * Presents a flat list of shared games as three columns for a view that sorts through a proxy.
 * setGames replaces the whole list, and the other methods read it by row through gameAt, which
 * turns a bad row into null. Cells are computed from the game on each request, so a changed game
 * shows its new state once the view asks again.
 */
#include "app/steamtools/TWGameTableModel.h"

#include <QApplication>
#include <QMimeData>
#include <QPalette>
#include <QSet>
#include <QUrl>

#include "VSGame.h"
#include "app/steamtools/TWGameAdditions.h"

// A full reset invalidates the view's indexes and selection, so a caller that wants to keep the
// selection must save it by identity path beforehand.
void TWGameTableModel::setGames(std::vector<std::shared_ptr<VSGame>> games) {
    beginResetModel();
    games_ = std::move(games);
    endResetModel();
}

// Takes source rows, not the sorted rows of a proxy. An invalid index has row -1 and so yields
// null.
std::shared_ptr<VSGame> TWGameTableModel::gameAt(int row) const {
    return row >= 0 && row < static_cast<int>(games_.size()) ? games_[static_cast<size_t>(row)] : nullptr;
}

int TWGameTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(games_.size());
}

int TWGameTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TWGameTableModel::data(const QModelIndex& index, int role) const {
    const std::shared_ptr<VSGame> game = gameAt(index.row());
    if (!game) return {};
    // Answered before the column is looked at, so a cell in any column identifies its game.
    if (role == GameRole) return game->identityPath();
    switch (index.column()) {
    case DisplayName:
        if (role == Qt::DisplayRole || role == SortRole) return game->displayName();
        if (role == Qt::DecorationRole) return TWGameAdditions::smallIcon(*game);
        if (role == Qt::ToolTipRole) return game->identityPath();
        break;
    case HelpedState:
        if (role == Qt::DisplayRole || role == SortRole) return TWGameAdditions::helpedStateString(*game);
        if (role == Qt::ForegroundRole)
            return TWGameAdditions::helpedStateColor(*game, QApplication::palette().color(QPalette::Text));
        break;
    case Running:
        if (role == Qt::DecorationRole) return TWGameAdditions::runningStateImage(*game);
        // This column has no display text, so sorting needs a number: ascending order puts idle
        // games (0) before running ones (1).
        if (role == SortRole) return game->isRunning() ? 1 : 0;
        if (role == Qt::ToolTipRole && game->isRunning()) return tr("Running");
        break;
    default: break;
    }
    return {};
}

QVariant TWGameTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case DisplayName: return tr("Game");
    case HelpedState: return tr("Status");
    case Running: return tr("Running");
    default: return {};
    }
}

Qt::ItemFlags TWGameTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TWGameTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* TWGameTableModel::mimeData(const QModelIndexList& indexes) const {
    QSet<int> rows;
    // A selected row arrives as one index per column; three indexes of row 4 collapse to one entry
    // and still count as one game.
    for (const QModelIndex& index : indexes) rows.insert(index.row());
    if (rows.size() != 1) return nullptr;
    const std::shared_ptr<VSGame> game = gameAt(*rows.cbegin());
    if (!game || game->executablePath().isEmpty()) return nullptr;
    // The caller takes ownership of the returned object.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(game->executablePath())});
    return data;
}
