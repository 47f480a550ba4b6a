/*
 * Builds and reads keyed archives as libplist node trees. When writing, every object is appended
 * to one array and named from then on by its index, so the encode calls set keys on a node that is
 * already in the array; archivedData wraps that array in the top dictionary, serialises it and
 * ends the archiver's use. When reading, fromData checks the outer structure once and hands the
 * parsed tree to a KeyedUnarchiver, which owns it and resolves UIDs against the "$objects" array
 * inside that tree.
 */
#include "KeyedArchive.h"

#include <plist/plist.h>

#include <cstdlib>

namespace Pixmora::Archive {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// Keys beginning with "$" belong to the archive itself; an object's own such keys are escaped.
std::string escapedKey(const QString& key) {
    // A caller's key "$class" becomes "$$class", so it cannot overwrite the class reference that
    // newObject stores. Reading applies the same escape, so writer and reader must change
    // together.
    QByteArray bytes = key.toUtf8();
    if (bytes.startsWith('$')) bytes.prepend('$');
    return bytes.toStdString();
}

// Through the pointer accessor: the copying one asserts on strings with a zero byte inside,
// which a damaged file can hold.
std::optional<QString> plistString(plist_t node) {
    // A missing node counts as no string, so callers can pass the result of a dictionary lookup
    // straight in.
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (!value || length > uint64_t(INT32_MAX)) return std::nullopt;
    return QString::fromUtf8(value, qsizetype(length));
}

} // namespace

// ---- writing

KeyedArchiver::KeyedArchiver() : objects_(plist_new_array()) { append(plist_new_string("$null")); }

// objects_ is null once archivedData has given the array to the top dictionary and freed it there.
KeyedArchiver::~KeyedArchiver() {
    if (objects_) plist_free(objects_);
}

// The array takes ownership of the node. The index of the new last item is its UID: the "$null"
// added by the constructor gets 0, which is what makes kNullUID hold, and the next object gets 1.
UID KeyedArchiver::append(void* node) {
    plist_array_append_item(objects_, node);
    return plist_array_get_size(objects_) - 1;
}

void* KeyedArchiver::objectNode(UID object) const {
    return object < plist_array_get_size(objects_) ? plist_array_get_item(objects_, uint32_t(object)) : nullptr;
}

// Descriptions are cached by the first name alone, so a later chain that starts with the same name
// reuses the chain given first.
UID KeyedArchiver::classDescription(const QStringList& classChain) {
    const QString name = classChain.value(0);
    if (auto it = classes_.find(name); it != classes_.end()) return it->second;
    plist_t description = plist_new_dict();
    plist_dict_set_item(description, "$classname", plist_new_string(utf8(name).c_str()));
    plist_t chain = plist_new_array();
    for (const QString& cls : classChain) plist_array_append_item(chain, plist_new_string(utf8(cls).c_str()));
    plist_dict_set_item(description, "$classes", chain);
    const UID uid = append(description);
    classes_.emplace(name, uid);
    return uid;
}

UID KeyedArchiver::newObject(const QStringList& classChain) {
    // The object goes in first, so an archive reads root-first like the platform's own.
    const UID uid = append(plist_new_dict());
    // A class met for the first time is appended here, after its object: in a new archive the
    // first object is UID 1 and its class description UID 2, and later objects of that class refer
    // to 2 again.
    plist_dict_set_item(objectNode(uid), "$class", plist_new_uid(classDescription(classChain)));
    return uid;
}

// The object must be a UID from newObject or dictionary, since only dictionary nodes take keys.
// Setting a key again replaces its earlier value.
void KeyedArchiver::encodeUInt(UID object, const QString& key, quint64 value) {
    plist_dict_set_item(objectNode(object), escapedKey(key).c_str(), plist_new_uint(value));
}

void KeyedArchiver::encodeBool(UID object, const QString& key, bool value) {
    plist_dict_set_item(objectNode(object), escapedKey(key).c_str(), plist_new_bool(value ? 1 : 0));
}

void KeyedArchiver::encodeBytes(UID object, const QString& key, const QByteArray& bytes) {
    plist_dict_set_item(objectNode(object), escapedKey(key).c_str(),
                        plist_new_data(bytes.constData(), uint64_t(bytes.size())));
}

// Writes a reference, not a copy: several keys may name the same object, and kNullUID stands for
// nil.
void KeyedArchiver::encodeObject(UID object, const QString& key, UID value) {
    plist_dict_set_item(objectNode(object), escapedKey(key).c_str(), plist_new_uid(value));
}

