// The manual page and the bash completion agree with the built-in help.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The result of a finished program; the status is -1 when it crashed and so has no exit code of
// its own.
struct Outcome {
    int status;
    QString out;
    QString err;
};

// Runs a program to its end and collects both streams. The wait is limited to a minute, so a
// hanging program fails the test instead of blocking the suite.
Outcome run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

Outcome tarnwick(const QStringList& arguments) {
    return run(QStringLiteral(TARNWICK_BIN), arguments);
}

// The build folder comes from the environment, so TW_BUILD_DIR must be set for the tests that read
// the page or the completion.
QString buildFile(const char* relative) {
    return qEnvironmentVariable("TW_BUILD_DIR") + QLatin1Char('/') + QLatin1String(relative);
}
const char* const ManPage = "share/man/man1/tarnwick.1";
const char* const Completion = "share/bash-completion/completions/tarnwick";

QStringList commandNames() {
    QStringList names;
    // Matches lines indented by exactly two spaces, as the third character must not be a space;
    // deeper continuation lines are passed over. The multiline option lets the caret match at each
    // line.
    static const QRegularExpression line(QStringLiteral("^  (\\S+)"), QRegularExpression::MultilineOption);
    for (const auto& match : line.globalMatch(tarnwick({QStringLiteral("help")}).out))
        names << match.captured(1);
    return names;
}

// Every spelling of every option `tarnwick help NAME` lists: "-a", "--all", "--json", ...
QSet<QString> helpOptions(const QString& name) {
    const QString help = tarnwick({QStringLiteral("help"), name}).out;
    // The 10 skips the heading itself: a line break, the eight characters of "options:" and
    // another line break.
    const QString options = help.mid(help.indexOf(QLatin1String("\noptions:\n")) + 10);
    QSet<QString> spellings;
    // A spelling counts at the start or after a comma and a space: "-a, --all" gives both, while
    // the placeholder in "--format NAME" gives nothing.
    static const QRegularExpression spelling(QStringLiteral("(?:^|, )(--?[A-Za-z][A-Za-z0-9-]*)"));
    for (const QString& line : options.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Two or more spaces separate the flags from their description, so an option mentioned in
        // the description is not collected.
        const QString flags = line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}"))).first();
        for (const auto& match : spelling.globalMatch(flags))
            spellings << match.captured(1);
    }
    return spellings;
}

// The page's source with roff's escaped dashes and font changes undone.
QString manPageText() {
    QFile file(buildFile(ManPage));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QString text = QString::fromUtf8(file.readAll());
    // With both steps done, "\fB\-\-json\fR" in the source reads "--json" and can be compared with
    // the help.
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return text;
}

