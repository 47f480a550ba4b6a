/*
 * Formats byte counts and draws a progress bar that rewrites a single terminal line. The
 * constructor starts the clock and decides once whether to draw at all; update then measures its
 * rate and its redraw interval on that clock. After the last update, clear wipes the line so that
 * later output starts on an empty one.
 */
#include "TerminalProgress.h"

#include "../Command.h"

#include <cstdio>
#include <unistd.h>

namespace Tarnwick::Cli {

QString humanBytes(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stops at the last unit, so larger counts just grow: 1536 gives "1.5 KiB", and 5000 TiB stays
    // "5000.0 TiB".
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 B").arg(qint64(bytes))
                     : QStringLiteral("%1 %2").arg(bytes, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

TerminalProgressBar::TerminalProgressBar(uint64_t totalItems, uint64_t totalBytes)
    : enabled_(::isatty(STDERR_FILENO) == 1 && !outputMode().quiet), totalItems_(totalItems),
      totalBytes_(totalBytes) {
    clock_.start();
}

void TerminalProgressBar::update(uint64_t items, uint64_t bytes, bool force) {
    if (!enabled_) return;
    const qint64 now = clock_.elapsed();
    // With lastDraw_ starting at -1000, the first call passes even at 0 ms; a forced call ignores
    // the interval, which suits a final state.
    if (!force && now - lastDraw_ < 100) return;
    lastDraw_ = now;
    // Bytes measure the progress when their total is known, then items; with neither, the bar
    // counts as full, which also avoids dividing by zero.
    const double fraction = totalBytes_ ? double(bytes) / double(totalBytes_)
                                        : (totalItems_ ? double(items) / double(totalItems_) : 1.0);
    const int width = 24, filled = int(fraction * width + 0.5);
    const double rate = now > 0 ? double(bytes) * 1000.0 / double(now) : 0.0;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
    const QString count =
        totalItems_ ? QStringLiteral("%1/%2 items  ").arg(items).arg(totalItems_) : QString();
    // The carriage return goes back to the line's start and the escape erases what a longer
    // earlier line left behind.
    printTerminalControl(QStringLiteral("\r[%1] %2%3 of %4  %5/s\x1b[K")
                             .arg(bar, count, humanBytes(double(bytes)), humanBytes(double(totalBytes_)),
                                  humanBytes(rate)));
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgressBar::clear() {
    if (drawn_) printTerminalControl(QStringLiteral("\r\x1b[K"));
    drawn_ = false;
}

} // namespace Tarnwick::Cli
