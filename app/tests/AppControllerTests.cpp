/*
 * Drives a TWAppController through launch, view switching, menu updates, auxiliary windows,
 * support links and termination, and reads the results back from its widgets, actions and stored
 * defaults. A test stores the values it needs, calls make() to build the controller, then usually
 * calls applicationWillFinishLaunching() and works on the returned reference. The defaults,
 * TWAppState, the notification center and the URL handler live outside the controller, so what a
 * test leaves in them reaches the next one unless SetUp() or the test itself resets it.
 */
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "app/TWBundleInfo.h"
#include "app/controller/TWAppController.h"
#include "app/controller/TWAppState.h"
#include "app/controller/TWMainViews.h"
#include "app/shell/TWWorkspace.h"
#include "platform/TWLog.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

namespace {

TWUserDefaults& defaults() { return TWUserDefaults::standardUserDefaults(); }

// A fresh controller per test; stored values are cleared so each test starts from the
// registered defaults.
class AppController : public ::testing::Test {
protected:
    // The domain is named first so that the removals below act on the application's own stored
    // values. Keys outside the list keep what they hold, so a test that stores another one has to
    // remove it itself.
    void SetUp() override {
        TWUserDefaults::setStandardDomainName(TWBundleInfo::bundleIdentifier());
        for (const char* key : {"TWLaunchTimeAction", "TWShouldShowInspector", "TWShouldShowViewOptions",
                                "TWShouldShowQuickLook", "TWCurrentView"})
            defaults().removeObjectForKey(QLatin1String(key));
        // The state object is shared and outlives a controller, so a flag left true by a test that
        // ended with a window open would otherwise carry over.
        TWAppState::shared().inspectorShown = TWAppState::shared().viewOptionsShown = TWAppState::shared().quickLookShown = false;
    }
    // The controller goes first, then the windows that are still around are closed. No event loop
    // runs between tests, so objects waiting on deleteLater() have to be deleted by sending their
    // DeferredDelete events by hand. Calling this twice does no harm, since reset() on an empty
    // pointer does nothing; the launch test relies on that.
    void TearDown() override {
        controller.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The fixture keeps ownership, so the reference is good until TearDown() or the next make().
    // On a second call the new controller is built before the assignment destroys the old one, and
    // both exist for a moment; call TearDown() in between to avoid that.
    TWAppController& make() {
        controller = std::make_unique<TWAppController>();
        return *controller;
    }
    // Qt lists hidden top-level widgets too, so they are filtered by visibility to get what a user
    // would see.
    static QList<QWidget*> visibleWindows() {
        QList<QWidget*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) shown << widget;
        return shown;
    }
    std::unique_ptr<TWAppController> controller;
};

// The key order is checked against the table, because a QVariantMap sorts by key and would hide a
// change of order.
TEST_F(AppController, RegistersTheDefaultsInTheirOrder) {
    make();
    const QStringList expectedKeys = {
        "TWDocumentViewMode", "TWListViewFontSize", "TWListViewIconSize", "TWBrowserFontAndIconSize",
        "TWShouldShowInvisibleItems", "TWShouldShowKindColumn", "TWShouldShowSizeColumn", "TWBrowserShouldShowIcons",
        "TWBrowserShouldShowPreview", "TWBrowserSortBy", "TWShouldShowInspector", "TWShouldShowQuickLook",
        "TWLaunchTimeAction", "TWLastVersionRun", "TWLastSpotlightImporterVersion", "TWLastSourceAddonTarnwickVersion",
        "TWQuitAfterAllWindowsClosed", "TWShouldShowViewOptions", "TWCurrentView"};
    QStringList keys;
    for (const auto& [key, value] : TWAppController::registeredDefaultsTable()) keys << key;
    EXPECT_EQ(keys, expectedKeys);
    const QVariantMap registered = defaults().registeredDefaults();
    const QString version = TWBundleInfo::bundleVersion();
    const QVariantMap expected = {
        {"TWDocumentViewMode", 1}, {"TWListViewFontSize", 12}, {"TWListViewIconSize", 16},
        {"TWBrowserFontAndIconSize", 13}, {"TWShouldShowInvisibleItems", false}, {"TWShouldShowKindColumn", true},
        {"TWShouldShowSizeColumn", true}, {"TWBrowserShouldShowIcons", true}, {"TWBrowserShouldShowPreview", true},
        {"TWBrowserSortBy", 0}, {"TWShouldShowInspector", false}, {"TWShouldShowQuickLook", false},
        {"TWLaunchTimeAction", 1}, {"TWLastVersionRun", version}, {"TWLastSpotlightImporterVersion", version},
        {"TWLastSourceAddonTarnwickVersion", version}, {"TWQuitAfterAllWindowsClosed", false},
        {"TWShouldShowViewOptions", false}, {"TWCurrentView", 1}};
    // Values are compared as text so that an int and an unsigned of the same value match. A key
    // that was not registered gives an empty string, which differs from expected texts such as "0"
    // or "false".
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(registered.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    // A first run (nothing stored) needs the version-change tasks although the defaults hold
    // the current version.
    EXPECT_TRUE(TWAppState::shared().needSourceAddonTarnwickRegister);
    // Both flags are already set here although no launch method has run, so they come from
    // building the controller.
    EXPECT_TRUE(TWAppState::shared().needSpotlightReimport);
}

// The four actions behave like two bits: 1 shows the main window and 2 asks for the open panel.
// Action 0 gives neither and 3 = 1 + 2 gives both.
TEST_F(AppController, LaunchTimeActionOpensTheExpectedWindows) {
    struct Row {
        unsigned action;
        bool mainWindow;
        bool untitled;
    } rows[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Row& row : rows) {
        // Stored before make(), so the value is in place whether it is read during construction or
        // during launch.
        defaults().setObject(row.action, QStringLiteral("TWLaunchTimeAction"));
        TWAppController& app = make();
        app.applicationWillFinishLaunching();
        // The test plays the application's part here: it asks whether an untitled file is wanted
        // and opens one only on a yes.
        if (app.applicationShouldOpenUntitledFile()) app.openUntitledDocument();
        EXPECT_EQ(app.window()->isVisible(), row.mainWindow) << row.action;
        bool panelShown = false;
        // The panel is recognised by its object name among the visible windows, so a panel that
        // exists but stays hidden does not count.
        for (QWidget* window : visibleWindows())
            if (window->objectName() == QLatin1String("TWOpenPanel")) panelShown = true;
        EXPECT_EQ(panelShown, row.untitled) << row.action;
        // Asked again after the panel has opened: the answer follows the setting and does not
        // change because a document was already requested.
        EXPECT_EQ(app.applicationShouldOpenUntitledFile(), row.untitled);
        // Run by hand after each row, or the panel left open by action 2 would still be found in
        // the next row.
        TearDown();
    }
}

// Starts on stored view 2, moves to view 1 through its menu action, goes back and forth by number,
// and ends with a number that has no view.
TEST_F(AppController, SwitchesViewsAndStoresTheCurrentOneAtTermination) {
    defaults().setObject(2u, QStringLiteral("TWCurrentView"));
    TWAppController& app = make();
    app.applicationWillFinishLaunching();
    EXPECT_EQ(app.currentView(), 2u);
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("Other Apps Helper"));
    EXPECT_TRUE(app.actions().otherAppsHelper->isChecked());
    EXPECT_EQ(app.viewController(1), nullptr); // created on first use
    // Triggering the action goes through its connection as a menu click would, so the wiring is
    // tested along with the switch.
    app.actions().steamAppsRelocator->trigger();
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("Steam Apps Re-locator"));
    TWController* relocator = app.viewController(1);
    ASSERT_NE(relocator, nullptr);
    // Compared by pointer: the controller's own view has to be the one installed in the window.
    EXPECT_EQ(app.window()->centralWidget(), relocator->view());
    app.switchView(2);
    app.switchView(1);
    EXPECT_EQ(app.viewController(1), relocator); // kept and reused
    app.switchView(7);                          // unknown: nothing changes
    EXPECT_EQ(app.window()->centralWidget(), relocator->view());
    // Created before termination so that the messages written during it are caught.
    TWLogCapture log;
    app.applicationWillTerminate();
    // The number last given to switchView() is what gets stored, so 7 is expected although view 1
    // is still on display.
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("TWCurrentView")), 7);
    EXPECT_TRUE(log.contains(QStringLiteral("cleanup]")));
}

