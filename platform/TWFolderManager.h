#pragma once

#include "TWError.h"
#include "TWFourCharCode.h"

#include <QString>

// Folder-manager domains.
enum TWFolderDomain : short {
    kOnAppropriateDisk = -32767,
    kSystemDomain = -32766,
    kLocalDomain = -32765,
    kNetworkDomain = -32764,
    kUserDomain = -32763,
};

// Folder types.
inline constexpr OSType kApplicationSupportFolderType = TWFourCharCode("asup");
inline constexpr OSType kDomainLibraryFolderType = TWFourCharCode("dlib");
inline constexpr OSType kTemporaryFolderType = TWFourCharCode("temp");
inline constexpr OSType kCachedDataFolderType = TWFourCharCode("cach");
inline constexpr OSType kPreferencesFolderType = TWFourCharCode("pref");

// Finds standard folders and named folders inside them, and hands out private temporary
// folders. 'asup' and 'dlib' are $XDG_DATA_HOME (user domain) or the first of $XDG_DATA_DIRS
// (local domain); 'temp' is $TMPDIR or /tmp in every domain; 'cach' is $XDG_CACHE_HOME and
// 'pref' $XDG_CONFIG_HOME (user domain). Anything else is not found (fnfErr).
class TWFolderManager {
public:
    static TWFolderManager& defaultManager();

    // The folder's path; "" when it is not found (no error, no message) or cannot be created
    // (message and an NSOSStatusErrorDomain error).
    QString pathForDirectory(OSType folderType, short domain, TWError* error);
    QString pathForDirectory(OSType folderType, short domain, bool create, TWError* error);
    // The standard folder (created when missing) + "/" + name. With create the named folder is
    // made with its intermediate folders (failure: ""); without it the path is returned whether
    // or not it exists.
    QString pathForDirectoryWithName(const QString& name, OSType folderType, short domain, TWError* error);
    QString pathForDirectoryWithName(const QString& name, OSType folderType, short domain, bool create,
                                     TWError* error);
    // The folder of that type for the volume of the item (the user-domain folder here).
    QString pathForDirectory(OSType folderType, const QString& itemPath, TWError* error);
    QString pathForDirectory(OSType folderType, const QString& itemPath, bool create, TWError* error);

    // temp + "/" + identifier + ".<uid>.noindex", made unique when asked, created when missing;
    // "" on failure. The manager remembers every folder it hands out.
    QString tempDirectoryWithIdentifier(const QString& identifier = QStringLiteral("com.quillmere.folder"));
    QString tempDirectoryWithIdentifier(const QString& identifier, bool assureUniqueFilename);
    // Deletes the folder only when this manager handed it out and it is a folder; otherwise
    // succeeds without doing anything.
    bool cleanupTempDirectoryAtPath(const QString& path, TWError* error);

    TWFolderManager(const TWFolderManager&) = delete;
    TWFolderManager& operator=(const TWFolderManager&) = delete;

private:
    TWFolderManager();
    ~TWFolderManager();
    struct Private;
    Private* d;
};
