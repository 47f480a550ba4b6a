/*
 * Builds error values that consist of a domain, a numeric code and a map of details, and
 * translates errno into the two older-style code families. An errno becomes either a POSIX error,
 * an OSStatus number or a Cocoa file error. Since the last two families are coarser,
 * TWCocoaFileError nests the POSIX error in its user info as a plain map. The functions pass
 * errnum in explicitly instead of reading errno, so callers must capture it before another call
 * changes it.
 */
#include "platform/TWError.h"

#include <QStringList>
#include <cerrno>

const QString NSOSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
const QString NSPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString NSCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString NSFilePathErrorKey = QStringLiteral("NSFilePath");
const QString NSUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");

// Without a description text the result is built from the other fields, such as
// "NSPOSIXErrorDomain error 2".
QString TWError::localizedDescription() const {
    const QString text = userInfo.value(NSLocalizedDescriptionKey).toString();
    if (!text.isEmpty()) return text;
    return QStringLiteral("%1 error %2").arg(domain).arg(code);
}

QString TWError::description() const {
    QStringList parts;
    // The map iterates in key order, so the text is stable. A nested map, such as an underlying
    // error, has no string form and shows as an empty value.
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
    return QStringLiteral("Error Domain=%1 Code=%2 UserInfo={%3}")
        .arg(domain)
        .arg(code)
        .arg(parts.join(", "));
}

// Lets one error be stored inside another's user info, whose values are QVariants; fromVariantMap
// reverses it.
QVariantMap TWError::toVariantMap() const {
    return {{QStringLiteral("domain"), domain},
            {QStringLiteral("code"), code},
            {QStringLiteral("userInfo"), userInfo}};
}

// Missing keys don't fail: they give an empty domain, code 0 and empty user info.
TWError TWError::fromVariantMap(const QVariantMap& map) {
    return TWError(map.value(QStringLiteral("domain")).toString(),
                   map.value(QStringLiteral("code")).toLongLong(),
                   map.value(QStringLiteral("userInfo")).toMap());
}

// Returns false in every case, so a failing function can write "return TWSetError(...)". With a
// null error only the details are lost.
bool TWSetError(TWError* error, const QString& domain, qint64 code, const QVariantMap& userInfo) {
    if (error) *error = TWError(domain, code, userInfo);
    return false;
}

TWError TWPOSIXError(int errnum, const QString& path) {
    QVariantMap info{{NSLocalizedDescriptionKey, QString::fromLocal8Bit(strerror(errnum))}};
    if (!path.isEmpty()) info.insert(NSFilePathErrorKey, path);
    return TWError(NSPOSIXErrorDomain, errnum, info);
}

// Several causes can share a result, so this can't be reversed. EACCES and EPERM stay distinct
// here, whereas TWCocoaFileError merges them.
int TWOSStatusFromErrno(int errnum) {
    switch (errnum) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EEXIST:
        return dupFNErr;
    case EACCES:
        return afpAccessDenied;
    case EPERM:
        return permErr;
    case EROFS:
        return wPrErr;
    case ENOSPC:
        return dskFulErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case ENOMEM:
        return memFullErr;
    case EINVAL:
        return paramErr;
    // EIO lands here together with every errno not listed.
    default:
        return ioErr;
    }
}

TWError TWCocoaFileError(int errnum, const QString& path, bool writing) {
    // The starting value stands unless a case below matches. EEXIST, ENOSPC and EROFS are told
    // apart only when writing, so EROFS on a read stays NSFileReadUnknownError.
    qint64 code = writing ? NSFileWriteUnknownError : NSFileReadUnknownError;
    if (errnum == ENOENT)
        code = writing ? NSFileNoSuchFileError : NSFileReadNoSuchFileError;
    else if (errnum == EACCES || errnum == EPERM)
        code = writing ? NSFileWriteNoPermissionError : NSFileReadNoPermissionError;
    else if (writing && errnum == EEXIST)
        code = NSFileWriteFileExistsError;
    else if (writing && errnum == ENOSPC)
        code = NSFileWriteOutOfSpaceError;
    else if (writing && errnum == EROFS)
        code = NSFileWriteVolumeReadOnlyError;
    return TWError(NSCocoaErrorDomain, code,
                   {{NSFilePathErrorKey, path},
                    {NSLocalizedDescriptionKey, QString::fromLocal8Bit(strerror(errnum))},
                    {NSUnderlyingErrorKey, TWPOSIXError(errnum, path).toVariantMap()}});
}
