// `tarnwick vtf create IMAGE OUTPUT.vtf ...`: a texture from an ordinary image, through the
// codec's whole creation path (resizing, mipmaps, compression, thumbnail, reflectivity).
#include "../Command.h"
#include "texturecodec/Error.h"
#include "texturecodec/VTFFile.h"

#include <QImage>
#include <QRegularExpression>

namespace Tarnwick::Cli {
namespace {

using namespace Texcodex;

// Shared by the usage errors and the registration below, which can use it because it is defined
// earlier in the same file.
const QString synopsis = QStringLiteral(
    "vtf create IMAGE OUTPUT.vtf [--format NAME] [--no-mipmaps] [--filter box|triangle|kaiser] [--resize] "
    "[--normal-map] [--version 7.N]");

// Format names compare without case, spaces or underscores ("DXT1 One Bit Alpha" = "dxt1_onebitalpha").
QString normalisedFormatName(QString name) {
    return name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]"))).toUpper();
}

// The description table is packed, so its name is copied out before use.
QString formatName(tagVTFImageFormat format) {
    const char* name = CVTFFile::GetImageFormatInfo(format).lpName;
    return QString::fromLatin1(name);
}

// Tries the codec's formats in numeric order and takes the first whose normalised name equals the
// normalised input. On failure the output format is left as it was.
bool formatNamed(const QString& name, tagVTFImageFormat& format) {
    for (int32_t value = 0; value < IMAGE_FORMAT_COUNT; ++value) {
        auto candidate = static_cast<tagVTFImageFormat>(value);
        if (normalisedFormatName(formatName(candidate)) == normalisedFormatName(name)) {
            format = candidate;
            return true;
        }
    }
    return false;
}

// Reads the options into the codec's creation settings, loads the image, then creates and saves
// the texture. Options and file names may be mixed in any order, and a repeated option overrides
// the earlier one. Nothing is loaded or written until the whole command line has been accepted.
int runCreate(QStringList arguments) {
    SVTFCreateOptions options;
    QStringList files;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == QLatin1String("--")) {
            // Everything after the bare dashes is a file name, so "-- --odd.png out.vtf" names an
            // image that starts with dashes.
            files << arguments;
            break;
        }
        // Takes the next argument as the option's value, whatever it looks like: in "--format
        // --resize" the word "--resize" becomes the format name and is then refused by
        // formatNamed. It returns false when no argument is left.
        auto value = [&](QString& out) {
            if (arguments.isEmpty()) return false;
            out = arguments.takeFirst();
            return true;
        };
        QString text;
        if (argument == QLatin1String("--format")) {
            // The value must be fetched first; the short circuit keeps formatNamed from looking up
            // an empty name when the argument is missing.
            if (!value(text) || !formatNamed(text, options.ImageFormat))
                return usageError(QStringLiteral("--format needs a format name such as DXT5 or RGBA8888"));
        } else if (argument == QLatin1String("--no-mipmaps")) {
            options.bMipmaps = false;
        } else if (argument == QLatin1String("--filter")) {
            if (!value(text)) return usageError(QStringLiteral("--filter needs box, triangle or kaiser"));
            if (text == QLatin1String("box"))
                options.MipmapFilter = MIPMAP_FILTER_BOX;
            else if (text == QLatin1String("triangle"))
                options.MipmapFilter = MIPMAP_FILTER_TRIANGLE;
            else if (text == QLatin1String("kaiser"))
                options.MipmapFilter = MIPMAP_FILTER_KAISER;
            else
                return usageError(QStringLiteral("--filter needs box, triangle or kaiser"));
        } else if (argument == QLatin1String("--resize")) {
            options.bResize = true;
        } else if (argument == QLatin1String("--normal-map")) {
            options.bNormalMap = true;
        } else if (argument == QLatin1String("--version")) {
            // Static, so the pattern is compiled once. The captured digit is the minor version:
            // "7.4" gives 4, while "7.6" and "8.0" do not match.
            static const QRegularExpression pattern(QStringLiteral("^7\\.([0-5])$"));
            QRegularExpressionMatch match;
            // The match is assigned inside the condition so that the captured digit is still at
            // hand once the check has passed.
            if (!value(text) || !(match = pattern.match(text)).hasMatch())
                return usageError(QStringLiteral("--version needs 7.0 to 7.5"));
            // Just the minor part is replaced; the major part keeps the default from the codec's
            // options.
            options.uiVersion[1] = match.captured(1).toUInt();
        } else if (argument.startsWith(QLatin1String("--"))) {
            // Comes after the known options, so it sees just the leftovers. A word with a single
            // dash, such as "-x", is not caught here and counts as a file name.
            return usageError(QStringLiteral("unknown option '%1'").arg(argument));
        } else {
            files.append(argument);
        }
    }
    // Exactly two names are needed, the image first and the texture second, in the order they were
    // typed.
    if (files.size() != 2) return usageError(QStringLiteral("usage: tarnwick %1").arg(synopsis));

    QImage image(files[0]);
    // QImage reports a missing file and an undecodable one in the same way, as a null image, so
    // the message covers both.
    if (image.isNull()) {
        printError(QStringLiteral("tarnwick: %1: not an image tarnwick can read\n").arg(files[0]));
        return ExitPartial;
    }
    // Fixes the layout at four bytes a pixel in the order red, green, blue, alpha, whatever the
    // source file used; the row lengths below rely on it.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    // Create wants tightly packed rows.
    QByteArray pixels;
    pixels.reserve(image.width() * image.height() * 4);
    // Rows are copied one by one because QImage may keep a stride of its own. A 3 by 2 image gives
    // two pieces of 12 bytes, 24 in all.
    for (int y = 0; y < image.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);

    CVTFFile texture;
    const QByteArray output = files[1].toLocal8Bit();
    // Save runs only when Create succeeded, and a failure of either is reported from the codec's
    // last error.
    if (!texture.Create(static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()),
                        reinterpret_cast<uint8_t*>(pixels.data()), options) ||
        !texture.Save(output.constData())) {
        printError(QStringLiteral("tarnwick: %1\n").arg(QString::fromLocal8Bit(LastError().Get())));
        return ExitPartial;
    }
    // The figures come from the finished texture and not from the options, so they show the size
    // and mipmap count it really has.
    printOut(QStringLiteral("%1: %2x%3 %4, %5 mipmaps, version 7.%6\n")
                 .arg(files[1])
                 .arg(texture.GetWidth())
                 .arg(texture.GetHeight())
                 .arg(formatName(texture.GetFormat()))
                 .arg(texture.GetMipmapCount())
                 .arg(texture.GetMinorVersion()));
    return ExitOK;
}

