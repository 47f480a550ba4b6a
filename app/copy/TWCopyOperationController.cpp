/*
 * Runs copies in one shared window that shows a row per operation. beginCopyOperation turns items
 * into a plan and hands the new operation to addOperation, which registers it, builds its row
 * under the same tag and connects its signals. When the operation ends, operationDidEnd gives the
 * sound and notification, then removes the row through endOperation or leaves it for the user to
 * dismiss. The closing and quitting paths join the copy thread before they call endOperation. The
 * operation list and the row map have separate locks, and no method here holds both at once.
 */
#include "app/copy/TWCopyOperationController.h"

#include <QApplication>
#include <QScreen>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "app/controller/TWAppState.h"
#include "app/copy/TWCopyOperation.h"
#include "app/copy/TWCopyOperationView.h"
#include "app/copy/TWDesktopProgress.h"
#include "app/shell/TWWindowAdditions.h"
#include "platform/TWBundle.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"

namespace {

const QString SavedFrameKey = QStringLiteral("NSWindow Frame copyOperationWindow");

TWCopyOperationController::SoundPlayer& soundPlayer() {
    static TWCopyOperationController::SoundPlayer player;
    return player;
}

qint64 notificationThresholdMs = 10000;

// A replacement player set through setSoundPlayer takes over completely, so the bundled file is
// not even looked up. Without one, a missing sound is logged and skipped.
void playSound(const QString& name) {
    if (soundPlayer()) {
        soundPlayer()(name);
        return;
    }
    const QString path = TWBundle::pathForResource(name, QStringLiteral("wav"), QStringLiteral("sounds"));
    if (path.isEmpty()) {
        TWLog::method("TWCopyOperationController", "playSound:", QStringLiteral("no sound named \"%1\"").arg(name));
        return;
    }
    // One effect object serves all sounds and belongs to the application, so a sound that starts
    // while another plays takes over its source.
    static QSoundEffect* effect = nullptr;
    if (!effect) effect = new QSoundEffect(qApp);
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
}

// The window remembers its frame when the user moves or resizes it.
class TWCopyOperationWindow : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

protected:
    void moveEvent(QMoveEvent* event) override {
        QMainWindow::moveEvent(event);
        // Moves made while the window is hidden, such as the placement in loadWindow, must not
        // overwrite the frame the user chose.
        if (isVisible()) TWUserDefaults::standardUserDefaults().setObject(TWWindowAdditions::stringWithSavedFrame(this), SavedFrameKey);
    }
};

} // namespace

TWCopyOperationController& TWCopyOperationController::sharedController() {
    static TWCopyOperationController* controller = new TWCopyOperationController; // lives as long as the process
    return *controller;
}

TWCopyOperationController::TWCopyOperationController() {
    // Quitting waits for every copy thread; complete files stay.
    if (qApp) connect(qApp, &QCoreApplication::aboutToQuit, this, &TWCopyOperationController::cancelAndJoinAll);
}

qint64 TWCopyOperationController::notificationThreshold() { return notificationThresholdMs; }
void TWCopyOperationController::setNotificationThreshold(qint64 milliseconds) { notificationThresholdMs = milliseconds; }

void TWCopyOperationController::setSoundPlayer(SoundPlayer player) { soundPlayer() = std::move(player); }

// Builds the window on first use; later calls return at once. A saved frame that can be applied
// wins, otherwise the window is centred in the part of the primary screen left free by panels.
void TWCopyOperationController::loadWindow() {
    if (window_) return;
    window_ = new TWCopyOperationWindow;
    window_->setObjectName(QStringLiteral("copyOperationWindow"));
    window_->setWindowTitle(tr("Copy"));
    contentView_ = new TWCopyOperationContentView(window_);
    window_->setCentralWidget(contentView_);
    window_->resize(contentView_->contentSize());
    const QString frame = TWUserDefaults::standardUserDefaults().stringForKey(SavedFrameKey);
    if (!frame.isEmpty() && TWWindowAdditions::setFrameFromString(window_, frame)) return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect geometry = window_->geometry();
        geometry.moveCenter(screen->availableGeometry().center());
        window_->setGeometry(geometry);
    }
}

void TWCopyOperationController::showWindow() {
    loadWindow();
    window_->show();
    window_->raise();
}

// Returns null when there are no items, no destination or nothing left in the plan, so callers
// must check the result. The controller owns the returned operation and deletes it after it ends.
TWCopyOperation* TWCopyOperationController::beginCopyOperation(QObject* source, const QList<AKItem*>& items,
                                                               const QString& destination) {
    if (items.isEmpty() || destination.isEmpty()) return nullptr;
    AKItemsAndPaths plan = AKCopyOperation::itemsAndPathsForItems(items);
    if (plan.isEmpty()) return nullptr;
    auto* operation = new TWCopyOperation(source, destination, std::move(plan), TWCopyOperation::nextTag());
    addOperation(operation);
    // The delayed start lets the caller connect to the returned operation before it emits
    // anything. With the operation as context, the call is dropped if the operation is deleted
    // first.
    QTimer::singleShot(0, operation, &TWCopyOperation::start);
    return operation;
}