TEST_F(AppController, ViewMenuFollowsTheWindowInFront) {
    TWAppController& app = make();
    app.applicationWillFinishLaunching();
    // Looked up by object name, so the test depends on "TWViewMenu" and not on the visible title.
    QMenu* view = app.window()->menuBar()->findChild<QMenu*>(QStringLiteral("TWViewMenu"));
    ASSERT_NE(view, nullptr);
    // Flattens the menu to one string, with "-" for a separator and "|" between entries, so one
    // comparison covers texts, order and separators. The actions are read anew on each call, which
    // lets the same menu be checked after each notification.
    auto shape = [view] {
        QStringList items;
        for (QAction* action : view->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return items.join(QLatin1Char('|'));
    };
    const QString noDocument = QStringLiteral("Show Path Bar|-|Hide Toolbar|Customize Toolbar\u2026|-|Show View Options");
    EXPECT_EQ(shape(), noDocument);
    // Only the address matters: it serves as the sender of both notifications in place of a real
    // document.
    int marker = 0;
    TWNotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("TWDidSwitchDocument"), &marker,
        {{QStringLiteral("TWDocumentViewMode"), 1}, {QStringLiteral("TWDocumentName"), QStringLiteral("a.vpk")}});
    EXPECT_EQ(shape(), QStringLiteral("as List|as Columns|-|") + noDocument);
    // The two view modes and their separator come on top of the six entries shown without a
    // document, 3 + 6 = 9, and closing the last window takes them away again.
    EXPECT_EQ(view->actions().size(), 9);
    TWNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("TWLastWindowDidClose"), &marker);
    EXPECT_EQ(shape(), noDocument);
    EXPECT_EQ(view->actions().size(), 6);
}

