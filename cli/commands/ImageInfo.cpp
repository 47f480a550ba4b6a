// `tarnwick info` for DDS files, texture-image archives and ordinary images.
#include "../Command.h"

#include "textureimages/PXImage.h"
#include "textureimages/dds/DDSSurface.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace Tarnwick::Cli {
namespace {

QByteArray head(const QString& path, qint64 length) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(length) : QByteArray();
}

QByteArray whole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// ---- DDS

bool looksLikeDDS(const QString& path) { return head(path, 4) == "DDS "; }

int printDDS(const QString& path) {
    const Pixmora::DDS::Surface surface(whole(path));
    if (!surface.isSupported()) {
        // The header as it stands, so a refused file can still be looked at.
        printOut(surface.info());
        printError(QStringLiteral("tarnwick: %1: %2 DDS file: %3\n")
                       .arg(path, surface.isValid() ? QStringLiteral("unsupported") : QStringLiteral("invalid"),
                            surface.problem()));
        return ExitUsage;
    }
    QString text;
    text += QStringLiteral("kind: DDS\n");
    text += QStringLiteral("width: %1\n").arg(surface.width());
    text += QStringLiteral("height: %1\n").arg(surface.height());
    text += QStringLiteral("mipmaps: %1\n").arg(surface.mipmapCount());
    text += QStringLiteral("faces: %1\n").arg(surface.isTextureCube() ? 6 : 1);
    text += QStringLiteral("format: %1\n").arg(surface.formatName());
    text += QStringLiteral("alpha: %1\n").arg(yesNo(surface.hasAlpha()));
    printOut(text);
    return ExitOK;
}

// ---- texture-image archives

bool looksLikeArchive(const QString& path) {
    return head(path, 8) == Pixmora::PXSTTextureImageMagicData() &&
           QFileInfo(path).suffix().compare(Pixmora::PXSTTextureImageFileType, Qt::CaseInsensitive) == 0;
}

int printArchive(const QString& path) {
    const auto image = Pixmora::PXImage::initWithCoder(whole(path));
    if (!image) {
        printError(QStringLiteral("tarnwick: %1: not a texture-image archive\n").arg(path));
        return ExitUsage;
    }
    QString text;
    text += QStringLiteral("kind: texture-image archive\n");
    text += QStringLiteral("width: %1\n").arg(image->size().width());
    text += QStringLiteral("height: %1\n").arg(image->size().height());
    text += QStringLiteral("slices: %1\n").arg(image->sliceCount());
    text += QStringLiteral("faces: %1\n").arg(image->faceCount());
    text += QStringLiteral("frames: %1\n").arg(image->frameCount());
    text += QStringLiteral("mipmaps: %1\n").arg(image->mipmapCount());
    text += QStringLiteral("alpha: %1\n").arg(yesNo(image->hasAlpha()));
    text += QStringLiteral("representations: %1\n").arg(image->representations().size());
    printOut(text);
    return ExitOK;
}

// ---- ordinary images

bool looksLikeImage(const QString& path) {
    const QByteArray start = head(path, 8);
    if (start.startsWith("VTF") || start.startsWith("DDS ") || start.startsWith("bplist")) return false;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return false;
    // These readers accept almost any bytes, so they count only for their own extensions.
    const QByteArray format = reader.format();
    if (format == "tga" || format == "wbmp") return QFileInfo(path).suffix().toLower().toLatin1() == format;
    return true;
}

int printImage(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const int count = std::max(1, reader.imageCount());
    const QImage first = reader.read();
    if (first.isNull()) {
        printError(QStringLiteral("tarnwick: %1: %2\n").arg(path, reader.errorString()));
        return ExitUsage;
    }
    QString text;
    text += QStringLiteral("kind: %1 image\n").arg(QString::fromLatin1(format).toUpper());
    text += QStringLiteral("width: %1\n").arg(first.width());
    text += QStringLiteral("height: %1\n").arg(first.height());
    text += QStringLiteral("images: %1\n").arg(count);
    text += QStringLiteral("bits per pixel: %1\n").arg(first.depth());
    text += QStringLiteral("alpha: %1\n").arg(yesNo(first.hasAlphaChannel()));
    printOut(text);
    return ExitOK;
}

const InfoProviderRegistration ddsProvider({QStringLiteral("dds"), looksLikeDDS, printDDS});
const InfoProviderRegistration archiveProvider({QStringLiteral("texture-image"), looksLikeArchive, printArchive});
const InfoProviderRegistration imageProvider({QStringLiteral("image"), looksLikeImage, printImage});

} // namespace
} // namespace Tarnwick::Cli
