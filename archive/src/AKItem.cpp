/*
 * Holds the data of one file or folder in an archive tree and answers for its name, path, kind and
 * damage. An item keeps a pointer to its package entry and makes the name text anew on request;
 * texts that depend on the extension come from a table shared between items, and rarely set values
 * sit in a block allocated at the first write. setNameFromParcel has to run on a parent before its
 * children, since a child's path length and damage build on the parent's; takeSharedTexts and
 * applyPathDamage then work from what it stored.
 */
#include "AKItem.h"

#include "AKPlatform.h"
#include "parcel/Directory.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// Texts shared by every item of one extension, made once per distinct extension.
struct AKItem::SharedTexts {
    QString nameExtension;
    QString type;
    QString kind;
    AKItemFileType fileType = AKItemOtherFileType;
};

// The optional fields tell a value that was set, even to null, from one that was not and so falls
// back to the entry, the shared texts or the climb up the parents. The plain strings have no
// fallback, so null is enough for them.
struct AKItem::Extras {
    std::optional<QString> name;
    std::optional<QString> nameExtension;
    std::optional<QString> kind;
    std::optional<QString> type;
    std::optional<QString> path;
    QString dimensions;
    QString version;
    QString compression;
    QString hasAlpha;
    QString hasMipmaps;
};

AKItem::AKItem() : AKItem(nullptr, std::nullopt, {}, nullptr) {}

AKItem::AKItem(AKNode* parent, std::optional<std::vector<std::unique_ptr<AKNode>>> children,
               AKSortDescriptors sortDescriptors, AKArchiveFile* container)
    : AKNode(parent, std::move(children), std::move(sortDescriptors), container) {}

AKItem::~AKItem() = default;

AKItem::Extras& AKItem::extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}

namespace {

bool isAscii(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    return true;
}

// What the item's name has always been: the UTF-8 decoder's text, null when it finds an error.
QString decodedName(const char* bytes, size_t length, bool* valid) {
    // Stateless makes a sequence cut off at the end count as an error at once, instead of being
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    *valid = !decoder.hasError();
    if (!*valid) return {};
    return decoded.isNull() ? QStringLiteral("") : decoded;
}

} // namespace

// Keeps the entry pointer and not a copy of the name, so the entry has to outlive the item's use
// of it. The path length is counted in bytes: a parent path of 10 and a name of 4 give 15 with the
// separator.
void AKItem::setNameFromParcel(const Parcel::CDirectoryItem* entry) {
    const char* name = entry ? entry->GetName() : nullptr;
    const size_t length = name ? std::strlen(name) : 0;
    const auto* parentItem = dynamic_cast<const AKItem*>(parent());
    if (parentItem) { // the root's own name is not part of any path below it
        uint64_t pathBytes = 0;
        pathDamage_ = uint8_t(pathDamageBelow(parentItem->pathDamage(), parentItem->pathBytes(), length, &pathBytes));
        // Clamped before narrowing: a plain cast of 4294967301 to 32 bits would leave 5 and make a
        // huge path look short.
        pathBytes_ = pathBytes >= PathBytesSaturated ? PathBytesSaturated : uint32_t(pathBytes);
    }
    entry_ = entry;
    if (!name) return; // stays null
    storedNameIsAscii_ = isAscii(name, length);
    bool valid = true;
    // Plain ASCII is valid UTF-8 already. Other names are decoded here just for the verdict;
    // name() makes the text again when asked.
    if (!storedNameIsAscii_) (void)decodedName(name, length, &valid);
    storedNameIsValid_ = valid;
}

const char* AKItem::storedName() const {
    return entry_ ? entry_->GetName() : nullptr;
}

// A view straight into the entry's bytes, without a copy. An empty result sends the caller to
// name(): the name was set by hand, has bytes outside ASCII, is empty, or there is no entry.
std::string_view AKItem::asciiName() const {
    if ((extras_ && extras_->name) || !entry_ || !storedNameIsAscii_) return {};
    return entry_->GetName();
}

