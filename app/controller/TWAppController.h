#pragma once

#include <QAction>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QUndoStack>
#include <QUrl>
#include <map>
#include <memory>

#include "app/auxiliary/TWAuxiliaryWindows.h"
#include "app/controller/TWController.h"
#include "app/controller/TWRegisteredDefaults.h"
#include "app/integration/TWDesktopIntegration.h"

class TWAboutWindowController;
class TWPrefsController;

// The menu commands every window's menu bar shares.
struct TWAppActions {
    QAction* open;
    QAction* newPackageFromFolder;
    QAction* clearRecent;
    QAction* quit;
    QAction* preferences;
    // The View menu's items, put in and taken out as the window in front changes.
    QAction* viewModeAsList;
    QAction* viewModeAsColumns;
    QAction* viewTogglePathBar;
    QAction* viewToggleToolbarShown;
    QAction* viewCustomizeToolbar;
    QAction* viewOptions; // toggles View Options
    QAction* toggleInspector;
    QAction* toggleQuickLook;
    QAction* showMainWindow;
    QAction* steamAppsRelocator; // the main window's views (tags 1, 2)
    QAction* otherAppsHelper;
    QAction* email;
    QAction* chat;
    QAction* webpage;
    QAction* about;
};

// The application's delegate: registered defaults, start-up, the main window (the Steam tools
// window) and its two views, the shared menus, the auxiliary windows and the support actions.
class TWAppController : public QObject {
    Q_OBJECT
public:
    // Class initialisation: the process-wide state and the registered defaults (once).
    static void initialize();
    static const TWDefaultsTable& registeredDefaultsTable();
    static TWAppController* shared(); // the one that exists, or null

    TWAppController();
    ~TWAppController() override;

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldOpenUntitledFile() const;
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    void applicationWillTerminate();
    // Files from the command line or a later start; none: bring the main window to the front.
    void openFiles(const QStringList& files);
    // What an untitled document is here: the open panel, to pick a document.
    void openUntitledDocument();

    QUndoStack* globalUndoManager();
    const TWAppActions& actions() const { return actions_; }
    QMainWindow* window() const { return window_; }
    unsigned currentView() const { return currentView_; }
    TWController* viewController(unsigned tag) const;
    TWAuxiliaryWindowController* auxiliaryController(TWAuxiliaryKind kind) const;
    TWAboutWindowController* aboutWindowController() const { return about_.get(); }
    TWPrefsController* prefsController() const { return prefs_.get(); }
    TWDesktopIntegration* versionChangeTask() const { return integration_; }
    bool isRunningVersionChangeTasks() const;

    // Gives a window its own menu bar with the shared menus.
    void installMenus(QMainWindow* window);
    // The View menu's items for the window in front (null: a separator).
    QList<QAction*> viewMenuItems() const { return viewMenuItems_; }

    QUrl emailURL() const;
    QUrl chatURL() const;
    QUrl webpageURL() const;

public slots:
    void switchView(unsigned tag);
    void toggleShowInspector() { toggle(TWAuxiliaryKind::Inspector); }
    void toggleShowViewOptions() { toggle(TWAuxiliaryKind::ViewOptions); }
    void toggleShowQuickLook() { toggle(TWAuxiliaryKind::QuickLook); }
    void showMainWindow();
    void showAboutWindow();
    void showPrefsWindow();
    void email();
    void chat();
    void webpage();
    void validateMenuItems();

signals:
    void versionChangeTasksFinished();

private:
    void createActions();
    void createMainWindow();
    void switchToView(unsigned tag);
    void toggle(TWAuxiliaryKind kind);
    void showAuxiliary(TWAuxiliaryKind kind);
    void shouldShowDidChange(TWAuxiliaryKind kind);
    void didSwitchTo();
    void lastWindowDidClose();
    void setViewMenuItems(const QList<QAction*>& items);
    void runVersionChangeTasks();
    void versionChangeTasksDone(bool succeeded, const QString& reason);

    TWAppActions actions_{};
    QPointer<QMainWindow> window_;
    unsigned currentView_ = 1;
    std::map<unsigned, std::unique_ptr<TWController>> viewControllers_;
    std::map<TWAuxiliaryKind, QPointer<TWAuxiliaryWindowController>> auxiliary_;
    std::unique_ptr<TWAboutWindowController> about_;
    std::unique_ptr<TWPrefsController> prefs_;
    std::unique_ptr<QUndoStack> undoManager_;
    QList<QAction*> viewMenuItems_;
    QList<QPointer<QMenu>> viewMenus_;
    QPointer<TWDesktopIntegration> integration_;
};
