#include "app/documents/archive/TWArchiveCellDelegate.h"

#include "app/documents/archive/TWArchiveItemModel.h"

#include <algorithm>

void TWArchiveCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setPointSize(fontSize_);
    option->fontMetrics = QFontMetrics(option->font);
    option->decorationSize = QSize(iconSide_, iconSide_);
    option->textElideMode = Qt::ElideMiddle;
    if (!showsIcons_) {
        option->features &= ~QStyleOptionViewItem::HasDecoration;
        option->icon = QIcon();
    }
    // The disabled state draws the icon faded and the text in the disabled colour, but the
    // row stays selectable.
    if (index.data(TWArchiveItemModel::DimmedRole).toBool()) option->state &= ~QStyle::State_Enabled;
}

QSize TWArchiveCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The rows' rule counts in points of a smaller font than the screen's: never clip the text.
    QFont font = option.font;
    font.setPointSize(fontSize_);
    size.setHeight(std::max(rowHeight_, QFontMetrics(font).height() + 2));
    return size;
}
