// `tarnwick info` for DDS files, texture-image archives and ordinary images.
#include "../Command.h"
#include "InfoFields.h"

#include "textureimages/PXError.h"
#include "textureimages/PXImage.h"
#include "textureimages/dds/DDSSurface.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace Tarnwick::Cli {
namespace {

// Gives at most length bytes: fewer for a shorter file and none for one that cannot be opened, so
// a comparison with a longer magic fails without an error of its own.
QByteArray head(const QString& path, qint64 length) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(length) : QByteArray();
}

QByteArray whole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

InfoField yesNo(const QString& label, const QString& key, bool value) {
    return {label, key, value, value ? QStringLiteral("yes") : QStringLiteral("no")};
}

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
    // The file's full size goes along with these first bytes, so the header can be judged against
    // the data that should follow it without reading that data.
    const QByteArray header = file.read(148);
    const Pixmora::DDS::Surface judged(header, quint64(file.size()));
    // Both early returns hand back the surface made from the first bytes alone, and ddsFacts then
    // takes its facts or its problem from that.
    if (!judged.isSupported()) return judged;
    if (const QString tooLarge = Pixmora::PXPictureSizeProblem(judged.width(), judged.height()); !tooLarge.isEmpty())
        return judged;
    // readAll goes on from where read stopped, so the bytes already read have to be put back in
    // front to make up the whole file.
    return Pixmora::DDS::Surface(header + file.readAll());
}

// The header as it stands goes to `header`, so a refused file can still be looked at.
InfoFacts ddsFacts(const QString& path, QString* problem, QString* header) {
    QString unreadable;
    const Pixmora::DDS::Surface surface = readSurface(path, unreadable);
    // readSurface fills this text only when the file could not be opened, which keeps such a file
    // apart from one whose header is refused below.
    if (!unreadable.isEmpty()) {
        *problem = QStringLiteral("%1: %2").arg(printable(path), unreadable);
        return std::nullopt;
    }
    if (!surface.isSupported()) {
        *header = surface.info();
        *problem = QStringLiteral("%1: %2 DDS file: %3")
                       .arg(printable(path), surface.isValid() ? QStringLiteral("unsupported") : QStringLiteral("invalid"),
                            surface.problem());
        return std::nullopt;
    }
    std::vector<InfoField> f;
    f.push_back(infoText(QStringLiteral("kind"), QStringLiteral("kind"), QStringLiteral("DDS")));
    f.push_back(infoNumber(QStringLiteral("width"), QStringLiteral("width"), surface.width()));
    f.push_back(infoNumber(QStringLiteral("height"), QStringLiteral("height"), surface.height()));
    f.push_back(infoNumber(QStringLiteral("mipmaps"), QStringLiteral("mipmaps"), surface.mipmapCount()));
    f.push_back(infoNumber(QStringLiteral("faces"), QStringLiteral("faces"), surface.isTextureCube() ? 6 : 1));
    f.push_back(infoText(QStringLiteral("format"), QStringLiteral("format"), surface.formatName()));
    f.push_back(yesNo(QStringLiteral("alpha"), QStringLiteral("alpha"), surface.hasAlpha()));
    // A count beyond the chain is read as the chain; said here since the file claims more.
    if (surface.headerMipmapCount() > surface.mipmapCount())
        f.push_back({QStringLiteral("note"), QStringLiteral("headerMipmaps"), qint64(surface.headerMipmapCount()),
                     QStringLiteral("the header counts %1 mipmaps; a %2 x %3 picture has %4, and those are read")
                         .arg(surface.headerMipmapCount())
                         .arg(surface.width())
                         .arg(surface.height())
                         .arg(surface.mipmapCount())});
    // This note and the one above share a label, but their keys must differ: a JSON object keeps
    // one value for a key, so the second would replace the first. The size test is the same one
    // that made readSurface stop at the header.
    if (const QString tooLarge = Pixmora::PXPictureSizeProblem(surface.width(), surface.height()); !tooLarge.isEmpty())
        f.push_back({QStringLiteral("note"), QStringLiteral("notDecoded"), tooLarge, QStringLiteral("not decoded, %1").arg(tooLarge)});
    return f;
}

// Written by hand, not made with printFacts, because ddsFacts has a third output. The header text
// is printed before the error, so a refused file still shows what it claims. It stays empty for a
// supported file and for one that could not be opened.
int printDDS(const QString& path) {
    QString problem, header;
    const InfoFacts facts = ddsFacts(path, &problem, &header);
    if (!header.isEmpty()) printOut(header);
    return facts ? printInfoFields(*facts) : usageError(problem);
}

int printDDSJson(const QString& path) {
    QString problem, header;
    const InfoFacts facts = ddsFacts(path, &problem, &header);
    return facts ? printInfoFieldsJson(path, *facts) : usageError(problem);
}

// ---- texture-image archives