TEST_F(AppController, TogglesCreateShowCloseAndReleaseTheirWindows) {
    TWAppController& app = make();
    app.applicationWillFinishLaunching();
    QStringList posted;
    // Registered under the address of the list, which is also the key used to remove it. The
    // callback refers to a local, so the removal below has to happen before this test returns.
    TWNotificationCenter::defaultCenter().addObserver(&posted, QStringLiteral("TWShouldShowInspectorDidChange"), nullptr,
                                                      [&](const TWNotification& n) { posted << n.name; });
    app.toggleShowInspector();
    TWAuxiliaryWindowController* first = app.auxiliaryController(TWAuxiliaryKind::Inspector);
    ASSERT_NE(first, nullptr);
    // A QPointer turns null when its object is destroyed. That proves the release, which a null
    // result from auxiliaryController() alone would not.
    QPointer<TWAuxiliaryWindowController> watched = first;
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_TRUE(TWAppState::shared().inspectorShown);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("TWShouldShowInspector")));
    EXPECT_EQ(app.actions().toggleInspector->text(), QStringLiteral("Hide Inspector"));
    app.toggleShowInspector();
    EXPECT_FALSE(TWAppState::shared().inspectorShown);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("TWShouldShowInspector")));
    EXPECT_EQ(app.auxiliaryController(TWAuxiliaryKind::Inspector), nullptr);
    EXPECT_EQ(app.actions().toggleInspector->text(), QStringLiteral("Show Inspector"));
    // The closed controller is deleted later, not on the spot, so the pending deletion is carried
    // out before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()); // released
    app.toggleShowInspector();
    EXPECT_NE(app.auxiliaryController(TWAuxiliaryKind::Inspector), nullptr);
    // Show, close and show again make three toggles, with one notification for each.
    EXPECT_EQ(posted.size(), 3);
    TWNotificationCenter::defaultCenter().removeObserver(&posted);

    // Quick Look's controller is shared: toggling finds the same one again.
    app.toggleShowQuickLook();
    TWAuxiliaryWindowController* quickLook = app.auxiliaryController(TWAuxiliaryKind::QuickLook);
    EXPECT_EQ(app.actions().toggleQuickLook->text(), QStringLiteral("Close Quick Look"));
    app.toggleShowQuickLook();
    EXPECT_EQ(app.actions().toggleQuickLook->text(), QStringLiteral("Quick Look"));
    app.toggleShowQuickLook();
    EXPECT_EQ(app.auxiliaryController(TWAuxiliaryKind::QuickLook), quickLook);
    // The fourth toggle leaves Quick Look closed, so its window is not carried into the next test.
    app.toggleShowQuickLook();
}

