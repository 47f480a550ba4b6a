#pragma once

#include <QRect>
#include <QStyledItemDelegate>

// The icon-and-text cells of the archive views and the addon installer, as item delegates.
// The icon comes from Qt::DecorationRole, the text from Qt::DisplayRole; text is truncated in
// the middle. Geometry is in Qt's top-down coordinates.
class TWTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TWTextFieldCell(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    double leftEdgePadding() const { return leftEdgePadding_; }
    void setLeftEdgePadding(double padding) { leftEdgePadding_ = padding; }
    bool centerImageVertically() const { return centerImageVertically_; }
    void setCenterImageVertically(bool center) { centerImageVertically_ = center; }

    // The icon's top-left corner for a cell frame and icon side.
    QPoint iconOrigin(const QRect& frame, int iconSide) const;
    // Where the text goes; hasIcon with the icon's width.
    QRect textRect(const QRect& frame, bool hasIcon, Qt::Alignment alignment, int iconWidth) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    double leftEdgePadding_ = 16;
    bool centerImageVertically_ = false;
};

// A simpler icon-and-text cell: the icon 6 points in, centred vertically, the text 4 points after it.
class TWImageTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TWImageTextCell(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    static QRect imageRect(const QRect& bounds, const QSize& iconSize);
    static QRect titleRect(const QRect& bounds, const QSize& iconSize);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
