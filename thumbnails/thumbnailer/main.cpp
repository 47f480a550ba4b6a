// texpeek-thumbnailer: a freedesktop thumbnailer over the Texpeek generator.

#include "GeneratorHost.h"
#include "ThumbnailerOptions.h"
#include "platform/TWTypeIdentifiers.h"
#include "thumbnails/host/TWCGImageQt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <cstdio>

namespace {

// Scripts and the tests depend on these numbers, and the usage text lists them, so all have to
// change together.
enum ExitStatus { kWritten = 0, kNoImage = 1, kUsage = 2, kNoGenerator = 3 };

void complain(const QString& text) {
    std::fprintf(stderr, "texpeek-thumbnailer: %s\n", qPrintable(text));
}

// The generator library of an install or of the build tree: lib/ beside bin/.
QString generatorLibraryPath() {
    // Found from the program's own folder, so the working directory does not matter.
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../lib/libtexpeek.so"));
}

// Writes the picture as an 8-bit PNG with straight alpha; the file appears only when complete.
bool writePNG(TWCGImageRef image, const QString& output) {
    const QImage picture = TWCGImageQtView(image).convertToFormat(QImage::Format_RGBA8888);
    if (picture.isNull()) return false;
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, "png");
    if (!writer.write(picture)) {
        // Throws away what was written so far; a file already at the output path stays as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    // The first argument is the program's own name, which the parser would take for a file.
    arguments.removeFirst();
    // Help is looked for before parsing, so it works even when the rest of the line is wrong.
    if (arguments.contains(QLatin1String("-h")) || arguments.contains(QLatin1String("--help"))) {
        std::fputs(qPrintable(thumbnailerUsage()), stdout);
        return kWritten;
    }
    QString problem;
    const std::optional<ThumbnailerOptions> options = parseThumbnailerOptions(arguments, &problem);
    if (!options) {
        complain(problem);
        std::fputs(qPrintable(thumbnailerUsage()), stderr);
        return kUsage;
    }

    // The library is loaded only for a valid command line, so a usage error is reported even where
    // the generator is missing.
    const std::unique_ptr<GeneratorHost> host = GeneratorHost::load(generatorLibraryPath(), &problem);
    if (!host) {
        complain(problem);
        return kNoGenerator;
    }
    // Made absolute once, so that the type lookup and the generator work on the same path.
    // Messages show the path as the user typed it.
    const QString input = QFileInfo(options->input).absoluteFilePath();
    const QString contentType = TWTypeIdentifiers::typeOfFile(input);
    TWCGImageRef image = options->preview ? host->preview(input, contentType)
                                          : host->thumbnail(input, contentType, options->size);
    // An absent file, refused data and an unsupported type all arrive here as a null image.
    if (image == nullptr) {
        complain(QStringLiteral("no image for %1 (%2)").arg(options->input, contentType));
        return kNoImage;
    }
    const bool written = writePNG(image, options->output);
    // Released before the result is examined, so both outcomes are covered.
    TWCGImageRelease(image);
    if (!written) {
        complain(QStringLiteral("cannot write %1").arg(options->output));
        // A failed write shares its status with a missing image; only the message tells them
        // apart.
        return kNoImage;
    }
    return kWritten;
}
