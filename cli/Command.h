#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace Tarnwick::Cli {

// Exit statuses shared by every command.
enum ExitStatus : int { ExitOK = 0, ExitPartial = 1, ExitUsage = 2 };

// One option a command takes, as its help shows it: "-o, --output" with the value "DIR".
// The dispatcher refuses any option a command does not declare.
struct Option {
    QString flags;       // "-o, --output" or "--no-mipmaps"
    QString description; // one sentence
    QString value = {};  // the value's name when the option takes one: "DIR"
};

// Options the dispatcher handles itself for the commands that ask for them; the command reads
// the outcome from outputMode().
enum CommonOptions : unsigned {
    NoCommonOptions = 0,
    TakesJson = 1,    // --json: one JSON document on standard output
    TakesQuiet = 2,   // -q, --quiet: no progress and no per-item lines
    TakesVerbose = 4, // -v, --verbose: a line per item
};

// One `tarnwick NAME ...` command. Each command file registers itself with a static
// CommandRegistration, so commands are added without touching the dispatcher. Every command
// gets -h/--help from its registration; -- ends the options (and is passed on to the commands
// that declare options, whose parsers take what follows as operands).
struct Command {
    QString name;
    QString synopsis; // "list [--all] [--long] PACKAGE"
    QString summary;  // one line for `tarnwick help`
    std::function<int(const QStringList& arguments)> run;
    std::vector<Option> options = {};
    unsigned commonOptions = NoCommonOptions;
};

// What the common options of the running command asked for.
struct OutputMode {
    bool json = false;
    bool quiet = false;
    bool verbose = false;
};
const OutputMode& outputMode();

// `tarnwick info FILE` asks every provider in turn; the first that recognises the file prints.
// A provider without printJson has no JSON form.
struct InfoProvider {
    QString name;
    std::function<bool(const QString& path)> recognises;
    std::function<int(const QString& path)> print;
    std::function<int(const QString& path)> printJson = {};
};

const std::vector<Command>& commands();
const std::vector<InfoProvider>& infoProviders();
const Command* commandNamed(const QString& name);

struct CommandRegistration {
    explicit CommandRegistration(Command command);
};
struct InfoProviderRegistration {
    explicit InfoProviderRegistration(InfoProvider provider);
};

// Runs `tarnwick ARGUMENTS...`: the command named first, after the dispatcher's own options
// (help, the common options, unknown options refused with the usage line).
int runCommandLine(const QStringList& arguments);
// "usage: tarnwick SYNOPSIS", the summary and the options, as --help prints them.
QString commandHelp(const Command& command);
// The options the help of `command` lists, common ones and --help included.
std::vector<Option> helpOptions(const Command& command);

// A name or path from a package or the file system as it may be printed: control characters
// (escape sequences among them) become "?", so a name cannot play tricks on a terminal.
QString printable(const QString& text);

// Write `text` to standard output or error as UTF-8. Control characters other than line feed
// and tab are written as "?" even when a name missed printable(), so nothing printed can
// control the terminal.
void printOut(const QString& text);
void printError(const QString& text);
// Bytes written as they are: JSON (which escapes control characters itself).
void printOutUtf8(const QByteArray& utf8);
// Terminal control of the tool's own, such as redrawing a progress line, on standard error.
void printTerminalControl(const QString& text);
// "tarnwick: MESSAGE" on standard error; returns ExitUsage.
int usageError(const QString& message);

} // namespace Tarnwick::Cli
