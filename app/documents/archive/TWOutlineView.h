#pragma once

#include <QTreeView>

class TWArchiveCellDelegate;

// The list view of archive documents: name, size and kind columns, sizes and columns from the
// preferences (followed while it lives), the name column always first, type-ahead find, and
// the context menu on a secondary click.
class TWOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit TWOutlineView(QWidget* parent = nullptr);
    ~TWOutlineView() override;

    int fontSize() const { return fontSize_; }
    int iconSize() const { return iconSize_; }
    int rowHeight() const { return rowHeight_; }
    bool shouldShowKindColumn() const { return shouldShowKindColumn_; }
    bool shouldShowSizeColumn() const { return shouldShowSizeColumn_; }
    // The row height for the current font and icon sizes (16: 16, or the font size + 2 above
    // 13 points; 32: 34; any other size keeps the height).
    void calculateRowHeight();
    // Reads the four list preferences again and applies them.
    void applyPreferences();

    void setModel(QAbstractItemModel* model) override;

signals:
    void quickLookRequested();
    void contextMenuRequestedAt(const QPoint& globalPosition);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyColumns();
    void keepNameColumnFirst(int logical, int oldVisual, int newVisual);

    TWArchiveCellDelegate* delegate_;
    QList<quint64> observers_;
    int fontSize_ = 12;
    int iconSize_ = 16;
    int rowHeight_ = 16;
    bool shouldShowKindColumn_ = true;
    bool shouldShowSizeColumn_ = true;
    bool correctingColumns_ = false;
};
