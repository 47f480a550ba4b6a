// `tarnwick convert INPUT OUTPUT` and `tarnwick convert INPUT... -o FOLDER --format TYPE`: any
// readable texture or image into VTF, DDS, the native texture-image archive or an ordinary image
// format, chosen by OUTPUT's extension or by the folder's TYPE. Every file goes through the same
// conversion, one at a time.
#include "../Command.h"

#include "texturecodec/Options.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImage.h"
#include "textureimages/PXPNGWriting.h"
#include "platform/TWError.h"
#include "textureimages/PXVTFImageRep.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <map>
#include <optional>

namespace Tarnwick::Cli {
namespace {

using namespace Pixmora;

// Turns textures and images into another file type, either one input to one output or many inputs
// into a folder. The arguments are first parsed into one ConvertOptions, and an error there stops
// the command before a picture is read. Both forms then go through convertFile, which loads the
// input, has encode build the complete output in memory, and afterwards writes it to disk.
// Failures travel back as a Result holding an exit status and a ready message, so the folder form
// can print one and carry on with the next input.
const QString Usage = QStringLiteral(
    "usage: tarnwick convert INPUT OUTPUT [--format NAME] [--quality Q] [--no-mipmaps] [--slice N] [--frame N] "
    "[--face N] [--mipmap N]\n"
    "       tarnwick convert INPUT... -o FOLDER {--format TYPE | --type TYPE [--format NAME]} [options]");

// After a successful parse, a non-empty `folder` selects the folder form, where `type` is set and
// `output` is empty. Otherwise `inputs` holds one file, `type` is empty and the type comes from
// the extension of `output`.
struct ConvertOptions {
    QStringList inputs;
    QString output;       // the output file, in the two-file form
    QString folder;       // the output folder, with -o
    QString type;         // --type
    QString formatName;   // --format
    PXDXTCompressionQuality quality = PXImageRep::defaultDXTCompressionQuality();
    // Needed because `quality` holds a usable value from the start, so its value cannot tell
    // whether the user asked for it. The VTF and ordinary image paths in encode treat the two
    // cases differently.
    bool qualityGiven = false;
    bool mipmaps = true;
    // These pick the one picture written to an ordinary image file, in pictureFor. The texture
    // branches of encode do not consult them.
    quint64 slice = 0, frame = 0, face = 0, mipmap = 0;
};

// The words are matched exactly, so "High" gives nullopt, which parse reports as an error.
std::optional<PXDXTCompressionQuality> parseQuality(const QString& text) {
    if (text == QLatin1String("low")) return PXDXTCompressionLowQuality;
    if (text == QLatin1String("medium")) return PXDXTCompressionMediumQuality;
    if (text == QLatin1String("high")) return PXDXTCompressionHighQuality;
    if (text == QLatin1String("highest")) return PXDXTCompressionHighestQuality;
    return std::nullopt;
}

bool isTextureType(const QString& type) {
    return type == PXVTFFileType || type == PXDDSFileType || type == PXSTTextureImageFileType;
}

// A type the conversion can write: the texture kinds and every extension Qt has a writer for.
bool isWritableType(const QString& type) {
    // Expects a lower-case type, the way Qt lists its formats and the way both callers' types have
    // been lowered. Which ordinary formats are present depends on the Qt image plugins available.
    return isTextureType(type) || QImageWriter::supportedImageFormats().contains(type.toLatin1());
}

// Parses the arguments; an error text when they are not usable.
QString parse(const QStringList& arguments, ConvertOptions& options) {
    // An empty return string means success. Operands are gathered here first, since what they mean
    // depends on whether -o turns up anywhere on the line.
    QStringList files;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Moves `i` onto the value so the loop does not see it again. The next word is taken as it
        // is, even one with dashes: "--format --quality" makes "--quality" the format name.
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) return false;
            out = arguments[++i];
            return true;
        };
        // `ok` stays false when the value is missing, and toULongLong clears it for text such as
        // "abc" or "-1", so one test covers both mistakes.
        auto index = [&](quint64& out) {
            QString text;
            bool ok = false;
            if (value(text)) out = text.toULongLong(&ok);
            return ok;
        };
        QString text;
        if (argument == QLatin1String("--format")) {
            if (!value(options.formatName)) return QStringLiteral("--format needs a name");
        } else if (argument == QLatin1String("-o") || argument == QLatin1String("--output")) {
            // An empty folder name is refused because an empty `folder` is what marks the two-file
            // form further down.
            if (!value(options.folder) || options.folder.isEmpty()) return QStringLiteral("-o needs a folder");
        } else if (argument == QLatin1String("--type")) {
            if (!value(options.type)) return QStringLiteral("--type needs a file type");
            options.type = options.type.toLower();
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
        } else if (argument == QLatin1String("--max-pixels")) {
            // Pictures larger than the default are refused before decoding; this lets one through.
            quint64 pixels = 0;
            if (!index(pixels) || pixels == 0) return QStringLiteral("--max-pixels needs a number above 0");
            // Handed to the codec at once instead of being kept in the options, so the limit is in
            // force before convertFile loads the first input.
            Texcodex::SetMaxDecodedPixels(pixels);
        } else if (argument.startsWith(QLatin1String("--"))) {
            // Words with a double dash end here; a single-dash word other than -o falls through
            // and is taken as a file name.
            return QStringLiteral("unknown option '%1'").arg(printable(argument));
        } else {
            files << argument;
        }
    }
    // Without a folder there must be exactly two operands, input then output. One operand or three
    // returns the usage text.
    if (options.folder.isEmpty()) {
        if (files.size() != 2) return Usage;
        if (!options.type.isEmpty()) return QStringLiteral("--type applies with -o FOLDER only");
        options.inputs = {files[0]};
        options.output = files[1];
        return {};
    }
    if (files.isEmpty()) return Usage;
    options.inputs = files;
    // With a folder, --format names the files' type unless --type does.
    if (options.type.isEmpty()) {
        if (options.formatName.isEmpty()) return QStringLiteral("-o FOLDER needs --format TYPE (png, vtf, dds, ...)");
        // With "--format VTF" alone the type becomes "vtf" and the name is cleared; left in place,
        // encode would look up "VTF" as a pixel format. With "--type vtf --format DXT5" this block
        // is skipped and both values stay.
        options.type = options.formatName.toLower();
        options.formatName.clear();
    }
    // Tested here so that a bad type is refused once, before the folder is created. The two-file
    // form has its type tested in encode instead.
    if (!isWritableType(options.type)) return QStringLiteral("no writer for '.%1' files").arg(printable(options.type));
    return {};
}

