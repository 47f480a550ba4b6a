/*
 * Builds the preferences window with its single pane and keeps the launch choices as one number in
 * the user defaults. The window object's constructor installs the menus, then creates the pane,
 * adds the toolbar and switches the pane's view into the window, so everything stands before the
 * first show. The pane reads the stored number once, while it is built, and writes it again
 * whenever either check box toggles.
 */
#include "app/preferences/TWPrefsController.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/controller/TWAppController.h"
#include "app/shell/TWWindowAdditions.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"

namespace {

// Holds a bit mask: 1 for the tools window, 2 for asking for a document, so 3 means both and 0
// neither.
const QString LaunchTimeActionKey = QStringLiteral("TWLaunchTimeAction");

// Uses the available geometry, which leaves out panels and docks. Without a primary screen the
// window stays where it is.
void centre(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace

TWPrefsGeneralController::TWPrefsGeneralController() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("TWPrefsGeneral"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* launch = new QGroupBox(tr("When Source Tarnwick starts"), view);
    auto* launchLayout = new QVBoxLayout(launch);
    openMainWindow_ = new QCheckBox(tr("Open the Steam tools window"), launch);
    openDocument_ = new QCheckBox(tr("Ask for a document to open"), launch);
    launchLayout->addWidget(openMainWindow_);
    launchLayout->addWidget(openDocument_);
    auto* warnings = new QGroupBox(tr("Warnings"), view);
    auto* warningsLayout = new QVBoxLayout(warnings);
    auto* explanation = new QLabel(tr("Show again the warnings you asked not to see."), warnings);
    explanation->setWordWrap(true);
    auto* reset = new QPushButton(tr("Reset Warnings"), warnings);
    reset->setObjectName(QStringLiteral("TWResetWarningsButton"));
    warningsLayout->addWidget(explanation);
    warningsLayout->addWidget(reset, 0, Qt::AlignLeft);
    layout->addWidget(launch);
    layout->addWidget(warnings);
    layout->addStretch(1);
    // The width has a floor of 420: a hint of 380 gives 420, while 500 is kept.
    view->resize(std::max(420, view->sizeHint().width()), view->sizeHint().height());

    const qint64 action = TWUserDefaults::standardUserDefaults().integerForKey(LaunchTimeActionKey);
    openMainWindow_->setChecked(action & 1);
    openDocument_->setChecked(action & 2);
    // Connected only after the boxes have been set, so loading does not write back. Otherwise,
    // with 3 stored, the first setChecked would briefly store 1.
    connect(openMainWindow_, &QCheckBox::toggled, this, &TWPrefsGeneralController::changeLaunchTimeOptions);
    connect(openDocument_, &QCheckBox::toggled, this, &TWPrefsGeneralController::changeLaunchTimeOptions);
    connect(reset, &QPushButton::clicked, this, &TWPrefsGeneralController::resetWarnings);
    setView(view);
}

void TWPrefsGeneralController::changeLaunchTimeOptions() {
    // Rebuilt from both boxes, whichever one toggled, so other bits in the stored number are
    // dropped.
    const unsigned action = (openMainWindow_->isChecked() ? 1u : 0u) + (openDocument_->isChecked() ? 2u : 0u);
    TWUserDefaults::standardUserDefaults().setObject(action, LaunchTimeActionKey);
}

void TWPrefsGeneralController::resetWarnings() {
    TWUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("PXImageDocumentDoNotShowWarningAgain"));
}

TWPrefsController::TWPrefsController(TWAppController* appController) : window_(new QMainWindow) {
    window_->setObjectName(QStringLiteral("TWPrefs"));
    window_->setWindowIcon(QApplication::windowIcon());
    if (appController) appController->installMenus(window_);
    windowDidLoad();
}

TWPrefsController::~TWPrefsController() {
    // The member general_ is destroyed only after this body has run. Detaching its view first
    // keeps the window from deleting that view as a child.
    if (general_ && general_->view()) general_->view()->setParent(nullptr);
    delete window_;
}

void TWPrefsController::windowDidLoad() {
    TWLog::method("TWPrefsController", "windowDidLoad");
    if (!general_) general_ = std::make_unique<TWPrefsGeneralController>();
    auto* toolbar = window_->addToolBar(tr("Preferences"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QAction* general = TWWindowAdditions::toolbarItem(QStringLiteral("general"), 0,
                                                      QIcon::fromTheme(QStringLiteral("preferences-desktop")),
                                                      tr("General"), tr("General"), window_);
    general->setCheckable(true);
    general->setChecked(true);
    toolbar->addAction(general);
    TWWindowAdditions::switchView(window_, general_->view(), tr("General"));
    // Told only once the view is in the window.
    general_->didSwitchToView(window_);
}

void TWPrefsController::showWindow() {
    // Centred only when hidden: an open window stays where the user moved it, but a closed one
    // comes back in the centre.
    if (!window_->isVisible()) centre(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();
}
