/*
 * Finds icons for archive items through the icon theme and keeps one result per extension in a
 * process-wide hash.
 */
#include "app/documents/archive/TWItemIcons.h"

#include "archive/AKItem.h"

#include <QHash>
#include <QMimeDatabase>

namespace {

// Names are tried in order and the first one the theme has wins; if none matches, the result is a
// null icon.
QIcon themeIcon(const QStringList& names) {
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) return icon;
    }
    return {};
}

QHash<QString, QIcon>& table() {
    static QHash<QString, QIcon> icons;
    return icons;
}

} // namespace

namespace TWItemIcons {

QIcon folderIcon() {
    static const QIcon icon = themeIcon({QStringLiteral("folder"), QStringLiteral("inode-directory")});
    return icon;
}

QIcon documentIcon() {
    static const QIcon icon =
        themeIcon({QStringLiteral("text-x-generic"), QStringLiteral("application-octet-stream"),
                   QStringLiteral("unknown")});
    return icon;
}

QIcon iconForExtension(const QString& extension) {
    if (extension.isEmpty()) return documentIcon();
    // Lower case lets "PDF" and "pdf" share one entry.
    const QString key = extension.toLower();
    auto found = table().constFind(key);
    if (found != table().constEnd()) return *found;
    // The database matches whole file names, so "pdf" is looked up as "x.pdf".
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + key);
    QIcon icon;
    if (!types.isEmpty()) icon = themeIcon({types.first().iconName(), types.first().genericIconName()});
    // The fallback is stored too, so an unknown extension costs only one lookup.
    if (icon.isNull()) icon = documentIcon();
    table().insert(key, icon);
    return icon;
}

QIcon iconForItem(const AKItem& item) {
    if (!item.isLeaf()) return folderIcon();
    return iconForExtension(item.nameExtension());
}

qsizetype cachedExtensionCount() {
    return table().size();
}

} // namespace TWItemIcons
