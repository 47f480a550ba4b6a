#pragma once

#include "platform/TWError.h"

#include <QByteArray>
#include <QString>

// A file-system reference. A path is its own reference here: the reference holds the absolute
// path (as UTF-8) of an item that existed when it was made.
struct FSRef {
    QByteArray path;
    bool operator==(const FSRef&) const = default;
};

// Options of the alias-record operations.
enum : unsigned {
    TWBookmarkCreationMinimal = 1u << 0, // must be set, or no record is made
    TWBookmarkResolutionWithoutUI = 1u << 8,
};

namespace TWAdditions {

// The path itself when nothing exists there; otherwise the first free "stem-N[.ext]" in the same
// folder (counting on from a positive "-N" suffix already in the name).
QString stringByAssuringUniqueFilename(const QString& path);
// The path as the desktop shows it: "/" + the display names of its components joined by "/".
// A component's display name is its own name (a relative path is taken from the current
// folder, "." and ".." are resolved), so this is the clean absolute path; "" when nothing
// exists at the path (the desktop has no components to show for it).
QString displayPath(const QString& path);
// The reference of an existing item ('path' made absolute, not resolved). Failure: false and an
// NSOSStatusErrorDomain error with fnfErr (or the status of the failed check).
bool getFSRef(const QString& path, FSRef* ref, TWError* error);
// The path of a reference (at most 1024 bytes of UTF-8), "" when it names nothing that exists.
QString stringWithFSRef(const FSRef& ref);

// An alias record: a self-describing text record ("TWAlias 1", the resolved absolute path, its
// device and inode numbers, and the kind) of the item at path after resolving links. Nothing
// unless bit 0 of options is set; fnfErr (-43, logged) when nothing exists there.
QByteArray bookmarkDataWithOptions(const QString& path, unsigned options, TWError* error);
// The path the record names. When the recorded path no longer holds the same file (device and
// inode differ or it is gone) the file is looked for by its inode in the recorded folder and,
// if found, that path is returned with *isStale = true. Failures: fnfErr (not found) or
// paramErr (not an alias record), logged.
QString stringByResolvingBookmarkData(const QByteArray& data, unsigned options, bool* isStale,
                                      TWError* error);

// A last path component longer than 30 characters shortened to 31 with "…", keeping a
// parenthesised tail or the last blank-separated word where there is one.
QString stringByAbbreviatingFilenameTo31Characters(const QString& path);

} // namespace TWAdditions
