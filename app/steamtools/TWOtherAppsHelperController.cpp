/*
 * Runs the game list window: a sorted table, action buttons, a failure line and the agent's check
 * box, all driven by the shared VSSteamManager. User actions work on the table's selection, call
 * the manager game by game, put failures in the status line and then call refresh(), which
 * rescans, refills the model and restores the selection. Launch and termination notices from the
 * manager take the same refresh path. The agent's check box is set from the manager's reported
 * status after each request, so a refused request flips it back.
 */
#include "app/steamtools/TWOtherAppsHelperController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/TWTableView.h"
#include "app/shell/TWWorkspace.h"
#include "app/steamtools/TWGameTableModel.h"
#include "app/steamtools/TWProcessInfo.h"
#include "app/steamtools/TWSteamToolsViews.h"
#include "platform/TWLog.h"

namespace {

constexpr const char* kClass = "TWOtherAppsHelperController";
const QString kViewSizeKey = QStringLiteral("TWOtherAppsHelperViewSize");

// Serves the helpers outside the class. It uses the class name as context, so their strings are
// translated together with those of the member functions.
QString tr(const char* text) { return QCoreApplication::translate("TWOtherAppsHelperController", text); }

// Pairs a mouseSoftware_ bit with the bundle identifier to look for among the running processes.
struct MouseSoftware {
    unsigned bit;
    const char* bundleIdentifier;
};
constexpr MouseSoftware kMouseSoftware[] = {
    {TWOtherAppsHelperController::USBOverdriveRunning, "com.montalcini.usboverdrivehelper"},
    {TWOtherAppsHelperController::SteerMouseRunning, "jp.plentycom.boa.SteerMouse"},
    {TWOtherAppsHelperController::LogitechControlCenterRunning, "com.Logitech.Control Center.Daemon"},
};

// Has no default case, so a compiler can warn when the enumeration grows; a value matching no case
// still ends in the unknown text.
QString agentStatusName(VSSourceTarnwickLaunchAgentStatus status) {
    switch (status) {
    case VSSourceTarnwickLaunchAgentInstalled: return tr("The agent is on: helped games are helped again after updates.");
    case VSSourceTarnwickLaunchAgentUpdateNeeded: return tr("The agent is installed but needs an update.");
    case VSSourceTarnwickLaunchAgentNotInstalled: return tr("The agent is off.");
    case VSSourceTarnwickLaunchAgentStatusUnknown: break;
    }
    return tr("The agent's state is unknown.");
}

// Keeps a message from ending in a bare colon when the manager fails without filling in the error.
QString reasonOf(const TWError& error) {
    return error.isNull() ? tr("no reason was given") : error.description();
}

} // namespace

// The order matters: the agent's state is read before buildView() sets the check box from it, and
// the view and model exist before they are filled.
TWOtherAppsHelperController::TWOtherAppsHelperController() : steamManager_(&VSSteamManager::defaultManager()) {
    setResizable(true);
    steamManager_->setDelegate(this);
    // An outdated agent is updated without asking. A failure is only logged, and the status shown
    // further down then tells the user what is installed.
    if (steamManager_->sourceTarnwickLaunchAgentStatus() == VSSourceTarnwickLaunchAgentUpdateNeeded) {
        TWError error;
        if (!steamManager_->updateSourceTarnwickLaunchAgentWithError(&error))
            TWLog::format(kClass, "init", "failed to update the agent, error == %s", qUtf8Printable(error.description()));
    }
    // Read again after the update attempt. Only the installed status counts as on, so an agent
    // still needing an update leaves the box unchecked.
    enableSourceTarnwickAgent_ =
        steamManager_->sourceTarnwickLaunchAgentStatus() == VSSourceTarnwickLaunchAgentInstalled;
    buildView();

    detectMouseSoftware();
    games_ = steamManager_->games();
    model_->setGames(games_);
    // From now on every game launched while the application runs is helped first.
    VSSteamManager::setDefaultPersistentOptions(VSGameOptionKeepHelped);
    // Started once the table is filled, because a launch or termination notice ends in refresh(),
    // which needs the view and the model.
    steamManager_->setMonitoringGames(true);
    showAgentStatus();
    // Nothing is selected yet, so this gives the help button its text and disables the buttons
    // that need a game.
    selectionChanged();
}

// The manager is shared and outlives this controller, so its pointer here must be cleared; a
// delegate that has since taken over is left in place.
TWOtherAppsHelperController::~TWOtherAppsHelperController() {
    if (steamManager_->delegate() == this) steamManager_->setDelegate(nullptr);
}

