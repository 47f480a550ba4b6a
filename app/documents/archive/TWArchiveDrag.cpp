/*
 * Builds the data a drag out of an archive view carries: TWDragOutData supplies the base formats,
 * then the items' paths and the promised file types are added as newline-joined lists.
 */
#include "app/documents/archive/TWArchiveDrag.h"

#include "app/dragout/TWDragOutData.h"
#include "archive/AKItem.h"

#include <QMimeData>
#include <QUrl>

namespace TWArchiveDrag {

const char* const ItemsMimeType = "application/x-quillmere-archive-items";
const char* const PromisedFileTypesMimeType = "application/x-quillmere-promised-file-types";

QStringList promisedFileTypes(const QList<AKItem*>& items) {
    QStringList types;
    for (const AKItem* item : items) {
        if (!item) continue;
        const QString type =
            item->isLeaf() ? AKItem::pathExtension(item->name()) : QStringLiteral("inode/directory");
        // Three dragged folders still give a single "inode/directory".
        if (!types.contains(type)) types << type;
    }
    return types;
}

QMimeData* mimeDataForItems(const QList<AKItem*>& items) {
    QStringList paths;
    // Leaving "/" unencoded keeps the folder structure visible in the path; the encoded text is
    // plain ASCII, so Latin-1 loses nothing.
    for (const AKItem* item : items)
        if (item) paths << QString::fromLatin1(QUrl::toPercentEncoding(item->path(), "/"));
    // Null entries are skipped above, so a list of nothing but nulls also ends here.
    if (paths.isEmpty()) return nullptr;
    QMimeData* data = TWDragOutData::forItems(items); // the drop side: every protocol a target may speak
    data->setData(QLatin1String(ItemsMimeType), paths.join(QLatin1Char('\n')).toUtf8());
    data->setData(QLatin1String(PromisedFileTypesMimeType),
                  promisedFileTypes(items).join(QLatin1Char('\n')).toUtf8());
    return data;
}

} // namespace TWArchiveDrag