// Each call appends a new entry, so equal texts get separate UIDs; keep the UID to share one
// string.
UID KeyedArchiver::string(const QString& text) { return append(plist_new_string(utf8(text).c_str())); }

UID KeyedArchiver::dictionary(const std::vector<std::pair<QString, UID>>& entries) {
    const UID uid = newObject({QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDictionary"),
                               QStringLiteral("NSObject")});
    plist_t keys = plist_new_array();
    plist_t values = plist_new_array();
    // Position i of both arrays forms one entry, so they are filled in step. With a single entry
    // whose value is string UID 1, the dictionary becomes 2, its class description 3 and the key
    // string 4.
    for (const auto& [key, value] : entries) {
        plist_array_append_item(keys, plist_new_uid(string(key)));
        plist_array_append_item(values, plist_new_uid(value));
    }
    plist_dict_set_item(objectNode(uid), "NS.keys", keys);
    plist_dict_set_item(objectNode(uid), "NS.objects", values);
    return uid;
}

// Call this once and last: it gives the object array away, so nothing can be added afterwards.
QByteArray KeyedArchiver::archivedData(UID root) {
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top, "$version", plist_new_uint(100000));
    plist_t topKeys = plist_new_dict();
    plist_dict_set_item(topKeys, "root", plist_new_uid(root));
    plist_dict_set_item(top, "$top", topKeys);
    plist_dict_set_item(top, "$objects", objects_);
    // The top dictionary owns the array now; without this the destructor would free it a second
    // time.
    objects_ = nullptr;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(top, &bytes, &length);
    // The buffer belongs to libplist, so the bytes are copied out before it is released. It stays
    // null when serialising fails, which gives the empty result.
    QByteArray result = bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
    if (bytes) plist_to_bin_free(bytes);
    plist_free(top);
    return result;
}

// ---- reading

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromData(const QByteArray& data) {
    // An 8-byte header and a 32-byte trailer make 40 bytes the least a binary property list can
    // have. The upper bound keeps the cast to uint32_t from cutting the size.
    if (data.size() < 40 || !data.startsWith("bplist00") || data.size() > qsizetype(UINT32_MAX)) return std::nullopt;
    plist_t plist = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &plist);
    if (!plist) return std::nullopt;
    // The tree has no owner until the KeyedUnarchiver is made at the end, so each failed check
    // from here on must free it. Nodes looked up in it are borrowed and go with it.
    auto fail = [&]() -> std::optional<KeyedUnarchiver> {
        plist_free(plist);
        return std::nullopt;
    };
    if (plist_get_node_type(plist) != PLIST_DICT) return fail();
    // An empty optional differs from any string, so a missing "$archiver" fails here as well.
    if (plistString(plist_dict_get_item(plist, "$archiver")) != QStringLiteral("NSKeyedArchiver")) return fail();
    plist_t objects = plist_dict_get_item(plist, "$objects");
    plist_t top = plist_dict_get_item(plist, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return fail();
    plist_t rootNode = plist_dict_get_item(top, "root");
    if (!rootNode || plist_get_node_type(rootNode) != PLIST_UID) return fail();
    uint64_t root = 0;
    plist_get_uid_val(rootNode, &root);
    // The root must be a real entry: with five objects, 1 to 4 are accepted.
    if (root == kNullUID || root >= plist_array_get_size(objects)) return fail();
    return KeyedUnarchiver(plist, objects, root);
}

// Takes ownership of plist; objects is a node inside it and is never freed by itself.
KeyedUnarchiver::KeyedUnarchiver(void* plist, void* objects, UID root)
    : plist_(plist), objects_(objects), root_(root) {}

KeyedUnarchiver::KeyedUnarchiver(KeyedUnarchiver&& other) noexcept
    : plist_(other.plist_), objects_(other.objects_), root_(other.root_) {
    // The moved-from reader must let go of the tree, or both destructors would free it. Its
    // lookups then find no object.
    other.plist_ = nullptr;
    other.objects_ = nullptr;
}

KeyedUnarchiver::~KeyedUnarchiver() {
    if (plist_) plist_free(plist_);
}

// This bounds check lets the other methods pass in UIDs taken straight from the archive.
void* KeyedUnarchiver::objectNode(UID object) const {
    if (!objects_ || object >= plist_array_get_size(objects_)) return nullptr;
    return plist_array_get_item(objects_, uint32_t(object));
}

