#pragma once

#include <QString>
#include <QStringList>

// Private folders (0700, ours) that hold files extracted for a drag or for opening, one per
// use. A drop target may copy long after the drag ends, so they are kept until the
// application quits, and removed then, after the copies into them have stopped.
namespace TWStagingFolders {
// A fresh folder; "" when none could be made.
QString makeStagingFolder();
QStringList stagingFolders();
// Removes every folder handed out (done when the application quits).
void removeStagingFolders();
} // namespace TWStagingFolders
