// `tarnwick info` for DDS files, texture-image archives and ordinary images.
#include "../Command.h"

#include "textureimages/PXError.h"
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

// The surface as far as info needs it: the header judged against the file's size, and the
// whole file only when its picture is small enough to be decoded at all.
Pixmora::DDS::Surface readSurface(const QString& path, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
        return Pixmora::DDS::Surface(QByteArray());
    }
    const QByteArray header = file.read(148);
    const Pixmora::DDS::Surface judged(header, quint64(file.size()));
    if (!judged.isSupported()) return judged;
    if (const QString tooLarge = Pixmora::PXPictureSizeProblem(judged.width(), judged.height()); !tooLarge.isEmpty())
        return judged;
    return Pixmora::DDS::Surface(header + file.readAll());
}

int printDDS(const QString& path) {
    QString unreadable;
    const Pixmora::DDS::Surface surface = readSurface(path, unreadable);
    if (!unreadable.isEmpty()) {
        printError(QStringLiteral("tarnwick: %1: %2\n").arg(printable(path), unreadable));
        return ExitUsage;
    }
    if (!surface.isSupported()) {
        // The header as it stands, so a refused file can still be looked at.
        printOut(surface.info());
        printError(QStringLiteral("tarnwick: %1: %2 DDS file: %3\n")
                       .arg(printable(path), surface.isValid() ? QStringLiteral("unsupported") : QStringLiteral("invalid"),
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
    // A count beyond the chain is read as the chain; said here since the file claims more.
    if (surface.headerMipmapCount() > surface.mipmapCount())
        text += QStringLiteral("note: the header counts %1 mipmaps; a %2 x %3 picture has %4, and those are read\n")
                    .arg(surface.headerMipmapCount())
                    .arg(surface.width())
                    .arg(surface.height())
                    .arg(surface.mipmapCount());
    if (const QString tooLarge = Pixmora::PXPictureSizeProblem(surface.width(), surface.height()); !tooLarge.isEmpty())
        text += QStringLiteral("note: not decoded, %1\n").arg(tooLarge);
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
        printError(QStringLiteral("tarnwick: %1: not a texture-image archive\n").arg(printable(path)));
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
        printError(QStringLiteral("tarnwick: %1: %2\n").arg(printable(path), reader.errorString()));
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
