// `tarnwick search PACKAGE TEXT`: the items whose name or kind contains TEXT, ignoring case.
#include "../Command.h"
#include "PackageItemPrinter.h"
#include "PackageSupport.h"

namespace Tarnwick::Cli {
namespace {

const QString Usage = QStringLiteral("usage: tarnwick search [--long] PACKAGE TEXT");

// Unlike list, this refuses no unknown option: an argument such as "-x" becomes an operand, so it
// can be the text to look for. To search for "-l" itself, put "--" before it.
int runSearch(const QStringList& arguments) {
    bool longFormat = false;
    QStringList operands;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded)
            operands << argument;
        else if (argument == QLatin1String("--"))
            optionsEnded = true;
        else if (argument == QLatin1String("--long") || argument == QLatin1String("-l"))
            longFormat = true;
        else
            operands << argument;
    }
    // An empty text is refused because contains() finds the empty string in every name, which
    // would list the whole package.
    if (operands.size() != 2 || operands[1].isEmpty()) return usageError(Usage);
    QString reason;
    // Passes true where list passes its --all flag, in keeping with the hidden items being
    // searched as well.
    auto archive = openPackage(operands[0], true, &reason);
    if (!archive) return usageError(reason);
    const QString& text = operands[1];
    PackageItemPrinter printer(longFormat);
    // As the document's search: every item, hidden ones included, in the gathered order.
    for (AKItem* item : archive->allItems()) {
        if (item->isRootNode()) continue; // the package itself
        // An item is skipped only when both name and kind lack the text, so "TEXTURE" finds a file
        // named "texture1" whatever its kind. The folder part of a path is not looked at.
        if (!item->name().contains(text, Qt::CaseInsensitive) &&
            !item->kind().contains(text, Qt::CaseInsensitive))
            continue;
        printer.print(*item);
    }
    // Writes the last, partly filled page before success is returned. Finding nothing also ends in
    // ExitOK.
    printer.finish();
    return ExitOK;
}

const CommandRegistration registration({QStringLiteral("search"),
                                        QStringLiteral("search [--long] PACKAGE TEXT"),
                                        QStringLiteral("Lists the items whose name or kind contains TEXT, "
                                                       "ignoring case."),
                                        runSearch,
                                        {{QStringLiteral("-l, --long"),
                                          QStringLiteral("Shows SIZE, KIND and PATH separated by tabs.")}},
                                        TakesJson});

} // namespace
} // namespace Tarnwick::Cli
