// `tarnwick pack FOLDER [-o NAME.vpk] ...`: makes a VPK package of a folder, as one file or a
// directory file with numbered archives. Nothing appears under the package's name until it is
// complete; Ctrl-C stops and leaves an existing package of that name as it was.
#include "../Command.h"
#include "InterruptFlag.h"
#include "TerminalProgress.h"
#include "parcel/writer/VPKWriter.h"
#include "steamgames/AddonInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>

namespace Tarnwick::Cli {
namespace {

const QString Usage = QStringLiteral(
    "usage: tarnwick pack FOLDER [-o NAME.vpk] [--version 1|2] [--split SIZE] [--preload-ext LIST] "
    "[--preload-max BYTES] [--addon]");

struct Arguments {
    QString folder;
    QString output;
    Parcel::SVPKWriterOptions options;
    bool addon = false;
};

// "200M", "64KiB", "1g", "1000": bytes, with binary multiples.
bool parseSize(const QString& text, uint64_t& bytes) {
    // Digits, an optional unit and an optional b or ib, in any letter case, so 200M, 200MB and
    // 200MiB are the same. Signs, fractions and other units do not match.
    static const QRegularExpression size(QStringLiteral("^([0-9]+)\\s*([kmg]?)(?:i?b)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = size.match(text.trimmed());
    if (!match.hasMatch()) return false;
    bool ok = false;
    // Fails for a number beyond 64 bits, which the pattern lets through.
    const qulonglong number = match.captured(1).toULongLong(&ok);
    if (!ok) return false;
    const QString unit = match.captured(2).toLower();
    const int shift = unit == QLatin1String("k")   ? 10
                      : unit == QLatin1String("m") ? 20
                      : unit == QLatin1String("g") ? 30
                                                   : 0;
    // Tested before the shift, which would silently drop the upper bits and turn a huge size into
    // a small one. With g the limit is 2^34 - 1, so 17179869183g passes and 17179869184g is
    // refused.
    if (shift && number > (UINT64_MAX >> shift)) return false;
    // 200M becomes 200 << 20 = 209715200, while a plain 1000 has shift 0 and stays 1000. bytes is
    // written only on success.
    bytes = uint64_t(number) << shift;
    return true;
}

// Returns the error text, or a null string once parsed is complete, and runPack tests for just
// that. Whether the folder exists is not checked here; runPack does so next.
QString parse(const QStringList& arguments, Arguments& parsed) {
    QStringList operands;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            operands << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("--addon")) {
            parsed.addon = true;
            continue;
        }
        // Options without a value are dealt with above, so what gets here takes the next argument
        // as its value, even one with a leading dash. After the step, argument still refers to the
        // option itself.
        if (++i == arguments.size()) return QStringLiteral("pack: %1 needs a value").arg(argument);
        const QString& value = arguments[i];
        uint64_t number = 0;
        if (argument == QLatin1String("-o") || argument == QLatin1String("--output")) {
            parsed.output = value;
        } else if (argument == QLatin1String("--version")) {
            if (value != QLatin1String("1") && value != QLatin1String("2"))
                return QStringLiteral("pack: --version is 1 or 2, not '%1'").arg(value);
            parsed.options.version = value.toUInt();
        } else if (argument == QLatin1String("--split")) {
            // The limit must fit in 32 bits: 4G is 4294967296, one more than UINT32_MAX, and is
            // refused, while 4294967295 passes. 0 is refused too, since an archive of no bytes
            // could hold nothing.
            if (!parseSize(value, number) || number == 0 || number > UINT32_MAX)
                return QStringLiteral(
                           "pack: --split takes a size from 1 byte to 4G - 1, such as 200M, not '%1'")
                    .arg(value);
            parsed.options.split = true;
            parsed.options.archiveSizeLimit = number;
        } else if (argument == QLatin1String("--preload-ext")) {
            for (QString extension : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                extension = extension.trimmed();
                while (extension.startsWith(QLatin1Char('.')))
                    extension.remove(0, 1);
                // Put in lower case, so .VMT and vmt name the same extension. An entry made of
                // dots alone is dropped.
                if (!extension.isEmpty())
                    parsed.options.preloadExtensions.push_back(extension.toLower().toStdString());
            }
        } else if (argument == QLatin1String("--preload-max")) {
            // 64K is 65536, one too many, while 0 is accepted. This range is what keeps the cast
            // to 32 bits below from losing anything.
            if (!parseSize(value, number) || number > 65535)
                return QStringLiteral("pack: --preload-max takes 0 to 65535 bytes, not '%1'").arg(value);
            parsed.options.preloadMax = uint32_t(number);
        } else {
            return QStringLiteral("pack: unknown option '%1'").arg(argument);
        }
    }
    if (operands.size() != 1) return operands.isEmpty() ? QStringLiteral("pack: no folder given") : Usage;
    parsed.folder = operands[0];
    // The path is made absolute first so that "." or a trailing slash still leaves a last
    // component: models/crate/ gives crate.vpk. The name itself is relative, so the package goes
    // into the current folder.
    if (parsed.output.isEmpty())
        parsed.output = QFileInfo(QDir(parsed.folder).absolutePath()).fileName() + QStringLiteral(".vpk");
    if (!parsed.output.endsWith(QLatin1String(".vpk"), Qt::CaseInsensitive))
        return QStringLiteral("pack: the package name %1 does not end in .vpk").arg(printable(parsed.output));
    return {};
}

// Says what the addon installer will make of the folder; false when it would refuse the package.
bool checkAddon(const Arguments& parsed) {
    // A folder without addoninfo.txt is packed either way, and --addon only adds the warning.
    // False comes back in one case: the file is there and has a problem.
    const Gamewarden::AddonInfo info = Gamewarden::readAddonInfo(parsed.folder);
    if (!info.present) {
        if (parsed.addon)
            printError(
                QStringLiteral("tarnwick: warning: %1 has no addoninfo.txt at its top; the addon installer "
                               "will not install the package\n")
                    .arg(printable(parsed.folder)));
        return true;
    }
    if (!info.problem.isEmpty()) {
        printError(QStringLiteral("tarnwick: %1\n").arg(printable(info.problem)));
        return false;
    }
    if (parsed.options.split)
        printError(QStringLiteral("tarnwick: warning: an addon is installed as one file; --split makes a set "
                                  "the addon installer does not take\n"));
    if (!outputMode().quiet)
        printOut(printable(info.summary()) + QLatin1Char('\n'));
    return true;
}

int runPack(const QStringList& arguments) {
    Arguments parsed;
    if (const QString problem = parse(arguments, parsed); !problem.isNull())
        return usageError(problem + QLatin1Char('\n') + Usage);
    if (!QFileInfo(parsed.folder).isDir())
        return usageError(QStringLiteral("%1: not a folder").arg(printable(parsed.folder)));
    // Comes before the folder is gathered, so an addon with a bad addoninfo.txt ends the command
    // before the writer has done any work.
    if (!checkAddon(parsed)) return ExitPartial;

    Parcel::CVPKWriter writer;
    std::string error;
    if (!writer.AddFolder(QFile::encodeName(parsed.folder).toStdString(), error)) {
        printError(QStringLiteral("tarnwick: %1\n").arg(printable(QString::fromStdString(error))));
        return ExitPartial;
    }
    // Prints the warnings from a given index on. The writer's list grows over both steps: if
    // AddFolder leaves two, the call after Write starts at index 2 and prints only what Write
    // added, so no warning appears twice.
    const auto printWarnings = [&](size_t from) {
        for (size_t i = from; i < writer.Warnings().size(); ++i)
            printError(QStringLiteral("tarnwick: warning: %1\n")
                           .arg(printable(QString::fromStdString(writer.Warnings()[i]))));
    };
    printWarnings(0);
    const size_t warningsBefore = writer.Warnings().size();

    // Ctrl-C raises the flag only from here on; while the folder is gathered above, the earlier
    // signal handling still applies. The object has to outlive Write, which is given its flag.
    const InterruptFlag interrupt;
    writer.SetCancelFlag(interrupt.flag());
    TerminalProgressBar progress(0, 0);
    // Only the writer knows the total, so the bar starts with 0 and is given the total at each
    // report, before the position is updated.
    writer.SetProgress([&](uint64_t done, uint64_t total) {
        progress.setTotalBytes(total);
        progress.update(0, done);
    });
    const bool written = writer.Write(QFile::encodeName(parsed.output).toStdString(), parsed.options, error);
    // Cleared before the warnings and the result are printed, so that they do not land on the
    // bar's line.
    progress.clear();
    printWarnings(warningsBefore);
    if (!written) {
        printError(writer.WasCancelled()
                       ? QStringLiteral("tarnwick: interrupted; nothing was written and %1 is as it was\n")
                             .arg(printable(parsed.output))
                       : QStringLiteral("tarnwick: %1\n").arg(printable(QString::fromStdString(error))));
        return ExitPartial;
    }
    if (outputMode().verbose)
        for (const std::string& path : writer.WrittenPaths())
            printOut(printable(QString::fromStdString(path)) + QLatin1Char('\n'));
    if (!outputMode().quiet) {
        // The first written path is the package and the rest are its archives, so four paths give
        // "and 3 archives". This relies on a successful Write listing at least one path. Without
        // --split the count is left out of the message.
        const size_t archives = writer.WrittenPaths().size() - 1;
        printOut(
            QStringLiteral("Packed %1 files (%2) into %3%4\n")
                .arg(writer.FileCount())
                .arg(humanBytes(double(writer.TotalBytes())),
                     printable(QString::fromStdString(writer.WrittenPaths().front())),
                     parsed.options.split ? QStringLiteral(" and %1 archives").arg(archives) : QString()));
    }
    return ExitOK;
}

// These options are also parsed by hand in parse and named in Usage, so a change to one has to be
// made in all three.
const CommandRegistration registration(
    {QStringLiteral("pack"),
     QStringLiteral("pack FOLDER [-o NAME.vpk] [--version 1|2] [--split SIZE] [--preload-ext LIST] "
                    "[--preload-max BYTES] [--addon]"),
     QStringLiteral("Makes a VPK package of FOLDER (default name: the folder's, in the current folder); "
                    "an existing package is replaced only once the new one is complete."),
     runPack,
     {{QStringLiteral("-o, --output"), QStringLiteral("Writes the package as NAME.vpk."),
       QStringLiteral("NAME.vpk")},
      {QStringLiteral("--version"), QStringLiteral("Writes VPK version 1 or 2 (default 2)."),
       QStringLiteral("1|2")},
      {QStringLiteral("--split"),
       QStringLiteral(
           "Writes NAME_dir.vpk and archives NAME_000.vpk, ... of at most SIZE bytes (such as 200M)."),
       QStringLiteral("SIZE")},
      {QStringLiteral("--preload-ext"),
       QStringLiteral(
           "Keeps the first bytes of files with these extensions (such as vmt,txt) in the directory."),
       QStringLiteral("LIST")},
      {QStringLiteral("--preload-max"), QStringLiteral("Preloads at most BYTES of each file (default 1024)."),
       QStringLiteral("BYTES")},
      {QStringLiteral("--addon"),
       QStringLiteral("Checks the folder as a Source addon (also done when it holds addoninfo.txt).")}},
     TakesQuiet | TakesVerbose});

} // namespace
} // namespace Tarnwick::Cli
