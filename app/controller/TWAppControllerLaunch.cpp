// Class initialisation, start-up, the version-change tasks and termination.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "app/TWBundleInfo.h"
#include "app/controller/TWAppController.h"
#include "app/controller/TWAppState.h"
#include "app/documents/TWDocumentController.h"
#include "app/integration/TWDesktopIntegration.h"
#include "platform/TWBundle.h"
#include "platform/TWLog.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"
#include "shared/TWFunctions.h"

namespace {

// The one copy of the defaults table, built on first use. It is empty until initialize() fills it,
// and registeredDefaultsTable() hands out a reference to this same object.
TWDefaultsTable& table() {
    static TWDefaultsTable defaults;
    return defaults;
}

// A key with no value, or text that is not a whole number, comes out as 0, which ranks below any
// positive version number and so counts as older.
qint64 storedVersion(const QString& key) {
    const QVariant value = TWUserDefaults::standardUserDefaults().objectForKey(key);
    return value.toString().toLongLong(); // stored as a string or a number
}

// Tells a value the user's file really holds from one that is only a registered default. A plain
// objectForKey() could not serve here, since it also answers from the registered defaults.
bool userHasValue(const QString& key) {
    // The stored file only: the registered defaults hold every key.
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    return defaults.objectForKey(key, defaults.standardDomainName(), TWUserDefaultsCurrentUserDomain).isValid();
}

} // namespace

void TWAppController::initialize() {
    // Later calls return at once, so the desktop's settings are read a single time and the two
    // need flags are not raised again after versionChangeTasksDone() has cleared them.
    static bool done = false;
    if (done) return;
    done = true;
    TWAppState& state = TWAppState::shared();
    state.systemVersion = TWGetSystemVersion();
    state.interfaceSounds = TWAppState::readInterfaceSounds();
    const QString version = TWBundleInfo::bundleVersion();
    // Reading the browser sizes may start external processes and wait for them, so this belongs to
    // start-up and not to a path that runs often.
    table() = TWRegisteredDefaultsTable(TWReadDesktopBrowserSizes(), version);
    QVariantMap defaults;
    for (const auto& [key, value] : table()) {
        // The table registers the current version under this key, so after registration a first
        // run would look up to date. The missing stored value is therefore noted here as a flag,
        // which runVersionChangeTasks() reads later.
        if (key == QLatin1String("TWLastSpotlightImporterVersion") && !userHasValue(key)) {
            state.needSpotlightReimport = true;
            TWLog::method("TWAppController", "initialize", QStringLiteral("needSpotlightReimport = YES"));
        }
        if (key == QLatin1String("TWLastSourceAddonTarnwickVersion") && !userHasValue(key)) {
            state.needSourceAddonTarnwickRegister = true;
            TWLog::method("TWAppController", "initialize", QStringLiteral("needSourceAddonTarnwickRegister = YES"));
        }
        defaults.insert(key, value);
    }
    TWUserDefaults::standardUserDefaults().registerDefaults(defaults);
}

const TWDefaultsTable& TWAppController::registeredDefaultsTable() { return table(); }

void TWAppController::applicationWillFinishLaunching() {
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    TWNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("TWDidSwitchDocument"), nullptr,
                                                      [this](const TWNotification&) { didSwitchTo(); });
    createMainWindow();
    // The stored flags go into the shared state first, because the loop below then asks for the
    // flag of each kind to decide which windows to show.
    TWAppState& state = TWAppState::shared();
    state.inspectorShown = defaults.boolForKey(QStringLiteral("TWShouldShowInspector"));
    state.viewOptionsShown = defaults.boolForKey(QStringLiteral("TWShouldShowViewOptions"));
    state.quickLookShown = defaults.boolForKey(QStringLiteral("TWShouldShowQuickLook"));
    for (TWAuxiliaryKind kind : {TWAuxiliaryKind::ViewOptions, TWAuxiliaryKind::Inspector, TWAuxiliaryKind::QuickLook})
        if (TWAuxiliaryShownFlag(kind)) showAuxiliary(kind);
    // The tag saved by applicationWillTerminate(). With nothing stored, the registered default of
    // 1 selects the first view.
    currentView_ = static_cast<unsigned>(defaults.integerForKey(QStringLiteral("TWCurrentView")));
    switchToView(currentView_);
    // TWLaunchTimeAction is a set of bits: 1 shows the main window here, 2 is tested in
    // applicationShouldOpenUntitledFile(). The default of 1 gives the window alone, 3 gives both,
    // 0 neither.
    if (defaults.integerForKey(QStringLiteral("TWLaunchTimeAction")) & 1) {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    validateMenuItems();
}

