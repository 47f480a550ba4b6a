/*
 * Supplies the per-game texts, colours and icons for a table cell, computed from the game's
 * current state when asked. The functions share no state except the running light, which is built
 * once and then handed out again.
 */
#include "app/steamtools/TWGameAdditions.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

#include "VSGame.h"

namespace TWGameAdditions {

QString helpedStateString(const VSGame& game) {
    return game.isHelped() ? QCoreApplication::translate("VSAdditions", "Helped")
                           : QCoreApplication::translate("VSAdditions", "Not helped");
}

QColor helpedStateColor(const VSGame& game, const QColor& textColor) {
    return game.isHelped() ? textColor : QColor::fromRgbF(0.7176470588235294f, 0.5098039215686274f, 0.0f, 1.0f);
}

QIcon runningStateImage(const VSGame& game) {
    if (!game.isRunning()) return {};
    // A green light, drawn once; the image is not among the installed resources.
    static const QIcon image = [] {
        // Painting waits for the first running game because a QPixmap needs the GUI application to
        // exist already.
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(20, 110, 30), 2));
        painter.setBrush(QColor(60, 190, 70));
        // The circle spans 6 to 26 on both axes, leaving room for the 2-wide outline inside the
        // 32-pixel square.
        painter.drawEllipse(QRectF(6, 6, 20, 20));
        return QIcon(pixmap);
    }();
    return image;
}

QIcon smallIcon(const VSGame& game) {
    const QImage icon = game.icon();
    // The second theme icon is used only when the theme lacks the first.
    if (icon.isNull()) return QIcon::fromTheme(QStringLiteral("input-gaming"), QIcon::fromTheme(QStringLiteral("application-x-executable")));
    // The proportions are kept, so a 64 by 32 image becomes 16 by 8.
    return QIcon(QPixmap::fromImage(icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace TWGameAdditions
