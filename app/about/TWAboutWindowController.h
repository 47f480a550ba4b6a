#pragma once

#include <QLabel>
#include <QObject>
#include <QWidget>

class TWAppController;

// The About window: name, "<executable> <version> (<build>)", copyright and the
// acknowledgements (an HTML page opened in the default browser).
class TWAboutWindowController : public QObject {
    Q_OBJECT
public:
    explicit TWAboutWindowController(TWAppController* appController = nullptr);
    ~TWAboutWindowController() override;
    void showWindow();
    QWidget* window() const { return window_; }
    QLabel* nameField() const { return name_; }
    QLabel* versionField() const { return version_; }
    QLabel* copyrightField() const { return copyright_; }
    static QString versionText();
public slots:
    void showAcknowledgements();
private:
    QWidget* window_;
    QLabel* name_;
    QLabel* version_;
    QLabel* copyright_;
};
