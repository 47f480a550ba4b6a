#pragma once

#include "platform/TWError.h"

#include <QString>

namespace Gamewarden {

// Logs "[className method] message" (or "[className method]" alone) to the system log.
void logLine(const char* className, const char* method, const QString& message = QString());

// An error of the platform status domain carrying a Resource or File Manager status.
TWError osStatusError(qint64 status);
inline void setError(TWError* out, const TWError& error) {
    if (out) *out = error;
}

} // namespace Gamewarden
