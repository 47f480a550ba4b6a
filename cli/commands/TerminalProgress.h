// What the long-running commands share on a terminal: byte counts for people and a one-line
// progress bar on standard error.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

namespace Tarnwick::Cli {

// "512 B", "1.5 MiB".
QString humanBytes(double bytes);

// A bar on standard error, redrawn at most ten times a second, only on a terminal and never
// with --quiet. With a count of items it shows "done/total items" too.
class TerminalProgressBar {
public:
    TerminalProgressBar(uint64_t totalItems, uint64_t totalBytes);
    void update(uint64_t items, uint64_t bytes, bool force = false);
    // For work whose size is known only once it runs.
    void setTotalBytes(uint64_t totalBytes) { totalBytes_ = totalBytes; }
    void clear();

private:
    bool enabled_;
    uint64_t totalItems_, totalBytes_;
    QElapsedTimer clock_;
    qint64 lastDraw_ = -1000;
    bool drawn_ = false;
};

} // namespace Tarnwick::Cli
