/*
 * Declares the preferences window and its pane; the window object owns both, and the pane's two
 * check boxes share one slot that stores their combined state.
 */
#pragma once

#include <QCheckBox>
#include <QMainWindow>
#include <QObject>
#include <memory>

#include "app/controller/TWController.h"

class TWAppController;

// The General pane: what happens at launch, and resetting the warnings.
class TWPrefsGeneralController : public TWController {
    Q_OBJECT
public:
    TWPrefsGeneralController();
    QCheckBox* openMainWindowCheckbox() const { return openMainWindow_; }
    QCheckBox* openDocumentCheckbox() const { return openDocument_; }
public slots:
    void changeLaunchTimeOptions();
    void resetWarnings();
private:
    // Both boxes are children of the pane's view and are deleted with it.
    QCheckBox* openMainWindow_;
    QCheckBox* openDocument_;
};

// The Preferences window, with its one pane.
class TWPrefsController : public QObject {
    Q_OBJECT
public:
    explicit TWPrefsController(TWAppController* appController);
    ~TWPrefsController() override;
    void showWindow();
    QMainWindow* window() const { return window_; }
    TWPrefsGeneralController* generalController() const { return general_.get(); }
private:
    void windowDidLoad();
    // Has no parent, so the destructor must delete it.
    QMainWindow* window_;
    std::unique_ptr<TWPrefsGeneralController> general_;
};
