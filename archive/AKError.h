#pragma once

#include "platform/TWError.h"

#include <QString>

// The error domain of the archive framework.
extern const QString AKErrorDomain;

enum AKErrorCode : int {
    // The entry's data cannot be read out of the package. Carries no user information.
    AKItemNotExtractableError = 1,
    // The entry's name (or a folder's name above it) could climb out of the folder being
    // written to: empty, ".", "..", absolute, or holding "/", "\" or NUL.
    AKUnsafeFileNameError = 2,
    // A partial write ended with fewer bytes on disk than the entry holds, or the finished
    // file could not be put in place.
    AKIncompleteWriteError = 3,
    // The entry's data could not be read from the package (its stream could not be made or
    // opened).
    AKUnreadableEntryError = 4,
    // A folder on the way to the output lies behind a symbolic link that extraction did not
    // make; the link is named in the description and NSFilePathErrorKey.
    AKSymbolicLinkInPathError = 5,
};
