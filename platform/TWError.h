#pragma once

#include <QString>
#include <QVariantMap>

// The error domains of the platform services.
extern const QString NSOSStatusErrorDomain; // File Manager style status codes (negative numbers)
extern const QString NSPOSIXErrorDomain;    // errno values and exit statuses
extern const QString NSCocoaErrorDomain;    // application-framework codes

// Common user-information keys.
extern const QString NSLocalizedDescriptionKey;
extern const QString NSFilePathErrorKey;
extern const QString NSUnderlyingErrorKey; // value: a QVariantMap {domain, code, userInfo}

// The status codes the platform layers report in NSOSStatusErrorDomain.
enum TWOSStatus : int {
    noErr = 0,
    dirFulErr = -33,
    dskFulErr = -34,
    ioErr = -36,
    bdNamErr = -37,
    eofErr = -39,
    fnfErr = -43, // file not found
    wPrErr = -44,
    fLckdErr = -45,
    dupFNErr = -48, // a file of that name exists
    opWrErr = -49,
    paramErr = -50,
    permErr = -54,
    memFullErr = -108,
    dirNFErr = -120,
    afpAccessDenied = -5000,
    errFSBadFSRef = -35,
    // A side file of Finder information and resource fork that is truncated or garbled.
    TWSideFileFormatErr = -208,
};

// Codes of NSCocoaErrorDomain the file layers report.
enum TWCocoaErrorCode : int {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadNoSuchFileError = 260,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteVolumeReadOnlyError = 642,
};

// An error: a domain, an integer code and optional user information. Passed out through a
// pointer that may be null; nothing is thrown.
struct TWError {
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    TWError() = default;
    TWError(QString errorDomain, qint64 errorCode, QVariantMap info = {})
        : domain(std::move(errorDomain)), code(errorCode), userInfo(std::move(info)) {}

    bool isNull() const { return domain.isEmpty(); }
    // NSLocalizedDescriptionKey when present, otherwise "<domain> error <code>".
    QString localizedDescription() const;
    // "Error Domain=D Code=C UserInfo={...}" for logs and test messages.
    QString description() const;

    QVariantMap toVariantMap() const;
    static TWError fromVariantMap(const QVariantMap& map);

    bool operator==(const TWError& other) const = default;
};

// Fills *error when error is not null. Returns false so callers can `return TWSetError(...)`.
bool TWSetError(TWError* error, const QString& domain, qint64 code, const QVariantMap& userInfo = {});
// An NSPOSIXErrorDomain error for errno value `errnum` (with NSFilePathErrorKey when a path is given).
TWError TWPOSIXError(int errnum, const QString& path = {});
// An NSCocoaErrorDomain file error for errno value `errnum` when reading (or writing), with the
// POSIX error under NSUnderlyingErrorKey.
TWError TWCocoaFileError(int errnum, const QString& path, bool writing);
// The File Manager style status that best matches an errno value (ENOENT -> fnfErr, ...).
int TWOSStatusFromErrno(int errnum);