// The picture an ordinary image gets, in a layout Qt's writers take.
QImage pictureFor(const PXImage& image, const ConvertOptions& options) {
    // The lookup takes face before frame, unlike the order in which the options and the error
    // message list them. Keep that in mind when changing either.
    PXImageRepPtr rep =
        image.representationForSliceIndex(options.slice, options.face, options.frame, options.mipmap);
    // The first representation stands in when nothing sits at position zero, but just for the
    // all-zero request. Asking for --mipmap 9 where there is none gives a null image and an error,
    // not some other picture. An explicit "--slice 0" looks the same as leaving the option out.
    if (!rep && options.slice == 0 && options.face == 0 && options.frame == 0 && options.mipmap == 0 &&
        !image.representations().empty())
        rep = image.representations().front();
    if (!rep) return {};
    return rep->imageForImageWriters();
}

// What converting one file came to: a status and, on failure, the message for standard error.
struct Result {
    // The message is meaningful when the status is not ExitOK, and it already carries the
    // program's prefix and a line break, so callers print it unchanged.
    int status = ExitOK;
    QString message;
};

Result failure(int status, const QString& message) { return {status, QStringLiteral("tarnwick: %1\n").arg(message)}; }

// The file's bytes in `type`, or a failure.
Result encode(const PXImage& image, const QString& input, const QString& type, const ConvertOptions& options,
              QByteArray& bytes) {
    // The branches report success by leaving data in `bytes`, which the caller passes in empty.
    // Mistakes in the options return early with ExitUsage.
    if (type == PXVTFFileType) {
        std::optional<quint64> format = PXVTFImageRep::defaultFormat();
        // An unrecognised name leaves the optional empty, replacing the default, so a typing
        // mistake is reported and not silently written in the default format.
        if (!options.formatName.isEmpty()) format = PXVTFFormatFromString(options.formatName);
        if (!format) return failure(ExitUsage, QStringLiteral("unknown VTF format '%1'").arg(printable(options.formatName)));
        // An asked quality belongs to this conversion alone; otherwise the codec's own is used.
        bytes = options.qualityGiven ? image.VTFRepresentationAtQuality(*format, options.quality, options.mipmaps)
                                     : image.VTFRepresentationUsingFormat(*format, options.quality, options.mipmaps);
    } else if (type == PXDDSFileType) {
        std::optional<quint64> format = PXDDSImageRep::defaultFormat();
        if (!options.formatName.isEmpty()) format = PXDDSFormatFromString(options.formatName);
        if (!format) return failure(ExitUsage, QStringLiteral("unknown DDS format '%1'").arg(printable(options.formatName)));
        // The DDS writer takes 8-bit pictures only, so deeper ones are handed over as 8-bit copies.
        PXImageRepArray reps;
        for (const PXImageRepPtr& rep : image.representations()) {
            // Up to 32 bits per pixel, which covers four channels of 8 bits, the representation is
            // shared as it is. A picture with 16 bits in each of four channels has 64 and goes
            // through eightBitImage.
            if (rep->bitsPerPixel() <= 32) {
                reps.push_back(rep);
                continue;
            }
            // The copy keeps the original's slice, face, frame and mipmap numbers, so the writer
            // still sees it at the same place in the texture.
            reps.push_back(std::make_shared<PXImageRep>(rep->eightBitImage(), rep->sliceIndex(), rep->face(),
                                                        rep->frameIndex(), rep->mipmapIndex()));
        }
        bytes = PXDDSImageRep::DDSRepresentationOfImageRepsInArray(reps, *format, options.quality, options.mipmaps);
    } else if (type == PXSTTextureImageFileType) {
        // The archive is encoded from the whole image; format, quality and mipmap options play no
        // part here.
        bytes = image.encodeWithCoder();
    } else {
        // Reached in the folder form with, for example, "--type png --format DXT5", since parse
        // keeps both values and does not compare them.
        if (!options.formatName.isEmpty())
            return failure(ExitUsage, QStringLiteral("--format applies to VTF and DDS output only"));
        // The first test of the type in the two-file form. An output name without an extension
        // arrives as an empty type and is refused here.
        if (!QImageWriter::supportedImageFormats().contains(type.toLatin1()))
            return failure(ExitUsage, QStringLiteral("no writer for '.%1' files").arg(printable(type)));
        const QImage picture = pictureFor(image, options);
        if (picture.isNull())
            return failure(ExitUsage, QStringLiteral("%1 has no picture at slice %2, frame %3, face %4, mipmap %5")
                                          .arg(printable(input))
                                          .arg(options.slice)
                                          .arg(options.frame)
                                          .arg(options.face)
                                          .arg(options.mipmap));
        // The buffer writes into the caller's array, so the encoded file stays in memory until
        // convertFile stores it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, type.toLatin1());
        // Passing nullopt keeps "no quality asked" distinct from a quality that happens to equal
        // the default.
        PXConfigurePNGWriter(writer, options.qualityGiven ? std::optional(options.quality) : std::nullopt);
        // Some writers do not accept each pixel layout, so a refused picture is tried once more as
        // ARGB32. If that fails too, clearing `bytes` makes the test below report it.
        if (!writer.write(picture) && !writer.write(picture.convertToFormat(QImage::Format_ARGB32))) bytes.clear();
    }
    // One test for the whole function: an encoder that produced nothing ends as ExitPartial, apart
    // from the ExitUsage given for wrong options.
    if (bytes.isEmpty())
        return failure(ExitPartial, QStringLiteral("%1: could not be converted to '.%2'").arg(printable(input), type));
    return {};
}

