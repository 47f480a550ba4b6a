#pragma once

#include <QString>
#include <QStringList>

// Sample Steam games in the (temporary) home the screenshots are taken in, so the Steam tools
// show rows: Half-Life 2 helped, Portal 2 running, Left 4 Dead 2 taking addons, and a Linux
// Counter-Strike: Source.
namespace SteamFixtures {
bool write();
// Marks Portal 2 as running through the process monitor.
void runPortal2();
// An addon for Left 4 Dead 2 and a file that is none, in the downloads folder.
QStringList addonFiles();
} // namespace SteamFixtures
