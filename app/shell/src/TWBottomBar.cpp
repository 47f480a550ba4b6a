/*
 * Shows a centred one-line summary of selection, item count and free space. The setter stores the
 * raw numbers and schedules a repaint, and the sentence is rebuilt from them at each paint, so no
 * finished text is cached. Numbers follow the default locale, and sizes go through the shared
 * formatter.
 */
#include "app/shell/TWBottomBar.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPainter>

#include "app/shell/TWStringTable.h"

TWBottomBar::TWBottomBar(QWidget* parent) : QWidget(parent) {
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
}

void TWBottomBar::setSelectedIndexes(qsizetype selectedCount, quint64 totalCount, quint64 freeSpace) {
    selectedCount_ = selectedCount;
    totalCount_ = totalCount;
    freeSpace_ = freeSpace;
    update();
}

QString TWBottomBar::text() const {
    const QLocale locale;
    const QString total = locale.toString(static_cast<qulonglong>(totalCount_));
    const QString available = formatter_.stringForObjectValue(QVariant::fromValue<qulonglong>(freeSpace_));
    // The selection decides first, then the total: 1 of 12 takes the single form and 3 of 12 the
    // multiple form, while 0 of 12 falls through to "items".
    if (selectedCount_ == 1)
        return TWStringTable::text("%lu(single) of %@ selected, %@ available").arg(locale.toString(1), total, available);
    if (selectedCount_ > 1)
        return TWStringTable::text("%lu(multiple) of %@ selected, %@ available")
            .arg(locale.toString(static_cast<qlonglong>(selectedCount_)), total, available);
    if (totalCount_ == 1) return TWStringTable::text("%@ item, %@ available").arg(total, available);
    return TWStringTable::text("%@ items, %@ available").arg(total, available);
}

QSize TWBottomBar::sizeHint() const { return {200, fontMetrics().height() + 8}; }

void TWBottomBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool main = window() && window()->isActiveWindow();
    painter.setPen(palette().color(main ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Leaves 4 pixels free at either side of the centred text.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, width() - 8);
    painter.drawText(rect(), Qt::AlignCenter, shown);
}
