/*
 * Runs a command line by looking up its first word in a table that static registration objects
 * fill before main() starts. runCommandLine() resets the output mode, finds the command and hands
 * its arguments to prepare(), which takes out the common options, checks the others and brings
 * them into one form; only then does the command's own function run. The mode is shared by the
 * whole process, and commands read it through outputMode(). Text output goes through functions
 * that replace control characters, apart from the two meant for finished bytes and terminal
 * control.
 */
#include "Command.h"

#include <algorithm>
#include <cstdio>

namespace Tarnwick::Cli {
namespace {

// A static inside a function, because registrations in other files may run before this file's own
// statics are initialised; the first call builds the table, whoever makes it.
std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

std::vector<InfoProvider>& providerTable() {
    static std::vector<InfoProvider> table;
    return table;
}

OutputMode& currentMode() {
    static OutputMode mode;
    return mode;
}

const Option HelpOption{QStringLiteral("-h, --help"), QStringLiteral("Shows this help.")};

// The dispatcher's own options, each with the flag that asks for it.
struct CommonOption {
    CommonOptions flag;
    Option option;
    // Points at the member of OutputMode to switch on, so prepare() can set any of them with the
    // same line.
    bool OutputMode::*setting;
};
const CommonOption CommonOptionTable[] = {
    {TakesJson,
     {QStringLiteral("--json"), QStringLiteral("Prints one JSON document (see JSON OUTPUT in tarnwick(1)).")},
     &OutputMode::json},
    {TakesQuiet,
     {QStringLiteral("-q, --quiet"), QStringLiteral("Prints no progress and no line per item.")},
     &OutputMode::quiet},
    {TakesVerbose,
     {QStringLiteral("-v, --verbose"), QStringLiteral("Prints a line for every item.")},
     &OutputMode::verbose},
};

// "-o, --output" names the two spellings "-o" and "--output".
QStringList spellingsOf(const Option& option) {
    QStringList spellings;
    for (const QString& spelling : option.flags.split(QLatin1Char(','), Qt::SkipEmptyParts))
        spellings << spelling.trimmed();
    return spellings;
}

// Returns a pointer into `options`, so the caller must keep that vector alive while using it; null
// means no match. `valueAttached` is written only on a match.
const Option* declaredOption(const std::vector<Option>& options, const QString& argument,
                             bool* valueAttached) {
    for (const Option& option : options)
        for (const QString& spelling : spellingsOf(option)) {
            if (argument == spelling) {
                *valueAttached = false;
                return &option;
            }
            // Only a long spelling of an option with a value may carry it after "=".
            // "--output=DIR" matches, while "-o=DIR" and "--json=1" match nothing and are refused
            // as unknown.
            if (!option.value.isEmpty() && spelling.startsWith(QLatin1String("--")) &&
                argument.startsWith(spelling + QLatin1Char('='))) {
                *valueAttached = true;
                return &option;
            }
        }
    return nullptr;
}

void printOverview() {
    QString text = QStringLiteral("usage: tarnwick COMMAND [ARGUMENTS]\n"
                                  "       tarnwick help COMMAND | COMMAND --help\n"
                                  "       tarnwick --help | --version\n\ncommands:\n");
    std::vector<const Command*> sorted;
    for (const Command& command : commands())
        sorted.push_back(&command);
    // Registration order depends on static initialisation across files, so the list is sorted for
    // a stable result. Sorting pointers leaves the table as it is.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const Command* command : sorted)
        text += QStringLiteral("  %1\n      %2\n").arg(command->synopsis, command->summary);
    printOut(text);
}

// Takes the dispatcher's options out of `arguments` and checks the others against the
// command's declarations. Returns -1 to run the command, else the exit status.
int prepare(const Command& command, QStringList& arguments) {
    // Kept in a local because `option` below points into it.
    const std::vector<Option> options = helpOptions(command);
    QStringList kept;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" is an operand, as is everything after "--".
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            kept << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            // A command without options of its own is handed operands only.
            if (!command.options.empty()) kept << argument;
            continue;
        }
        bool valueAttached = false;
        const Option* option = declaredOption(options, argument, &valueAttached);
        if (!option)
            return usageError(QStringLiteral("%1: unknown option '%2'\nusage: tarnwick %3")
                                  .arg(command.name, printable(argument), command.synopsis));
        // Help wins at once: arguments after it are not looked at, but an unknown option before it
        // has already ended the call.
        if (option->flags == HelpOption.flags) {
            printOut(commandHelp(command));
            return ExitOK;
        }
        const CommonOption* common = nullptr;
        // The flag is tested too, so a command that declares the same spelling itself without
        // asking for the common option receives it as its own.
        for (const CommonOption& candidate : CommonOptionTable)
            if ((command.commonOptions & candidate.flag) && option->flags == candidate.option.flags)
                common = &candidate;
        if (common) {
            currentMode().*common->setting = true;
            continue;
        }
        if (valueAttached) { // "--output=DIR" is passed on as "--output" "DIR"
            // Splits at the first "=", so "--output=a=b" becomes "--output" and "a=b".
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            kept << argument.left(equals) << argument.mid(equals + 1);
            continue;
        }
        kept << argument;
        if (!option->value.isEmpty()) {
            if (i + 1 == arguments.size())
                return usageError(
                    QStringLiteral("%1: %2 needs a value (%3)\nusage: tarnwick %4")
                        .arg(command.name, printable(argument), option->value, command.synopsis));
            // The value is taken here whatever it looks like, so in "-o --json" the second word is
            // the value of "-o" and not an option.
            kept << arguments[++i];
        }
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (currentMode().quiet && currentMode().verbose)
        return usageError(QStringLiteral("%1: --quiet and --verbose exclude each other").arg(command.name));
    // The caller's list changes only on success.
    arguments = kept;
    return -1;
}

int runHelp(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        printOverview();
        return ExitOK;
    }
    if (arguments.size() != 1) return usageError(QStringLiteral("usage: tarnwick help [COMMAND]"));
    const Command* command = commandNamed(arguments.first());
    if (!command)
        return usageError(QStringLiteral("help: unknown command '%1' (see 'tarnwick help')")
                              .arg(printable(arguments.first())));
    printOut(commandHelp(*command));
    return ExitOK;
}

