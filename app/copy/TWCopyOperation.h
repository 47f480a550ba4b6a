#pragma once

#include <QIcon>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "archive/AKCopyOperation.h"

// One extraction shown as a row of the copy window: the library's copy operation run on a
// thread of its own ("copyThread <tag>"), its progress turned into the row's texts on the GUI
// thread. The thread is joined, never detached, so no copy outlives the archive it reads.
// Other long file work shown as a row (making a package) derives from it and supplies its own
// work through the protected hooks.
class TWCopyOperation : public QObject {
    Q_OBJECT
public:
    // `source` is the document that started it (not owned); tags count from 1.
    TWCopyOperation(QObject* source, QString destination, AKItemsAndPaths itemsAndPaths, qint64 tag);
    ~TWCopyOperation() override; // cancels and joins
    static qint64 nextTag();

    double zeroBytes() const { return 0; }
    double currentBytes() const { return currentBytes_; }
    double totalBytes() const { return totalBytes_; }
    QString messageText() const { return messageText_; }
    // "Stop copying" while the pointer is over the row's stop button.
    QString informativeText() const;
    QIcon icon() const { return icon_; }
    QObject* source() const { return source_; }
    QString destination() const { return destination_; }
    const AKItemsAndPaths& itemsAndPaths() const;
    qint64 tag() const { return tag_; }
    bool isRolledOver() const { return rolledOver_; }
    void setRolledOver(bool rolledOver);
    bool isIndeterminate() const { return indeterminate_; }
    bool isCancelled() const { return cancelled_; }
    // The stop button: cancels a running operation; dismisses one that ended with failures.
    void setCancelled(bool cancelled);

    // Starts the thread; once only.
    void start();
    bool isRunning() const { return started_ && !ended_; }
    bool hasEnded() const { return ended_; }
    // Cancels when running, then waits for the thread. Complete files stay.
    void cancelAndJoin();
    // The operation's result once it has ended.
    const AKCopyResult& result() const { return result_; }
    // Ended with items not copied: the row stays with the count and the first reason.
    bool endedWithFailures() const { return ended_ && !result_.cancelled && !result_.succeeded(); }
    qint64 millisecondsRunning() const;
    // What the desktop notification of the ended operation says.
    virtual QString endNotificationText() const;

    // The GUI-thread side of a progress report (public for tests of the texts).
    void updateProgress(const AKCopyProgress& progress);

protected:
    // An operation with no copy plan; a subclass gives its work by the hooks below and joins
    // its thread in its own destructor (cancelAndJoin), before its members go.
    TWCopyOperation(QObject* source, QString destination, qint64 tag, QIcon icon);
    // The work, on the operation's thread; its result ends the operation.
    virtual AKCopyResult runOnThread();
    // Asks the running work to stop; called on the GUI thread.
    virtual void cancelWork();
    // The row's message and informative text of an operation that ended with failures.
    virtual std::pair<QString, QString> failureTexts() const;
    virtual QString stopText() const;
    void setTexts(const QString& message, const QString& informative);
    void setBytes(double current, double total);

signals:
    void changed();
    // On the GUI thread after the last report; `result()` holds the outcome.
    void ended();
    void dismissed();

private:
    void finish(const AKCopyResult& result);

    QPointer<QObject> sourceGuard_;
    QObject* source_;
    QString destination_;
    qint64 tag_;
    std::unique_ptr<AKCopyOperation> copy_;
    std::thread thread_;
    qint64 startedAt_ = 0;
    double currentBytes_ = 0;
    double totalBytes_ = 0;
    QString messageText_;
    mutable QMutex textLock_;
    QString informativeText_;
    QIcon icon_;
    std::atomic<bool> rolledOver_{false};
    bool indeterminate_ = true;
    std::atomic<bool> cancelled_{false};
    bool started_ = false;
    bool ended_ = false;
    AKCopyResult result_;
};
