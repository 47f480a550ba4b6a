/*
 * Offers dragged items in two ways: through an extraction object the target can call, and as a
 * list of files made on demand. The constructor stores the D-Bus entries at once, while the
 * uri-list is only announced by formats. The first request for the list goes through retrieveData
 * to stage, which copies the items and keeps the resulting URLs for later requests.
 */
#include "app/dragout/TWDragOutData.h"

#include <QEventLoop>

#include "app/copy/TWCopyOperation.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/dragout/TWDndExtractService.h"
#include "app/dragout/TWStagingFolders.h"
#include "platform/TWLog.h"

namespace {
const QString UriListMimeType = QStringLiteral("text/uri-list");
}

TWDragOutData::TWDragOutData(QObject* source, QList<AKItem*> items) : source_(source), items_(std::move(items)) {
    if (!source) return;
    // The service is a child of the source, not of this object, because the target may call it
    // after the drag data are gone.
    service_ = new TWDndExtractService(source, items_);
    if (service_->isRegistered()) {
        setData(QLatin1String(TWDndExtractService::ServiceMimeType), service_->serviceName().toUtf8());
        setData(QLatin1String(TWDndExtractService::PathMimeType), service_->objectPath().toUtf8());
    }
}

TWDragOutData* TWDragOutData::forItems(const QList<AKItem*>& items) {
    if (items.isEmpty()) return nullptr;
    QObject* source = nullptr;
    // Only the first item's container is compared, so the items are expected to share one archive.
    // Without a match the source stays null, and the result offers neither the extraction entries
    // nor the uri-list.
    for (TWHLDocument* document : TWHLDocument::openDocuments())
        if (document->file() == items.first()->container()) source = document;
    return new TWDragOutData(source, items);
}

QStringList TWDragOutData::formats() const {
    QStringList list = QMimeData::formats();
    // Announced without stored data, so a target that only looks at the formats causes no
    // extraction.
    if (source_ && !list.contains(UriListMimeType)) list << UriListMimeType;
    return list;
}

bool TWDragOutData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant TWDragOutData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != UriListMimeType || !source_) return QMimeData::retrieveData(mimeType, type);
    if (!stage()) return {};
    // A request for URLs, such as QMimeData::urls() makes, gets a list of QUrl; other types get
    // encoded text with CR LF after each URL.
    if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
        QVariantList urls;
        for (const QUrl& url : stagedURLs_) urls << url;
        return urls;
    }
    QByteArray lines;
    for (const QUrl& url : stagedURLs_) lines += url.toEncoded() + "\r\n";
    return lines;
}

bool TWDragOutData::stage() const {
    if (staged_) return !stagedURLs_.isEmpty();
    if (staging_) {
        // Asked again while the files are written (targets ask more than once): the same copy.
        QEventLoop wait;
        while (staging_) wait.processEvents(QEventLoop::WaitForMoreEvents);
        return !stagedURLs_.isEmpty();
    }
    staging_ = true;
    stagingFolder_ = TWStagingFolders::makeStagingFolder();
    QPointer<TWCopyOperation> operation =
        stagingFolder_.isEmpty() ? nullptr
                                 : TWCopyOperationController::sharedController().beginCopyOperation(source_, items_, stagingFolder_);
    if (operation) {
        QStringList topLevel;
        AKCopyOperation::itemsAndPathsForItems(items_, &topLevel);
        QEventLoop wait;
        // Either signal ends the wait, so an operation destroyed without reporting its end can't
        // keep the loop running. hasEnded is asked before the loop starts, because a signal sent
        // before these connections would be missed.
        QObject::connect(operation, &TWCopyOperation::ended, &wait, &QEventLoop::quit);
        QObject::connect(operation, &QObject::destroyed, &wait, &QEventLoop::quit);
        if (!operation->hasEnded()) wait.exec();
        if (operation && operation->hasEnded() && !operation->result().cancelled) {
            // Only complete top-level items go in the list; a folder goes when it was made.
            for (const AKCopyItemResult& item : operation->result().items)
                if (item.outcome == AKCopyItemOutcome::Written && topLevel.contains(item.relativePath))
                    stagedURLs_ << QUrl::fromLocalFile(item.resultingPath);
        }
    }
    if (stagedURLs_.isEmpty())
        TWLog::method("TWDragOutData", "retrieveData:type:", QStringLiteral("nothing could be staged for the drop"));
    staging_ = false;
    // Set after a failure too, so a later request gets the empty result without a second try.
    staged_ = true;
    return !stagedURLs_.isEmpty();
}
