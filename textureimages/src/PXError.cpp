#include "../PXError.h"

#include "texturecodec/Options.h"

namespace Pixmora {

const QString PXErrorDomain = QStringLiteral("PXErrorDomain");

// One setting for every kind: the codec's, which a program may raise.
quint64 PXMaxDecodedPixels() { return Texcodex::MaxDecodedPixels(); }

QString PXPictureSizeProblem(quint64 width, quint64 height) {
    if (width * height <= PXMaxDecodedPixels()) return {};
    return QStringLiteral("the picture is %1 x %2 pixels, more than the %3 pixels tarnwick decodes")
        .arg(width)
        .arg(height)
        .arg(PXMaxDecodedPixels());
}

} // namespace Pixmora
