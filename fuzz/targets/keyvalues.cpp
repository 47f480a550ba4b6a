// KeyValues text from outside (a Steam library list, an app manifest).
#include "steamgames/linux/KeyValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    (void)Gamewarden::KeyValues::parse(bytes, &error);
    return 0;
}
