/*
 * Runs a copy on its own thread and turns its reports into the texts and byte counts of a row.
 * start() launches the thread, which posts progress to updateProgress() and its result to finish()
 * through the GUI thread's event queue. Most row state therefore needs no lock, as it changes on
 * the GUI thread; the cancel flag is atomic and the informative text has a mutex. Destruction
 * cancels the work and joins the thread, which is why the thread may use the object directly.
 */
#include "app/copy/TWCopyOperation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QStyle>
#include <QApplication>
#include <pthread.h>

#include "app/shell/TWFileSizeFormatter.h"
#include "platform/TWLog.h"

namespace {

std::atomic<qint64> lastTag{0};

// "/home/u/Games" gives "Games". A path ending in a slash has no file name, so it is shown whole.
QString lastComponent(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

const TWFileSizeFormatter& sizes() {
    static const TWFileSizeFormatter formatter(TWFileSizeFormatter::SystemUnits, TWFileSizeFormatter::KilobytesStyle);
    return formatter;
}

} // namespace

// The counter starts at 0 and is raised before it is returned, so the first tag is 1. Being
// atomic, it gives no tag twice, even across threads.
qint64 TWCopyOperation::nextTag() { return ++lastTag; }

// The plan is built from the member destination_, not the parameter, which has been moved from by
// then. This works because destination_ is declared before copy_.
TWCopyOperation::TWCopyOperation(QObject* source, QString destination, AKItemsAndPaths itemsAndPaths, qint64 tag)
    : sourceGuard_(source), source_(source), destination_(std::move(destination)), tag_(tag),
      copy_(std::make_unique<AKCopyOperation>(destination_, std::move(itemsAndPaths))) {
    icon_ = QIcon::fromTheme(QStringLiteral("document-multiple"),
                             QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    totalBytes_ = double(copy_->totalBytes());
}

// Leaves copy_ null, so a subclass using this constructor must override runOnThread(), which would
// otherwise dereference it.
TWCopyOperation::TWCopyOperation(QObject* source, QString destination, qint64 tag, QIcon icon)
    : sourceGuard_(source), source_(source), destination_(std::move(destination)), tag_(tag), icon_(std::move(icon)) {}

// Virtual calls made from here reach this class's cancelWork(), not a subclass's, so a subclass
// has to stop its own work earlier.
TWCopyOperation::~TWCopyOperation() { cancelAndJoin(); }

const AKItemsAndPaths& TWCopyOperation::itemsAndPaths() const {
    static const AKItemsAndPaths none;
    return copy_ ? copy_->itemsAndPaths() : none;
}

AKCopyResult TWCopyOperation::runOnThread() { return copy_->run(); }

void TWCopyOperation::cancelWork() {
    if (copy_) copy_->cancel();
}

QString TWCopyOperation::stopText() const { return tr("Stop copying"); }

QString TWCopyOperation::endNotificationText() const {
    if (result_.cancelled) return tr("Copying stopped");
    // finish() sets the message before it emits ended(), so a receiver of that signal already
    // finds the failure count here.
    return endedWithFailures() ? messageText() : tr("Copying finished");
}

// Emits nothing itself; the row learns of the new numbers from the next changed(), for instance
// through setTexts().
void TWCopyOperation::setBytes(double current, double total) {
    currentBytes_ = current;
    totalBytes_ = total;
    indeterminate_ = false;
}

QString TWCopyOperation::informativeText() const {
    // Once the operation has ended there is nothing to stop, so the reason for a failure shows
    // even under the pointer.
    if (rolledOver_ && !ended_) return stopText();
    QMutexLocker lock(&textLock_);
    return informativeText_;
}

void TWCopyOperation::setRolledOver(bool rolledOver) {
    rolledOver_ = rolledOver;
    emit changed();
}

void TWCopyOperation::setCancelled(bool cancelled) {
    if (!cancelled) return;
    // After the end the same button only asks for the row to be removed.
    if (ended_) {
        emit dismissed();
        return;
    }
    cancelled_ = true;
    cancelWork();
}

void TWCopyOperation::setTexts(const QString& message, const QString& informative) {
    messageText_ = message;
    {
        // The lock ends with this block, before changed() is emitted: a receiver that calls
        // informativeText() takes the same mutex, which is not recursive, and would deadlock.
        QMutexLocker lock(&textLock_);
        informativeText_ = informative;
    }
    emit changed();
}

void TWCopyOperation::start() {
    if (started_) return;
    started_ = true;
    // No thread is started and ended() is not emitted on this path; hasEnded() tells the caller
    // right after start().
    if (cancelled_) { // stopped before it began: its items are not touched
        ended_ = true;
        result_.cancelled = true;
        return;
    }
    startedAt_ = QDateTime::currentMSecsSinceEpoch();
    // All values go into one arg() call, so a percent sign in a name or path is not taken for a
    // placeholder.
    TWLog::message(QStringLiteral(" \"%1\" [TWCopyOperation start] tag %2 to %3").arg(
        sourceGuard_ ? sourceGuard_->objectName() : QString(), QString::number(tag_), destination_));
    QPointer<TWCopyOperation> self(this);
    if (copy_)
        copy_->setProgressHandler([self](const AKCopyProgress& progress) {
            // Queued to the GUI thread; a report that arrives after the operation is gone is dropped.
            QMetaObject::invokeMethod(self.data(), [self, progress] {
                if (self) self->updateProgress(progress);
            }, Qt::QueuedConnection);
        });
    thread_ = std::thread([this, self] {
        // Linux limits a thread name to 15 bytes and refuses longer ones. The prefix takes 11,
        // leaving room for four digits of the tag.
        const QByteArray name = QStringLiteral("copyThread %1").arg(tag_).toUtf8().left(15);
        pthread_setname_np(pthread_self(), name.constData());
        AKCopyResult result = runOnThread();
        QMetaObject::invokeMethod(this, [self, result = std::move(result)] {
            if (self) self->finish(result);
        }, Qt::QueuedConnection);
    });
}

void TWCopyOperation::cancelAndJoin() {
    // Cancelling comes first, or the join would wait for the whole copy. The posted result may
    // still be queued afterwards, so ended_ can stay false until the event loop delivers it.
    if (!ended_) {
        cancelled_ = true;
        cancelWork();
    }
    if (thread_.joinable()) thread_.join();
}

qint64 TWCopyOperation::millisecondsRunning() const {
    return started_ ? QDateTime::currentMSecsSinceEpoch() - startedAt_ : 0;
}

void TWCopyOperation::updateProgress(const AKCopyProgress& progress) {
    if (ended_) return;
    const QString folder = lastComponent(progress.destination.isEmpty() ? destination_ : progress.destination);
    switch (progress.stage) {
    case AKCopyStage::Preparing:
        setTexts(tr("Preparing to copy to \"%1\"").arg(folder),
                 progress.totalItemCount == 1 ? tr("Preparing to copy %1 item").arg(progress.totalItemCount)
                                              : tr("Preparing to copy %1 items").arg(progress.totalItemCount));
        break;
    case AKCopyStage::Copying: {
        // The first copying report switches the row to a measured bar and fixes the total; later
        // ones move only the position.
        if (indeterminate_) {
            totalBytes_ = double(progress.totalBytes);
            currentBytes_ = 0;
            indeterminate_ = false;
        }
        currentBytes_ = double(progress.currentBytes);
        // With 5 items and index 2, 3 remain. The minimum keeps an index beyond the count at 0
        // remaining, where the unsigned subtraction would wrap to a huge number.
        const uint64_t remaining = progress.totalItemCount - std::min(progress.currentItemIndex, progress.totalItemCount);
        setTexts(remaining == 1 ? tr("Copying %1 item to \"%2\"").arg(remaining).arg(folder)
                                : tr("Copying %1 items to \"%2\"").arg(remaining).arg(folder),
                 tr("%1 of %2").arg(sizes().stringForObjectValue(QVariant::fromValue<quint64>(progress.currentBytes)),
                                    sizes().stringForObjectValue(QVariant::fromValue<quint64>(progress.totalBytes))));
        break;
    }
    case AKCopyStage::Finished:
    case AKCopyStage::Cancelled:
        // Only the position is updated; the closing texts are left to finish(), which has the full
        // result.
        currentBytes_ = double(progress.currentBytes);
        emit changed();
        break;
    }
}

void TWCopyOperation::finish(const AKCopyResult& result) {
    if (thread_.joinable()) thread_.join(); // its last act was to post this
    // The flag and the result are set before the texts, because failureTexts() reads result_ and
    // informativeText() checks ended_.
    ended_ = true;
    result_ = result;
    currentBytes_ = double(result.bytesWritten);
    indeterminate_ = false;
    if (result_.cancelled || result_.succeeded()) {
        setTexts({}, {});
    } else {
        const auto [message, informative] = failureTexts();
        setTexts(message, informative);
    }
    emit ended();
}

std::pair<QString, QString> TWCopyOperation::failureTexts() const {
    // Items skipped or cut short are not a success: say how many and the first reason.
    const qsizetype notCopied = result_.items.size() - qsizetype(result_.writtenItemCount);
    QString reason = result_.error.isNull() ? QString() : result_.error.localizedDescription();
    // The operation's own error takes precedence; otherwise the first item error with a
    // description is kept. With neither, the reason stays empty.
    for (const AKCopyItemResult& item : result_.items)
        if (reason.isEmpty() && !item.error.isNull()) reason = item.error.localizedDescription();
    return {notCopied == 1 ? tr("1 item could not be copied to \"%1\"").arg(lastComponent(destination_))
                           : tr("%1 items could not be copied to \"%2\"").arg(notCopied).arg(lastComponent(destination_)),
            reason};
}
