#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

// The small views of document windows, one rule each.

// An image that dims outside the active window; dragging it moves the window.
class TWStatusImageView : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// White, with 2-point grey lines along its top and bottom edges when it draws a background.
class TWMetalBevelView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
protected:
    void paintEvent(QPaintEvent* event) override;
private:
    bool drawsBackground_ = false;
};

// A plain view with a 2-point grey line along its top edge (above the path bar).
class TWPathControlView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent* event) override;
};

class TWRolloverButton;
class TWRolloverButtonDelegate {
public:
    virtual ~TWRolloverButtonDelegate() = default;
    virtual void mouseDidEnterRolloverButton(TWRolloverButton* button) = 0;
    virtual void mouseDidExitRolloverButton(TWRolloverButton* button) = 0;
};

// A button showing "cancelRoll" while the pointer is over it and "cancel" otherwise.
class TWRolloverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TWRolloverButton(QWidget* parent = nullptr);
    void setDelegate(TWRolloverButtonDelegate* delegate) { delegate_ = delegate; }
    QString imageName() const { return imageName_; } // "cancel" or "cancelRoll"
    QSize sizeHint() const override { return {16, 16}; }
protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
private:
    TWRolloverButtonDelegate* delegate_ = nullptr;
    QString imageName_ = QStringLiteral("cancel");
};

// Paints nothing and lets the window be dragged by it.
class TWTransparentView : public QWidget {
    Q_OBJECT
public:
    explicit TWTransparentView(QWidget* parent = nullptr);
protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A plain view with no drawing of its own.
class TWScopeBarView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
