// `tarnwick list [--all] [--long] PACKAGE`: every item below the root, depth first.
#include "../Command.h"
#include "PackageItemPrinter.h"
#include "PackageSupport.h"

namespace Tarnwick::Cli {
namespace {

const QString Usage = QStringLiteral("usage: tarnwick list [--all] [--long] PACKAGE");

// Depth first, each folder's children in the views' name order; hidden (non-extractable or
// damaged) items only with --all. The walk keeps no stack frame per level and the printer
// writes as it goes, so a deep package costs memory in proportion to its size.
void listFolder(AKFolder& folder, bool all, PackageItemPrinter& printer) {
    folder.enumerateDescendants(!all, [&](AKItem& item) {
        printer.print(item);
        return true;
    });
}

int runList(const QStringList& arguments) {
    bool all = false, longFormat = false;
    QStringList operands;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded)
            operands << argument;
        else if (argument == QLatin1String("--"))
            optionsEnded = true;
        else if (argument == QLatin1String("--all") || argument == QLatin1String("-a"))
            all = true;
        else if (argument == QLatin1String("--long") || argument == QLatin1String("-l"))
            longFormat = true;
        else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1)
            return usageError(QStringLiteral("list: unknown option '%1'\n%2").arg(argument, Usage));
        else
            operands << argument;
    }
    if (operands.size() != 1) return usageError(Usage);
    QString reason;
    auto archive = openPackage(operands.first(), all, &reason);
    if (!archive) return usageError(reason);
    PackageItemPrinter printer(longFormat);
    listFolder(*archive->items(), all, printer);
    printer.finish();
    return ExitOK;
}

const CommandRegistration registration(
    {QStringLiteral("list"),
     QStringLiteral("list [--all] [--long] PACKAGE"),
     QStringLiteral("Lists the items of a package, depth first, sorted by name; "
                    "--all adds the items that cannot be extracted, --long "
                    "shows SIZE, KIND and PATH separated by tabs."),
     runList,
     {{QStringLiteral("-a, --all"), QStringLiteral("Adds the items that cannot be extracted.")},
      {QStringLiteral("-l, --long"), QStringLiteral("Shows SIZE, KIND and PATH separated by tabs.")}},
     TakesJson});

} // namespace
} // namespace Tarnwick::Cli