// "create" is the one subcommand; it is dropped before the rest is parsed, so runCreate sees just
// options and file names.
int runVTF(const QStringList& arguments) {
    if (arguments.isEmpty() || arguments.first() != QLatin1String("create"))
        return usageError(QStringLiteral("usage: tarnwick %1").arg(synopsis));
    return runCreate(arguments.mid(1));
}

const CommandRegistration registration(
    {QStringLiteral("vtf"),
     synopsis,
     QStringLiteral("Creates a VTF texture from an image file."),
     runVTF,
     {{QStringLiteral("--format"), QStringLiteral("The pixel format, such as DXT5 or RGBA8888."),
       QStringLiteral("NAME")},
      {QStringLiteral("--no-mipmaps"), QStringLiteral("Makes no mipmaps.")},
      {QStringLiteral("--filter"), QStringLiteral("The mipmap filter: box, triangle or kaiser."),
       QStringLiteral("F")},
      {QStringLiteral("--resize"), QStringLiteral("Resizes the image to the nearest powers of two.")},
      {QStringLiteral("--normal-map"), QStringLiteral("Turns the image into a normal map.")},
      {QStringLiteral("--version"), QStringLiteral("The texture's version, 7.0 to 7.5."),
       QStringLiteral("7.N")}}});

} // namespace
} // namespace Tarnwick::Cli
