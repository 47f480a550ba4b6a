#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>

// The Inspector, View Options and Quick Look panels as the application controller sees them:
// a controller that shows its window and, on showing and closing, stores its shown flag under
// its defaults key and posts its TWShould...DidChange notification.
enum class TWAuxiliaryKind { Inspector, ViewOptions, QuickLook };

struct TWAuxiliaryDescription {
    TWAuxiliaryKind kind;
    QString title;
    QString defaultsKey;      // "TWShouldShowInspector", ...
    QString notificationName; // "TWShouldShowInspectorDidChange", ...
};
const TWAuxiliaryDescription& TWAuxiliaryDescriptionFor(TWAuxiliaryKind kind);
bool& TWAuxiliaryShownFlag(TWAuxiliaryKind kind); // the flag in the process-wide state

class TWAuxiliaryWindowController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void showWindow() = 0;
    virtual QWidget* window() const = 0;
    // Closes the window through its own close handling.
    void performClose();
};

namespace TWAuxiliaryWindows {
// Creates the controller of a kind: the registered factory, else a placeholder panel. Quick
// Look's controller is one shared object that lives until the process ends.
using Factory = std::function<TWAuxiliaryWindowController*()>;
void setFactory(TWAuxiliaryKind kind, Factory factory);
TWAuxiliaryWindowController* create(TWAuxiliaryKind kind);
bool isShared(TWAuxiliaryKind kind);
} // namespace TWAuxiliaryWindows

// Until the real panel exists: a floating tool window with the panel's title that keeps
// the flag, the key and the notification as the real panel will.
class TWPlaceholderPanelController : public TWAuxiliaryWindowController {
    Q_OBJECT
public:
    explicit TWPlaceholderPanelController(TWAuxiliaryKind kind, QObject* parent = nullptr);
    ~TWPlaceholderPanelController() override;
    void showWindow() override;
    QWidget* window() const override { return window_; }

private:
    void windowWillClose();
    TWAuxiliaryKind kind_;
    QWidget* window_;
};
