/*
 * Builds the entries that info providers collect about a file and prints a finished list, either
 * as "label: text" lines or as one JSON object with the path added.
 */
#include "InfoFields.h"
#include "../Command.h"
#include "../JsonOutput.h"

#include <QJsonObject>

namespace Tarnwick::Cli {

InfoField infoNumber(const QString& label, const QString& key, qint64 value) {
    return {label, key, QJsonValue(value), QString::number(value)};
}

InfoField infoText(const QString& label, const QString& key, const QString& value) {
    return {label, key, value, printable(value)};
}

int printInfoFields(const std::vector<InfoField>& fields) {
    QString out;
    for (const InfoField& field : fields)
        if (!field.label.isEmpty()) out += field.label + QStringLiteral(": ") + field.text + QLatin1Char('\n');
    printOut(out);
    return ExitOK;
}

int printInfoFieldsJson(const QString& path, const std::vector<InfoField>& fields) {
    QJsonObject object{{QStringLiteral("path"), path}};
    // insert replaces an existing value: of two fields with one key the later stays, and a field
    // with the key path would overwrite the file's path.
    for (const InfoField& field : fields)
        if (!field.key.isEmpty()) object.insert(field.key, field.value);
    printJson(object);
    return ExitOK;
}

} // namespace Tarnwick::Cli