void TWAppController::applicationDidFinishLaunching() { runVersionChangeTasks(); }

bool TWAppController::applicationShouldOpenUntitledFile() const {
    return TWUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("TWLaunchTimeAction")) & 2;
}

bool TWAppController::applicationShouldTerminateAfterLastWindowClosed() const {
    return TWUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("TWQuitAfterAllWindowsClosed"));
}

void TWAppController::applicationWillTerminate() {
    // The tags of the two main views. A view that has no controller yields null and is passed
    // over.
    for (unsigned tag : {1u, 2u})
        if (TWController* controller = viewController(tag)) controller->cleanup();
    // Stored at quitting only, then written out by synchronize(), so the view in use is the one
    // switchToView() gets at the next start.
    TWUserDefaults::standardUserDefaults().setObject(currentView_, QStringLiteral("TWCurrentView"));
    TWUserDefaults::standardUserDefaults().synchronize();
}

void TWAppController::openFiles(const QStringList& files) {
    // An empty list means there is nothing to open, so the request just brings up the main window.
    if (files.isEmpty()) {
        showMainWindow();
        return;
    }
    TWDocumentController::shared().openDocuments(files);
}

void TWAppController::openUntitledDocument() { TWDocumentController::shared().runOpenPanel(); }

// The integration object is created only when an installation starts, so a null pointer means that
// none was needed or that none has begun yet.
bool TWAppController::isRunningVersionChangeTasks() const { return integration_ && integration_->isRunning(); }

// On first run and after an upgrade: install the desktop integration for the user (the
// registration of the addon installer and the re-index of the original are this one step).
void TWAppController::runVersionChangeTasks() {
    const qint64 current = TWBundleInfo::bundleVersionNumber();
    const TWAppState& state = TWAppState::shared();
    // The flags cover a first run, where the comparisons would see just the registered version.
    // The comparisons cover an upgrade: with 90 stored and 100 current, 90 < 100 makes the tasks
    // due. One outdated key is enough.
    const bool due = state.needSourceAddonTarnwickRegister || state.needSpotlightReimport ||
                     storedVersion(QStringLiteral("TWLastSourceAddonTarnwickVersion")) < current ||
                     storedVersion(QStringLiteral("TWLastSpotlightImporterVersion")) < current;
    if (!due) {
        // Sent from the event loop, so the signal comes after this call has returned and a
        // receiver connected right after it still hears it.
        QTimer::singleShot(0, this, &TWAppController::versionChangeTasksFinished);
        return;
    }
    // With a system-wide installation there is nothing to do for the user. It is recorded as a
    // success, so the tasks are not due again until the version changes.
    if (TWDesktopIntegration::isInstalledSystemWide()) {
        versionChangeTasksDone(true, {});
        return;
    }
    integration_ = new TWDesktopIntegration(this);
    // Connected before start(), so that even an immediate finish is reported.
    connect(integration_, &TWDesktopIntegration::finished, this, &TWAppController::versionChangeTasksDone);
    integration_->start(TWBundle::executableFolder());
}

void TWAppController::versionChangeTasksDone(bool succeeded, const QString& reason) {
    if (succeeded) {
        // Stored only on success, so a failed installation is tried again at the next start.
        TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
        // One key gets the number and the other the version text; storedVersion() goes through a
        // string to read either form.
        defaults.setObject(TWBundleInfo::bundleVersionNumber(), QStringLiteral("TWLastSourceAddonTarnwickVersion"));
        defaults.setObject(TWBundleInfo::bundleVersion(), QStringLiteral("TWLastSpotlightImporterVersion"));
        defaults.synchronize();
        TWAppState::shared().needSourceAddonTarnwickRegister = false;
        TWAppState::shared().needSpotlightReimport = false;
    } else {
        TWLog::method("TWAppController", "versionChangeTasks",
                      QStringLiteral("installing the desktop integration failed: %1").arg(reason));
    }
    // Emitted after success and failure alike, so whoever waits for the tasks can go on.
    emit versionChangeTasksFinished();
}
