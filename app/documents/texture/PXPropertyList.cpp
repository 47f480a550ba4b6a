/*
 * Turns the bytes of an XML property list into nested QVariants by recursive descent over a single
 * QXmlStreamReader. readFile passes the file's bytes to read, which steps into the plist element
 * and its first child; readValue converts that element and comes back to itself through
 * readChildren for what a dict or array holds. The calls share the reader's position, so each one
 * has to consume its element up to the end tag before it returns a value. A fault at any depth
 * makes the whole result nullopt, never a partial tree.
 */
#include "app/documents/texture/PXPropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace PXPropertyList {
namespace {

// Bounds the recursion, so that deeply nested input is refused instead of using up the stack. The
// top value has depth 0, so depth 64 is still read and 65 is not.
constexpr int MaximumDepth = 64;

std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth);

// Reads the elements inside the current one until its end; false on a fault.
template <typename Each>
bool readChildren(QXmlStreamReader& xml, Each each) {
    while (xml.readNextStartElement())
        if (!each()) return false;
    // The loop ends both at the current element's end tag and on a parse error; only hasError
    // tells the two apart.
    return !xml.hasError();
}

std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth) {
    if (depth > MaximumDepth) return std::nullopt;
    const QStringView name = xml.name();
    if (name == u"dict") {
        QVariantMap map;
        QString key;
        bool haveKey = false;
        const bool ok = readChildren(xml, [&] {
            if (!haveKey) {
                if (xml.name() != u"key") return false;
                key = xml.readElementText();
                haveKey = true;
                return true;
            }
            std::optional<QVariant> value = readValue(xml, depth + 1);
            if (!value) return false;
            map.insert(key, *value);
            haveKey = false;
            return true;
        });
        // A key still waiting here means that the dict ended before the key's value came.
        if (!ok || haveKey) return std::nullopt;
        return QVariant(map);
    }
    if (name == u"array") {
        QVariantList list;
        const bool ok = readChildren(xml, [&] {
            std::optional<QVariant> value = readValue(xml, depth + 1);
            if (value) list << *value;
            return value.has_value();
        });
        if (!ok) return std::nullopt;
        return QVariant(list);
    }
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        xml.skipCurrentElement();
        return QVariant(value);
    }
    // What is left holds text only: readElementText raises an error when it meets a child element.
    const QString text = xml.readElementText();
    if (xml.hasError()) return std::nullopt;
    if (name == u"string") return QVariant(text);
    if (name == u"integer") {
        bool ok = false;
        const qlonglong value = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (name == u"real") {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (name == u"data") return QVariant(QByteArray::fromBase64(text.toLatin1()));
    if (name == u"date") return QVariant(QDateTime::fromString(text.trimmed(), Qt::ISODate));
    return std::nullopt;
}

} // namespace

std::optional<QVariant> read(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"plist") return std::nullopt;
    if (!xml.readNextStartElement()) return std::nullopt;
    return readValue(xml, 0);
}

std::optional<QVariant> readFile(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return read(file.readAll());
}

} // namespace PXPropertyList
