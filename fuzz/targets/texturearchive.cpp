// The suite's own texture-image archive (a keyed binary property list) from outside.
#include "textureimages/PXImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)Pixmora::PXImage::initWithCoder(bytes);
    return 0;
}
