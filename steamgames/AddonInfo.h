// An addon's description (addoninfo.txt at the top of its folder), read as the addon installer
// reads it, so whatever packs an addon says what the installer will make of it.
#pragma once

#include <QString>

namespace Gamewarden {

struct AddonInfo {
    bool present = false; // a regular file addoninfo.txt at the folder's top
    bool readable = false;
    bool hasGameID = false;
    long gameID = 0;
    QString title;   // the addontitle value, when there is one
    QString problem; // why the installer would refuse the package, when it would

    // "Addon for Steam app 550: Title" (or "... (no addontitle)") for a description without a problem.
    QString summary() const;
};

// Reads FOLDER/addoninfo.txt: text with a byte-order mark, else UTF-8, else ISO Latin 1; the
// game is the leading number of the token after the first whitespace-separated token that is
// exactly "addonSteamAppID".
AddonInfo readAddonInfo(const QString& folder);

} // namespace Gamewarden
