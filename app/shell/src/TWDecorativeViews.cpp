/*
 * Paints a few small Qt widgets by hand and lets two of them act as handles for dragging their
 * window. Looks follow state: the status image fades when its window is inactive, the bevel draws
 * its edges on request, and the rollover button dims when the pointer leaves. Each state change
 * calls update(), and the next paint event reads the state afresh.
 */
#include "app/shell/TWDecorativeViews.h"

#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>

namespace {

// Hands a press to the window system as the start of a window move.
void startWindowMove(QWidget* widget, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // windowHandle() is null until the native window exists; the press then does nothing.
    if (QWindow* window = widget->window()->windowHandle()) window->startSystemMove();
}

void drawLine(QPainter& painter, int y, int width, double grey) {
    // Grey is a fraction from 0 to 1: 0.318 gives 81 of 255.
    const int level = static_cast<int>(grey * 255);
    painter.fillRect(0, y, width, 2, QColor(level, level, level));
}

} // namespace

void TWStatusImageView::changeEvent(QEvent* event) {
    // paintEvent picks its look from the window's active state, so a change of activation needs a
    // repaint.
    if (event->type() == QEvent::ActivationChange) update();
    QLabel::changeEvent(event);
}

void TWStatusImageView::paintEvent(QPaintEvent* event) {
    if (window()->isActiveWindow()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // An inactive window gets just the pixmap, faded and placed at the top left of the contents.
    painter.setOpacity(0.41);
    const QPixmap image = pixmap();
    if (!image.isNull()) painter.drawPixmap(contentsRect().topLeft(), image);
}

void TWStatusImageView::mousePressEvent(QMouseEvent* event) { startWindowMove(this, event); }

void TWMetalBevelView::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    update();
}

void TWMetalBevelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!drawsBackground_) return;
    drawLine(painter, 0, width(), 0.318);
    // Lines are two pixels thick, so starting at height() - 2 fills exactly the last two rows.
    drawLine(painter, height() - 2, width(), 0.318);
}

void TWPathControlView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawLine(painter, 0, width(), 0.557);
}

TWRolloverButton::TWRolloverButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

void TWRolloverButton::enterEvent(QEnterEvent* event) {
    imageName_ = QStringLiteral("cancelRoll");
    update();
    if (delegate_) delegate_->mouseDidEnterRolloverButton(this);
    QAbstractButton::enterEvent(event);
}

void TWRolloverButton::leaveEvent(QEvent* event) {
    imageName_ = QStringLiteral("cancel");
    update();
    if (delegate_) delegate_->mouseDidExitRolloverButton(this);
    QAbstractButton::leaveEvent(event);
}

void TWRolloverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The image name serves as the hover flag: enterEvent and leaveEvent set it, and here it
    // selects the opacity. The icon itself is the same either way.
    painter.setOpacity(imageName_ == QLatin1String("cancelRoll") ? 1.0 : 0.6);
    QIcon::fromTheme(QStringLiteral("edit-clear"), style()->standardIcon(QStyle::SP_LineEditClearButton))
        .paint(&painter, rect());
}

TWTransparentView::TWTransparentView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void TWTransparentView::mousePressEvent(QMouseEvent* event) { startWindowMove(this, event); }
