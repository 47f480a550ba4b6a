#pragma once

#include <QString>

namespace Pixmora {

// One diagnostic line to the system log. Lines of a class's operation begin with
// "[Class operation]" (see PXMethodPrefix).
void PXLog(const QString& line);
// A trace for whoever looks into the library: the log's debug level (the Qt logging category
// "tarnwick.pixmora", off unless QT_LOGGING_RULES turns it on). Never standard output.
void PXDebugLog(const QString& line);
// "[Class operation]" for the start of a log line.
QString PXMethodPrefix(const char* className, const char* operation);

} // namespace Pixmora
