/*
 * Defines the strings that the Steam-games classes share as games-table keys, executable and
 * folder names, bundle identifiers and a URL prefix. They are built during program start-up, in no
 * fixed order against globals of other source files, so read them from functions and not from
 * another global's initializer.
 */
#include "VSConstants.h"

// An entry may lack some of these keys: VSGame reads a missing ID or creator code as 0 and a
// missing add-ons flag as false.
const QString VSGameIDKey = QStringLiteral("VSGameID");
const QString VSGameNameKey = QStringLiteral("VSGameName");
const QString VSGameShortNameKey = QStringLiteral("VSGameShortName");
const QString VSGameLongNameKey = QStringLiteral("VSGameLongName");
const QString VSGameCreatorCodeKey = QStringLiteral("VSGameCreatorCode");
const QString VSGameBundleIdentifierKey = QStringLiteral("VSGameBundleIdentifier");
const QString VSGameInfoPlistKey = QStringLiteral("VSGameInfoPlist");
const QString VSGameSupportsAddonsKey = QStringLiteral("VSGameSupportsAddons");

// VSSteamManager compares lower-cased file names with this name and the next, so both must stay in
// lower case.
const QString VSHalfLife2ExecutableNameKey = QStringLiteral("hl2_osx");
const QString VSPortal2ExecutableNameKey = QStringLiteral("portal2_osx");
const QString VSHalfLife2USBOverdriveExecutableNameKey = QStringLiteral("hl2_osx (for USB Overdrive)");
const QString VSPortal2USBOverdriveExecutableNameKey = QStringLiteral("portal2_osx (for USB Overdrive)");
const QString VSResourceNameKey = QStringLiteral("resource");
const QString VSGameIconNameKey = QStringLiteral("game.icns");
const QString VSSteamAppsDirectoryNameKey = QStringLiteral("SteamApps");
const QString VSSourceTarnwickAgentNameKey = QStringLiteral("SourceTarnwickAgent.app");
const QString VSSourceTarnwickAgentBundleIdentifierKey = QStringLiteral("com.quillmere.SourceTarnwickAgent");
const QString VSSourceAddonsFolderNameKey = QStringLiteral("addons");
const QString VSSourceAddonErrorDomain =
    QStringLiteral("com.quillmere.SourceTarnwick.SourceAddonErrorDomain");
const QString VSSourceAddonGameIDKey = QStringLiteral("VSSourceAddonGameID");

const QString VSSourceTarnwickBundleIdentifierKey = QStringLiteral("com.quillmere.SourceTarnwick");
const QString VSSteamLaunchGameURL = QStringLiteral("steam://run/");
