#pragma once

#include <QIcon>
#include <QString>

class AKItem;

// The process-wide table of item icons, shared by every archive view: the folder icon, the
// plain document icon for files without an extension, and one icon per extension, looked up
// once through the icon theme by the extension's MIME type. GUI thread only.
namespace TWItemIcons {
QIcon folderIcon();
QIcon documentIcon();
QIcon iconForExtension(const QString& extension);
QIcon iconForItem(const AKItem& item);
// How many extensions the table holds (the table is filled as items are shown).
qsizetype cachedExtensionCount();
} // namespace TWItemIcons