// Creates the widgets under one parent view and wires them to the slots. The model and proxy
// belong to the controller instead, and the members set here are what the other methods test
// before use.
void TWOtherAppsHelperController::buildView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("TWOtherAppsHelperView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 14, 16, 14);

    auto* intro = new QLabel(tr("Helping a game lets mouse-driver software recognise its program as an application. "
                                "Double-click a game to launch it through Steam."),
                             view);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    model_ = new TWGameTableModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    // Sorting on the model's own role lets the Running column, which has only an icon, sort by
    // number.
    sorted_->setSortRole(TWGameTableModel::SortRole);
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    tableView_ = new TWTableView(view);
    tableView_->setObjectName(QStringLiteral("gamesTableView"));
    tableView_->setModel(sorted_);
    tableView_->setDelegateObject(this);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->setSortingEnabled(true);
    // Set while the model is still empty; the proxy keeps applying this order to the games loaded
    // later.
    tableView_->sortByColumn(TWGameTableModel::DisplayName, Qt::AscendingOrder);
    tableView_->setDragEnabled(true);
    tableView_->setDragDropMode(QAbstractItemView::DragOnly);
    tableView_->setDefaultDropAction(Qt::CopyAction);
    tableView_->setIconSize(QSize(16, 16));
    tableView_->verticalHeader()->hide();
    tableView_->setShowGrid(false);
    tableView_->setAlternatingRowColors(true);
    tableView_->horizontalHeader()->setSectionResizeMode(TWGameTableModel::DisplayName, QHeaderView::Stretch);
    tableView_->horizontalHeader()->setSectionResizeMode(TWGameTableModel::HelpedState, QHeaderView::ResizeToContents);
    tableView_->horizontalHeader()->setSectionResizeMode(TWGameTableModel::Running, QHeaderView::ResizeToContents);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QWidget::customContextMenuRequested, this, &TWOtherAppsHelperController::showContextMenu);
    // The slot takes no index: a double click first selects the row, and launchGame then works
    // from the selection as the button does.
    connect(tableView_, &QAbstractItemView::doubleClicked, this, &TWOtherAppsHelperController::launchGame);
    // Must follow setModel(), which gives the table a new selection model; a connection to an
    // earlier one would stay silent.
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TWOtherAppsHelperController::selectionChanged);
    layout->addWidget(tableView_, 1);

    auto* buttons = new QHBoxLayout;
    helpButton_ = new QPushButton(view);
    helpButton_->setObjectName(QStringLiteral("helpButton"));
    connect(helpButton_, &QPushButton::clicked, this, &TWOtherAppsHelperController::toggleHelpApps);
    launchButton_ = new QPushButton(tr("Launch"), view);
    connect(launchButton_, &QPushButton::clicked, this, &TWOtherAppsHelperController::launchGame);
    revealButton_ = new QPushButton(tr("Show in Folder"), view);
    connect(revealButton_, &QPushButton::clicked, this, &TWOtherAppsHelperController::revealInFinder);
    auto* refreshButton = new QPushButton(tr("Refresh"), view);
    connect(refreshButton, &QPushButton::clicked, this, &TWOtherAppsHelperController::refresh);
    buttons->addWidget(helpButton_);
    buttons->addWidget(launchButton_);
    buttons->addWidget(revealButton_);
    buttons->addStretch(1);
    buttons->addWidget(refreshButton);
    layout->addLayout(buttons);

    statusField_ = new QLabel(view);
    statusField_->setObjectName(QStringLiteral("statusField"));
    statusField_->setWordWrap(true);
    statusField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusField_->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(statusField_);

    usbOverdriveView_ = new QWidget(view);
    auto* usbRow = new QHBoxLayout(usbOverdriveView_);
    usbRow->setContentsMargins(0, 0, 0, 0);
    auto* usbIcon = new QToolButton(usbOverdriveView_);
    usbIcon->setObjectName(QStringLiteral("usbOverdriveIconButton"));
    usbIcon->setAutoRaise(true);
    connect(usbIcon, &QToolButton::clicked, this, &TWOtherAppsHelperController::showUSBOverdriveTip);
    usbRow->addWidget(usbIcon);
    usbRow->addWidget(new QLabel(tr("USB Overdrive is running: helped games get a companion it can recognise."),
                                 usbOverdriveView_),
                      1);
    // Stays hidden until detectMouseSoftware() finds the program running.
    usbOverdriveView_->hide();
    layout->addWidget(usbOverdriveView_);

    agentCheckBox_ = new QCheckBox(tr("Help games again after Steam updates them (game-helping agent)"), view);
    agentCheckBox_->setObjectName(QStringLiteral("agentCheckBox"));
    // Set before the toggled signal is connected, so showing the initial state does not install or
    // remove the agent.
    agentCheckBox_->setChecked(enableSourceTarnwickAgent_);
    connect(agentCheckBox_, &QCheckBox::toggled, this, &TWOtherAppsHelperController::setEnableSourceTarnwickAgent);
    layout->addWidget(agentCheckBox_);
    agentStatusField_ = new QLabel(view);
    agentStatusField_->setObjectName(QStringLiteral("agentStatusField"));
    agentStatusField_->setWordWrap(true);
    agentStatusField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(agentStatusField_);

    view->resize(620, 420);
    setView(view);
    setMinWinSize(QSizeF(480, 320));
    setMaxWinSize(QSizeF(16000, 16000));
}