// Takes two steps: the object's "$class" gives a UID, and that entry's "$classname" gives the
// name. A plain string object has no class, so its name is empty.
QString KeyedUnarchiver::className(UID object) const {
    plist_t node = objectNode(object);
    if (!node || plist_get_node_type(node) != PLIST_DICT) return {};
    plist_t cls = plist_dict_get_item(node, "$class");
    if (!cls || plist_get_node_type(cls) != PLIST_UID) return {};
    uint64_t uid = 0;
    plist_get_uid_val(cls, &uid);
    plist_t description = objectNode(uid);
    if (!description || plist_get_node_type(description) != PLIST_DICT) return {};
    return plistString(plist_dict_get_item(description, "$classname")).value_or(QString());
}

// True for a value of whatever type, so it tells a key of the wrong type from an absent one, where
// the decode methods give none for both.
bool KeyedUnarchiver::containsKey(UID object, const QString& key) const {
    plist_t node = objectNode(object);
    return node && plist_get_node_type(node) == PLIST_DICT && plist_dict_get_item(node, escapedKey(key).c_str());
}

namespace {
// A value of another type counts as absent, so the getter called afterwards meets the type it
// expects.
plist_t valueFor(plist_t node, const QString& key, plist_type type) {
    if (!node || plist_get_node_type(node) != PLIST_DICT) return nullptr;
    plist_t value = plist_dict_get_item(node, escapedKey(key).c_str());
    return value && plist_get_node_type(value) == type ? value : nullptr;
}
} // namespace

std::optional<quint64> KeyedUnarchiver::decodeUInt(UID object, const QString& key) const {
    plist_t value = valueFor(objectNode(object), key, PLIST_UINT);
    if (!value) return std::nullopt;
    uint64_t number = 0;
    plist_get_uint_val(value, &number);
    return number;
}

std::optional<bool> KeyedUnarchiver::decodeBool(UID object, const QString& key) const {
    plist_t value = valueFor(objectNode(object), key, PLIST_BOOLEAN);
    if (!value) return std::nullopt;
    uint8_t flag = 0;
    plist_get_bool_val(value, &flag);
    return flag != 0;
}

std::optional<QByteArray> KeyedUnarchiver::decodeBytes(UID object, const QString& key) const {
    plist_t value = valueFor(objectNode(object), key, PLIST_DATA);
    if (!value) return std::nullopt;
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(value, &bytes, &length);
    QByteArray result = bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
    // The getter allocates a copy that the caller must release.
    std::free(bytes);
    return result;
}

std::optional<UID> KeyedUnarchiver::decodeObject(UID object, const QString& key) const {
    plist_t value = valueFor(objectNode(object), key, PLIST_UID);
    if (!value) return std::nullopt;
    uint64_t uid = 0;
    plist_get_uid_val(value, &uid);
    // Nil passes as kNullUID, distinct from none; another UID is returned only if it names an
    // entry, so it can be used in further lookups.
    if (uid != kNullUID && !objectNode(uid)) return std::nullopt;
    return uid;
}

std::optional<QString> KeyedUnarchiver::stringObject(UID object) const {
    plist_t node = objectNode(object);
    // Entry 0 is itself the plain string "$null" and would otherwise be read as text.
    if (!node || object == kNullUID) return std::nullopt;
    if (plist_get_node_type(node) == PLIST_STRING) return plistString(node);
    if (plist_get_node_type(node) == PLIST_DICT) return plistString(plist_dict_get_item(node, "NS.string"));
    return std::nullopt;
}

std::optional<std::vector<std::pair<UID, UID>>> KeyedUnarchiver::dictionaryEntries(UID object) const {
    const QString cls = className(object);
    if (cls != QLatin1String("NSMutableDictionary") && cls != QLatin1String("NSDictionary")) return std::nullopt;
    // className gives a name only for a dictionary node, so this node needs no further test.
    plist_t node = objectNode(object);
    plist_t keys = plist_dict_get_item(node, "NS.keys");
    plist_t values = plist_dict_get_item(node, "NS.objects");
    if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY || plist_get_node_type(values) != PLIST_ARRAY ||
        plist_array_get_size(keys) != plist_array_get_size(values))
        return std::nullopt;
    std::vector<std::pair<UID, UID>> entries;
    for (uint32_t i = 0; i < plist_array_get_size(keys); ++i) {
        plist_t key = plist_array_get_item(keys, i);
        plist_t value = plist_array_get_item(values, i);
        // One malformed pair rejects the whole dictionary rather than dropping that entry.
        if (plist_get_node_type(key) != PLIST_UID || plist_get_node_type(value) != PLIST_UID) return std::nullopt;
        uint64_t k = 0, v = 0;
        plist_get_uid_val(key, &k);
        plist_get_uid_val(value, &v);
        if (!objectNode(k) || !objectNode(v)) return std::nullopt;
        entries.emplace_back(k, v);
    }
    return entries;
}

} // namespace Pixmora::Archive
