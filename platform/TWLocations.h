#pragma once

#include <QString>

// The folders the platform services map onto; each comes from an environment variable so a
// test can point all of them at a temporary folder.
class TWLocations {
public:
    static QString homePath();               // $HOME
    static QString dataHomePath();           // $XDG_DATA_HOME, else ~/.local/share
    static QString configHomePath();         // $XDG_CONFIG_HOME, else ~/.config
    static QString cacheHomePath();          // $XDG_CACHE_HOME, else ~/.cache
    static QString applicationSupportPath(); // the data home
    static QString libraryPath();            // the data home as well
    static QString temporaryPath();          // $TMPDIR, else /tmp (no trailing "/")
    static QString defaultsPath();           // $XDG_CONFIG_HOME/quillmere
    static QString machineDefaultsPath();    // $TW_MACHINE_DEFAULTS_DIR, else /etc/xdg/quillmere
};
