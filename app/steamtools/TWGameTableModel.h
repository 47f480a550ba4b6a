#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <vector>

class VSGame;

// The helper's game list: name with icon, helped state in its colour, running image.
class TWGameTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DisplayName, HelpedState, Running, ColumnCount };
    static constexpr int GameRole = Qt::UserRole + 1; // the row's identity path
    static constexpr int SortRole = Qt::UserRole + 2;

    explicit TWGameTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setGames(std::vector<std::shared_ptr<VSGame>> games);
    const std::vector<std::shared_ptr<VSGame>>& games() const { return games_; }
    std::shared_ptr<VSGame> gameAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // One game's executable as a file; several games, or none with a program, drag nothing.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::LinkAction; }

private:
    std::vector<std::shared_ptr<VSGame>> games_;
};
