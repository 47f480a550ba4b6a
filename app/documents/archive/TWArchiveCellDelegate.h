#pragma once

#include <QStyledItemDelegate>

// The name cell of both archive views: the item's icon at the view's size (or none), the
// view's font, a fixed row height, and dimmed (icon and text) for items whose data cannot be
// extracted.
class TWArchiveCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setFontSize(int points) { fontSize_ = points; }
    int fontSize() const { return fontSize_; }
    void setIconSide(int pixels) { iconSide_ = pixels; }
    int iconSide() const { return iconSide_; }
    void setShowsIcons(bool shows) { showsIcons_ = shows; }
    bool showsIcons() const { return showsIcons_; }
    void setRowHeight(int height) { rowHeight_ = height; }
    int rowHeight() const { return rowHeight_; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int fontSize_ = 12;
    int iconSide_ = 16;
    bool showsIcons_ = true;
    int rowHeight_ = 18;
};
