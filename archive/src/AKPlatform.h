// The few platform and shared services the framework calls, in one place.
#pragma once

#include "AKError.h"
#include "AKItem.h"

#include <QString>

// "[Class method] message" to the system log.
void akLog(const char* className, const char* method, const QString& message);

// An AKErrorDomain error; `description` becomes its localized description when given.
TWError akError(int code, const QString& description = {});
// The POSIX-domain error for an errno value, with the path it concerns when given.
TWError akPosixError(int code, const QString& path = {});

// Creates the folder and every missing folder above it; an existing folder is fine.
bool akCreateDirectory(const QString& path, TWError* error);

QString akUniqueFilename(const QString& path);
int akCaseInsensitiveNumericalCompare(const QString& a, const QString& b);

// What the type layer says about a file name extension: its type identifier, its kind text
// and the coarse class an extractable file of that type gets.
struct AKTypeInfo {
    QString type;
    QString kind;
    AKItemFileType fileType = AKItemOtherFileType;
};
// Looked up once per extension and kept (packages hold many files of few types).
AKTypeInfo akTypeInfoForExtension(const QString& extension);
