#pragma once

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace TWMutableDeepCopy {

// A copy that shares nothing with the original: lists, string lists, maps and hashes are
// rebuilt with the deep copy of every element (keys copied), byte arrays and strings detached;
// other values are copied as they are.
QVariant deepMutableCopy(const QVariant& value);
QVariantList deepMutableCopy(const QVariantList& list);
QVariantMap deepMutableCopy(const QVariantMap& map);
QVariantHash deepMutableCopy(const QVariantHash& hash);

} // namespace TWMutableDeepCopy
