// `tarnwick convert INPUT OUTPUT`: any readable texture or image into VTF, DDS, the native
// texture-image archive or an ordinary image format, chosen by OUTPUT's extension.
#include "../Command.h"

#include "texturecodec/Options.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImage.h"
#include "textureimages/PXVTFImageRep.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <optional>

namespace Tarnwick::Cli {
namespace {

using namespace Pixmora;

struct ConvertOptions {
    QString input, output;
    QString formatName;
    PXDXTCompressionQuality quality = PXImageRep::defaultDXTCompressionQuality();
    bool qualityGiven = false;
    bool mipmaps = true;
    quint64 slice = 0, frame = 0, face = 0, mipmap = 0;
};

std::optional<PXDXTCompressionQuality> parseQuality(const QString& text) {
    if (text == QLatin1String("low")) return PXDXTCompressionLowQuality;
    if (text == QLatin1String("medium")) return PXDXTCompressionMediumQuality;
    if (text == QLatin1String("high")) return PXDXTCompressionHighQuality;
    if (text == QLatin1String("highest")) return PXDXTCompressionHighestQuality;
    return std::nullopt;
}

// Parses the arguments; an error text when they are not usable.
QString parse(const QStringList& arguments, ConvertOptions& options) {
    QStringList files;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) return false;
            out = arguments[++i];
            return true;
        };
        auto index = [&](quint64& out) {
            QString text;
            bool ok = false;
            if (value(text)) out = text.toULongLong(&ok);
            return ok;
        };
        QString text;
        if (argument == QLatin1String("--format")) {
            if (!value(options.formatName)) return QStringLiteral("--format needs a name");
        } else if (argument == QLatin1String("--quality")) {
            if (!value(text) || !parseQuality(text)) return QStringLiteral("--quality takes low, medium, high or highest");
            options.quality = *parseQuality(text);
            options.qualityGiven = true;
        } else if (argument == QLatin1String("--no-mipmaps")) {
            options.mipmaps = false;
        } else if (argument == QLatin1String("--slice")) {
            if (!index(options.slice)) return QStringLiteral("--slice needs a number");
        } else if (argument == QLatin1String("--frame")) {
            if (!index(options.frame)) return QStringLiteral("--frame needs a number");
        } else if (argument == QLatin1String("--face")) {
            if (!index(options.face)) return QStringLiteral("--face needs a number");
        } else if (argument == QLatin1String("--mipmap")) {
            if (!index(options.mipmap)) return QStringLiteral("--mipmap needs a number");
        } else if (argument.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option '%1'").arg(argument);
        } else {
            files << argument;
        }
    }
    if (files.size() != 2) return QStringLiteral("usage: tarnwick convert INPUT OUTPUT [--format NAME] [--quality Q] "
                                                 "[--no-mipmaps] [--slice N] [--frame N] [--face N] [--mipmap N]");
    options.input = files[0];
    options.output = files[1];
    return {};
}

// The picture an ordinary image gets, in a layout Qt's writers take.
QImage pictureFor(const PXImage& image, const ConvertOptions& options) {
    PXImageRepPtr rep =
        image.representationForSliceIndex(options.slice, options.face, options.frame, options.mipmap);
    if (!rep && options.slice == 0 && options.face == 0 && options.frame == 0 && options.mipmap == 0 &&
        !image.representations().empty())
        rep = image.representations().front();
    if (!rep) return {};
    return rep->imageForImageWriters();
}

int runConvert(const QStringList& arguments) {
    ConvertOptions options;
    if (const QString problem = parse(arguments, options); !problem.isEmpty()) return usageError(problem);
    const auto image = PXImage::initWithContentsOfFile(options.input);
    if (!image || image->representations().empty())
        return usageError(QStringLiteral("%1: not a texture or image tarnwick can read").arg(options.input));

    const QString suffix = QFileInfo(options.output).suffix().toLower();
    QByteArray bytes;
    if (suffix == PXVTFFileType) {
        std::optional<quint64> format = PXVTFImageRep::defaultFormat();
        if (!options.formatName.isEmpty()) format = PXVTFFormatFromString(options.formatName);
        if (!format) return usageError(QStringLiteral("unknown VTF format '%1'").arg(options.formatName));
        // The VTF writer compresses at the codec's own quality, so an asked quality is set there.
        if (options.qualityGiven) Texcodex::LibraryOptions().uiDXTQuality = uint32_t(options.quality);
        bytes = image->VTFRepresentationUsingFormat(*format, options.quality, options.mipmaps);
    } else if (suffix == PXDDSFileType) {
        std::optional<quint64> format = PXDDSImageRep::defaultFormat();
        if (!options.formatName.isEmpty()) format = PXDDSFormatFromString(options.formatName);
        if (!format) return usageError(QStringLiteral("unknown DDS format '%1'").arg(options.formatName));
        // The DDS writer takes 8-bit pictures only, so deeper ones are handed over as 8-bit copies.
        PXImageRepArray reps;
        for (const PXImageRepPtr& rep : image->representations()) {
            if (rep->bitsPerPixel() <= 32) {
                reps.push_back(rep);
                continue;
            }
            reps.push_back(std::make_shared<PXImageRep>(rep->eightBitImage(), rep->sliceIndex(), rep->face(),
                                                        rep->frameIndex(), rep->mipmapIndex()));
        }
        bytes = PXDDSImageRep::DDSRepresentationOfImageRepsInArray(reps, *format, options.quality, options.mipmaps);
    } else if (suffix == PXSTTextureImageFileType) {
        bytes = image->encodeWithCoder();
    } else {
        if (!options.formatName.isEmpty())
            return usageError(QStringLiteral("--format applies to VTF and DDS output only"));
        if (!QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
            return usageError(QStringLiteral("%1: no writer for '.%2' files").arg(options.output, suffix));
        const QImage picture = pictureFor(*image, options);
        if (picture.isNull())
            return usageError(QStringLiteral("%1 has no picture at slice %2, frame %3, face %4, mipmap %5")
                                  .arg(options.input)
                                  .arg(options.slice)
                                  .arg(options.frame)
                                  .arg(options.face)
                                  .arg(options.mipmap));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, suffix.toLatin1());
        if (!writer.write(picture) && !writer.write(picture.convertToFormat(QImage::Format_ARGB32))) bytes.clear();
    }
    if (bytes.isEmpty()) {
        printError(QStringLiteral("tarnwick: %1: could not be converted to '.%2'\n").arg(options.input, suffix));
        return ExitPartial;
    }
    // Written under a temporary name and renamed, so a failure never leaves a half file.
    QSaveFile file(options.output);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        printError(QStringLiteral("tarnwick: %1: %2\n").arg(options.output, file.errorString()));
        return ExitPartial;
    }
    return ExitOK;
}

const CommandRegistration registration(
    {QStringLiteral("convert"),
     QStringLiteral("convert INPUT OUTPUT [--format NAME] [--quality low|medium|high|highest] [--no-mipmaps] "
                    "[--slice N] [--frame N] [--face N] [--mipmap N]"),
     QStringLiteral("Converts a texture or image to VTF, DDS, a texture-image archive (.stti) or an image file."),
     runConvert});

} // namespace
} // namespace Tarnwick::Cli
