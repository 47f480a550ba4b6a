/*
 * Closes the panel when a space reaches it and reports each accepted close through the callback,
 * so the space bar and the close button end in the same way.
 */
#include "app/quicklook/TWQuickLookPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>

TWQuickLookPanel::TWQuickLookPanel(std::function<void()> willClose)
    : QWidget(nullptr, Qt::Tool | Qt::WindowCloseButtonHint), willClose_(std::move(willClose)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void TWQuickLookPanel::keyPressEvent(QKeyEvent* event) {
    if (event->text() == QLatin1String(" ")) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TWQuickLookPanel::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A refused close leaves the panel open, so nothing is reported then.
    if (event->isAccepted()) willClose_();
}

TWQuickLookControlButton::TWQuickLookControlButton(const QString& iconName, const QString& toolTip, QWidget* parent)
    : QToolButton(parent) {
    setIcon(QIcon::fromTheme(iconName));
    setToolTip(toolTip);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(24, 24));
}
