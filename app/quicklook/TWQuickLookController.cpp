/*
 * Turns selection notifications into what the Quick Look panel shows. Each one names a document
 * and its selected items, and loadItemAtIndex() then shows one item, or the document's own facts
 * when nothing is selected. The previous and next buttons go through the same method with a
 * wrapped index. The items are plain pointers, so they are followed only while the guarded
 * document pointer is still set. Opening and closing the panel both update a shared flag and a
 * user default, and then announce the change.
 */
#include "app/quicklook/TWQuickLookController.h"

#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "app/documents/archive/TWHLDocument.h"
#include "app/previews/TWPreviewViewController.h"
#include "app/quicklook/TWQuickLookPanel.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

namespace {
const QString SelectedItemsDidChange = QStringLiteral("TWSelectedItemsDidChange");
const QString DocumentKey = QStringLiteral("TWSelectedItemsDocument");
const QString ItemsKey = QStringLiteral("TWSelectedItems");
} // namespace

// The first call builds widgets, so the application object must exist by then.
TWQuickLookController* TWQuickLookController::sharedQuickLookController() {
    static TWQuickLookController* shared = new TWQuickLookController; // lives until the process ends
    return shared;
}

// The window is created first because the preview and the controls take it as their parent; this
// follows the order in which the members are declared, which must stay that way.
TWQuickLookController::TWQuickLookController(QObject* parent)
    : TWAuxiliaryWindowController(parent), window_(new TWQuickLookPanel([this] { windowWillClose(); })),
      previewViewController_(new TWPreviewViewController(window_)), controlsView_(new QWidget(window_)) {
    window_->setObjectName(QStringLiteral("TWQuickLook"));
    previewViewController_->setQuickLookPanel(true);
    auto* layout = new QVBoxLayout(window_);
    layout->addWidget(previewViewController_, 1);
    auto* controls = new QHBoxLayout(controlsView_);
    controls->setContentsMargins(0, 0, 0, 0);
    auto* previous = new TWQuickLookControlButton(QStringLiteral("go-previous"), tr("Previous"), controlsView_);
    auto* play = new TWQuickLookControlButton(QStringLiteral("media-playback-start"), tr("Play"), controlsView_);
    auto* next = new TWQuickLookControlButton(QStringLiteral("go-next"), tr("Next"), controlsView_);
    controls->addStretch();
    for (QWidget* button : {static_cast<QWidget*>(previous), static_cast<QWidget*>(play), static_cast<QWidget*>(next)})
        controls->addWidget(button);
    controls->addStretch();
    connect(previous, &QToolButton::clicked, this, &TWQuickLookController::showPreviousItem);
    connect(play, &QToolButton::clicked, this, &TWQuickLookController::playPause);
    connect(next, &QToolButton::clicked, this, &TWQuickLookController::showNextItem);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(controlsView_, 1);
    auto* fullScreen = new TWQuickLookControlButton(QStringLiteral("view-fullscreen"), tr("Full Screen"), window_);
    connect(fullScreen, &QToolButton::clicked, this, &TWQuickLookController::toggleFullScreen);
    bottom->addWidget(fullScreen);
    layout->addLayout(bottom);
    window_->resize(520, 480);

    TWNotificationCenter::defaultCenter().addObserver(this, SelectedItemsDidChange, nullptr,
                                                      [this](const TWNotification& note) { selectedItemsDidChange(note); });
    // With no document yet, this gives an empty title, a blank pane and hidden controls.
    loadItemAtIndex(-1);
}

// The observer goes first so that no notification reaches a controller that is being destroyed.
// The panel has no parent and must be deleted here; the preview and the controls are its children
// and go with it.
TWQuickLookController::~TWQuickLookController() {
    TWNotificationCenter::defaultCenter().removeObserver(this);
    delete window_;
}

QWidget* TWQuickLookController::window() const { return window_; }

// Asks whether the controls were hidden explicitly. A visibility test would also say no whenever
// the panel itself is closed.
bool TWQuickLookController::areControlsShown() const { return !controlsView_->isHidden(); }

void TWQuickLookController::setTitle(const QString& title) {
    title_ = title;
    window_->setWindowTitle(title);
}