bool looksLikeArchive(const QString& path) {
    // Both tests must pass: the first eight bytes have to equal the magic exactly, and the suffix
    // has to match too, in either letter case.
    return head(path, 8) == Pixmora::PXSTTextureImageMagicData() &&
           QFileInfo(path).suffix().compare(Pixmora::PXSTTextureImageFileType, Qt::CaseInsensitive) == 0;
}

InfoFacts archiveFacts(const QString& path, QString* problem) {
    const auto image = Pixmora::PXImage::initWithCoder(whole(path));
    if (!image) {
        *problem = QStringLiteral("%1: not a texture-image archive").arg(printable(path));
        return std::nullopt;
    }
    std::vector<InfoField> f;
    f.push_back(infoText(QStringLiteral("kind"), QStringLiteral("kind"), QStringLiteral("texture-image archive")));
    f.push_back(infoNumber(QStringLiteral("width"), QStringLiteral("width"), image->size().width()));
    f.push_back(infoNumber(QStringLiteral("height"), QStringLiteral("height"), image->size().height()));
    f.push_back(infoNumber(QStringLiteral("slices"), QStringLiteral("slices"), image->sliceCount()));
    f.push_back(infoNumber(QStringLiteral("faces"), QStringLiteral("faces"), image->faceCount()));
    f.push_back(infoNumber(QStringLiteral("frames"), QStringLiteral("frames"), image->frameCount()));
    f.push_back(infoNumber(QStringLiteral("mipmaps"), QStringLiteral("mipmaps"), image->mipmapCount()));
    f.push_back(yesNo(QStringLiteral("alpha"), QStringLiteral("alpha"), image->hasAlpha()));
    f.push_back(infoNumber(QStringLiteral("representations"), QStringLiteral("representations"),
                           image->representations().size()));
    return f;
}

// ---- ordinary images

bool looksLikeImage(const QString& path) {
    // These three beginnings are turned away before Qt is asked, so such files are not claimed as
    // ordinary images even where a Qt plugin could read them.
    const QByteArray start = head(path, 8);
    if (start.startsWith("VTF") || start.startsWith("DDS ") || start.startsWith("bplist")) return false;
    QImageReader reader(path);
    // Goes by content, so a PNG saved as .jpg is still recognised. imageFacts has to use the same
    // setting, or it could fail on a file accepted here.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return false;
    // These readers accept almost any bytes, so they count only for their own extensions.
    const QByteArray format = reader.format();
    // If the tga reader accepts notes.txt, txt is compared with tga and the file is refused.
    // photo.TGA passes, because the suffix is put in lower case first.
    if (format == "tga" || format == "wbmp") return QFileInfo(path).suffix().toLower().toLatin1() == format;
    return true;
}

InfoFacts imageFacts(const QString& path, QString* problem) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Asked before read(), since a reader with no more images to read reports an empty format.
    const QByteArray format = reader.format();
    // imageCount gives 0 on an error or where the format cannot tell, so at least one image is
    // counted. A file that holds no readable image fails at the read below.
    const int count = std::max(1, reader.imageCount());
    const QImage first = reader.read();
    if (first.isNull()) {
        *problem = QStringLiteral("%1: %2").arg(printable(path), reader.errorString());
        return std::nullopt;
    }
    std::vector<InfoField> f;
    f.push_back(infoText(QStringLiteral("kind"), QStringLiteral("kind"),
                         QStringLiteral("%1 image").arg(QString::fromLatin1(format).toUpper())));
    f.push_back(infoNumber(QStringLiteral("width"), QStringLiteral("width"), first.width()));
    f.push_back(infoNumber(QStringLiteral("height"), QStringLiteral("height"), first.height()));
    f.push_back(infoNumber(QStringLiteral("images"), QStringLiteral("images"), count));
    // Depth and alpha are those of the decoded QImage, which can differ from how the file stores
    // its pixels. A yes for alpha means that there is an alpha channel, not that some pixel is
    // transparent.
    f.push_back(infoNumber(QStringLiteral("bits per pixel"), QStringLiteral("bitsPerPixel"), first.depth()));
    f.push_back(yesNo(QStringLiteral("alpha"), QStringLiteral("alpha"), first.hasAlphaChannel()));
    return f;
}

// DDS brings its own printers. The other two get theirs from the templates, which need a facts
// function that takes just a path and a problem.
const InfoProviderRegistration ddsProvider({QStringLiteral("dds"), looksLikeDDS, printDDS, printDDSJson});
const InfoProviderRegistration archiveProvider({QStringLiteral("texture-image"), looksLikeArchive,
                                                printFacts<archiveFacts>, printFactsJson<archiveFacts>});
const InfoProviderRegistration imageProvider({QStringLiteral("image"), looksLikeImage, printFacts<imageFacts>,
                                              printFactsJson<imageFacts>});

} // namespace
} // namespace Tarnwick::Cli
