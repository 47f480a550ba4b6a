/*
 * Reads, writes and measures the two forks of a file behind one set of calls that answer with
 * status codes. Calls for the data fork work on the file itself through Qt; calls for the resource
 * fork go to TWAppleDouble, whose errors are turned into the same kind of status. No state is
 * kept, so each call looks at the disk anew.
 */
#include "ForkStorage.h"

#include "platform/TWAppleDouble.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <unistd.h>

namespace Gamewarden {
namespace {

// An error from the OSStatus domain already carries a status; the code of any other domain is
// taken as an errno and mapped.
ResourceStatus statusOf(const TWError& error) {
    if (error.domain == NSOSStatusErrorDomain) return ResourceStatus(error.code);
    return ResourceStatus(TWOSStatusFromErrno(int(error.code)));
}

// access() also fails for a path that does not exist, so the data fork of a missing file counts as
// not writable.
bool writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

bool plainFileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

ResourceStatus forkSize(const QString& path, ForkKind fork, qint64* size) {
    *size = 0;
    if (!plainFileExists(path)) return kFnfErr;
    if (fork == ForkKind::Data) {
        *size = QFileInfo(path).size();
        return kNoErr;
    }
    TWError error;
    const qint64 length = TWAppleDouble::resourceForkSize(path, &error);
    if (length < 0) return statusOf(error);
    *size = length;
    return kNoErr;
}

ResourceStatus readFork(const QString& path, ForkKind fork, QByteArray* bytes) {
    bytes->clear();
    if (!plainFileExists(path)) return kFnfErr;
    if (fork == ForkKind::Resource) {
        TWError error;
        return TWAppleDouble::readResourceFork(path, bytes, &error) ? kNoErr : statusOf(error);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.error() == QFileDevice::PermissionsError ? kPermErr : kFnfErr;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? kNoErr : ResourceStatus(-36); // ioErr
}

ResourceStatus writeFork(const QString& path, ForkKind fork, const QByteArray& bytes) {
    if (fork == ForkKind::Resource) {
        TWError error;
        return TWAppleDouble::writeResourceFork(path, bytes, &error) ? kNoErr : statusOf(error);
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves the old data fork as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.error() == QFileDevice::PermissionsError ? kPermErr : kWrPermErr;
    if (file.write(bytes) != bytes.size() || !file.commit()) return ResourceStatus(-36);
    return kNoErr;
}

bool forkIsWritable(const QString& path, ForkKind fork) {
    if (fork == ForkKind::Data) return writable(path);
    const QString side = TWAppleDouble::sidePathForPath(path);
    if (QFileInfo::exists(side)) return writable(side);
    return writable(QFileInfo(path).absolutePath());
}

} // namespace Gamewarden
