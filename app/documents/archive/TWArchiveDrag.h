#pragma once

#include <QList>
#include <QStringList>

class AKItem;
class QMimeData;

// The start of a drag out of an archive view: what the drag carries before a drop target names
// its folder. Where the dragged items are extracted to is the copy operations' part.
namespace TWArchiveDrag {
// The items' paths inside the package, one a line, percent-encoded (a name may hold a line break).
extern const char* const ItemsMimeType;
// The kinds of file the drop will make, each once in order of first appearance: a file's name
// extension, "inode/directory" for a folder.
extern const char* const PromisedFileTypesMimeType;

QStringList promisedFileTypes(const QList<AKItem*>& items);
// Null for no items.
QMimeData* mimeDataForItems(const QList<AKItem*>& items);
} // namespace TWArchiveDrag