bool AKItem::hasSetPath() const {
    std::lock_guard lock(treeLock());
    return extras_ && extras_->path;
}

// A set name wins over the stored one. Null stands for no name or bytes that are not UTF-8, while
// an empty stored name gives an empty text.
QString AKItem::name() const {
    if (extras_ && extras_->name) return *extras_->name;
    const char* stored = storedName();
    if (!stored || !storedNameIsValid_) return {};
    const size_t length = std::strlen(stored);
    if (length == 0) return QStringLiteral("");
    if (storedNameIsAscii_) return QString::fromLatin1(stored, qsizetype(length));
    bool valid = false;
    return decodedName(stored, length, &valid);
}

// Compares with the stored bytes where it can, so a search by name makes no temporary texts. Qt
// treats null and empty strings as equal, so an item without a name matches an empty text.
bool AKItem::hasName(const QString& text) const {
    if (entry_ && storedNameIsAscii_ && !(extras_ && extras_->name))
        return text == QLatin1StringView(entry_->GetName());
    return text == name();
}

void AKItem::setName(const QString& name) {
    extras().name = name;
}

namespace {

std::mutex sharedTextsLock;

} // namespace

// Points shared_ at the texts for this extension and returns their file type. It needs the entry,
// so it comes after setNameFromParcel. A file "photo.png" looks up "fpng"; letter case is kept, so
// "photo.PNG" has a record of its own under "fPNG".
AKItemFileType AKItem::takeSharedTexts(bool folder) {
    // Looked up by the extension's bytes, so no text is made for an extension already seen.
    const bool hasName = entry_ && storedNameIsValid_;
    const std::string_view bytes = hasName ? std::string_view(entry_->GetName()) : std::string_view();
    const size_t dot = bytes.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : bytes.substr(dot + 1);
    // Keeps apart records with the same extension: folders have their own kind, and capitals mark
    // an item without a usable name, whose extension is null. Otherwise "readme" and a nameless
    // file would share one record.
    const char tag = folder ? (hasName ? 'd' : 'D') : (hasName ? 'f' : 'F');
    // The last texts taken on this thread: a folder's files mostly share a few.
    thread_local char lastTag = 0;
    thread_local std::string lastExtension;
    thread_local const SharedTexts* lastTexts = nullptr;
    // A hit takes no lock. That works because a record is filled before it enters the table and is
    // neither changed nor removed afterwards, so the remembered pointer stays good.
    if (lastTexts && tag == lastTag && extension == lastExtension) {
        shared_ = lastTexts;
        return shared_->fileType;
    }
    std::string key(1, tag);
    key.append(extension);
    // Records are held by pointer so that their addresses stay put when the map rehashes; items
    // and the thread's last hit point at them.
    static std::unordered_map<std::string, std::unique_ptr<SharedTexts>> known;
    std::lock_guard guard(sharedTextsLock);
    auto found = known.find(key);
    if (found == known.end()) {
        auto texts = std::make_unique<SharedTexts>();
        if (hasName) texts->nameExtension = pathExtension(name());
        if (folder) {
            texts->kind = QCoreApplication::translate("AKFolder", "Folder");
            texts->fileType = AKItemOtherFileType;
        } else {
            const AKTypeInfo info = akTypeInfoForExtension(texts->nameExtension);
            texts->type = info.type;
            texts->kind = info.kind;
            texts->fileType = info.fileType;
        }
        found = known.emplace(key, std::move(texts)).first;
    }
    shared_ = found->second.get();
    lastTag = tag;
    lastExtension.assign(extension);
    lastTexts = shared_;
    return shared_->fileType;
}

QString AKItem::nameExtension() const {
    // Set when the item is built from its package name; a name set later leaves it as it is.
    if (extras_ && extras_->nameExtension) return *extras_->nameExtension;
    return shared_ ? shared_->nameExtension : QString();
}

