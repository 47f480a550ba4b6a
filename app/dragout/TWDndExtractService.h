#pragma once

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QPointer>

class AKItem;

// The drag-extraction object a KDE file manager calls when a drag of ours is dropped on one of
// its folders: it starts the copy operation into that folder. One per drag, on the session
// bus under its own path, living as long as the document the items belong to.
class TWDndExtractService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.ark.DndExtract")
public:
    static const char* const ServiceMimeType; // the bus name of the process
    static const char* const PathMimeType;    // the object's path

    // Registers on the session bus; `isRegistered` is false without one.
    TWDndExtractService(QObject* source, QList<AKItem*> items);
    bool isRegistered() const { return registered_; }
    QString serviceName() const;
    QString objectPath() const { return path_; }

public slots:
    Q_SCRIPTABLE void extractSelectedFilesTo(const QString& path);

private:
    QPointer<QObject> source_;
    QList<AKItem*> items_;
    QString path_;
    bool registered_ = false;
};
