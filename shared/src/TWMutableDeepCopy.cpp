/*
 * Rebuilds nested variant containers so that the copy has its own storage. The QVariant overload
 * picks the branch by stored type and hands containers to the typed overloads, which call it again
 * for each element, so the recursion goes as deep as the nesting.
 */
#include "shared/TWMutableDeepCopy.h"

#include <QStringList>

namespace TWMutableDeepCopy {

QVariant deepMutableCopy(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        return deepMutableCopy(value.toList());
    case QMetaType::QVariantMap:
        return deepMutableCopy(value.toMap());
    case QMetaType::QVariantHash:
        return deepMutableCopy(value.toHash());
    case QMetaType::QStringList: {
        QStringList copy;
        // Plain QString copies would share their data; building from pointer and length makes a
        // new buffer.
        for (const QString& s : value.toStringList())
            copy << QString(s.constData(), s.size());
        return copy;
    }
    case QMetaType::QString: {
        const QString s = value.toString();
        // The test keeps a null string null instead of turning it into an empty one.
        return s.isNull() ? QVariant(QString()) : QVariant(QString(s.constData(), s.size()));
    }
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return QByteArray(b.constData(), b.size());
    }
    default:
        // Numbers, dates, invalid variants and other types not listed above come back as ordinary
        // variant copies.
        return value;
    }
}

QVariantList deepMutableCopy(const QVariantList& list) {
    QVariantList copy;
    copy.reserve(list.size());
    for (const QVariant& element : list)
        copy.append(deepMutableCopy(element));
    return copy;
}

QVariantMap deepMutableCopy(const QVariantMap& map) {
    QVariantMap copy;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        copy.insert(QString(it.key().constData(), it.key().size()), deepMutableCopy(it.value()));
    return copy;
}

QVariantHash deepMutableCopy(const QVariantHash& hash) {
    QVariantHash copy;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        copy.insert(QString(it.key().constData(), it.key().size()), deepMutableCopy(it.value()));
    return copy;
}

} // namespace TWMutableDeepCopy
