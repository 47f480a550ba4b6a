// What the package commands share: opening a package the way the archive views do, and
// printing items.
#pragma once

#include "AKArchiveFile.h"

#include <QString>
#include <memory>

namespace Tarnwick::Cli {

// Opens a package with its kind's archive class, children sorted by name as the views sort
// them. Null, with a one-line reason, when the file cannot be read, is no package kind that
// can be opened, or is refused by the package library.
std::unique_ptr<AKArchiveFile> openPackage(const QString& path, bool showInvisibleItems, QString* reason);
// Whether the file is a package kind that can be opened, by its first bytes and its path (an
// archive of a VPK set is one).
bool looksLikePackage(const QString& path);
// "PATH: why" when the path is not a regular file that can be read (absent, a folder, a named
// pipe, no permission); empty when it can be read. Never blocks on a special file.
QString unreadableFileReason(const QString& path);

} // namespace Tarnwick::Cli
