#pragma once

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

class AKItem;
class TWCopyOperation;
class TWDndExtractService;

// What a drag out of a package carries, for every kind of drop target at once: the KDE
// drag-extraction entries (the target calls our D-Bus object with its folder) and
// text/uri-list, whose files are extracted only when a target asks for the list, into a fresh
// private staging folder, with a row in the copy window while they are written. Nothing is
// extracted when the drag starts.
class TWDragOutData : public QMimeData {
    Q_OBJECT
public:
    TWDragOutData(QObject* source, QList<AKItem*> items);
    // The document of the items' archive as the source; null without items.
    static TWDragOutData* forItems(const QList<AKItem*>& items);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    QObject* source() const { return source_; }
    const QList<AKItem*>& items() const { return items_; }
    TWDndExtractService* extractService() const { return service_; }
    // The staged files' URLs (empty before a target asked, or when staging failed).
    QList<QUrl> stagedURLs() const { return stagedURLs_; }
    QString stagingFolder() const { return stagingFolder_; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // Extracts the items into the staging folder and waits (the event loop running, so the
    // window and the copy row stay live) until they are complete.
    bool stage() const;

    QPointer<QObject> source_;
    QList<AKItem*> items_;
    TWDndExtractService* service_ = nullptr;
    mutable bool staged_ = false;
    mutable bool staging_ = false;
    mutable QString stagingFolder_;
    mutable QList<QUrl> stagedURLs_;
};
