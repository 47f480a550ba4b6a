/*
 * Holds one set of menu actions for all windows and the windows those actions open. The
 * constructor makes the actions first, because the main window's toolbar is filled from them.
 * Views, auxiliary windows, preferences and the about window are made when first asked for and
 * then looked up again. Whether an auxiliary window is shown is a flag outside this class: toggle
 * flips it, a notification reports the change, and shouldShowDidChange lets go of the controller.
 * Captions and check marks are worked out afresh from that state by validateMenuItems.
 */
#include "app/controller/TWAppController.h"

#include <QActionGroup>
#include <QApplication>
#include <QToolBar>
#include <QUrlQuery>

#include "app/TWBundleInfo.h"
#include "app/about/TWAboutWindowController.h"
#include "app/controller/TWAppState.h"
#include "app/controller/TWMainViews.h"
#include "app/documents/TWDocumentController.h"
#include "app/integration/TWDesktopIntegration.h"
#include "app/newpackage/TWNewPackageCommands.h"
#include "app/preferences/TWPrefsController.h"
#include "app/shell/TWWindowAdditions.h"
#include "app/shell/TWWorkspace.h"
#include "app/steamtools/TWSteamToolsViews.h"
#include "platform/TWLog.h"
#include "platform/TWNotificationCenter.h"

namespace {

// Does not own the controller; set in its constructor and cleared in its destructor.
TWAppController* sharedController = nullptr;


// Empty when neither variable is set; the mail subject then ends in empty brackets.
QString loginName() {
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME");
    return name;
}

// The window's close tells the controller when the Steam tools window goes.
class TWMainWindow : public QMainWindow {
public:
    TWMainWindow() { setObjectName(QStringLiteral("TWMainWindow")); }
};

} // namespace

TWAppController* TWAppController::shared() { return sharedController; }

TWAppController::TWAppController() {
    initialize();
    // Set before the views are installed and the actions made, so code called from there can
    // already reach the controller through shared().
    sharedController = this;
    TWSteamToolsViews::install();
    createActions();
    TWNotificationCenter& center = TWNotificationCenter::defaultCenter();
    // Registered under this object, so the single removeObserver call in the destructor takes away
    // these observers together.
    center.addObserver(this, QStringLiteral("TWLastWindowDidClose"), nullptr,
                       [this](const TWNotification&) { lastWindowDidClose(); });
    for (TWAuxiliaryKind kind : {TWAuxiliaryKind::Inspector, TWAuxiliaryKind::ViewOptions, TWAuxiliaryKind::QuickLook})
        center.addObserver(this, TWAuxiliaryDescriptionFor(kind).notificationName, nullptr,
                           [this, kind](const TWNotification&) { shouldShowDidChange(kind); });
}

TWAppController::~TWAppController() {
    // Comes first: deleting the windows below may post notifications, and their handlers would run
    // on a controller that is half gone.
    TWNotificationCenter::defaultCenter().removeObserver(this);
    for (auto& [kind, controller] : auxiliary_)
        if (controller && !TWAuxiliaryWindows::isShared(kind)) delete controller.data();
    // A QPointer does not own its window, so it is deleted by hand, while the view controllers are
    // still alive; they go with the members after this body.
    delete window_.data();
    if (sharedController == this) sharedController = nullptr;
}

// Made at the first request; later calls return the same stack, which the controller owns.
QUndoStack* TWAppController::globalUndoManager() {
    if (!undoManager_) undoManager_ = std::make_unique<QUndoStack>();
    return undoManager_.get();
}

