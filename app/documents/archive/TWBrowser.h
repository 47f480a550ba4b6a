#pragma once

#include "archive/AKSortDescriptor.h"

#include <QColumnView>

class QLabel;
class TWArchiveCellDelegate;

// The column browser of archive documents, with a preview column for the selected file (the
// item's icon, name, kind and size). Font and icon size, icons, preview and sort choice come
// from the preferences and are followed while it lives.
class TWBrowser : public QColumnView {
    Q_OBJECT
public:
    explicit TWBrowser(QWidget* parent = nullptr);
    ~TWBrowser() override;

    int fontAndIconSize() const { return fontAndIconSize_; }
    bool shouldShowIcons() const { return shouldShowIcons_; }
    bool shouldShowPreview() const { return shouldShowPreview_; }
    AKSortDescriptors sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(const AKSortDescriptors& descriptors) { sortDescriptors_ = descriptors; }
    // The one ascending key of a TWBrowserSortBy value: 0 name, 1 size, 2 kind, else none.
    static AKSortDescriptors sortDescriptorsForSortBy(qint64 sortBy);
    int rowHeight() const { return fontAndIconSize_ + 5; }

    // The parent of the column the selection is in (invalid: the root), and the selected rows
    // in it; no selection gives false.
    bool selectedColumn(QModelIndex* parent, QModelIndexList* rows) const;
    void deselectAll();
    // What the preview column shows (for tests and screenshots).
    QWidget* preview() const { return preview_; }
    QString previewText() const;

signals:
    void quickLookRequested();
    void sortDescriptorsDidChange();
    void browserSelectionDidChange();
    void contextMenuRequestedAt(const QPoint& globalPosition);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void applyPreferences(const QString& changedKey);
    void updatePreview(const QModelIndex& index);

    TWArchiveCellDelegate* delegate_;
    QWidget* preview_;
    QLabel* previewIcon_;
    QLabel* previewText_;
    QList<quint64> observers_;
    AKSortDescriptors sortDescriptors_;
    int fontAndIconSize_ = 13;
    bool shouldShowIcons_ = true;
    bool shouldShowPreview_ = true;
};
