#include "AKItem.h"

#include "AKPlatform.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <vector>

AKItem::AKItem() : AKItem(nullptr, std::nullopt, {}, nullptr) {}

AKItem::AKItem(AKNode* parent, std::optional<std::vector<std::unique_ptr<AKNode>>> children,
               AKSortDescriptors sortDescriptors, AKArchiveFile* container)
    : AKNode(parent, std::move(children), std::move(sortDescriptors), container) {}

void AKItem::setNameFromParcel(const char* name) {
    const auto* parentItem = dynamic_cast<const AKItem*>(parent());
    if (parentItem) // the root's own name is not part of any path below it
        pathDamage_ = pathDamageBelow(parentItem->pathDamage_, parentItem->pathBytes_,
                                      name ? std::strlen(name) : 0, &pathBytes_);
    if (!name) return; // stays null
    const QByteArray bytes(name);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return; // not UTF-8: no name, no extension
    name_ = decoded.isNull() ? QStringLiteral("") : decoded;
    nameExtension_ = pathExtension(name_);
}

AKPathDamage AKItem::pathDamageBelow(AKPathDamage parentDamage, uint64_t parentPathBytes, uint64_t nameBytes,
                                     uint64_t* pathBytes) {
    // Saturates: a package cannot make the count wrap round to a short path.
    const uint64_t separator = parentPathBytes > 0 ? 1 : 0;
    const uint64_t length =
        parentPathBytes > UINT64_MAX - nameBytes - 1 ? UINT64_MAX : parentPathBytes + separator + nameBytes;
    if (pathBytes) *pathBytes = length;
    if (nameBytes > MaxNameBytes) return AKPathDamage::NameTooLong;
    if (parentDamage == AKPathDamage::NameTooLong || parentDamage == AKPathDamage::FolderNameTooLong)
        return AKPathDamage::FolderNameTooLong;
    if (length > MaxPathBytes) return AKPathDamage::PathTooLong;
    return AKPathDamage::None;
}

void AKItem::applyPathDamage() {
    if (pathDamage_ == AKPathDamage::None) return;
    setExtractable(false);
    setVisible(false);
    if (isLeaf()) setFileType(AKItemNotExtractableFileType);
}

QString AKItem::damageReason() const {
    switch (pathDamage_) {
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

QString AKItem::pathExtension(const QString& name) {
    if (name.isNull()) return {};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("") : name.mid(dot + 1);
}

namespace {

// Joins names like path components, top first: an empty name adds nothing, a name follows a
// "/" unless the text so far is empty or ends in one. One allocation for the whole path.
QString joinPathComponents(QString base, const std::vector<const QString*>& topDown) {
    qsizetype length = base.size();
    for (const QString* name : topDown)
        length += name->size() + 1;
    base.reserve(length);
    for (const QString* name : topDown) {
        if (name->isEmpty()) continue;
        if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
        base += *name;
    }
    return base;
}

} // namespace

QString AKItem::path() const {
    std::lock_guard lock(treeLock());
    if (path_) return *path_;
    // Up to the first item below the root, or to one whose path was set.
    std::vector<const AKItem*> chain{this};
    QString base;
    bool haveBase = false;
    for (;;) {
        const auto* parentItem = dynamic_cast<const AKItem*>(chain.back()->parent());
        if (!parentItem || parentItem->isRootNode()) break;
        if (parentItem->path_) {
            base = *parentItem->path_;
            haveBase = true;
            break;
        }
        chain.push_back(parentItem);
    }
    if (!haveBase) {
        if (!chain.back()->container()) {
            // Without a container the topmost item has no path; those below it are relative.
            if (chain.size() == 1) return {};
            chain.pop_back();
        } else {
            base = QStringLiteral("/");
        }
    }
    std::vector<const QString*> names;
    names.reserve(chain.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        names.push_back(&(*it)->name_);
    return joinPathComponents(base, names);
}

void AKItem::setPath(const QString& path) {
    std::lock_guard lock(treeLock());
    path_ = path;
}

QString AKItem::pathRelativeToItem(const AKItem* ancestor) const {
    if (parent() && parent() == ancestor) return name_;
    std::vector<const QString*> names{&name_};
    for (const AKNode* node = parent(); node && node != ancestor; node = node->parent())
        if (const auto* item = dynamic_cast<const AKItem*>(node)) names.push_back(&item->name_);
    std::reverse(names.begin(), names.end());
    return joinPathComponents(QString(), names);
}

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
    text += QStringLiteral("\tname == %1\n").arg(name_);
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

QVariant AKItem::valueForKey(const QString& key) const {
    if (key == QLatin1String("name")) return name_;
    if (key == QLatin1String("nameExtension")) return nameExtension_;
    if (key == QLatin1String("kind")) return kind_;
    if (key == QLatin1String("size")) return qlonglong(size_);
    if (key == QLatin1String("path")) return path();
    if (key == QLatin1String("dimensions")) return dimensions_;
    if (key == QLatin1String("version")) return version_;
    if (key == QLatin1String("compression")) return compression_;
    if (key == QLatin1String("hasAlpha")) return hasAlpha_;
    if (key == QLatin1String("hasMipmaps")) return hasMipmaps_;
    if (key == QLatin1String("type")) return type_;
    if (key == QLatin1String("fileType")) return unsigned(fileType_);
    if (key == QLatin1String("isExtractable")) return isExtractable_;
    if (key == QLatin1String("isEncrypted")) return isEncrypted_;
    return AKNode::valueForKey(key);
}

void AKItem::setValueForKey(const QString& key, const QVariant& value) {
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

bool AKItem::isSafeFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool AKItem::checkSafeNamesForWriting(const char* method, TWError* error) const {
    if (pathDamage_ != AKPathDamage::None) {
        akLog(className(), method,
              QStringLiteral("refusing to write item == %1: %2").arg(name_, damageReason()));
        if (error) *error = akError(AKItemNotExtractableError, damageReason());
        return false;
    }
    for (const AKItem* item = this; item && !item->isRootNode();
         item = dynamic_cast<const AKItem*>(item->parent())) {
        if (isSafeFileName(item->name_)) continue;
        akLog(className(), method,
              QStringLiteral("refusing to write item == %1: unsafe name == \"%2\"").arg(path(), item->name_));
        if (error)
            *error = akError(
                AKUnsafeFileNameError,
                QStringLiteral("The name \"%1\" cannot be used for a file on disk.").arg(item->name_));
        return false;
    }
    return true;
}
