#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

namespace Gamewarden {

// Property lists as QVariant trees: dictionaries are QVariantMap, arrays QVariantList,
// strings QString, integers qint64/quint64, reals double, booleans bool, data QByteArray,
// dates QDateTime.

// Reads an XML or binary property list; nullopt when the bytes are not one.
std::optional<QVariant> propertyListFromData(const QByteArray& bytes);
std::optional<QVariant> propertyListFromFile(const QString& path);

// Writes an XML property list (UTF-8, line feeds). Empty on a value that has no plist form.
QByteArray xmlPropertyListData(const QVariant& value);

} // namespace Gamewarden
