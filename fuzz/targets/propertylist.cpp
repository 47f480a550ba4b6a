// A property list from outside (an Info.plist beside a game, a games table): XML or binary.
#include "steamgames/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)Gamewarden::propertyListFromData(bytes);
    return 0;
}