// One conversion: read `input`, encode it as `type`, write `output` whole or not at all.
Result convertFile(const QString& input, const QString& output, const QString& type, const ConvertOptions& options) {
    TWError error;
    const auto image = PXImage::initWithContentsOfFile(input, &error);
    if (!image || image->representations().empty())
        return failure(ExitUsage, QStringLiteral("%1: %2").arg(printable(input),
                                                             error.isNull() ? QStringLiteral("no picture in it")
                                                                            : error.localizedDescription()));
    QByteArray bytes;
    // Encoding finishes before the output is opened, so a failed conversion does not touch a file
    // already at that path.
    if (Result encoded = encode(*image, input, type, options, bytes); encoded.status != ExitOK) return encoded;
    // Written under a temporary name and renamed, so a failure never leaves a half file.
    QSaveFile file(output);
    // The chain stops at the first failing step. Without a successful commit, QSaveFile drops its
    // temporary file and an earlier output keeps its contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return failure(ExitPartial, QStringLiteral("%1: %2").arg(printable(output), file.errorString()));
    return {};
}

// One bad input does not end the run: its message is printed and the loop goes on. Trouble with
// the folder itself stops everything before the first conversion.
int convertIntoFolder(const ConvertOptions& options) {
    const QFileInfo folder(options.folder);
    if (folder.exists() && !folder.isDir())
        return usageError(QStringLiteral("%1 is not a folder").arg(printable(options.folder)));
    if (!folder.exists() && !QDir().mkpath(options.folder))
        return usageError(QStringLiteral("%1: the folder cannot be made").arg(printable(options.folder)));
    std::map<QString, QString> written; // output path -> the input it came from
    int converted = 0;
    for (const QString& input : options.inputs) {
        // Drops the input's directories and its last extension. With type "vtf", "a/wall.dark.png"
        // becomes "wall.dark.vtf", and "b/wall.dark.tga" would get that same name.
        const QString output =
            QDir(options.folder).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') + options.type);
        const QString key = QFileInfo(output).absoluteFilePath();
        // The first input written under a name keeps it, because a later one would replace that
        // output within the same run.
        if (const auto seen = written.find(key); seen != written.end()) {
            printError(QStringLiteral("tarnwick: %1: not converted, %2 was written from %3\n")
                           .arg(printable(input), printable(output), printable(seen->second)));
            continue;
        }
        const Result result = convertFile(input, output, options.type, options);
        if (result.status != ExitOK) {
            printError(result.message);
            continue;
        }
        // Recorded after success, so when an input fails, a later one with the same base name may
        // still take the output path.
        written.emplace(key, input);
        ++converted;
    }
    // Skipped duplicates count as not converted. Two files written from three inputs give
    // ExitPartial, and none gives ExitUsage; parse has made sure there is at least one input.
    if (converted == options.inputs.size()) return ExitOK;
    return converted == 0 ? ExitUsage : ExitPartial;
}

