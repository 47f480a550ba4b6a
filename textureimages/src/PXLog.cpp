#include "PXLog.h"

#include "platform/TWLog.h"

namespace Pixmora {

void PXLog(const QString& line) { TWLog::message(line); }

QString PXMethodPrefix(const char* className, const char* operation) { return TWLog::prefix(className, operation); }

} // namespace Pixmora
