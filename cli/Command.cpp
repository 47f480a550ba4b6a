#include "Command.h"

#include <cstdio>

namespace Tarnwick::Cli {
namespace {

std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

std::vector<InfoProvider>& providerTable() {
    static std::vector<InfoProvider> table;
    return table;
}

} // namespace

const std::vector<Command>& commands() { return commandTable(); }
const std::vector<InfoProvider>& infoProviders() { return providerTable(); }

CommandRegistration::CommandRegistration(Command command) { commandTable().push_back(std::move(command)); }
InfoProviderRegistration::InfoProviderRegistration(InfoProvider provider) {
    providerTable().push_back(std::move(provider));
}

QString printable(const QString& text) {
    QString cleaned = text;
    for (QChar& c : cleaned)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
    return cleaned;
}

void printOut(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void printError(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

int usageError(const QString& message) {
    printError(QStringLiteral("tarnwick: %1\n").arg(message));
    return ExitUsage;
}

} // namespace Tarnwick::Cli