void TWQuickLookController::showWindow() {
    window_->show();
    window_->raise();
    // The flag and the default are set before the notification is posted, so observers that read
    // them see the new state.
    TWAuxiliaryShownFlag(TWAuxiliaryKind::QuickLook) = true;
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(TWAuxiliaryKind::QuickLook);
    TWUserDefaults::standardUserDefaults().setBool(true, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}

// Runs from the panel's close event and is the counterpart of showWindow().
void TWQuickLookController::windowWillClose() {
    // A sound or movie stops with its panel.
    if (previewViewController_->isPlayingSound()) previewViewController_->togglePlaySound();
    isPlaying_ = false;
    TWAuxiliaryShownFlag(TWAuxiliaryKind::QuickLook) = false;
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(TWAuxiliaryKind::QuickLook);
    TWUserDefaults::standardUserDefaults().setBool(false, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}

void TWQuickLookController::forgetDocument() {
    document_.clear();
    // The address is cleared too, or a later document created at the same address could be taken
    // for this one.
    documentIdentity_ = nullptr;
    items_.clear();
    previewViewController_->clear();
}

void TWQuickLookController::selectedItemsDidChange(const TWNotification& notification) {
    // A notification that carries a document is a selection change; one without it reports a
    // closing. If A is shown and B closes, the sender does not match A's address and the panel
    // stays as it is.
    if (!notification.userInfo.contains(DocumentKey)) {
        // A window closing: only the document shown blanks the panel.
        if (!notification.object || notification.object != documentIdentity_) return;
        forgetDocument();
    } else {
        auto* document = qobject_cast<TWHLDocument*>(notification.userInfo.value(DocumentKey).value<QObject*>());
        if (!document) return;
        document_ = document;
        // The guarded pointer turns null when the document is destroyed, but the plain address
        // remains and can still be matched with a closing notification. It also reveals that a
        // document has vanished.
        documentIdentity_ = document;
        items_ = notification.userInfo.value(ItemsKey).value<QList<AKItem*>>();
    }
    if (!document_ || items_.isEmpty()) {
        loadItemAtIndex(-1);
        return;
    }
    currentItemIndex_ = 0;
    loadItemAtIndex(0);
}

void TWQuickLookController::loadItemAtIndex(qsizetype index) {
    if (!document_ && documentIdentity_) forgetDocument(); // gone without telling
    if (index == -1) {
        // While items are selected, -1 changes nothing, so the item shown stays.
        if (document_ && !items_.isEmpty()) return;
        if (document_) {
            setTitle(document_->displayName());
            previewViewController_->setDocument(
                {document_->displayName(), document_->kind(), document_->fileSize(), document_->image()});
        } else {
            setTitle({});
            previewViewController_->clear();
        }
        controlsView_->hide();
        return;
    }
    if (index < 0 || index >= items_.size() || !document_) return;
    currentItemIndex_ = index;
    AKItem* item = items_[index];
    setTitle(item->name());
    previewViewController_->setItem(item);
    // Paging needs at least two items; with a single one the whole row is hidden, the play button
    // included.
    controlsView_->setVisible(items_.size() > 1);
}

void TWQuickLookController::showPreviousItem() {
    if (items_.isEmpty()) return;
    // Wraps at the start: with three items, index 0 leads to index 2.
    loadItemAtIndex(currentItemIndex_ <= 0 ? items_.size() - 1 : currentItemIndex_ - 1);
}

void TWQuickLookController::showNextItem() {
    if (items_.isEmpty()) return;
    // Wraps at the end: with three items, index 2 leads back to index 0.
    loadItemAtIndex(currentItemIndex_ + 1 >= items_.size() ? 0 : currentItemIndex_ + 1);
}

// The pane offers only a toggle, so its state is compared with the wanted one first; toggling when
// they already agree would do the reverse.
void TWQuickLookController::playPause() {
    isPlaying_ = !isPlaying_;
    // The play control plays what the pane offers: a sound or a movie.
    if (previewViewController_->isPlayingSound() != isPlaying_) previewViewController_->togglePlaySound();
}

void TWQuickLookController::toggleFullScreen() {
    if (window_->isFullScreen()) window_->showNormal();
    else window_->showFullScreen();
}

void TWQuickLookController::showWindowByAnimatingFromStartFrame(const QRect& startFrame, const QRect& endFrame) {
    window_->setGeometry(startFrame);
    // The window is made transparent before it is shown, so it does not flash up at full strength
    // before the fade begins.
    window_->setWindowOpacity(0);
    showWindow();
    auto* group = new QParallelAnimationGroup(window_);
    auto* move = new QPropertyAnimation(window_, "geometry", group);
    move->setStartValue(startFrame);
    move->setEndValue(endFrame);
    auto* fade = new QPropertyAnimation(window_, "windowOpacity", group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    for (QPropertyAnimation* animation : {move, fade}) animation->setDuration(200);
    // Both animations belong to the group and are deleted with it when it stops.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}
