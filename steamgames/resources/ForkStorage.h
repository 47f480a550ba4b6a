#pragma once

#include "ResourceForkFormat.h"

#include <QByteArray>
#include <QString>

namespace Gamewarden {

// The two forks of a file: the data fork is the file itself, the resource fork lives in the
// file's AppleDouble side file.
enum class ForkKind { Data, Resource };

// Whether a plain (non-folder) file exists at the path.
bool plainFileExists(const QString& path);

// Logical size of a fork; a missing fork is 0. Non-zero status on failure.
ResourceStatus forkSize(const QString& path, ForkKind fork, qint64* size);
ResourceStatus readFork(const QString& path, ForkKind fork, QByteArray* bytes);
ResourceStatus writeFork(const QString& path, ForkKind fork, const QByteArray& bytes);
// Whether the fork could be written (the side file, or its folder when there is none yet).
bool forkIsWritable(const QString& path, ForkKind fork);

} // namespace Gamewarden