int runConvert(const QStringList& arguments) {
    ConvertOptions options;
    if (const QString problem = parse(arguments, options); !problem.isEmpty()) return usageError(problem);
    if (!options.folder.isEmpty()) return convertIntoFolder(options);
    // The output's last extension, lowered, is the type: "wall.DDS" is encoded as "dds".
    const Result result = convertFile(options.inputs.front(), options.output,
                                      QFileInfo(options.output).suffix().toLower(), options);
    if (result.status != ExitOK) printError(result.message);
    return result.status;
}

// Constructed during static initialization, like the other commands' registrations. The option
// entries are help text, while parse does the matching by itself, so a new option has to be added
// in both places.
const CommandRegistration registration(
    {QStringLiteral("convert"),
     QStringLiteral("convert INPUT OUTPUT [--format NAME] [--quality low|medium|high|highest] [--no-mipmaps] "
                    "[--slice N] [--frame N] [--face N] [--mipmap N] [--max-pixels N]; convert INPUT... -o FOLDER --format TYPE "
                    "(or --type TYPE --format NAME)"),
     QStringLiteral("Converts textures or images to VTF, DDS, a texture-image archive (.stti) or an image file."),
     runConvert,
     {{QStringLiteral("-o, --output"), QStringLiteral("The folder that receives the converted files."),
       QStringLiteral("FOLDER")},
      {QStringLiteral("--type"), QStringLiteral("The file type written into the folder (vtf, dds, png...)."),
       QStringLiteral("TYPE")},
      {QStringLiteral("--format"), QStringLiteral("The VTF or DDS pixel format, such as DXT5."),
       QStringLiteral("NAME")},
      {QStringLiteral("--quality"),
       QStringLiteral("DXT compression quality: low, medium, high or highest; for PNG, higher is smaller and slower."),
       QStringLiteral("Q")},
      {QStringLiteral("--no-mipmaps"), QStringLiteral("Writes no mipmaps.")},
      {QStringLiteral("--slice"), QStringLiteral("The slice of a volume texture to convert."), QStringLiteral("N")},
      {QStringLiteral("--frame"), QStringLiteral("The frame to convert."), QStringLiteral("N")},
      {QStringLiteral("--face"), QStringLiteral("The face to convert."), QStringLiteral("N")},
      {QStringLiteral("--mipmap"), QStringLiteral("The mipmap level to convert."), QStringLiteral("N")},
      {QStringLiteral("--max-pixels"),
       QStringLiteral("Decodes pictures of up to N pixels (default 268435456, 16384 x 16384)."),
       QStringLiteral("N")}}});

} // namespace
} // namespace Tarnwick::Cli
