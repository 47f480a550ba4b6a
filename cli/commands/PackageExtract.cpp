// `tarnwick extract PACKAGE [-o DIR] [PATH ...]`: argument parsing and printing over the
// copy operation the copy window runs: folders as folders, files chunk by chunk under a
// unique name when the name is taken. Ctrl-C stops between chunks and removes only the files
// being written.
#include "../Command.h"
#include "AKCopyOperation.h"
#include "PackageSupport.h"
#include "TerminalProgress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace Tarnwick::Cli {
namespace {

const QString Usage = QStringLiteral("usage: tarnwick extract PACKAGE [-o DIR] [PATH ...]");

struct Arguments {
    QString package;
    // With no -o the items go below the folder the command was started in.
    QString destination = QStringLiteral(".");
    QStringList paths;
};

// Null on success, else the usage problem.
QString parse(const QStringList& arguments, Arguments& parsed) {
    QStringList operands;
    // Set by "--": everything after it is an operand, so an item whose path begins with "-" can
    // still be named. A lone "-" is an operand even before that.
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            operands << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-o") || argument == QLatin1String("--output")) {
            // Steps onto the option's value, so the loop does not see it again; the value is taken
            // as it stands, even when it begins with "-". When -o is the last argument, i reaches
            // the size and the function returns before reading past the end.
            if (++i == arguments.size()) return QStringLiteral("extract: %1 needs a folder").arg(argument);
            parsed.destination = arguments[i];
        } else if (argument.startsWith(QLatin1String("--output="))) {
            // 9 is the length of "--output=", so "--output=out" gives "out". A bare "--output="
            // gives an empty string, which the check after the loop refuses.
            parsed.destination = argument.mid(9);
        } else {
            return QStringLiteral("extract: unknown option '%1'").arg(argument);
        }
    }
    if (operands.isEmpty()) return QStringLiteral("extract: no package given");
    if (parsed.destination.isEmpty()) return QStringLiteral("extract: the output folder is empty");
    // The first operand is the package wherever the options stand: "p.vpk -o out a b" gives
    // package "p.vpk", destination "out" and paths "a" and "b".
    parsed.package = operands.takeFirst();
    parsed.paths = operands;
    // A default QString is null, and runExtract tests isNull(), so each problem returned above has
    // to be a non-null string.
    return {};
}

// Whichever operation runs now, for the signal handler.
std::atomic<AKCopyOperation*> running{nullptr};
// Runs in signal context, between any two instructions of the copy, so nothing may be added here
// that allocates, locks or prints. The pointer is loaded once, so the test and the call use the
// same operation.
void onInterrupt(int) {
    if (AKCopyOperation* operation = running.load()) operation->cancel();
}

