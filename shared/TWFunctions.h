#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

// The system version in binary-coded decimal with the last digit cleared. This system takes the
// newest branch the suite knows, so the value is a constant (0x1060, "10.6 and later").
unsigned TWGetSystemVersion();
// Whether the point lies in any of the rectangles (edges as the platform's mouse-in-rect test:
// in an unflipped space the bottom edge is outside and the top inside, flipped the reverse).
bool TWMouseInRects(const QPointF& point, const QList<QRectF>& rects, bool flipped);
// {"p1" as POSIX file, "p2" as POSIX file}
QString NSStringForAppleScriptListFromPaths(const QStringList& paths);
// "defaults.<key>"
QString TWDefaultsKeyPath(const QString& key);
