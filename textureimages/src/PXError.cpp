#include "../PXError.h"

namespace Pixmora {

const QString PXErrorDomain = QStringLiteral("PXErrorDomain");

// Wiring: Texcodex::MaxDecodedPixels() (texturecodec/Options.h) takes this constant's place
// once the codec offers it, so VTF and DDS share one setting.
quint64 PXMaxDecodedPixels() { return quint64(1) << 28; } // 16384 x 16384

QString PXPictureSizeProblem(quint64 width, quint64 height) {
    if (width * height <= PXMaxDecodedPixels()) return {};
    return QStringLiteral("the picture is %1 x %2 pixels, more than the %3 pixels tarnwick decodes")
        .arg(width)
        .arg(height)
        .arg(PXMaxDecodedPixels());
}

} // namespace Pixmora
