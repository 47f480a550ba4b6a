#pragma once

#include <QList>
#include <QPointer>

#include "app/auxiliary/TWAuxiliaryWindows.h"
#include "app/documents/archive/TWHLDocument.h"

class AKItem;
class QLabel;
struct TWNotification;
class TWPreviewViewController;
class TWQuickLookControlButton;
class TWQuickLookPanel;

// The Quick Look panel's controller, one for the process: it follows the selection of the
// front archive document and pages through a multiple selection, wrapping at both ends. It
// holds its document through a guarded pointer, and only the closing of the document it shows
// blanks the panel; a background document closing changes nothing.
class TWQuickLookController : public TWAuxiliaryWindowController {
    Q_OBJECT
public:
    static TWQuickLookController* sharedQuickLookController();
    ~TWQuickLookController() override;

    void showWindow() override;
    QWidget* window() const override;

    void selectedItemsDidChange(const TWNotification& notification);
    // -1: no item (the document itself, or nothing).
    void loadItemAtIndex(qsizetype index);
    void showPreviousItem();
    void showNextItem();
    void playPause();
    void toggleFullScreen();
    // Fades the window in while it moves from one frame to the other.
    void showWindowByAnimatingFromStartFrame(const QRect& startFrame, const QRect& endFrame);

    QList<AKItem*> items() const { return document_ ? items_ : QList<AKItem*>(); }
    TWHLDocument* document() const { return document_; }
    qsizetype currentItemIndex() const { return currentItemIndex_; }
    bool isPlaying() const { return isPlaying_; }
    QString title() const { return title_; }
    bool areControlsShown() const;
    TWPreviewViewController* previewViewController() const { return previewViewController_; }

private:
    explicit TWQuickLookController(QObject* parent = nullptr);
    void windowWillClose();
    void forgetDocument();
    void setTitle(const QString& title);

    TWQuickLookPanel* window_;
    TWPreviewViewController* previewViewController_;
    QWidget* controlsView_;
    QPointer<TWHLDocument> document_;
    const void* documentIdentity_ = nullptr; // compared with closing notifications, never used
    QList<AKItem*> items_;
    qsizetype currentItemIndex_ = -1;
    bool isPlaying_ = false;
    QString title_;
};
