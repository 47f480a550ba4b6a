/*
 * Answers a thumbnail request with the texture's image, scaled down when it is larger than the
 * request's maximum. The content type picks the decoder, the file is read whole and checked for an
 * HTML page, and the decoded image is handed over as it is or as a scaled copy. Failures up to
 * decoding are logged and leave the request without an image, yet the result is TW_noErr on those
 * paths as well.
 */
#include "TexpeekImages.h"
#include "platform/TWLog.h"
#include "thumbnails/plugin/Texpeek.h"

#include <cstring>

using namespace Texpeek;

extern "C" TWOSStatus GenerateThumbnailForURL(void*, TWQLThumbnailRequestRef thumbnail, TWURLRef url,
                                              const char* contentTypeUTI, TWQLOptionsRef,
                                              TWCGSize /* the request holds the maximum too */) {
    const std::optional<TextureKind> kind = textureKindForContentType(contentTypeUTI);
    if (!kind) {
        TWLog::message(
            QStringLiteral("Texpeek.qlgenerator; GenerateThumbnailForURL(): contentTypeUTI != VTF or "
                           "DDS; (contentTypeUTI == %1)")
                .arg(contentTypeDescription(contentTypeUTI)));
        return TW_noErr;
    }
    const QString path = pathOfURL(url);
    const std::optional<QByteArray> data = readFile(url);
    // The size test also guards the memcmp() below, which reads four bytes. An empty file opens
    // and reads without error, so it is logged as "length < 4" and not as "== nil".
    if (!data || data->size() < 4) {
        TWLog::message(QStringLiteral("GenerateThumbnailForURL(): data %1 for file == %2")
                           .arg(data ? QStringLiteral("length < 4") : QStringLiteral("== nil"), path));
        return TW_noErr;
    }
    // Broken downloads often leave a server's error page under the texture's name.
    if (std::memcmp(data->constData(), "<!DO", 4) == 0) {
        TWLog::message(
            QStringLiteral("GenerateThumbnailForURL(): file at path \"%1\" appears to be an ERROR 404 "
                           "HTML file rather than a valid VTF")
                .arg(path));
        return TW_noErr;
    }
    TWCGImageRef image = createImageWithData(*data, *kind);
    if (image == nullptr) {
        TWLog::message(
            QStringLiteral(
                "Texpeek.qlgenerator; GenerateThumbnailForURL(): TWCGImageCreateWithData() returned NULL "
                "for file %1")
                .arg(path));
        return TW_noErr;
    }
    bool needsScaling = false;
    const TWCGSize size = thumbnailSize(image->width, image->height,
                                        TWQLThumbnailRequestGetMaximumSize(thumbnail), &needsScaling);
    if (needsScaling) {
        TWCGImageRef scaled = TWCGImageCreateCopyWithSize(image, size.width, size.height);
        TWQLThumbnailRequestSetImage(thumbnail, scaled, nullptr);
        TWCGImageRelease(scaled);
    } else {
        TWQLThumbnailRequestSetImage(thumbnail, image, nullptr);
    }
    // Needed in both branches: a scaled copy is a separate image with its own release above.
    TWCGImageRelease(image);
    return TW_noErr;
}
