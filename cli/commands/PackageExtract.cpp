// `tarnwick extract PACKAGE [-o DIR] [PATH ...]`: writes items to disk the way the copy
// operations do: folders as folders, files chunk by chunk under a unique name when the name
// is taken. Ctrl-C stops between chunks and removes only the file being written.
#include "../Command.h"
#include "PackageSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace Tarnwick::Cli {
namespace {

const QString Usage = QStringLiteral("usage: tarnwick extract PACKAGE [-o DIR] [PATH ...]");

volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) {
    interrupted = 1;
}

// Catches Ctrl-C (and a polite kill) while it lives.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

QString humanBytes(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 B").arg(qint64(bytes))
                     : QStringLiteral("%1 %2").arg(bytes, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

// A one-line bar on standard error, redrawn at most ten times a second, only on a terminal.
class ProgressBar {
public:
    ProgressBar(uint64_t totalItems, uint64_t totalBytes)
        : enabled_(::isatty(STDERR_FILENO) == 1 && !outputMode().quiet), totalItems_(totalItems),
          totalBytes_(totalBytes) {
        clock_.start();
    }
    void update(uint64_t items, uint64_t bytes, bool force = false) {
        if (!enabled_) return;
        const qint64 now = clock_.elapsed();
        if (!force && now - lastDraw_ < 100) return;
        lastDraw_ = now;
        const double fraction = totalBytes_ ? double(bytes) / double(totalBytes_)
                                            : (totalItems_ ? double(items) / double(totalItems_) : 1.0);
        const int width = 24, filled = int(fraction * width + 0.5);
        const double rate = now > 0 ? double(bytes) * 1000.0 / double(now) : 0.0;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
        printTerminalControl(
            QStringLiteral("\r[%1] %2/%3 items  %4 of %5  %6/s\x1b[K")
                .arg(bar)
                .arg(items)
                .arg(totalItems_)
                .arg(humanBytes(double(bytes)), humanBytes(double(totalBytes_)), humanBytes(rate)));
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear() {
        if (drawn_) printTerminalControl(QStringLiteral("\r\x1b[K"));
        drawn_ = false;
    }

private:
    bool enabled_;
    uint64_t totalItems_, totalBytes_;
    QElapsedTimer clock_;
    qint64 lastDraw_ = -1000;
    bool drawn_ = false;
};

struct Arguments {
    QString package;
    QString destination = QStringLiteral(".");
    QStringList paths;
};

// Null on success, else the usage problem.
QString parse(const QStringList& arguments, Arguments& parsed) {
    QStringList operands;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            operands << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-o") || argument == QLatin1String("--output")) {
            if (++i == arguments.size()) return QStringLiteral("extract: %1 needs a folder").arg(argument);
            parsed.destination = arguments[i];
        } else if (argument.startsWith(QLatin1String("--output="))) {
            parsed.destination = argument.mid(9);
        } else {
            return QStringLiteral("extract: unknown option '%1'").arg(argument);
        }
    }
    if (operands.isEmpty()) return QStringLiteral("extract: no package given");
    if (parsed.destination.isEmpty()) return QStringLiteral("extract: the output folder is empty");
    parsed.package = operands.takeFirst();
    parsed.paths = operands;
    return {};
}

// The items to write with their paths relative to the destination: each chosen item under
// its own name and, for a folder, every visible item below it. Items inside another chosen
// folder are dropped, as the document simplifies a drag.
AKItemsAndPaths planFor(const QList<AKItem*>& chosen) {
    QList<AKItem*> tops;
    for (AKItem* item : chosen) {
        if (tops.contains(item)) continue;
        const bool inside = std::any_of(chosen.begin(), chosen.end(), [item](AKItem* other) {
            return other != item && item->isDescendantOfNode(other);
        });
        if (!inside) tops << item;
    }
    AKItemsAndPaths plan;
    for (AKItem* top : tops) {
        plan.append({top->name(), top});
        if (auto* folder = dynamic_cast<AKFolder*>(top))
            plan.append(
                folder->visibleDescendantsAndPathsRelativeToItem(static_cast<AKItem*>(top->parent())));
    }
    return plan;
}

QString reasonOf(const TWError& error, const QString& fallback) {
    return error.isNull() ? fallback : error.localizedDescription();
}

int runExtract(const QStringList& arguments) {
    Arguments parsed;
    if (const QString problem = parse(arguments, parsed); !problem.isNull())
        return usageError(problem + QLatin1Char('\n') + Usage);
    QString reason;
    auto archive = openPackage(parsed.package, false, &reason);
    if (!archive) return usageError(reason);
    const QFileInfo destinationInfo(parsed.destination);
    if (destinationInfo.exists() && !destinationInfo.isDir())
        return usageError(QStringLiteral("%1: not a folder").arg(parsed.destination));
    if (!QDir().mkpath(parsed.destination))
        return usageError(QStringLiteral("%1: cannot create the folder").arg(parsed.destination));
    const QString destination = QDir(parsed.destination).absolutePath();

    int failures = 0;
    QList<AKItem*> chosen;
    if (parsed.paths.isEmpty()) {
        for (AKNode* node : archive->items()->visibleChildren())
            chosen << static_cast<AKItem*>(node);
    }
    for (const QString& path : parsed.paths) {
        if (AKItem* item = archive->itemAtPath(path)) {
            chosen << item;
        } else {
            printError(QStringLiteral("tarnwick: %1: no such item in the package\n").arg(path));
            ++failures;
        }
    }
    const AKItemsAndPaths plan = planFor(chosen);
    uint64_t totalBytes = 0;
    for (const auto& entry : plan)
        if (entry.second->isLeaf()) totalBytes += uint64_t(std::max<int64_t>(0, entry.second->size()));

    InterruptGuard guard;
    interrupted = 0;
    ProgressBar progress(uint64_t(plan.size()), totalBytes);
    uint64_t itemsDone = 0, bytesDone = 0;
    QString interruptedFile;
    for (const auto& [relative, item] : plan) {
        if (interrupted) break;
        const QString output = destination + QLatin1Char('/') + relative;
        TWError error;
        bool written = false;
        if (auto* folder = dynamic_cast<AKFolder*>(item)) {
            written = folder->writeToFile(output, false, 0, nullptr, &error);
            if (!written) {
                progress.clear();
                printError(QStringLiteral("tarnwick: cannot create the folder %1: %2\n")
                               .arg(relative, reasonOf(error, QStringLiteral("failed"))));
            }
        } else if (auto* file = dynamic_cast<AKFile*>(item)) {
            QString finalPath;
            if (!file->beginWritingToFile(output, true, &finalPath, &error)) {
                progress.clear();
                printError(
                    QStringLiteral("tarnwick: cannot extract %1: %2\n")
                        .arg(relative, reasonOf(error, QStringLiteral("the file could not be created"))));
            } else {
                int64_t length = 0;
                for (;;) {
                    if (interrupted) {
                        file->cancelWritingAndRemovePartialFileWithError(nullptr);
                        interruptedFile = relative;
                        break;
                    }
                    if (!file->continueWritingPartialBytesOfLength(&length, &error)) break;
                    bytesDone += uint64_t(length);
                    progress.update(itemsDone, bytesDone);
                }
                if (interruptedFile.isNull()) {
                    bytesDone += uint64_t(length); // a last short write failure still counts its bytes
                    TWError finishError;
                    written = file->finishWritingWithError(&finishError) && error.isNull();
                    if (!written) {
                        progress.clear();
                        printError(QStringLiteral("tarnwick: cannot extract %1: %2\n")
                                       .arg(relative, reasonOf(error.isNull() ? finishError : error,
                                                               QStringLiteral("the write failed"))));
                    }
                }
            }
        }
        if (!interruptedFile.isNull()) break;
        if (written && outputMode().verbose)
            printOut(printable(relative) + (item->isLeaf() ? QStringLiteral("\n") : QStringLiteral("/\n")));
        if (written)
            ++itemsDone;
        else
            ++failures;
        progress.update(itemsDone, bytesDone);
    }
    progress.update(itemsDone, bytesDone, true);
    progress.clear();
    if (interrupted) {
        printError(
            interruptedFile.isNull()
                ? QStringLiteral("tarnwick: interrupted; %1 of %2 items written\n")
                      .arg(itemsDone)
                      .arg(plan.size())
                : QStringLiteral("tarnwick: interrupted; %1 of %2 items written, the partial %3 removed\n")
                      .arg(itemsDone)
                      .arg(plan.size())
                      .arg(interruptedFile));
        return ExitPartial;
    }
    if (!outputMode().quiet)
        printOut(QStringLiteral("Extracted %1 of %2 items (%3) into %4\n")
                     .arg(itemsDone)
                     .arg(plan.size())
                     .arg(humanBytes(double(bytesDone)), destination));
    return failures == 0 ? ExitOK : ExitPartial;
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
