// What `info` says about a file, as one list that makes both the text and the JSON form, so
// the two cannot disagree.
#pragma once

#include <QJsonValue>
#include <QString>

#include "../Command.h"
#include <optional>
#include <vector>

namespace Tarnwick::Cli {

struct InfoField {
    QString label; // printed as "label: text"; empty for a value only the JSON form carries
    QString key;   // the JSON key; empty for a line only the text form prints
    QJsonValue value;
    QString text;
};

InfoField infoNumber(const QString& label, const QString& key, qint64 value);
InfoField infoText(const QString& label, const QString& key, const QString& value);

// A provider's facts, or nothing with `problem` filled for the error line.
using InfoFacts = std::optional<std::vector<InfoField>>;

int printInfoFields(const std::vector<InfoField>& fields);
int printInfoFieldsJson(const QString& path, const std::vector<InfoField>& fields);

// The text and JSON printers of a provider over one facts function
// `InfoFacts Facts(const QString& path, QString* problem)`.
template <auto Facts>
int printFacts(const QString& path) {
    QString problem;
    const InfoFacts facts = Facts(path, &problem);
    return facts ? printInfoFields(*facts) : usageError(problem);
}
template <auto Facts>
int printFactsJson(const QString& path) {
    QString problem;
    const InfoFacts facts = Facts(path, &problem);
    return facts ? printInfoFieldsJson(path, *facts) : usageError(problem);
}

} // namespace Tarnwick::Cli
