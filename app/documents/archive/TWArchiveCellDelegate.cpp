#include "app/documents/archive/TWArchiveCellDelegate.h"

#include "app/documents/archive/TWArchiveItemModel.h"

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
    size.setHeight(rowHeight_);
    return size;
}
