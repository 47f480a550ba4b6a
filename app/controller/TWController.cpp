#include "app/controller/TWController.h"

#include <QMainWindow>

#include "platform/TWLog.h"

TWController::~TWController() {
    if (view_ && !view_->parent()) delete view_.data();
}

void TWController::appControllerDidLoadNib(TWAppController*) {}

void TWController::didSwitchToView(QMainWindow* window) {
    if (!window) return;
    if (resizable_) {
        window->setMinimumSize(minWinSize_.toSize());
        window->setMaximumSize(maxWinSize_.isEmpty() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : maxWinSize_.toSize());
        return;
    }
    // Qt sizes are of the client area, so the view's own size fixes the window.
    const QSize fixed = window->size();
    window->setMinimumSize(fixed);
    window->setMaximumSize(fixed);
}

void TWController::cleanup() { TWLog::method(metaObject()->className(), "cleanup"); }
