#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QMainWindow;
class TWAppController;

// Base of the view controllers shown inside the main window and the Preferences window.
class TWController : public QObject {
    Q_OBJECT
public:
    explicit TWController(QObject* parent = nullptr) : QObject(parent) {}
    ~TWController() override;

    QWidget* view() const { return view_; }
    bool isResizable() const { return resizable_; }
    QSizeF minWinSize() const { return minWinSize_; }
    QSizeF maxWinSize() const { return maxWinSize_; }

    // Called right after the controller's view was built, with the application controller.
    virtual void appControllerDidLoadNib(TWAppController* appController);
    // Sizes the window that now shows the view: fixed to the view unless resizable.
    virtual void didSwitchToView(QMainWindow* window);
    // The application is quitting.
    virtual void cleanup();

protected:
    void setView(QWidget* view) { view_ = view; }
    void setResizable(bool resizable) { resizable_ = resizable; }
    void setMinWinSize(const QSizeF& size) { minWinSize_ = size; }
    void setMaxWinSize(const QSizeF& size) { maxWinSize_ = size; }

private:
    QPointer<QWidget> view_; // owned: deleted with the controller unless a window took it
    bool resizable_ = false;
    QSizeF minWinSize_{0, 0};
    QSizeF maxWinSize_{0, 0};
};
