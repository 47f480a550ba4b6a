#pragma once

#include <QToolButton>
#include <QWidget>
#include <functional>

// The Quick Look window: a floating tool window that the space bar closes.
class TWQuickLookPanel : public QWidget {
    Q_OBJECT
public:
    explicit TWQuickLookPanel(std::function<void()> willClose);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> willClose_;
};

// A control of the panel (previous, play, next, full screen): it never takes the keyboard, so
// the space bar keeps reaching the panel.
class TWQuickLookControlButton : public QToolButton {
    Q_OBJECT
public:
    TWQuickLookControlButton(const QString& iconName, const QString& toolTip, QWidget* parent);
};
