// What `tarnwick pack` checks in an addon's description, read as the addon installer reads it.
#pragma once

#include <QString>

namespace Tarnwick::Cli {

struct AddonInfo {
    bool present = false; // a regular file addoninfo.txt at the folder's top
    bool readable = false;
    bool hasGameID = false;
    long gameID = 0;
    QString title;   // the addontitle value, when there is one
    QString problem; // why the installer would refuse the package, when it would
};

// Reads FOLDER/addoninfo.txt: text with a byte-order mark, else UTF-8, else ISO Latin 1; the
// game is the leading number of the token after the first whitespace-separated token that is
// exactly "addonSteamAppID".
AddonInfo readAddonInfo(const QString& folder);

} // namespace Tarnwick::Cli
