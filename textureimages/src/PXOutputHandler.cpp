#include "../PXOutputHandler.h"

#include <cstdio>

namespace Pixmora {

void PXOutputHandler::beginImage(int, int, int, int, int, int) {}

bool PXOutputHandler::writeData(const void* data, int size) {
    std::fputs("PXOutputHandler::writeData()\n", stdout);
    if (size > 0) data_.append(static_cast<const char*>(data), size);
    return true;
}

} // namespace Pixmora
