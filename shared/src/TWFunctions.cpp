/*
 * Small independent helpers: a fixed system version, a hit test over rectangles, and builders for
 * script and key path strings.
 */
#include "shared/TWFunctions.h"

unsigned TWGetSystemVersion() {
    return 0x1060;
}

bool TWMouseInRects(const QPointF& point, const QList<QRectF>& rects, bool flipped) {
    for (const QRectF& rect : rects) {
        // Normalizing lets a rectangle with negative width or height be hit like its positive
        // form.
        const QRectF r = rect.normalized();
        const bool inX = point.x() >= r.left() && point.x() < r.right();
        // For a rectangle from y 0 to 10, y = 0 hits only when flipped and y = 10 only when
        // unflipped.
        const bool inY = flipped ? point.y() >= r.top() && point.y() < r.bottom()
                                 : point.y() > r.top() && point.y() <= r.bottom();
        if (inX && inY && !r.isEmpty()) return true;
    }
    return false;
}

QString NSStringForAppleScriptListFromPaths(const QStringList& paths) {
    QStringList items;
    for (QString path : paths) {
        // Quotes and backslashes escaped, so a file name cannot end the literal and add script.
        path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""));
        // The path goes in with a single arg() call, so a "%1" inside a file name stays as it is.
        items << QStringLiteral("\"%1\" as POSIX file").arg(path);
    }
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString TWDefaultsKeyPath(const QString& key) {
    return QStringLiteral("defaults.") + key;
}
