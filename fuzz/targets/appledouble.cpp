// An AppleDouble side file from a shared volume: decoded, and when it decodes, encoded again.
#include "platform/TWAppleDouble.h"
#include "platform/TWError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TWAppleDoubleContents contents;
    TWError error;
    if (TWAppleDouble::decode(bytes, &contents, &error)) (void)TWAppleDouble::encode(contents);
    return 0;
}
