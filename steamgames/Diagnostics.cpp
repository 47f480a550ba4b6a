/*
 * Forwards log lines to the platform log and wraps status numbers as errors of one domain.
 */
#include "Diagnostics.h"

#include "platform/TWLog.h"

namespace Gamewarden {

void logLine(const char* className, const char* method, const QString& message) {
    TWLog::method(className, method, message);
}

TWError osStatusError(qint64 status) {
    return TWError(NSOSStatusErrorDomain, status);
}

} // namespace Gamewarden
