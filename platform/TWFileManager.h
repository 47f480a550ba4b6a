#pragma once

#include "TWError.h"
#include "TWFourCharCode.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <limits>

// The platform's attribute keys.
extern const QString NSFileType;                  // one of the NSFileType... values below
extern const QString NSFileSize;                  // qint64; for a file: data + resource fork
extern const QString NSFileModificationDate;      // QDateTime
extern const QString NSFileCreationDate;          // QDateTime (birth time when the file system has one)
extern const QString NSFilePosixPermissions;      // int, the permission bits (07777)
extern const QString NSFileReferenceCount;        // qint64
extern const QString NSFileSystemNumber;          // qint64, st_dev
extern const QString NSFileSystemFileNumber;      // qint64, st_ino
extern const QString NSFileOwnerAccountID;        // qint64
extern const QString NSFileGroupOwnerAccountID;   // qint64
extern const QString NSFileOwnerAccountName;      // QString
extern const QString NSFileGroupOwnerAccountName; // QString
extern const QString NSFileExtensionHidden;       // bool (Finder flag 0x0010)
extern const QString NSFileHFSCreatorCode; // OSType as qint64 (Finder information); may be set as "APPL"
extern const QString NSFileHFSTypeCode;    // OSType as qint64 (Finder information)
extern const QString NSFileImmutable;      // bool (the file system's immutable flag)
extern const QString NSFileAppendOnly;     // bool

extern const QString NSFileTypeRegular, NSFileTypeDirectory, NSFileTypeSymbolicLink, NSFileTypeSocket,
    NSFileTypeCharacterSpecial, NSFileTypeBlockSpecial, NSFileTypeUnknown;

// The Finder-flag keys (values are numbers).
extern const QString TWFileLabelNumber;   // label 0..7, files and folders
extern const QString TWFileHasCustomIcon; // files and folders
extern const QString TWFileIsStationery;  // files only
extern const QString TWFileNameLocked;    // files and folders
extern const QString TWFileIsPackage;     // folders only
extern const QString TWFileIsInvisible;   // files and folders
extern const QString TWFileIsAliasFile;   // files only

// Accessors on an attribute dictionary.
namespace TWFileAttributes {
inline constexpr qint64 NSNotFound = std::numeric_limits<qint64>::max();
qint64 fileLabelColor(const QVariantMap& attributes); // NSNotFound when absent
bool fileHasCustomIcon(const QVariantMap& attributes);
bool fileIsStationery(const QVariantMap& attributes);
bool fileNameLocked(const QVariantMap& attributes);
bool fileIsPackage(const QVariantMap& attributes);
bool fileIsInvisible(const QVariantMap& attributes);
bool fileIsAlias(const QVariantMap& attributes);
// The platform's standard accessors.
qint64 fileSize(const QVariantMap& attributes);
QString fileType(const QVariantMap& attributes);
QDateTime fileModificationDate(const QVariantMap& attributes);
int filePosixPermissions(const QVariantMap& attributes);
OSType fileHFSCreatorCode(const QVariantMap& attributes);
OSType fileHFSTypeCode(const QVariantMap& attributes);
} // namespace TWFileAttributes

// File attributes like the platform's file manager, with the Finder information (type and
// creator codes, flags) kept in the AppleDouble side file.
class TWFileManager {
public:
    static TWFileManager& defaultManager();

    // Links are not followed. Empty map with the error when the item cannot be examined.
    QVariantMap attributesOfItemAtPath(const QString& path, TWError* error);
    // Applies the Finder-flag keys first (only those that apply to the item's kind; a label above
    // 7 is refused with a message), then the standard keys (permissions, dates, owner, type and
    // creator codes, extension hidden). Without attributes or path: false.
    bool setAttributes(const QVariantMap& attributes, const QString& path, TWError* error);
    QVariantMap fileAttributesAtPath(const QString& path, bool traverseLink);
    // Deletable by the platform's rules (writable parent folder, sticky-bit owner rule) and
    // not marked immutable or append-only.
    bool isDeletableFileAtPath(const QString& path);

    TWFileManager(const TWFileManager&) = delete;
    TWFileManager& operator=(const TWFileManager&) = delete;

private:
    TWFileManager() = default;
    QVariantMap attributes(const QString& path, bool traverseLink, const char* method, TWError* error);
};
