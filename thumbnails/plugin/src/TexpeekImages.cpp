/*
 * Turns a request's content type and URL into a decoded image and works out the size of its
 * thumbnail. A callback first maps the content type to a TextureKind, then reads the file into
 * memory and passes both to createImageWithData(). Failure comes back as an empty optional or a
 * null image, while the text helpers give "(null)" for missing input so that log messages can
 * still be built.
 */
#include "TexpeekImages.h"

#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXVTFImageRep.h"
#include "thumbnails/host/TWCGImageQt.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace Texpeek {

std::optional<TextureKind> textureKindForContentType(const char* contentTypeUTI) {
    if (contentTypeUTI == nullptr) return std::nullopt;
    const QString type = QString::fromUtf8(contentTypeUTI);
    if (type == Pixmora::PXVTFType) return TextureKind::VTF;
    if (type == Pixmora::PXDDSType) return TextureKind::DDS;
    return std::nullopt;
}

QString contentTypeDescription(const char* contentTypeUTI) {
    return contentTypeUTI != nullptr ? QString::fromUtf8(contentTypeUTI) : QStringLiteral("(null)");
}

QString pathOfURL(TWURLRef url) {
    return url != nullptr && url->path != nullptr ? QString::fromUtf8(url->path) : QStringLiteral("(null)");
}

std::optional<QByteArray> readFile(TWURLRef url) {
    if (url == nullptr || url->path == nullptr) return std::nullopt;
    QFile file(QString::fromUtf8(url->path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = file.readAll();
    // readAll() returns what it got before an error, so without this test a partly read file would
    // pass as complete.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

TWCGImageRef createImageWithData(const QByteArray& data, TextureKind kind) {
    const Pixmora::PXImageRepPtr rep = kind == TextureKind::VTF ? Pixmora::PXVTFImageRep::initWithData(data)
                                                                : Pixmora::PXDDSImageRep::initWithData(data);
    if (!rep) return nullptr;
    return TWCGImageCreateWithQImage(rep->image());
}

TWCGSize thumbnailSize(size_t width, size_t height, TWCGSize maximum, bool* needsScaling) {
    const double w = double(width), h = double(height);
    // A maximum of 128.9 counts as 128 whole pixels.
    const double maxW = std::floor(maximum.width), maxH = std::floor(maximum.height);
    *needsScaling = w > maxW || h > maxH;
    if (!*needsScaling) return TWCGSizeMake(w, h);
    // The side with the smaller ratio is held at the maximum exactly; the other follows,
    // truncated to whole pixels.
    if (maxW * h <= maxH * w)
        return TWCGSizeMake(std::max(maxW, 1.0), std::max(std::floor(h * maxW / w), 1.0));
    // A 100 x 400 image within 128 x 128 ends here, as 128 * 400 exceeds 128 * 100, and becomes 32
    // x 128. For 1 x 1000 the width truncates to 0 and is raised to 1.
    return TWCGSizeMake(std::max(std::floor(w * maxH / h), 1.0), std::max(maxH, 1.0));
}

} // namespace Texpeek
