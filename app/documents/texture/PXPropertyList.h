#pragma once
// Reads the XML property lists the application ships (the export presets).
#include <QString>
#include <QVariant>
#include <optional>

namespace PXPropertyList {
// dict -> QVariantMap, array -> QVariantList, string, integer, real, true/false, data, date;
// none when the file cannot be read or is not a well-formed property list.
std::optional<QVariant> readFile(const QString& path);
std::optional<QVariant> read(const QByteArray& xml);
} // namespace PXPropertyList
