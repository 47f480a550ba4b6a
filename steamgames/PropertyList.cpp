/*
 * Converts between libplist node trees and QVariant values, for both reading and writing. Reading
 * scans the bytes for zero characters in binary strings, lets libplist parse them and then copies
 * the tree into Qt types; writing builds a tree and serialises it as XML. Both directions recurse
 * with a depth count and give up as a whole when one element cannot be converted. Trees are held
 * by PlistPtr, while strings and buffers that libplist allocates are copied and freed by hand.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <memory>
#include <plist/plist.h>

namespace Gamewarden {
namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kPlistEpochOffset = 978307200;
// Bounds the recursion so deeply nested input cannot exhaust the stack. The root is depth 0, so a
// value at depth 65 fails.
constexpr int kMaxDepth = 64;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Takes ownership of text allocated by libplist: it is copied first and then freed, so the caller
// must not use the pointer again.
QString takeString(char* text) {
    QString result = QString::fromUtf8(text);
    free(text);
    return result;
}

// The node stays owned by its tree. An empty result from any child is passed straight up, so a
// caller gets a full conversion or nothing.
std::optional<QVariant> toVariant(plist_t node, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // libplist keeps negative integers as their two's-complement pattern.
        return QVariant(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        // The pointer accessor: the copying one asserts on a string holding a zero byte, which
        // a damaged binary list can carry.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (text == nullptr || length > uint64_t(INT32_MAX)) return std::nullopt;
        return QVariant(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        free(bytes);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // The stored seconds count from 2001, so 0 becomes 978307200000 ms in Unix time.
        // Microseconds are cut to whole milliseconds.
        const qint64 ms = (qint64(seconds) + kPlistEpochOffset) * 1000 + micros / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!item) return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        // The iterator is allocated by libplist, so both ways out of the loop must free it.
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key marks the end of the dictionary.
            if (!key) break;
            // The key is a copy that has to be freed, and this happens before the value is
            // examined, so a failed value does not leak it.
            const QString name = takeString(key);
            auto item = value ? toVariant(value, depth + 1) : std::nullopt;
            if (!item) {
                free(it);
                return std::nullopt;
            }
            map.insert(name, *item);
        }
        free(it);
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// Returns a new node that the caller owns, or null for an unsupported type or too much depth.
// Containers hand that null upwards after freeing what they have built.
plist_t fromVariant(const QVariant& value, int depth) {
    if (depth > kMaxDepth) return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        // The reverse of the reading step: 1.5 s after the start of 2001 gives 1500 ms, stored as
        // 1 second and 500000 microseconds.
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t node = fromVariant(item, depth + 1);
            if (!node) {
                // Freeing the array also frees the items appended so far, because appending passes
                // ownership to it.
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = fromVariant(it.value(), depth + 1);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

// libplist asserts (and so aborts the process) when a string or key it hands out holds a zero
// byte, which a damaged binary list can carry. Such lists are refused before libplist sees
// them: this walks the object table of the binary layout and looks inside every ASCII and
// UTF-16 string object. Anything it cannot follow is left to libplist's own checks.
uint64_t readBigEndian(const uint8_t* p, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = value << 8 | p[i];
    return value;
}

bool binaryListHasZeroInAString(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    // The shortest layout has an 8-byte header and a 32-byte trailer. Passing this test also keeps
    // the subtractions of 32 below from wrapping around.
    if (size < 8 + 32 || !bytes.startsWith("bplist0")) return false;
    const uint8_t* trailer = data + size - 32;
    // The trailer gives the width of a table entry, the number of objects and where the table
    // starts.
    const unsigned offsetWidth = trailer[6];
    const uint64_t objectCount = readBigEndian(trailer + 8, 8);
    const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    // Dividing the room left by the entry width avoids a product that could overflow, and it
    // proves that each table read below stays within the data.
    if (offsetWidth == 0 || offsetWidth > 8 || tableOffset >= size - 32 ||
        objectCount > (size - 32 - tableOffset) / offsetWidth)
        return false;
    for (uint64_t i = 0; i < objectCount; ++i) {
        const uint64_t offset = readBigEndian(data + tableOffset + i * offsetWidth, offsetWidth);
        if (offset >= size) continue;
        const uint8_t marker = data[offset];
        // The high half of the marker is the type, 5 for ASCII and 6 for UTF-16, and the low half
        // is the length: 0x53 is an ASCII string of three characters.
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) continue;
        uint64_t length = marker & 0x0F;
        uint64_t start = offset + 1;
        if (length == 0x0F) { // the length follows as an integer object
            if (start >= size || (data[start] >> 4) != 0x1) continue;
            // The low half is a power of two: 0x10 means one byte, 0x11 two. For 5F 10 14 the
            // length is 20 and the text starts three bytes after the marker.
            const unsigned width = 1u << (data[start] & 0x0F);
            // `start` is below `size` here, so the subtraction cannot wrap.
            if (width > 8 || size - start - 1 < width) continue;
            length = readBigEndian(data + start + 1, width);
            start += 1 + width;
        }
        const unsigned unit = kind == 0x6 ? 2 : 1;
        // The length counts characters, not bytes. Dividing the remaining space by the unit avoids
        // overflow for a huge length.
        if (start > size || length > (size - start) / unit) continue;
        for (uint64_t c = 0; c < length; ++c) {
            const uint8_t* p = data + start + c * unit;
            // A UTF-16 character is zero only if both bytes are; 00 41 is a plain "A".
            if (p[0] == 0 && (unit == 1 || p[1] == 0)) return true;
        }
    }
    return false;
}

} // namespace

std::optional<QVariant> propertyListFromData(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > 0x7FFFFFFF) return std::nullopt;
    // Has to come before parsing, as libplist may abort once it handles such a string.
    if (binaryListHasZeroInAString(bytes)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    // Success is judged by the root alone; libplist leaves it null when it cannot parse the data.
    if (!root) return std::nullopt;
    // From here the tree is freed on return, whether or not the conversion succeeds.
    PlistPtr owner(root);
    return toVariant(root, 0);
}

std::optional<QVariant> propertyListFromFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty result as one with bad contents.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return propertyListFromData(file.readAll());
}

QByteArray xmlPropertyListData(const QVariant& value) {
    PlistPtr root(fromVariant(value, 0));
    // An empty array signals failure, here for a value that has no property-list form.
    if (!root) return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) return {};
    // Copied before the release below, because the buffer belongs to libplist.
    QByteArray result(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return result;
}

} // namespace Gamewarden
