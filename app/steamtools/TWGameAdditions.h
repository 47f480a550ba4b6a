#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class VSGame;

// What the game table shows of a game beyond the manager's own properties.
namespace TWGameAdditions {

// "Helped" or "Not helped".
QString helpedStateString(const VSGame& game);
// The palette's text colour when helped, else a dark amber (183, 130, 0).
QColor helpedStateColor(const VSGame& game, const QColor& textColor);
// The "isRunning" image while the game runs, else a null icon.
QIcon runningStateImage(const VSGame& game);
// The game's icon at 16 by 16, or a generic one.
QIcon smallIcon(const VSGame& game);

} // namespace TWGameAdditions
