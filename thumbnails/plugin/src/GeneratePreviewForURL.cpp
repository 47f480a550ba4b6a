/*
 * Answers a preview request by drawing the texture at its full pixel size into a context taken
 * from the request. The content type picks the decoder, the file is read whole, and the decoded
 * image is then drawn and flushed. An unknown type, an unreadable file or data that yields no
 * image is logged and ends the call before a context is asked for.
 */
#include "TexpeekImages.h"
#include "platform/TWLog.h"
#include "thumbnails/plugin/Texpeek.h"

#include <QUrl>

using namespace Texpeek;

extern "C" TWOSStatus GeneratePreviewForURL(void*, TWQLPreviewRequestRef preview, TWURLRef url,
                                            const char* contentTypeUTI, TWQLOptionsRef) {
    const std::optional<TextureKind> kind = textureKindForContentType(contentTypeUTI);
    if (!kind) {
        TWLog::message(
            QStringLiteral("Texpeek.qlgenerator; GeneratePreviewForURL(): contentTypeUTI != VTF or DDS; "
                           "(contentTypeUTI == %1)")
                .arg(contentTypeDescription(contentTypeUTI)));
        // Failure is returned as TW_noErr too, so the result code does not tell the caller whether
        // a preview was drawn.
        return TW_noErr;
    }
    const QString path = pathOfURL(url);
    const std::optional<QByteArray> data = readFile(url);
    if (!data) {
        // For a missing path pathOfURL() gives the text "(null)", which fromLocalFile() would turn
        // into a file URL, so that case is tested again here.
        const QString location = url != nullptr && url->path != nullptr ? QUrl::fromLocalFile(path).toString()
                                                                        : QStringLiteral("(null)");
        TWLog::message(
            QStringLiteral("Texpeek.qlgenerator; GeneratePreviewForURL(): fileData == nil for url == %1")
                .arg(location));
        return TW_noErr;
    }
    TWCGImageRef image = createImageWithData(*data, *kind);
    if (image == nullptr) {
        TWLog::message(QStringLiteral("Texpeek.qlgenerator; GeneratePreviewForURL(): "
                                      "TWCGImageCreateWithContentsOfFile() returned NULL for file %1")
                           .arg(path));
        return TW_noErr;
    }
    const TWCGFloat width = TWCGFloat(image->width), height = TWCGFloat(image->height);
    TWCGContextRef context =
        TWQLPreviewRequestCreateContext(preview, TWCGSizeMake(width, height), 1, nullptr);
    if (context != nullptr) {
        TWCGContextSaveGState(context);
        TWCGContextDrawImage(context, TWCGRectMake(0, 0, width, height), image);
        TWCGContextRestoreGState(context);
        TWQLPreviewRequestFlushContext(preview, context);
        TWCGContextRelease(context);
    }
    // The image belongs to this function and is released whether or not a context was obtained.
    TWCGImageRelease(image);
    return TW_noErr;
}
