// A resource fork from outside: the sanity check, then the full parse the resource files use.
#include "steamgames/resources/ResourceForkFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray fork = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (Gamewarden::isResourceForkSane(fork)) (void)Gamewarden::parseResourceFork(fork);
    return 0;
}
