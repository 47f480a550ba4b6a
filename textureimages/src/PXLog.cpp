/*
 * Passes ordinary lines and prefixes on to TWLog, and debug lines to a Qt category that by default
 * starts at info level.
 */
#include "PXLog.h"

#include "platform/TWLog.h"

#include <QLoggingCategory>

namespace Pixmora {

namespace {
Q_LOGGING_CATEGORY(lcPixmora, "tarnwick.pixmora", QtInfoMsg)
} // namespace

void PXDebugLog(const QString& line) { qCDebug(lcPixmora).noquote() << line; }

void PXLog(const QString& line) { TWLog::message(line); }

QString PXMethodPrefix(const char* className, const char* operation) { return TWLog::prefix(className, operation); }

} // namespace Pixmora
