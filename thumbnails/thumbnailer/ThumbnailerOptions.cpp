/*
 * Reads the arguments in one pass, setting options as they come and collecting everything else as
 * file names, then checks that the whole makes sense. Options and files can therefore be mixed in
 * any order. Each refusal puts its reason in *problem, which is left alone on success.
 */
#include "ThumbnailerOptions.h"

std::optional<ThumbnailerOptions> parseThumbnailerOptions(const QStringList& arguments, QString* problem) {
    ThumbnailerOptions options;
    QStringList files;
    bool sizeGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--preview")) {
            options.preview = true;
        } else if (argument == QLatin1String("-s")) {
            if (i + 1 >= arguments.size()) {
                *problem = QStringLiteral("-s needs a size");
                return std::nullopt;
            }
            bool ok = false;
            // The value is consumed here, so "-s -5" is reported as a bad size and not as an
            // unknown option. Text that is no number, or too large for an int, clears ok.
            options.size = arguments[++i].toInt(&ok);
            if (!ok || options.size < 1) {
                *problem = QStringLiteral("the size must be a positive whole number of pixels");
                return std::nullopt;
            }
            sizeGiven = true;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            *problem = QStringLiteral("unknown option %1").arg(argument);
            return std::nullopt;
        } else {
            // A lone "-" also ends up here and counts as a file name.
            files.append(argument);
        }
    }
    if (files.size() != 2) {
        *problem = QStringLiteral("an input and an output file are needed");
        return std::nullopt;
    }
    // Checked after the loop because --preview may come last.
    if (!sizeGiven && !options.preview) {
        *problem = QStringLiteral("a thumbnail needs -s SIZE");
        return std::nullopt;
    }
    options.input = files[0];
    options.output = files[1];
    return options;
}

QString thumbnailerUsage() {
    return QStringLiteral("usage: texpeek-thumbnailer -s SIZE INPUT OUTPUT [--preview]\n"
                          "Writes a PNG thumbnail of a VTF or DDS texture no larger than SIZE x SIZE,\n"
                          "or with --preview the texture at full size. Exit status 0 when a PNG was\n"
                          "written, 1 when the texture gave no image, 2 for a usage error, 3 when the\n"
                          "generator cannot be loaded.\n");
}