void TWCopyOperationController::addOperation(TWCopyOperation* operation) {
    loadWindow();
    tag_ = operation->tag();
    operation->setParent(this);
    unsigned colorType;
    {
        QMutexLocker lock(&operationsLock_);
        // The first row of an empty window gets 0 and later ones alternate: 0, 1, 0. Once the list
        // has emptied, the next row starts at 0 again.
        colorType_ = (!operations_.isEmpty() && colorType_ != 1) ? 1 : 0;
        colorType = colorType_;
        operations_ << operation;
    }
    auto* row = new TWCopyOperationViewController(colorType, operation->tag());
    row->setRepresentedObject(operation);
    {
        QMutexLocker lock(&rowsLock_);
        viewControllersAndTags_.insert(operation->tag(), row);
    }
    contentView_->addCopyOperationView(row->view());
    resizeWindow();
    connect(operation, &TWCopyOperation::ended, this, [this, operation] { operationDidEnd(operation); });
    connect(operation, &TWCopyOperation::dismissed, this, [this, operation] { endOperation(operation); });
    connect(operation, &TWCopyOperation::changed, this, &TWCopyOperationController::updateLauncherProgress);
    if (!window_->isVisible()) showWindow();
}

// Fits the height exactly to the rows but keeps a width the user has enlarged: with content 400
// wide, a 600 wide window stays at 600. The frame is read first because fixing the height already
// changes the geometry.
void TWCopyOperationController::resizeWindow() {
    const QSize content = contentView_->contentSize();
    const QRect frame = window_->geometry();
    window_->setFixedHeight(content.height());
    window_->setMinimumWidth(content.width());
    window_->setGeometry(frame.x(), frame.y(), std::max(frame.width(), content.width()), content.height());
}

// Returns a copy, so callers can loop over it while endOperation removes entries and takes the
// same non-recursive lock.
QList<TWCopyOperation*> TWCopyOperationController::operations() const {
    QMutexLocker lock(&operationsLock_);
    return operations_;
}

TWCopyOperationViewController* TWCopyOperationController::rowForTag(qint64 tag) const {
    QMutexLocker lock(&rowsLock_);
    return viewControllersAndTags_.value(tag);
}

// An operation whose row is already gone is ignored, so one that was cancelled and removed makes
// no sound and posts nothing.
void TWCopyOperationController::operationDidEnd(TWCopyOperation* operation) {
    if (!rowForTag(operation->tag())) return;
    if (TWAppState::shared().interfaceSounds != 0) playSound(QStringLiteral("copy"));
    // With the threshold at 10000, a copy of 9999 ms stays quiet and one of 10000 ms notifies,
    // provided no window of the application is active.
    if (operation->millisecondsRunning() >= notificationThresholdMs && !QApplication::activeWindow()) {
        TWDesktopProgress::notify(operation->endNotificationText(), operation->destination());
    }
    // Emitted before the row is removed, so receivers can still find it through rowForTag.
    emit operationEnded(operation);
    // A row whose items were not all copied stays until the user dismisses it.
    if (!operation->endedWithFailures()) endOperation(operation);
    updateLauncherProgress();
}

// Taking the row out of the map marks the operation as finished with; a second call finds no row
// and returns, so nothing is deleted twice.
void TWCopyOperationController::endOperation(TWCopyOperation* operation) {
    TWCopyOperationViewController* row;
    {
        QMutexLocker lock(&rowsLock_);
        row = viewControllersAndTags_.take(operation->tag());
    }
    if (!row) return;
    bool noneLeft;
    {
        QMutexLocker lock(&operationsLock_);
        operations_.removeAll(operation);
        noneLeft = operations_.isEmpty();
    }
    disconnect(operation, nullptr, this, nullptr);
    row->setRepresentedObject(nullptr);
    // Hiding comes before the last row is removed, so the user does not see an empty window.
    if (noneLeft && window_->isVisible()) window_->hide();
    contentView_->removeCopyOperationView(row->view());
    resizeWindow();
    // This can run inside a signal of the operation itself, so both objects are deleted only once
    // control is back in the event loop.
    row->deleteLater();
    operation->deleteLater();
    updateLauncherProgress();
}

void TWCopyOperationController::cancelAndJoinOperationsOfSource(QObject* source) {
    for (TWCopyOperation* operation : operations())
        if (operation->source() == source) {
            // The thread must have finished before endOperation schedules the operation for
            // deletion.
            operation->cancelAndJoin();
            endOperation(operation);
        }
}

void TWCopyOperationController::cancelAndJoinAll() {
    for (TWCopyOperation* operation : operations()) {
        operation->cancelAndJoin();
        endOperation(operation);
    }
}

// Weights running operations by size: 50 of 100 bytes and 0 of 300 give 50 / 400 = 0.125. Ended
// rows that still wait to be dismissed do not count, and a total of zero reports 0 instead of
// dividing by it.
void TWCopyOperationController::updateLauncherProgress() {
    double current = 0, total = 0;
    bool running = false;
    for (const TWCopyOperation* operation : operations()) {
        if (operation->hasEnded()) continue;
        running = true;
        current += operation->currentBytes();
        total += operation->totalBytes();
    }
    TWDesktopProgress::setLauncherProgress(total > 0 ? current / total : 0, running);
}