// Two flags are stored before launch and Quick Look's is not, so its registered default of false
// applies and no controller is made for it.
TEST_F(AppController, StoredShownFlagsReopenTheirWindowsAtLaunch) {
    defaults().setBool(true, QStringLiteral("TWShouldShowViewOptions"));
    defaults().setBool(true, QStringLiteral("TWShouldShowInspector"));
    TWAppController& app = make();
    app.applicationWillFinishLaunching();
    ASSERT_NE(app.auxiliaryController(TWAuxiliaryKind::ViewOptions), nullptr);
    ASSERT_NE(app.auxiliaryController(TWAuxiliaryKind::Inspector), nullptr);
    EXPECT_TRUE(app.auxiliaryController(TWAuxiliaryKind::Inspector)->window()->isVisible());
    EXPECT_EQ(app.auxiliaryController(TWAuxiliaryKind::QuickLook), nullptr);
    EXPECT_EQ(app.actions().viewOptions->text(), QStringLiteral("Hide View Options"));
}

TEST_F(AppController, SupportActionsOpenTheirAddresses) {
    QList<QUrl> opened;
    // Catches the URLs instead of opening them. The handler refers to a local list, so it is taken
    // out before the first ASSERT, which could leave the test early.
    TWWorkspace::setURLHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    // Set before the controller builds the mail, because the user name appears in the subject as
    // "(tester)". The variable stays set for the rest of the process.
    qputenv("USER", "tester");
    TWAppController& app = make();
    EXPECT_EQ(app.actions().email->text(), QStringLiteral("Email: ") + TWBundleInfo::supportEmailAddress());
    app.email();
    app.chat();
    app.webpage();
    TWWorkspace::setURLHandler({});
    ASSERT_EQ(opened.size(), 3);
    const QUrl mail = opened[0];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    // A mailto URL has no host, so the address is found in its path.
    EXPECT_EQ(mail.path(), TWBundleInfo::supportEmailAddress());
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Source Tarnwick (tester)"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("Note: creating a unique Subject for your email")));
    // The subject and body contain spaces, which have to be percent-encoded in the URL handed
    // over.
    EXPECT_FALSE(mail.toString(QUrl::FullyEncoded).contains(QLatin1Char(' ')));
    EXPECT_EQ(opened[1], QUrl(TWBundleInfo::supportChatURL()));
    EXPECT_EQ(opened[2], QUrl(TWBundleInfo::productWebPage()));
}

// Launch action 0 keeps the main window hidden, which gives openFiles() with an empty list
// something to bring up.
TEST_F(AppController, ShowMainWindowOnlyWhenHidden) {
    defaults().setObject(0u, QStringLiteral("TWLaunchTimeAction"));
    TWAppController& app = make();
    app.applicationWillFinishLaunching();
    EXPECT_FALSE(app.window()->isVisible());
    app.openFiles({}); // a later start without files
    EXPECT_TRUE(app.window()->isVisible());
}

} // namespace