const CommandRegistration helpCommand({QStringLiteral("help"), QStringLiteral("help [COMMAND]"),
                                       QStringLiteral("Lists the commands, or shows how to use one."),
                                       runHelp});

} // namespace

const OutputMode& outputMode() {
    return currentMode();
}
const std::vector<Command>& commands() {
    return commandTable();
}
const std::vector<InfoProvider>& infoProviders() {
    return providerTable();
}

// Returns the first match, so of two commands with one name the later registration is never
// reached. The pointer is into the table and would dangle if a registration made the vector grow.
const Command* commandNamed(const QString& name) {
    for (const Command& command : commands())
        if (command.name == name) return &command;
    return nullptr;
}

CommandRegistration::CommandRegistration(Command command) {
    commandTable().push_back(std::move(command));
}
InfoProviderRegistration::InfoProviderRegistration(InfoProvider provider) {
    providerTable().push_back(std::move(provider));
}

// The command's own options come first, and declaredOption() takes the first match, so they win
// over common ones with the same spelling.
std::vector<Option> helpOptions(const Command& command) {
    std::vector<Option> options = command.options;
    for (const CommonOption& common : CommonOptionTable)
        if (command.commonOptions & common.flag) options.push_back(common.option);
    options.push_back(HelpOption);
    return options;
}

QString commandHelp(const Command& command) {
    QString text =
        QStringLiteral("usage: tarnwick %1\n\n%2\n\noptions:\n").arg(command.synopsis, command.summary);
    for (const Option& option : helpOptions(command)) {
        // Four spaces stand in for a short spelling such as "-q, ", so the long ones line up.
        QString flags = option.flags.startsWith(QLatin1String("--")) ? QStringLiteral("    ") + option.flags
                                                                     : option.flags;
        if (!option.value.isEmpty()) flags += QLatin1Char(' ') + option.value;
        // The negative width pads on the right to 24 characters; longer flags are not cut and push
        // the description along.
        text += QStringLiteral("  %1  %2\n").arg(flags, -24).arg(option.description);
    }
    return text;
}

int runCommandLine(const QStringList& commandLine) {
    // Without the reset, a second call in the same process would inherit the options of the first.
    currentMode() = OutputMode();
    if (commandLine.isEmpty()) {
        printOverview();
        // The same text as for --help, but a missing command counts as a usage error.
        return ExitUsage;
    }
    const QString& name = commandLine.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        printOverview();
        return ExitOK;
    }
    const Command* command = commandNamed(name);
    if (!command)
        return usageError(QStringLiteral("unknown command '%1' (see 'tarnwick help')").arg(printable(name)));
    QStringList arguments = commandLine.mid(1);
    // Exit statuses start at 0, so -1 from prepare() can mean "go on".
    if (const int status = prepare(*command, arguments); status >= 0) return status;
    return command->run(arguments);
}

QString printable(const QString& text) {
    QString cleaned = text;
    // Line feeds and tabs are replaced here as well, unlike in terminalSafe(), so a name stays on
    // one line.
    for (QChar& c : cleaned)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
    return cleaned;
}

namespace {

// What the print functions write: line feeds and tabs are the output's own, any other control
// character can only have come from a name that missed printable().
QByteArray terminalSafe(const QString& text) {
    QString cleaned = text;
    for (QChar& c : cleaned)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            c = QLatin1Char('?');
    return cleaned.toUtf8();
}

void write(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

} // namespace

void printOutUtf8(const QByteArray& utf8) {
    write(stdout, utf8);
}
void printOut(const QString& text) {
    write(stdout, terminalSafe(text));
}
void printError(const QString& text) {
    write(stderr, terminalSafe(text));
}
// Skips terminalSafe(), so names put into `text` must go through printable() first.
void printTerminalControl(const QString& text) {
    write(stderr, text.toUtf8());
}

// Line feeds in `message` are printed as they are, hence the printable() around user input in the
// callers above.
int usageError(const QString& message) {
    printError(QStringLiteral("tarnwick: %1\n").arg(message));
    return ExitUsage;
}

} // namespace Tarnwick::Cli
