/*
 * Gathers output in memory: writeData appends each non-empty block to data_ and reports success,
 * while beginImage ignores its arguments.
 */
#include "../PXOutputHandler.h"

#include "PXLog.h"

namespace Pixmora {

void PXOutputHandler::beginImage(int, int, int, int, int, int) {}

bool PXOutputHandler::writeData(const void* data, int size) {
    PXDebugLog(QStringLiteral("PXOutputHandler::writeData() %1 bytes").arg(size));
    if (size > 0) data_.append(static_cast<const char*>(data), size);
    return true;
}

} // namespace Pixmora
