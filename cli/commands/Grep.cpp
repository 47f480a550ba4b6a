// `tarnwick grep PATTERN PACKAGE [--ignore-case] [--fixed] [--ext LIST]`: the lines of the
// package's entries that match, as `grep -rn` prints them for files on disk, read straight from
// the package. Exit 0 when something matched, 1 when nothing did, 2 on an error.
#include "../Command.h"
#include "InterruptFlag.h"
#include "PackageSupport.h"
#include "parcel/search/ContentSearch.h"

namespace Tarnwick::Cli {
namespace {

const QString Usage =
    QStringLiteral("usage: tarnwick grep PATTERN PACKAGE [--ignore-case] [--fixed] [--ext LIST]");

// Reads the arguments, compiles the pattern, opens the package and then runs the search, so a bad
// pattern is reported before the package is touched.
int runGrep(const QStringList& arguments) {
    Parcel::SContentSearchOptions options;
    QStringList operands;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Options may stand anywhere. A lone - is an operand, and so is everything after --, which
        // is how a pattern with a leading dash is given: grep -- -dev pak.vpk.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            operands << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-i") || argument == QLatin1String("--ignore-case")) {
            options.ignoreCase = true;
        } else if (argument == QLatin1String("-F") || argument == QLatin1String("--fixed")) {
            options.fixed = true;
        } else if (argument == QLatin1String("--ext")) {
            if (++i == arguments.size())
                return usageError(QStringLiteral("grep: --ext needs a list\n") + Usage);
            // Blanks and leading dots are dropped: ".vmt, txt,," gives vmt and txt. A list with
            // nothing left, such as ",", adds no extension, which is the same as no --ext at all.
            // A repeated --ext adds to the earlier list.
            for (QString extension : arguments[i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                extension = extension.trimmed();
                while (extension.startsWith(QLatin1Char('.')))
                    extension.remove(0, 1);
                if (!extension.isEmpty()) options.extensions.push_back(extension.toStdString());
            }
        } else {
            return usageError(QStringLiteral("grep: unknown option '%1'\n").arg(argument) + Usage);
        }
    }
    if (operands.size() != 2) return usageError(Usage);
    options.pattern = operands[0].toStdString();

    Parcel::CContentSearch search;
    std::string error;
    if (!search.Compile(options, error))
        return usageError(QStringLiteral("grep: %1").arg(printable(QString::fromStdString(error))));
    QString reason;
    auto archive = openPackage(operands[1], true, &reason);
    if (!archive) return usageError(reason);

    const bool quiet = outputMode().quiet;
    uint64_t matches = 0;
    // The handler is called during Run, so matches and quiet, captured by reference, must outlive
    // it. Counting comes before the quiet test because the exit status depends on the count even
    // when nothing is printed.
    search.SetMatchHandler([&](const Parcel::SContentMatch& match) {
        ++matches;
        if (quiet) return;
        const QString path = printable(QString::fromUtf8(match.path.data(), qsizetype(match.path.size())));
        printOut(match.binary ? QStringLiteral("%1: binary file matches\n").arg(path)
                              : QStringLiteral("%1:%2:%3\n")
                                    .arg(path)
                                    .arg(match.line)
                                    .arg(QString::fromUtf8(match.text.data(), qsizetype(match.text.size()))));
    });
    // Has to exist before Run starts and until it is over: it turns Ctrl-C into the flag the
    // search is given, and puts the former handlers back when runGrep returns.
    const InterruptFlag interrupt;
    search.SetCancelFlag(interrupt.flag());
    const bool ran = search.Run(*archive->package(), error);
    // Listed whether or not the run finished, so entries already found unreadable are still named
    // after an interrupt or an error.
    for (const std::string& path : search.UnreadableEntries())
        printError(
            QStringLiteral("tarnwick: %1: cannot be read\n").arg(printable(QString::fromStdString(path))));
    if (!ran) {
        printError(interrupt.isRaised()
                       ? QStringLiteral("tarnwick: interrupted\n")
                       : QStringLiteral("tarnwick: %1\n").arg(printable(QString::fromStdString(error))));
        return ExitUsage;
    }
    // An unreadable entry outranks matches: five matches and one such entry still give ExitUsage,
    // since the result is incomplete. Only a search that read its entries tells ExitOK from
    // ExitPartial.
    if (!search.UnreadableEntries().empty()) return ExitUsage;
    return matches > 0 ? ExitOK : ExitPartial;
}

const CommandRegistration registration(
    {QStringLiteral("grep"),
     QStringLiteral("grep PATTERN PACKAGE [--ignore-case] [--fixed] [--ext LIST]"),
     QStringLiteral("Prints PATH:LINE:TEXT for every line of the package's files that matches the regular "
                    "expression PATTERN; exit 0 when one does, 1 when none does."),
     runGrep,
     {{QStringLiteral("-i, --ignore-case"), QStringLiteral("Ignores the case of letters.")},
      {QStringLiteral("-F, --fixed"),
       QStringLiteral("Takes PATTERN as plain text, not a regular expression.")},
      {QStringLiteral("--ext"),
       QStringLiteral("Searches only files with these extensions (such as vmt,txt)."),
       QStringLiteral("LIST")}},
     TakesQuiet});

} // namespace
} // namespace Tarnwick::Cli