// The widget pointers are QPointers and turn null when the view is destroyed, so the text is then
// empty instead of a read through a dead pointer.
QString TWOtherAppsHelperController::statusText() const { return statusField_ ? statusField_->text() : QString(); }
QString TWOtherAppsHelperController::agentStatusText() const {
    return agentStatusField_ ? agentStatusField_->text() : QString();
}

// Turns the selected proxy rows into games, which the result keeps alive even if a later refresh
// replaces the list.
VSGameList TWOtherAppsHelperController::selectedGames() const {
    QList<QModelIndex> rows = tableView_->selectionModel()->selectedRows();
    // The selection model gives no useful order, so rows are sorted by their place in the table:
    // picking row 4 and then row 1 yields 1, 4. The first one matters, since it decides what the
    // toggle does.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    VSGameList selected;
    for (const QModelIndex& row : rows)
        if (auto game = model_->gameAt(sorted_->mapToSource(row).row())) selected.push_back(game);
    return selected;
}

// Replaces the selection with the rows whose identity path is listed. Paths that are no longer in
// the table are ignored, and an empty list clears the selection.
void TWOtherAppsHelperController::selectGames(const QStringList& identityPaths) {
    QItemSelection selection;
    for (int row = 0; row < sorted_->rowCount(); ++row) {
        const QModelIndex index = sorted_->index(row, 0);
        // The range covers the row from the first to the last column, because selectedRows()
        // reports only rows selected in full.
        if (identityPaths.contains(index.data(TWGameTableModel::GameRole).toString()))
            selection.select(index, sorted_->index(row, TWGameTableModel::ColumnCount - 1));
    }
    tableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Rescans the Steam folders and rebuilds the table. It leaves the status line alone, so a failure
// shown just before the call stays readable.
void TWOtherAppsHelperController::refresh() {
    TWLog::method(kClass, "refresh:", QStringLiteral("refreshing"));
    // Identity paths are remembered rather than rows, since the reset drops the selection and the
    // new list may be ordered differently.
    QStringList selected;
    for (const auto& game : selectedGames()) selected << game->identityPath();
    steamManager_->locateSteamApps();
    games_ = steamManager_->games();
    model_->setGames(games_);
    selectGames(selected);
    // Called directly because a model reset clears the selection without a signal; if no game is
    // selected again, the buttons would otherwise stay enabled.
    selectionChanged();
}

// Looks up each known program among the running processes. Bits accumulate, so a program that has
// quit since an earlier call still counts as found.
void TWOtherAppsHelperController::detectMouseSoftware() {
    for (const MouseSoftware& software : kMouseSoftware) {
        const QVariantMap info = TWProcessInfoForBundleIdentifier(QLatin1String(software.bundleIdentifier));
        if (info.isEmpty()) continue;
        // With USB Overdrive (2) and SteerMouse (4) found the value is 6, and 6 & 2 is non-zero,
        // so the row below is shown.
        mouseSoftware_ |= software.bit;
        if (software.bit == USBOverdriveRunning) usbOverdrivePath_ = info.value(QStringLiteral("BundlePath")).toString();
    }
    if (!usbOverdriveView_) return;
    usbOverdriveView_->setVisible(mouseSoftware_ & USBOverdriveRunning);
    // The icon is taken from the running bundle on disk, whose path was recorded in the loop
    // above.
    if (auto* button = usbOverdriveView_->findChild<QToolButton*>(QStringLiteral("usbOverdriveIconButton")))
        button->setIcon(usbOverdrivePath_.isEmpty() ? QIcon()
                                                    : QFileIconProvider().icon(QFileInfo(usbOverdrivePath_)));
}

// Helps the games one by one; a failure is logged and collected, and the rest are still tried. The
// caller must refresh afterwards to show the new state.
void TWOtherAppsHelperController::help(const VSGameList& games) {
    QStringList failures;
    for (const auto& game : games) {
        // Declared inside the loop so that one game's reason cannot appear in the message for the
        // next.
        TWError error;
        // The second argument reports whether USB Overdrive was found, so detectMouseSoftware()
        // has to run before this for the answer to be current.
        if (steamManager_->helpGame(game.get(), mouseSoftware_ & USBOverdriveRunning, &error)) continue;
        TWLog::format(kClass, "helpApps:", "failed to help game == %s, error = %s", qUtf8Printable(game->description()),
                      qUtf8Printable(error.description()));
        failures << tr("%1 was not helped: %2").arg(game->displayName(), reasonOf(error));
    }
    // Also called with an empty list, which clears the message left by an earlier action.
    showFailures(failures);
}

// Mirrors help(): failures are gathered per game and shown together, one to a line.
void TWOtherAppsHelperController::unhelp(const VSGameList& games) {
    QStringList failures;
    for (const auto& game : games) {
        TWError error;
        if (steamManager_->unhelpGame(game.get(), &error)) continue;
        TWLog::format(kClass, "restoreToDefault:", "failed to unhelp game == %s, error = %s",
                      qUtf8Printable(game->description()), qUtf8Printable(error.description()));
        failures << tr("%1 was not unhelped: %2").arg(game->displayName(), reasonOf(error));
    }
    showFailures(failures);
}

void TWOtherAppsHelperController::showFailures(const QStringList& failures) {
    if (statusField_) statusField_->setText(failures.join(QLatin1Char('\n')));
}

// Checks for mouse software again first, since it may have been started after the window was
// built.
void TWOtherAppsHelperController::toggleHelpApps() {
    detectMouseSoftware();
    const VSGameList selected = selectedGames();
    if (selected.empty()) return;
    // The topmost selected game decides for the whole selection: with a helped game above an
    // unhelped one, both are passed to unhelp(). helpToggleTitle() follows the same rule, so the
    // menu text matches the action.
    if (selected.front()->isHelped())
        unhelp(selected);
    else
        help(selected);
    refresh();
}

// Helps the selection whatever its present state, and relies on the mouse software found by the
// last detection.
void TWOtherAppsHelperController::helpApps() {
    help(selectedGames());
    refresh();
}

void TWOtherAppsHelperController::restoreToDefault() {
    unhelp(selectedGames());
    refresh();
}

// Does nothing unless exactly one game is selected, which also covers a double click made while
// several rows are selected.
void TWOtherAppsHelperController::launchGame() {
    const VSGameList selected = selectedGames();
    if (selected.size() != 1) return;
    TWError error;
    if (steamManager_->launchGame(selected.front().get(), VSGameOptionKeepHelped, &error)) {
        // Success wipes an earlier failure from the status line.
        showFailures({});
    } else {
        TWLog::format(kClass, "launchGame:", "failed to launch game, error == %s", qUtf8Printable(error.description()));
        showFailures({tr("%1 could not be launched: %2").arg(selected.front()->displayName(), reasonOf(error))});
    }
    refresh(); // launching helps the game first
}

void TWOtherAppsHelperController::revealInFinder() {
    QStringList paths;
    // The identity path is revealed, not the executable path that dragging a row supplies.
    for (const auto& game : selectedGames()) paths << game->identityPath();
    if (paths.isEmpty()) return;
    if (!TWWorkspace::revealInFinder(paths))
        TWLog::method(kClass, "revealInFinder:", QStringLiteral("[[NSWorkspace sharedWorkspace] revealInFinder:filePaths] returned NO! "));
}

// Runs when the user toggles the box. The request may fail, so the member and the box are not set
// from the argument but from the status read afterwards.
void TWOtherAppsHelperController::setEnableSourceTarnwickAgent(bool enable) {
    TWLog::format(kClass, "toggleEnableAgent:", "sender's state == %ld; enableSourceTarnwickAgent == %s",
                  static_cast<long>(enable ? 1 : 0), enable ? "YES" : "NO");
    TWError error;
    const bool done = enable ? steamManager_->installSourceTarnwickLaunchAgentWithError(&error)
                             : steamManager_->uninstallSourceTarnwickLaunchAgentWithError(&error);
    QString failure;
    // Built before the rescan and passed on, so the reason appears together with the state that
    // resulted.
    if (!done)
        failure = (enable ? tr("The agent could not be turned on: %1") : tr("The agent could not be turned off: %1"))
                      .arg(reasonOf(error));
    // Whatever was asked, the box shows what is there now.
    steamManager_->locateSteamApps();
    showAgentStatus(failure);
}

// Brings the member, the check box and the text into line with the manager. For example, if
// turning the agent on fails without a reason and it is not installed, the box is unchecked and
// the text reads "The agent could not be turned on: no reason was given", then "The agent is off."
void TWOtherAppsHelperController::showAgentStatus(const QString& failure) {
    const VSSourceTarnwickLaunchAgentStatus status = steamManager_->sourceTarnwickLaunchAgentStatus();
    enableSourceTarnwickAgent_ = status == VSSourceTarnwickLaunchAgentInstalled;
    if (agentCheckBox_) {
        // Without the blocker, correcting the box would emit toggled and start another install or
        // removal.
        const QSignalBlocker blocker(agentCheckBox_);
        agentCheckBox_->setChecked(enableSourceTarnwickAgent_);
    }
    if (agentStatusField_)
        agentStatusField_->setText(failure.isEmpty() ? agentStatusName(status)
                                                     : failure + QLatin1Char('\n') + agentStatusName(status));
}

void TWOtherAppsHelperController::showUSBOverdriveTip() {
    QMessageBox::information(view(), tr("USB Overdrive"),
                             tr("USB Overdrive recognises a helped game through the companion application beside "
                                "its program. Choose that companion in USB Overdrive's application list to give the "
                                "game its own settings."));
}

// With several games selected the wording is plural, but the first game alone chooses between
// helping and unhelping.
QString TWOtherAppsHelperController::helpToggleTitle() const {
    const VSGameList selected = selectedGames();
    if (selected.empty()) return tr("Help Games");
    const bool helped = selected.front()->isHelped();
    if (selected.size() == 1) return helped ? tr("Unhelp Game") : tr("Help Game");
    return helped ? tr("Unhelp Games") : tr("Help Games");
}

// Runs on selection changes and after each refresh. Launching needs exactly one game; helping and
// revealing need at least one.
void TWOtherAppsHelperController::selectionChanged() {
    const VSGameList selected = selectedGames();
    // No selection takes the singular text, as one game does.
    if (helpButton_)
        helpButton_->setText(selected.size() < 2 ? tr("Help Other Apps Recognize Game")
                                                 : tr("Help Other Apps Recognize Games"));
    if (helpButton_) helpButton_->setEnabled(!selected.empty());
    if (launchButton_) launchButton_->setEnabled(selected.size() == 1);
    if (revealButton_) revealButton_->setEnabled(!selected.empty());
}

// The menu offers the same slots as the buttons, enabled by the same counts, but its toggle also
// names the direction.
void TWOtherAppsHelperController::showContextMenu(const QPoint& position) {
    QMenu menu(tableView_);
    const bool any = !selectedGames().empty();
    menu.addAction(helpToggleTitle(), this, &TWOtherAppsHelperController::toggleHelpApps)->setEnabled(any);
    menu.addAction(tr("Launch"), this, &TWOtherAppsHelperController::launchGame)->setEnabled(selectedGames().size() == 1);
    menu.addAction(tr("Show in Folder"), this, &TWOtherAppsHelperController::revealInFinder)->setEnabled(any);
    menu.addSeparator();
    menu.addAction(tr("Refresh"), this, &TWOtherAppsHelperController::refresh);
    // The position is relative to the table's viewport, not to the table with its header. exec()
    // blocks until the menu closes, so the menu can live on the stack.
    menu.exec(tableView_->viewport()->mapToGlobal(position));
}

// Called by the manager as its delegate. The whole list is reread, so the running image and the
// helped state are both brought up to date.
void TWOtherAppsHelperController::gameDidLaunch(VSGame& game) {
    TWLog::format(kClass, "gameDidLaunch:", "game == %s", qUtf8Printable(game.description()));
    refresh();
}

void TWOtherAppsHelperController::gameDidTerminate(VSGame& game) {
    TWLog::format(kClass, "gameDidTerminate:", "game == %s", qUtf8Printable(game.description()));
    refresh();
}

// Restores the size that cleanup() stored under the same key.
void TWOtherAppsHelperController::appControllerDidLoadNib(TWAppController* appController) {
    TWSteamToolsViews::restoreFrame(view(), kViewSizeKey);
    TWController::appControllerDidLoadNib(appController);
}

void TWOtherAppsHelperController::cleanup() {
    TWSteamToolsViews::saveFrame(view(), kViewSizeKey);
    TWController::cleanup();
}
