/*
 * Paints icon-and-text cells in two layouts that share the same helpers. Each paint fills a style
 * option from the model, lets the widget's style draw the empty cell, then places icon and text
 * using the class's own geometry methods. Those methods depend only on their arguments and the
 * cell's settings, so positions can be computed without a painter. The size hints repeat the
 * paddings used there, and the two must be changed together.
 */
#include "app/shell/TWCells.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

namespace {

// Accepts an icon or a pixmap; other decorations give a null icon, which callers treat as a cell
// without one.
QIcon iconOf(const QModelIndex& index) {
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) return decoration.value<QIcon>();
    if (decoration.canConvert<QPixmap>()) return QIcon(decoration.value<QPixmap>());
    return {};
}

// Works on a copy with text and icon cleared, so the style contributes the background and
// selection; otherwise both would be drawn twice, once in the style's own positions.
void drawBackground(QPainter* painter, const QStyleOptionViewItem& option) {
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

// Highlighted text is used only for a selection in an active view; an inactive selection keeps the
// normal text colour. Disabled text is half transparent.
QColor textColor(const QStyleOptionViewItem& option) {
    const bool enabled = option.state & QStyle::State_Enabled;
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    QColor color = option.palette.color(selected && active ? QPalette::HighlightedText : QPalette::Text);
    if (!enabled) color.setAlphaF(0.5f);
    return color;
}

} // namespace

// Vertical adjustment applies to 16-point icons only. With centring on, a 21-high frame moves the
// icon down by ceil(2.5) = 3. With it off, the icon sits 1 above the frame's top, except in frames
// 17 or 18 high, where it starts at the top.
QPoint TWTextFieldCell::iconOrigin(const QRect& frame, int iconSide) const {
    const int x = frame.x() + static_cast<int>(leftEdgePadding_);
    const int h = frame.height();
    int y = frame.y();
    if (iconSide == 16 && centerImageVertically_)
        y += static_cast<int>(std::ceil((h - 16) / 2.0));
    else if (iconSide == 16 && h != 17 && h != 18)
        y -= 1;
    return {x, y};
}

// For a frame at x 0, 200 wide, with a 16-point icon and padding 16, the shift is 38. Left-aligned
// text is first narrowed to 185, giving x 38 and width 147. Other alignments move the frame left
// by 15, giving x 23 and width 162. Both end 15 before the frame's right edge. Without an icon the
// text is inset by 15 on both sides, and the padding is not used.
QRect TWTextFieldCell::textRect(const QRect& frame, bool hasIcon, Qt::Alignment alignment, int iconWidth) const {
    QRect rect = frame;
    if (!hasIcon) return rect.adjusted(15, 0, -15, 0);
    if (alignment & Qt::AlignLeft)
        rect.setWidth(frame.width() - 15);
    else
        rect.translate(-15, 0);
    const int shift = iconWidth + static_cast<int>(leftEdgePadding_) + 6;
    return rect.adjusted(shift, 0, 0, 0);
}

void TWTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    drawBackground(painter, opt);
    const QIcon icon = iconOf(index);
    const int side = opt.decorationSize.height() > 0 ? opt.decorationSize.height() : 16;
    painter->save();
    if (!icon.isNull()) {
        const QPoint origin = iconOrigin(opt.rect, side);
        const QRect target(origin, QSize(side, side));
        painter->setOpacity(opt.state & QStyle::State_Enabled ? 1.0 : 0.5);
        icon.paint(painter, target);
        // Opacity must return to full before the text is drawn, since textColor already halves the
        // alpha of disabled text and the two would multiply.
        painter->setOpacity(1.0);
    }
    const QRect textArea = textRect(opt.rect, !icon.isNull(), opt.displayAlignment, side);
    painter->setPen(textColor(opt));
    painter->setFont(opt.font);
    const QString text = opt.fontMetrics.elidedText(opt.text, Qt::ElideMiddle, textArea.width());
    painter->drawText(textArea, Qt::AlignVCenter | (opt.displayAlignment & Qt::AlignHorizontal_Mask), text);
    painter->restore();
}

// The 6 is the gap between icon and text, and the 30 is the two 15-point insets of textRect
// without an icon.
QSize TWTextFieldCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const bool hasIcon = !iconOf(index).isNull();
    // The standard width of text and icon, plus the paddings this cell draws with.
    size.setWidth(size.width() + static_cast<int>(leftEdgePadding_) + (hasIcon ? 6 : 30));
    return size;
}

QRect TWImageTextCell::imageRect(const QRect& bounds, const QSize& iconSize) {
    const int top = bounds.y() + (bounds.height() - iconSize.height()) / 2;
    return {QPoint(bounds.x() + 6, top), iconSize};
}

QRect TWImageTextCell::titleRect(const QRect& bounds, const QSize& iconSize) {
    const int inset = 6 + iconSize.width() + 4;
    return bounds.adjusted(inset, 0, 0, 0);
}

void TWImageTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    drawBackground(painter, opt);
    const QIcon icon = iconOf(index);
    // A zero size makes titleRect start the text at 10, the two gaps alone, instead of 26 with a
    // 16-point icon.
    const QSize iconSize = icon.isNull() ? QSize(0, 0) : opt.decorationSize;
    painter->save();
    if (!icon.isNull()) icon.paint(painter, imageRect(opt.rect, iconSize));
    const QRect text = titleRect(opt.rect, iconSize).adjusted(0, 1, 0, 0);
    painter->setPen(textColor(opt));
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      opt.fontMetrics.elidedText(opt.text, Qt::ElideMiddle, text.width()));
    painter->restore();
}

// The 10 is the gap of 6 before the icon plus 4 after it. A 16-point icon with text 80 wide and a
// font 14 high gives 106 by 17.
QSize TWImageTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QSize iconSize = iconOf(index).isNull() ? QSize(0, 0) : opt.decorationSize;
    const int textWidth = opt.fontMetrics.horizontalAdvance(opt.text);
    return {textWidth + iconSize.width() + 10, std::max(iconSize.height() + 1, opt.fontMetrics.height() + 2)};
}