void AKItem::setNameExtension(const QString& extension) {
    extras().nameExtension = extension;
}

QString AKItem::kind() const {
    if (extras_ && extras_->kind) return *extras_->kind;
    return shared_ ? shared_->kind : QString();
}

void AKItem::setKind(const QString& kind) {
    extras().kind = kind;
}

QString AKItem::type() const {
    if (extras_ && extras_->type) return *extras_->type;
    return shared_ ? shared_->type : QString();
}

void AKItem::setType(const QString& type) {
    extras().type = type;
}

// The previews' values: most items never get one, so reading makes no block.
QString AKItem::dimensions() const {
    return extras_ ? extras_->dimensions : QString();
}
void AKItem::setDimensions(const QString& value) {
    extras().dimensions = value;
}
QString AKItem::version() const {
    return extras_ ? extras_->version : QString();
}
void AKItem::setVersion(const QString& value) {
    extras().version = value;
}
QString AKItem::compression() const {
    return extras_ ? extras_->compression : QString();
}
void AKItem::setCompression(const QString& value) {
    extras().compression = value;
}
QString AKItem::hasAlpha() const {
    return extras_ ? extras_->hasAlpha : QString();
}
void AKItem::setAlpha(const QString& value) {
    extras().hasAlpha = value;
}
QString AKItem::hasMipmaps() const {
    return extras_ ? extras_->hasMipmaps : QString();
}
void AKItem::setHasMipmaps(const QString& value) {
    extras().hasMipmaps = value;
}

AKPathDamage AKItem::pathDamageBelow(AKPathDamage parentDamage, uint64_t parentPathBytes, uint64_t nameBytes,
                                     uint64_t* pathBytes) {
    // Saturates: a package cannot make the count wrap round to a short path.
    const uint64_t separator = parentPathBytes > 0 ? 1 : 0;
    // Tested before adding, with room left for the separator. Below a path of length 0 no
    // separator is counted: a name of 4 bytes gives 4.
    const uint64_t length =
        parentPathBytes > UINT64_MAX - nameBytes - 1 ? UINT64_MAX : parentPathBytes + separator + nameBytes;
    if (pathBytes) *pathBytes = length;
    if (nameBytes > MaxNameBytes) return AKPathDamage::NameTooLong;
    // A long name marks the whole subtree, one level after another. PathTooLong needs no handing
    // down: a child's count is no smaller than its parent's, so the length test finds it again.
    if (parentDamage == AKPathDamage::NameTooLong || parentDamage == AKPathDamage::FolderNameTooLong)
        return AKPathDamage::FolderNameTooLong;
    if (length > MaxPathBytes) return AKPathDamage::PathTooLong;
    return AKPathDamage::None;
}

// Works from the damage setNameFromParcel stored, so it belongs after it. A folder keeps its file
// type and is just hidden and barred from extraction.
void AKItem::applyPathDamage() {
    if (pathDamage() == AKPathDamage::None) return;
    setExtractable(false);
    setVisible(false);
    if (isLeaf()) setFileType(AKItemNotExtractableFileType);
}

QString AKItem::damageReason() const {
    switch (pathDamage()) {
    case AKPathDamage::None:
        break;
    case AKPathDamage::NameTooLong:
        return QStringLiteral("Its name is longer than %1 bytes, more than a file system allows.")
            .arg(MaxNameBytes);
    case AKPathDamage::FolderNameTooLong:
        return QStringLiteral("The name of a folder above it is longer than %1 bytes, more than a file "
                              "system allows.")
            .arg(MaxNameBytes);
    case AKPathDamage::PathTooLong:
        return QStringLiteral("Its path in the package is longer than %1 bytes, more than a file system "
                              "allows.")
            .arg(MaxPathBytes);
    }
    return QStringLiteral("");
}

// Takes what follows the last dot: "a.tar.gz" gives "gz" and ".png" gives "png". No dot gives an
// empty text, while a null name stays null.
QString AKItem::pathExtension(const QString& name) {
    if (name.isNull()) return {};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("") : name.mid(dot + 1);
}

