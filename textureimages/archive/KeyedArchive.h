#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Pixmora::Archive {

// Objects of a keyed archive are named by their index in "$objects" (a UID); 0 is "$null".
using UID = quint64;
constexpr UID kNullUID = 0;

// Writes a keyed archive in the platform's form: a binary property list ("bplist00") whose top
// dictionary holds "$archiver", "$version", "$top" and "$objects", with one shared class
// description per class. Scalars are stored inline in their object, objects by UID.
class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // A new object of the class chain (most derived first); its keys are added with encode*.
    UID newObject(const QStringList& classChain);
    void encodeUInt(UID object, const QString& key, quint64 value);
    void encodeBool(UID object, const QString& key, bool value);
    void encodeBytes(UID object, const QString& key, const QByteArray& bytes);
    void encodeObject(UID object, const QString& key, UID value);

    // Plain property-list values, stored directly in "$objects".
    UID string(const QString& text);
    // A dictionary (NSMutableDictionary) of string keys and object values.
    UID dictionary(const std::vector<std::pair<QString, UID>>& entries);

    // The archive with that object as "root"; empty if the property list cannot be written.
    QByteArray archivedData(UID root);

private:
    UID append(void* node);
    UID classDescription(const QStringList& classChain);
    void* objectNode(UID object) const;

    void* objects_;
    std::map<QString, UID> classes_;
};

// Reads a keyed archive written as a binary property list. Every lookup is checked: a UID that
// does not name an object, a key of the wrong type or a nesting deeper than allowed gives none.
class KeyedUnarchiver {
public:
    // None unless the bytes are a binary property list with the keyed-archive structure.
    static std::optional<KeyedUnarchiver> fromData(const QByteArray& data);
    KeyedUnarchiver(KeyedUnarchiver&& other) noexcept;
    KeyedUnarchiver& operator=(KeyedUnarchiver&&) = delete;
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    ~KeyedUnarchiver();

    UID root() const { return root_; }
    // The class name of an archived object (its "$class" description), or empty.
    QString className(UID object) const;
    bool containsKey(UID object, const QString& key) const;
    std::optional<quint64> decodeUInt(UID object, const QString& key) const;
    std::optional<bool> decodeBool(UID object, const QString& key) const;
    std::optional<QByteArray> decodeBytes(UID object, const QString& key) const;
    // The UID stored under the key (kNullUID for nil), or none when absent or not a UID.
    std::optional<UID> decodeObject(UID object, const QString& key) const;
    // The string object (a plain string or an NSMutableString container), or none.
    std::optional<QString> stringObject(UID object) const;
    // The entries of a dictionary object, or none when the object is not one.
    std::optional<std::vector<std::pair<UID, UID>>> dictionaryEntries(UID object) const;

private:
    KeyedUnarchiver(void* plist, void* objects, UID root);
    void* objectNode(UID object) const;

    void* plist_;
    void* objects_;
    UID root_;
};

} // namespace Pixmora::Archive
