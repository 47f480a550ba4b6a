// A DirectDraw surface from outside, read into every representation it holds.
#include "textureimages/PXDDSImageRep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)Pixmora::PXDDSImageRep::imageRepsWithData(bytes);
    return 0;
}