// What the completion offers for the words typed so far (the last one being completed).
QStringList complete(const QStringList& words) {
    // Plays the part of the shell: it loads the completion file, fills COMP_WORDS with the typed
    // words and points COMP_CWORD at the last one. For "tarnwick ex" the index is 1. The function
    // leaves its answers in COMPREPLY, which is printed one per line.
    QString script =
        QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tarnwick; "
                       "printf '%s\\n' \"${COMPREPLY[@]}\"");
    // The second "bash" becomes $0 of the script, so the completion file arrives as $1 and the
    // typed words follow it.
    const Outcome outcome =
        run(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"), buildFile(Completion)} + words);
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    // With no answers printf still prints one blank line; skipping empty parts turns that into an
    // empty list.
    return outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(ManualPage, RendersWithoutWarnings) {
    // All warnings are on and -z suppresses the formatted page, so what is left to check is the
    // error stream.
    const Outcome groff = run(QStringLiteral("groff"), {QStringLiteral("-ww"), QStringLiteral("-z"),
                                                        QStringLiteral("-man"), buildFile(ManPage)});
    EXPECT_EQ(groff.status, 0);
    EXPECT_TRUE(groff.err.isEmpty()) << groff.err.toStdString();
}

TEST(ManualPage, DocumentsEveryCommandAndOptionOfTheHelp) {
    const QString page = manPageText();
    // Each piece after the first starts with a command's heading. The last one runs on into the
    // page's later chapters, so its body is cut at the next .SH below.
    const QStringList sections = page.split(QStringLiteral("\n.SS "));
    const QStringList names = commandNames();
    // Guards the loop: if the help's layout changed and no names were found, the test would
    // otherwise pass without checking anything.
    ASSERT_GT(names.size(), 10);
    for (const QString& name : names) {
        // Starts at the second piece, as the first is the text before any subsection. The
        // heading's first word is compared, so "info FILE" belongs to info.
        const auto section = std::find_if(sections.begin() + 1, sections.end(), [&](const QString& s) {
            return s.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\n'), 0, 0) == name;
        });
        ASSERT_NE(section, sections.end()) << "no section for " << name.toStdString();
        // Below the heading: each option gets its own paragraph, not just a mention in the synopsis.
        const QString body =
            section->left(section->indexOf(QLatin1String("\n.SH "))).section(QLatin1Char('\n'), 1);
        for (const QString& option : helpOptions(name)) {
            if (option == QLatin1String("-h") || option == QLatin1String("--help"))
                continue; // described once
            // A dash counts as part of a word here, so "--no" would not be satisfied by
            // "--no-mipmaps". The option is escaped before it replaces the marker.
            static const QRegularExpression word(QStringLiteral("(^|[^A-Za-z0-9-])%1($|[^A-Za-z0-9-])"));
            EXPECT_TRUE(
                body.contains(QRegularExpression(word.pattern().arg(QRegularExpression::escape(option)))))
                << name.toStdString() << " " << option.toStdString() << " is not in its section";
        }
    }
    for (const char* heading : {"\n.SH EXIT STATUS\n", "\n.SH ENVIRONMENT\n", "\n.SH JSON OUTPUT\n"})
        EXPECT_TRUE(page.contains(QLatin1String(heading))) << heading;
    EXPECT_TRUE(page.contains(QLatin1String(".BR -h \" and \" --help"))) << "help is described once for all";
}

TEST(Completion, IsValidBash) {
    // With -n bash parses the script without running it, so this catches syntax errors and nothing
    // more.
    const Outcome check = run(QStringLiteral("bash"), {QStringLiteral("-n"), buildFile(Completion)});
    EXPECT_EQ(check.status, 0);
    EXPECT_TRUE(check.err.isEmpty()) << check.err.toStdString();
}

TEST(Completion, CompletesCommandsAndEachCommandsOptions) {
    // The prefix must lead to a single command, so a new one that starts with "ex" needs this
    // expectation changed.
    EXPECT_EQ(complete({QStringLiteral("tarnwick"), QStringLiteral("ex")}),
              QStringList{QStringLiteral("extract")});
    const QStringList names = commandNames();
    // An empty word asks for everything on offer. The two global options are taken out and both
    // lists sorted, since just the set of commands has to agree with the help.
    QStringList offered = complete({QStringLiteral("tarnwick"), QString()});
    offered.removeAll(QStringLiteral("--help"));
    offered.removeAll(QStringLiteral("--version"));
    QStringList expected = names;
    expected.sort();
    offered.sort();
    EXPECT_EQ(offered, expected);
    for (const QString& name : names) {
        // A single dash brings up a command's options; they are compared as sets, so an option
        // missing on either side fails but the order is free.
        const QStringList options = complete({QStringLiteral("tarnwick"), name, QStringLiteral("-")});
        EXPECT_EQ(QSet<QString>(options.begin(), options.end()), helpOptions(name)) << name.toStdString();
    }
    // After the bare dashes even a word that starts with a dash is an operand, so the completion
    // must offer nothing.
    EXPECT_TRUE(complete({QStringLiteral("tarnwick"), QStringLiteral("list"), QStringLiteral("--"),
                          QStringLiteral("-")})
                    .isEmpty())
        << "no options after --";
}

} // namespace
