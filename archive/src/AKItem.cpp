#include "AKItem.h"

#include "AKPlatform.h"

#include <QStringDecoder>

AKItem::AKItem() : AKItem(nullptr, std::nullopt, {}, nullptr) {}

AKItem::AKItem(AKNode* parent, std::optional<std::vector<std::unique_ptr<AKNode>>> children,
               AKSortDescriptors sortDescriptors, AKArchiveFile* container)
    : AKNode(parent, std::move(children), std::move(sortDescriptors), container) {}

void AKItem::setNameFromParcel(const char* name) {
    if (!name) return; // stays null
    const QByteArray bytes(name);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return; // not UTF-8: no name, no extension
    name_ = decoded.isNull() ? QStringLiteral("") : decoded;
    nameExtension_ = pathExtension(name_);
}

QString AKItem::pathExtension(const QString& name) {
    if (name.isNull()) return {};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("") : name.mid(dot + 1);
}

namespace {

// Joins like a path component: "/" + "a" is "/a", "/a" + "b" is "/a/b", and an empty
// component adds nothing.
QString appendPathComponent(const QString& base, const QString& component) {
    if (component.isEmpty()) return base;
    if (base.isEmpty()) return component;
    return base.endsWith(QLatin1Char('/')) ? base + component : base + QLatin1Char('/') + component;
}

} // namespace

QString AKItem::path() const {
    std::lock_guard lock(treeLock());
    if (path_) return *path_;
    QString base;
    const auto* parentItem = dynamic_cast<const AKItem*>(parent());
    if (parentItem && !parentItem->isRootNode())
        base = parentItem->path();
    else if (container())
        base = QStringLiteral("/");
    else
        return {};
    path_ = appendPathComponent(base, name_);
    return *path_;
}

void AKItem::setPath(const QString& path) {
    std::lock_guard lock(treeLock());
    path_ = path;
}

QString AKItem::pathRelativeToItem(const AKItem* ancestor) const {
    if (parent() && parent() == ancestor) return name_;
    QString result = name_;
    for (const AKNode* node = parent(); node && node != ancestor; node = node->parent())
        if (const auto* item = dynamic_cast<const AKItem*>(node))
            result = appendPathComponent(item->name_, result);
    return result;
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
