#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Tarnwick::Cli {

// Exit statuses shared by every command.
enum ExitStatus : int { ExitOK = 0, ExitPartial = 1, ExitUsage = 2 };

// One `tarnwick NAME ...` command. Each command file registers itself with a static
// CommandRegistration, so commands are added without touching the dispatcher.
struct Command {
    QString name;
    QString synopsis; // "list [--all] [--long] PACKAGE"
    QString summary;  // one line for `tarnwick help`
    std::function<int(const QStringList& arguments)> run;
};

// `tarnwick info FILE` asks every provider in turn; the first that recognises the file prints.
struct InfoProvider {
    QString name;
    std::function<bool(const QString& path)> recognises;
    std::function<int(const QString& path)> print;
};

const std::vector<Command>& commands();
const std::vector<InfoProvider>& infoProviders();

struct CommandRegistration {
    explicit CommandRegistration(Command command);
};
struct InfoProviderRegistration {
    explicit InfoProviderRegistration(InfoProvider provider);
};

// A name or path from a package or the file system as it may be printed: control characters
// (escape sequences among them) become "?", so a name cannot play tricks on a terminal.
QString printable(const QString& text);

// Writes `text` to standard output or error as UTF-8.
void printOut(const QString& text);
void printError(const QString& text);
// "tarnwick: MESSAGE" on standard error; returns ExitUsage.
int usageError(const QString& message);

} // namespace Tarnwick::Cli