// Catches Ctrl-C (and a polite kill) while it lives, stopping the operation.
class InterruptGuard {
public:
    explicit InterruptGuard(AKCopyOperation& operation) {
        // Stored before the handlers are installed, so the first signal they catch already finds
        // an operation to cancel.
        running.store(&operation);
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        // System calls that a signal interrupts are restarted where the system allows it, instead
        // of failing with EINTR; the copy then stops through cancel() and not through a stray read
        // or write error.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptGuard() {
        // The former handlers come back before the pointer is cleared. In the other order, a
        // signal arriving in between would reach onInterrupt with no operation and be swallowed.
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        running.store(nullptr);
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// A result may come without an item; it is then worded as a failed extraction, like a file. A null
// error still gives a reason, the plain word "failed".
void printFailure(const AKCopyItemResult& result) {
    const QString what = result.item && !result.item->isLeaf() ? QStringLiteral("cannot create the folder")
                                                               : QStringLiteral("cannot extract");
    const QString reason =
        result.error.isNull() ? QStringLiteral("failed") : result.error.localizedDescription();
    printError(
        QStringLiteral("tarnwick: %1 %2: %3\n").arg(what, printable(result.relativePath), printable(reason)));
}

// Everything that can be refused outright (arguments, package, destination) is checked before the
// copy starts and ends in usageError. From there on, problems are reported one by one and end in
// ExitPartial.
int runExtract(const QStringList& arguments) {
    Arguments parsed;
    if (const QString problem = parse(arguments, parsed); !problem.isNull())
        return usageError(problem + QLatin1Char('\n') + Usage);
    QString reason;
    auto archive = openPackage(parsed.package, false, &reason);
    if (!archive) return usageError(reason);
    const QFileInfo destinationInfo(parsed.destination);
    // Tested before mkpath so that a file standing in the way gets its own message. A folder that
    // already exists passes both checks.
    if (destinationInfo.exists() && !destinationInfo.isDir())
        return usageError(QStringLiteral("%1: not a folder").arg(printable(parsed.destination)));
    if (!QDir().mkpath(parsed.destination))
        return usageError(QStringLiteral("%1: cannot create the folder").arg(printable(parsed.destination)));
    const QString destination = QDir(parsed.destination).absolutePath();

    int failures = 0;
    QList<AKItem*> chosen;
    if (parsed.paths.isEmpty()) {
        // Only the root's visible children are chosen; a folder among them stands for its
        // contents, which itemsAndPathsForItems is left to work out.
        for (AKNode* node : archive->items()->visibleChildren())
            chosen << static_cast<AKItem*>(node);
    }
    for (const QString& path : parsed.paths) {
        if (AKItem* item = archive->itemAtPath(path)) {
            chosen << item;
        } else {
            // A path that is not found does not stop the others. It is only counted, and the count
            // turns the final exit code into ExitPartial even when every item that was found is
            // written.
            printError(QStringLiteral("tarnwick: %1: no such item in the package\n").arg(printable(path)));
            ++failures;
        }
    }
    AKCopyOperation operation(destination, AKCopyOperation::itemsAndPathsForItems(chosen));
    // Built after the operation because its totals come from there, and before the handlers, which
    // capture it by reference; it has to live until run() returns.
    TerminalProgressBar progress(uint64_t(operation.itemsAndPaths().size()), operation.totalBytes());
    operation.setProgressHandler(
        [&](const AKCopyProgress& now) { progress.update(now.currentItemIndex, now.currentBytes); },
        std::chrono::milliseconds(100));
    operation.setItemHandler([&](const AKCopyItemResult& result) {
        if (result.outcome == AKCopyItemOutcome::Written && outputMode().verbose) {
            // The bar is cleared before a line is printed, so the line does not land in the middle
            // of it. The failure branch below does the same.
            progress.clear();
            printOut(printable(result.relativePath) + (result.item && !result.item->isLeaf() ? QStringLiteral("/\n")
                                                                                              : QStringLiteral("\n")));
        }
        if (result.outcome != AKCopyItemOutcome::Failed) return;
        progress.clear();
        printFailure(result);
    });
    AKCopyResult result;
    {
        // The guard lives for run() alone, so outside this block Ctrl-C has the effect it had
        // before. The result is declared outside to survive the block.
        InterruptGuard guard(operation);
        result = operation.run();
    }
    progress.clear();
    // An error of the whole operation is reported first and ends the command, even if the result
    // is also marked as cancelled. Failures of single items were already printed by the item
    // handler.
    if (!result.error.isNull()) {
        printError(QStringLiteral("tarnwick: %1: %2\n")
                       .arg(printable(destination), printable(result.error.localizedDescription())));
        return ExitPartial;
    }
    if (result.cancelled) {
        QStringList partial;
        for (const AKCopyItemResult* item : result.cancelledItems())
            partial << printable(item->relativePath);
        printError(
            !partial.isEmpty()
                ? QStringLiteral("tarnwick: interrupted; %1 of %2 items written, the partial %3 removed\n")
                      .arg(result.writtenItemCount)
                      .arg(result.items.size())
                      .arg(partial.join(QStringLiteral(", ")))
                : QStringLiteral("tarnwick: interrupted; %1 of %2 items written\n")
                      .arg(result.writtenItemCount)
                      .arg(result.items.size()));
        return ExitPartial;
    }
    // The size and the path are filled in by one two-argument arg() call, which substitutes both
    // in a single pass. With the path in a chained call before another, a folder named "a%4" would
    // have its "%4" replaced too.
    if (!outputMode().quiet)
        printOut(QStringLiteral("Extracted %1 of %2 items (%3) into %4\n")
                     .arg(result.writtenItemCount)
                     .arg(result.items.size())
                     .arg(humanBytes(double(result.bytesWritten)), printable(destination)));
    return failures == 0 && result.failedItemCount == 0 ? ExitOK : ExitPartial;
}

const CommandRegistration registration(
    {QStringLiteral("extract"),
     QStringLiteral("extract PACKAGE [-o DIR] [PATH ...]"),
     QStringLiteral(
         "Writes the named items (all when none are named) into DIR (default: the current folder); "
         "an existing file is kept and the new one gets a unique name."),
     runExtract,
     {{QStringLiteral("-o, --output"), QStringLiteral("Writes into DIR instead of the current folder."),
       QStringLiteral("DIR")}},
     TakesQuiet | TakesVerbose});

} // namespace
} // namespace Tarnwick::Cli
