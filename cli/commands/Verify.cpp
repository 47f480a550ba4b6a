// `tarnwick verify PACKAGE`: checks the package against the records it keeps about itself.
#include "parcel/Verify.h"

#include "../Command.h"
#include "../JsonOutput.h"
#include "PackageSupport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Tarnwick::Cli {
namespace {

// Opens the package, has the library check it, and prints the report as JSON or as lines of text.
// A package that cannot be opened ends as a usage error, while one that opens but has problems
// ends with ExitPartial.
int runVerify(const QStringList& arguments) {
    // A leading dash is refused, so a package whose name starts with one has to be written as
    // "./-name".
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("usage: tarnwick verify [--json] PACKAGE"));
    QString reason;
    // Invisible items are asked for too, unlike in a listing that leaves them out. The archive
    // stays owned here while its package is being checked.
    auto archive = openPackage(arguments.first(), true, &reason);
    if (!archive) return usageError(reason);
    const Parcel::SVerifyReport report = Parcel::VerifyPackage(*archive->package());
    if (outputMode().json) {
        QJsonArray problems;
        for (const Parcel::SVerifyProblem& problem : report.problems)
            problems.append(QJsonObject{{QStringLiteral("where"), QString::fromStdString(problem.where)},
                                        {QStringLiteral("what"), QString::fromStdString(problem.what)}});
        // The counters are cast to qint64, an integer type that a JSON value can be built from.
        printJson(QJsonObject{{QStringLiteral("passed"), report.Passed()},
                              {QStringLiteral("problems"), problems},
                              {QStringLiteral("entriesChecked"), qint64(report.entriesChecked)},
                              {QStringLiteral("bytesChecked"), qint64(report.bytesChecked)},
                              {QStringLiteral("recordsChecked"), qint64(report.recordsChecked)}});
        // The exit status follows the report in both output modes, so scripts can rely on it
        // without reading the text.
        return report.Passed() ? ExitOK : ExitPartial;
    }
    QString out;
    // Problems come first and the summary last, all in one string that is printed at the end.
    for (const Parcel::SVerifyProblem& problem : report.problems)
        out += printable(QString::fromStdString(problem.where)) + QStringLiteral(": ") +
               printable(QString::fromStdString(problem.what)) + QLatin1Char('\n');
    // The last part is either fixed text or a count: two problems end the line with "2 problems".
    out += QStringLiteral("%1 entries (%2 bytes) and %3 records checked: %4\n")
               .arg(report.entriesChecked)
               .arg(report.bytesChecked)
               .arg(report.recordsChecked)
               .arg(report.Passed() ? QStringLiteral("everything checks")
                                    : QStringLiteral("%1 problems").arg(report.problems.size()));
    printOut(out);
    return report.Passed() ? ExitOK : ExitPartial;
}

// TakesJson goes with the outputMode().json test in runVerify; the empty braces mean that the
// command has no options of its own.
const CommandRegistration registration({QStringLiteral("verify"), QStringLiteral("verify [--json] PACKAGE"),
                                        QStringLiteral("Checks a package's hashes and checksums and reads "
                                                       "every entry; prints one line per problem."),
                                        runVerify,
                                        {},
                                        TakesJson});

} // namespace
} // namespace Tarnwick::Cli
