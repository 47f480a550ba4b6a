#pragma once

#include <QString>

// Keys of the games table and the names the Steam-games library shares with its callers.

// Entries of one game in the games table.
extern const QString VSGameIDKey;               // "VSGameID"
extern const QString VSGameNameKey;             // "VSGameName"
extern const QString VSGameShortNameKey;        // "VSGameShortName"
extern const QString VSGameLongNameKey;         // "VSGameLongName"
extern const QString VSGameCreatorCodeKey;      // "VSGameCreatorCode"
extern const QString VSGameBundleIdentifierKey; // "VSGameBundleIdentifier"
extern const QString VSGameInfoPlistKey;        // "VSGameInfoPlist"
extern const QString VSGameSupportsAddonsKey;   // "VSGameSupportsAddons"

extern const QString VSHalfLife2ExecutableNameKey;             // "hl2_osx"
extern const QString VSPortal2ExecutableNameKey;               // "portal2_osx"
extern const QString VSHalfLife2USBOverdriveExecutableNameKey; // "hl2_osx (for USB Overdrive)"
extern const QString VSPortal2USBOverdriveExecutableNameKey;   // "portal2_osx (for USB Overdrive)"
extern const QString VSResourceNameKey;                        // "resource"
extern const QString VSGameIconNameKey;                        // "game.icns"
extern const QString VSSteamAppsDirectoryNameKey;              // "SteamApps"
extern const QString VSSourceTarnwickAgentNameKey;             // "SourceTarnwickAgent.app"
extern const QString VSSourceTarnwickAgentBundleIdentifierKey; // "com.quillmere.SourceTarnwickAgent"
extern const QString VSSourceAddonsFolderNameKey;              // "addons"
extern const QString VSSourceAddonErrorDomain;
extern const QString VSSourceAddonGameIDKey; // "VSSourceAddonGameID"

// Within the library only.
extern const QString VSSourceTarnwickBundleIdentifierKey; // "com.quillmere.SourceTarnwick"
extern const QString VSSteamLaunchGameURL;                // "steam://run/"

// Unsigned bit set of per-game options.
using VSGameOptions = unsigned int;
enum : VSGameOptions { VSGameOptionNone = 0, VSGameOptionKeepHelped = 1u << 0 };

enum VSSourceTarnwickLaunchAgentStatus : unsigned int {
    VSSourceTarnwickLaunchAgentInstalled = 0,
    VSSourceTarnwickLaunchAgentUpdateNeeded = 1,
    VSSourceTarnwickLaunchAgentNotInstalled = 2,
    VSSourceTarnwickLaunchAgentStatusUnknown = 3,
};

enum VSSteamAppsRelocationType : unsigned int {
    VSSteamAppsRelocationUnknown = 0,
    VSSteamAppsNotRelocated = 1,
    VSSteamAppsRelocatedByLink = 2,
};