// Must run before createMainWindow, which puts two of these actions in its toolbar. The actions
// are children of the controller and not of a window, so they survive the closing of any window
// that shows them.
void TWAppController::createActions() {
    auto action = [this](const QString& text, auto slot, const QKeySequence& shortcut = {}) {
        auto* item = new QAction(text, this);
        if (!shortcut.isEmpty()) item->setShortcut(shortcut);
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    TWAppActions& a = actions_;
    a.open = new QAction(tr("Open\u2026"), this);
    a.open->setShortcut(QKeySequence::Open);
    connect(a.open, &QAction::triggered, this, [] { TWDocumentController::shared().runOpenPanel(); });
    a.newPackageFromFolder = new QAction(tr("New Package from Folder\u2026"), this);
    a.newPackageFromFolder->setShortcut(QKeySequence::New);
    connect(a.newPackageFromFolder, &QAction::triggered, this,
            [] { TWNewPackageCommands::chooseFolderToPack(QApplication::activeWindow()); });
    a.clearRecent = new QAction(tr("Clear Menu"), this);
    connect(a.clearRecent, &QAction::triggered, this, [] { TWDocumentController::shared().clearRecentDocuments(); });
    a.quit = new QAction(tr("Quit"), this);
    a.quit->setShortcut(QKeySequence::Quit);
    a.quit->setMenuRole(QAction::QuitRole);
    // Closes windows instead of ending the event loop directly, so a window can refuse, for
    // example to keep unsaved work, and the quit then stops.
    connect(a.quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    a.preferences = action(tr("Preferences\u2026"), &TWAppController::showPrefsWindow, QKeySequence::Preferences);
    // The view-mode, path bar and toolbar items act on the document in front, which connects them.
    a.viewModeAsList = new QAction(tr("as List"), this);
    a.viewModeAsList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    a.viewModeAsColumns = new QAction(tr("as Columns"), this);
    a.viewModeAsColumns->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    a.viewTogglePathBar = new QAction(tr("Show Path Bar"), this);
    a.viewToggleToolbarShown = new QAction(tr("Hide Toolbar"), this);
    connect(a.viewToggleToolbarShown, &QAction::triggered, this, [] {
        // The cast gives null both when no window is active and when the active one is a dialog or
        // another plain widget; nothing happens then.
        auto* front = qobject_cast<QMainWindow*>(QApplication::activeWindow());
        if (!front) return;
        for (QToolBar* bar : front->findChildren<QToolBar*>()) bar->setVisible(!bar->isVisible());
    });
    a.viewCustomizeToolbar = new QAction(tr("Customize Toolbar\u2026"), this);
    a.viewCustomizeToolbar->setEnabled(false); // Qt toolbars have no customisation sheet
    a.viewOptions = action(tr("Show View Options"), &TWAppController::toggleShowViewOptions, QKeySequence(Qt::CTRL | Qt::Key_J));
    a.toggleInspector = action(tr("Show Inspector"), &TWAppController::toggleShowInspector, QKeySequence(Qt::CTRL | Qt::Key_I));
    a.toggleQuickLook = action(tr("Quick Look"), &TWAppController::toggleShowQuickLook, QKeySequence(Qt::CTRL | Qt::Key_Y));
    a.showMainWindow = action(tr("Steam Tools"), &TWAppController::showMainWindow);
    a.showMainWindow->setCheckable(true);
    auto viewSwitch = [this](const TWMainView& view) {
        QAction* item = TWWindowAdditions::toolbarItem(view.toolbarIdentifier, int(view.tag),
                                                       QIcon::fromTheme(view.iconName), view.title, view.title, this);
        item->setCheckable(true);
        // Copied so that the lambda holds the number and not a reference to the parameter, which
        // is gone when the action is triggered.
        const unsigned tag = view.tag;
        connect(item, &QAction::triggered, this, [this, tag] { switchView(tag); });
        return item;
    };
    // Both view descriptions are dereferenced unchecked, so these two tags must be known to
    // TWMainViews by now.
    a.steamAppsRelocator = viewSwitch(*TWMainViews::view(TWMainViews::SteamAppsRelocator));
    a.otherAppsHelper = viewSwitch(*TWMainViews::view(TWMainViews::OtherAppsHelper));
    // A QActionGroup is exclusive by default: checking one view's action unchecks the other, which
    // is why switchToView only ever checks.
    auto* group = new QActionGroup(this);
    group->addAction(a.steamAppsRelocator);
    group->addAction(a.otherAppsHelper);
    a.email = action(tr("Email: %1").arg(TWBundleInfo::supportEmailAddress()), &TWAppController::email);
    a.chat = action(tr("Chat"), &TWAppController::chat);
    a.webpage = action(tr("Source Tarnwick Web Page"), &TWAppController::webpage);
    // Each support item shows the icon of the application that will open it, when there is one.
    const QPair<QAction*, QUrl> support[] = {{a.email, QUrl(QStringLiteral("mailto:") + TWBundleInfo::supportEmailAddress())},
                                             {a.chat, chatURL()}, {a.webpage, webpageURL()}};
    for (const auto& [item, url] : support)
        if (const QIcon icon = TWWorkspace::iconForApplicationForURL(url); !icon.isNull()) item->setIcon(icon);
    a.about = action(tr("About Source Tarnwick"), &TWAppController::showAboutWindow);
    a.about->setMenuRole(QAction::AboutRole);
    // The same list that lastWindowDidClose restores; change both together.
    viewMenuItems_ = {a.viewTogglePathBar, nullptr, a.viewToggleToolbarShown, a.viewCustomizeToolbar, nullptr, a.viewOptions};
}

// Makes the window without showing it; showMainWindow does that. Further calls do nothing while
// the window exists.
void TWAppController::createMainWindow() {
    if (window_) return;
    auto* window = new TWMainWindow;
    window->setWindowIcon(QApplication::windowIcon());
    auto* toolbar = window->addToolBar(tr("Steam Tools"));
    toolbar->setObjectName(QStringLiteral("TWMainToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->addAction(actions_.steamAppsRelocator);
    toolbar->addAction(actions_.otherAppsHelper);
    installMenus(window);
    // Folders dropped onto any of our windows ask to be packed; their files still open.
    TWDocumentController::shared().setFolderDropHandler(
        [](const QString& folder, QWidget* dropTarget) { TWNewPackageCommands::askToPackFolder(folder, dropTarget); });
    TWDocumentController::shared().acceptDropsOn(window);
    // Assigned last, so window() is still null during the steps above, which is why they are
    // handed the new window directly.
    window_ = window;
}

// Uses find, as operator[] would add an empty entry for each unknown tag. Null until the view has
// been switched to once.
TWController* TWAppController::viewController(unsigned tag) const {
    const auto found = viewControllers_.find(tag);
    return found == viewControllers_.end() ? nullptr : found->second.get();
}

// Null when the controller was never made, was released, or has been deleted, since a QPointer
// clears itself.
TWAuxiliaryWindowController* TWAppController::auxiliaryController(TWAuxiliaryKind kind) const {
    const auto found = auxiliary_.find(kind);
    return found == auxiliary_.end() ? nullptr : found->second.data();
}

// Choosing the current view again still runs the whole switch, which also puts back the check mark
// that a click on the action may have changed.
void TWAppController::switchView(unsigned tag) {
    if (tag != currentView_) currentView_ = tag;
    switchToView(currentView_);
}

// Makes the view's controller on the first switch and reuses it afterwards. The main window must
// exist before this is called.
void TWAppController::switchToView(unsigned tag) {
    const TWMainView* view = TWMainViews::view(tag);
    if (!view) return; // unknown views change nothing
    TWController* controller = viewController(tag);
    if (!controller) {
        std::unique_ptr<TWController> made = view->factory ? view->factory() : nullptr;
        if (!made || !made->view())
            TWLog::format("TWAppController", "switchView", "failed to load %s!", qUtf8Printable(view->interfaceName));
        // Nothing is stored without a controller, so the next switch tries again. A controller
        // that merely lacks a view is logged but kept.
        if (!made) return;
        controller = made.get();
        // Stored before the callback, so viewController(tag) already finds it there. The raw
        // pointer stays valid, as the move changes only the owner.
        viewControllers_[tag] = std::move(made);
        controller->appControllerDidLoadNib(this);
    }
    if (controller->view()) {
        // Lifts the size limits left by the previous view; Qt would otherwise hold the window
        // within them when the new view is put in.
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        TWWindowAdditions::switchView(window_, controller->view(), view->title);
    }
    controller->didSwitchToView(window_);
    (tag == TWMainViews::SteamAppsRelocator ? actions_.steamAppsRelocator : actions_.otherAppsHelper)->setChecked(true);
}

void TWAppController::showMainWindow() {
    if (window_ && !window_->isVisible()) {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    // Needed even when the window was visible already: triggering the checkable action has flipped
    // its mark, and this sets it from the window's real state.
    validateMenuItems();
}

void TWAppController::showAboutWindow() {
    if (!about_) {
        about_ = std::make_unique<TWAboutWindowController>(this);
        // Done inside the branch, so the window is registered for drops once, however often it is
        // shown.
        TWDocumentController::shared().acceptDropsOn(about_->window());
    }
    about_->showWindow();
}

void TWAppController::showPrefsWindow() {
    if (!prefs_) {
        prefs_ = std::make_unique<TWPrefsController>(this);
        TWDocumentController::shared().acceptDropsOn(prefs_->window());
    }
    prefs_->showWindow();
}

// The flag changes before the window does. From false it becomes true and the window is shown; the
// next call makes it false and closes the window, so a handler running during the close already
// reads it as hidden. With no controller to close, only the flag and the captions change.
void TWAppController::toggle(TWAuxiliaryKind kind) {
    bool& shown = TWAuxiliaryShownFlag(kind);
    shown = !shown;
    if (shown) {
        showAuxiliary(kind);
    } else if (TWAuxiliaryWindowController* controller = auxiliaryController(kind)) {
        controller->performClose();
    }
    validateMenuItems();
}

void TWAppController::showAuxiliary(TWAuxiliaryKind kind) {
    QPointer<TWAuxiliaryWindowController>& controller = auxiliary_[kind];
    // The entry is null on first use, and again if the controller was deleted elsewhere; a new one
    // is made in both cases.
    if (!controller) controller = TWAuxiliaryWindows::create(kind);
    controller->showWindow();
}

void TWAppController::shouldShowDidChange(TWAuxiliaryKind kind) {
    if (!TWAuxiliaryShownFlag(kind)) {
        // Released once its close handling is over; the next toggle makes a fresh one.
        const auto found = auxiliary_.find(kind);
        if (found != auxiliary_.end()) {
            // Deleted later because the notification can come from within the controller's own
            // close, and an immediate delete would pull the object from under that call.
            if (found->second && !TWAuxiliaryWindows::isShared(kind)) found->second->deleteLater();
            // The entry goes at once, even though the object lives until the event loop runs, so a
            // quick toggle does not pick up the dying controller. A shared one is only forgotten
            // here.
            auxiliary_.erase(found);
        }
    }
    validateMenuItems();
}

// Sets each text from the current flags instead of flipping it, so it may be called at any time
// and as often as needed.
void TWAppController::validateMenuItems() {
    const TWAppState& state = TWAppState::shared();
    actions_.viewOptions->setText(state.viewOptionsShown ? tr("Hide View Options") : tr("Show View Options"));
    actions_.toggleInspector->setText(state.inspectorShown ? tr("Hide Inspector") : tr("Show Inspector"));
    actions_.toggleQuickLook->setText(state.quickLookShown ? tr("Close Quick Look") : tr("Quick Look"));
    actions_.showMainWindow->setChecked(window_ && window_->isVisible() && window_->isActiveWindow());
}

// Updates the View menus that still exist; entries of deleted menus have become null and are
// skipped. The list is also kept for viewMenuItems().
void TWAppController::setViewMenuItems(const QList<QAction*>& items) {
    viewMenuItems_ = items;
    for (const QPointer<QMenu>& menu : viewMenus_)
        if (menu) TWWindowAdditions::setItemArray(menu, viewMenuItems_);
}

// Picks the View menu for a document in front. Exactly 0x1050 offers the list mode only, and
// values above 0x105F offer list and columns. Anything else, such as 0x1049 or 0x1058, leaves the
// menu as it is.
void TWAppController::didSwitchTo() {
    const TWAppActions& a = actions_;
    const unsigned version = TWAppState::shared().systemVersion;
    if (version == 0x1050)
        setViewMenuItems({a.viewModeAsList, nullptr, a.viewTogglePathBar, nullptr, a.viewToggleToolbarShown,
                          a.viewCustomizeToolbar, nullptr, a.viewOptions});
    else if (version > 0x105F)
        setViewMenuItems({a.viewModeAsList, a.viewModeAsColumns, nullptr, a.viewTogglePathBar, nullptr,
                          a.viewToggleToolbarShown, a.viewCustomizeToolbar, nullptr, a.viewOptions});
}

// Takes the view-mode items out again, as no document is left for them to act on.
void TWAppController::lastWindowDidClose() {
    const TWAppActions& a = actions_;
    setViewMenuItems({a.viewTogglePathBar, nullptr, a.viewToggleToolbarShown, a.viewCustomizeToolbar, nullptr, a.viewOptions});
}

// Put together from parts so that QUrl escapes the spaces in subject and body. With USER set to
// build, the subject reads "Source Tarnwick (build)".
QUrl TWAppController::emailURL() const {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(TWBundleInfo::supportEmailAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Source Tarnwick (%1)").arg(loginName()));
    query.addQueryItem(QStringLiteral("body"),
                       QStringLiteral("Note: creating a unique Subject for your email will help me keep track of your "
                                      "inquiry more easily. Feel free to alter the one provided as you like."));
    url.setQuery(query);
    return url;
}

QUrl TWAppController::chatURL() const { return QUrl(TWBundleInfo::supportChatURL()); }
QUrl TWAppController::webpageURL() const { return QUrl(TWBundleInfo::productWebPage()); }

void TWAppController::email() { TWWorkspace::openURL(emailURL()); }
void TWAppController::chat() { TWWorkspace::openURL(chatURL()); }
void TWAppController::webpage() { TWWorkspace::openURL(webpageURL()); }