namespace {

// Joins names like path components, top first: an empty name adds nothing, a name follows a
// "/" unless the text so far is empty or ends in one. One allocation for the whole path.
QString joinPathComponents(QString base, const std::vector<QString>& topDown) {
    qsizetype length = base.size();
    for (const QString& name : topDown)
        length += name.size() + 1;
    base.reserve(length);
    for (const QString& name : topDown) {
        if (name.isEmpty()) continue;
        if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
        base += name;
    }
    return base;
}

} // namespace

// A set path wins. Otherwise the names from the first level below the root down to this item are
// joined, so c.txt in b in a gives "/a/b/c.txt" when there is a container. The lock keeps other
// threads from changing set paths during the climb.
QString AKItem::path() const {
    std::lock_guard lock(treeLock());
    if (extras_ && extras_->path) return *extras_->path;
    // Up to the first item below the root, or to one whose path was set.
    std::vector<const AKItem*> chain{this};
    QString base;
    bool haveBase = false;
    for (;;) {
        const auto* parentItem = dynamic_cast<const AKItem*>(chain.back()->parent());
        if (!parentItem || parentItem->isRootNode()) break;
        // That path already covers the ancestor's own name, so the ancestor is not added to the
        // chain: "/x/y" and an item z give "/x/y/z".
        if (parentItem->extras_ && parentItem->extras_->path) {
            base = *parentItem->extras_->path;
            haveBase = true;
            break;
        }
        chain.push_back(parentItem);
    }
    if (!haveBase) {
        if (!chain.back()->container()) {
            // Without a container the topmost item has no path; those below it are relative.
            if (chain.size() == 1) return {};
            // The topmost item's own name is left out: for a, b and c from the top down, c gets
            // "b/c".
            chain.pop_back();
        } else {
            base = QStringLiteral("/");
        }
    }
    std::vector<QString> names;
    names.reserve(chain.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        names.push_back((*it)->name());
    return joinPathComponents(base, names);
}

void AKItem::setPath(const QString& path) {
    std::lock_guard lock(treeLock());
    extras().path = path;
}

// Joins the names below ancestor without a leading slash: with a as ancestor, c.txt in b in a
// gives "b/c.txt". Set paths are not used. If ancestor is null or not above this item, the climb
// goes on to the top.
QString AKItem::pathRelativeToItem(const AKItem* ancestor) const {
    if (parent() && parent() == ancestor) return name();
    std::vector<QString> names{name()};
    for (const AKNode* node = parent(); node && node != ancestor; node = node->parent())
        if (const auto* item = dynamic_cast<const AKItem*>(node)) names.push_back(item->name());
    std::reverse(names.begin(), names.end());
    return joinPathComponents(QString(), names);
}

// A plain item has nothing to write, so this reports failure after clearing both outputs, which
// keeps a caller from reading an old path or error.
bool AKItem::writeToFile(const QString&, bool, QString* resultingPath, TWError* error) {
    if (resultingPath) *resultingPath = QString();
    if (error) *error = TWError();
    return false;
}

QList<AKItem*> AKItem::descendants() {
    return {};
}
QList<AKItem*> AKItem::visibleDescendants() {
    return {};
}

QString AKItem::description() const {
    QString text = QStringLiteral("{\n");
    text += QStringLiteral("\tname == %1\n").arg(name());
    text += QStringLiteral("\tpath == %1\n").arg(path());
    if (!isLeaf()) {
        text += QStringLiteral("\tshowInvisibleItems == %1\n")
                    .arg(showInvisibleItems() ? QStringLiteral("YES") : QStringLiteral("NO"));
        text += QStringLiteral("\tsortDescriptors == %1\n")
                    .arg(AKDescriptionOfSortDescriptors(sortDescriptors()));
    }
    text += QStringLiteral("}\n");
    return text;
}

// Size, path, type and nameExtension can be read by key but not written: setValueForKey passes
// them on to AKNode, which ignores them.
QVariant AKItem::valueForKey(const QString& key) const {
    if (key == QLatin1String("name")) return name();
    if (key == QLatin1String("nameExtension")) return nameExtension();
    if (key == QLatin1String("kind")) return kind();
    if (key == QLatin1String("size")) return qlonglong(size_);
    if (key == QLatin1String("path")) return path();
    if (key == QLatin1String("dimensions")) return dimensions();
    if (key == QLatin1String("version")) return version();
    if (key == QLatin1String("compression")) return compression();
    if (key == QLatin1String("hasAlpha")) return hasAlpha();
    if (key == QLatin1String("hasMipmaps")) return hasMipmaps();
    if (key == QLatin1String("type")) return type();
    if (key == QLatin1String("fileType")) return unsigned(fileType_);
    if (key == QLatin1String("isExtractable")) return isExtractable_;
    if (key == QLatin1String("isEncrypted")) return isEncrypted_;
    return AKNode::valueForKey(key);
}

bool AKItem::numericalSortKeyForKey(const QString& key, std::string* sortKey) const {
    if (key != QLatin1String("name")) return false;
    const std::string_view ascii = asciiName();
    if (ascii.empty()) return false; // the text path handles empty and other names alike
    *sortKey = AKNumericalSortKey(ascii);
    return true;
}

void AKItem::setValueForKey(const QString& key, const QVariant& value) {
    // A null value clears: flags turn false, the file type becomes 0 and texts become empty. A
    // name cleared this way still counts as set, so it hides the one from the package.
    const bool flag = !value.isNull() && value.toBool();
    if (key == QLatin1String("isExtractable"))
        setExtractable(flag);
    else if (key == QLatin1String("isEncrypted"))
        setEncrypted(flag);
    else if (key == QLatin1String("fileType"))
        setFileType(AKItemFileType(value.isNull() ? 0u : value.toUInt()));
    else if (key == QLatin1String("name"))
        setName(value.toString());
    else if (key == QLatin1String("kind"))
        setKind(value.toString());
    else if (key == QLatin1String("dimensions"))
        setDimensions(value.toString());
    else if (key == QLatin1String("version"))
        setVersion(value.toString());
    else if (key == QLatin1String("compression"))
        setCompression(value.toString());
    else if (key == QLatin1String("hasAlpha"))
        setAlpha(value.toString());
    else if (key == QLatin1String("hasMipmaps"))
        setHasMipmaps(value.toString());
    else
        AKNode::setValueForKey(key, value);
}

// Takes a name just when it is a single path component. "." and ".." stand for folders, slash and
// backslash separate components on one platform or another, and a zero character would end the
// name early in C file calls.
bool AKItem::isSafeFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool AKItem::checkSafeNamesForWriting(const char* method, TWError* error) const {
    // One look at this item is enough, since long folder names above it are handed down and the
    // path length counts them all.
    if (pathDamage() != AKPathDamage::None) {
        akLog(className(), method,
              QStringLiteral("refusing to write item == %1: %2").arg(name(), damageReason()));
        if (error) *error = akError(AKItemNotExtractableError, damageReason());
        return false;
    }
    // The names of the folders above are part of the path on disk, so they are tested as well. A
    // name that could not be decoded is null and is refused as empty.
    for (const AKItem* item = this; item && !item->isRootNode();
         item = dynamic_cast<const AKItem*>(item->parent())) {
        const QString itemName = item->name();
        if (isSafeFileName(itemName)) continue;
        akLog(className(), method,
              QStringLiteral("refusing to write item == %1: unsafe name == \"%2\"").arg(path(), itemName));
        if (error)
            *error = akError(
                AKUnsafeFileNameError,
                QStringLiteral("The name \"%1\" cannot be used for a file on disk.").arg(itemName));
        return false;
    }
    return true;
}
