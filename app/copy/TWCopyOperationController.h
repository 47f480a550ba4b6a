#pragma once

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <functional>

#include "archive/AKItem.h"

class TWCopyOperation;
class TWCopyOperationContentView;
class TWCopyOperationViewController;

// The copy window, one per process: a row per operation, shown while any runs. It owns the
// operations it is given and ends each on the GUI thread.
class TWCopyOperationController : public QObject {
    Q_OBJECT
public:
    static TWCopyOperationController& sharedController();

    // Simplifies the items to a plan (items inside another chosen folder dropped, folders with
    // their visible descendants), adds an operation into `destination` and starts it on the
    // next turn of the event loop. Null for no items.
    TWCopyOperation* beginCopyOperation(QObject* source, const QList<AKItem*>& items, const QString& destination);

    void addOperation(TWCopyOperation* operation);
    void endOperation(TWCopyOperation* operation);
    QList<TWCopyOperation*> operations() const;
    TWCopyOperationViewController* rowForTag(qint64 tag) const;

    // Cancels the operations of a document that closes and waits for their threads, so none
    // reads its archive after it is gone; every file already complete stays.
    void cancelAndJoinOperationsOfSource(QObject* source);
    void cancelAndJoinAll();

    unsigned colorType() const { return colorType_; }
    void setColorType(unsigned colorType) { colorType_ = colorType; }
    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }

    QMainWindow* window() const { return window_; }
    TWCopyOperationContentView* contentView() const { return contentView_; }
    void showWindow();

    // Plays the completion sound; tests replace it (an empty function restores the default).
    using SoundPlayer = std::function<void(const QString& name)>;
    static void setSoundPlayer(SoundPlayer player);
    // Operations that end after running this long (10 s unless set), while no window of ours is
    // active, post a desktop notification.
    static qint64 notificationThreshold();
    static void setNotificationThreshold(qint64 milliseconds);

signals:
    void operationEnded(TWCopyOperation* operation);

private:
    TWCopyOperationController();
    void loadWindow();
    void resizeWindow();
    void operationDidEnd(TWCopyOperation* operation);
    void updateLauncherProgress();

    QMainWindow* window_ = nullptr;
    TWCopyOperationContentView* contentView_ = nullptr;
    mutable QMutex operationsLock_;
    QList<TWCopyOperation*> operations_;
    mutable QMutex rowsLock_;
    QMap<qint64, TWCopyOperationViewController*> viewControllersAndTags_;
    unsigned colorType_ = 1;
    qint64 tag_ = -1;
};
