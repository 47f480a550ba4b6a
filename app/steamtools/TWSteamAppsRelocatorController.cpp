/*
 * Guides the user through moving the Steam games folder: quit Steam, copy the folder by hand,
 * locate the copy, then have VSSteamManager relocate to it. A path typed or chosen goes through
 * setNewPath() to validate(), which decides whether the create button may be used. Steam's running
 * state arrives by signal and blocks that button separately. Messages share one status line, whose
 * counter lets a delayed clearing notice that something newer has been written.
 */
#include "app/steamtools/TWSteamAppsRelocatorController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "VSSteamManager.h"
#include "app/shell/TWAlerts.h"
#include "app/shell/TWWindowAdditions.h"
#include "app/shell/TWWorkspace.h"
#include "app/steamtools/TWSteamClient.h"
#include "app/steamtools/TWSteamToolsViews.h"
#include "platform/TWLog.h"

namespace {

constexpr const char* kClass = "TWSteamAppsRelocatorController";
const QString kViewSizeKey = QStringLiteral("TWSteamAppsRelocatorViewSize");

QString tr(const char* text) { return QCoreApplication::translate("TWSteamAppsRelocatorController", text); }

QString steamCannotBeRunning() { return tr("Steam cannot be running"); }

// Hides the paths the controller refuses from the open panel's lists.
class HidingProxy : public QSortFilterProxyModel {
public:
    // The controller is only borrowed, so it must outlive the file panel that uses this filter.
    explicit HidingProxy(const TWSteamAppsRelocatorController* controller) : controller_(controller) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        const QString path = index.data(Qt::UserRole + 1).toString(); // QFileSystemModel::FilePathRole
        // A row without a path is kept, since there is nothing to compare.
        return path.isEmpty() || controller_->panelShouldShowFilename(path);
    }

private:
    const TWSteamAppsRelocatorController* controller_;
};

} // namespace

// The folder and Steam's state are read before buildView(), because that ends in updateButtons(),
// which shows both.
TWSteamAppsRelocatorController::TWSteamAppsRelocatorController() : steamManager_(&VSSteamManager::defaultManager()) {
    setResizable(true);
    const QString steamApps = steamManager_->steamAppsPath(); // the first scan
    if (!steamApps.isEmpty()) currentURL_ = QUrl::fromLocalFile(steamApps);
    TWSteamClient& client = TWSteamClient::shared();
    steamIsRunning_ = client.isRunning();
    connect(&client, &TWSteamClient::runningChanged, this, &TWSteamAppsRelocatorController::setSteamIsRunning);
    buildView();
    // Comes after buildView(), as the status label does not exist earlier.
    if (steamIsRunning_) setStatus(steamCannotBeRunning());
}

TWSteamAppsRelocatorController::~TWSteamAppsRelocatorController() = default;

// Uses the last part of the standard path, so the texts match the name on this system, and falls
// back to a fixed name when there is no standard path.
QString TWSteamAppsRelocatorController::folderName() const {
    const QString standard = steamManager_->defaultSteamAppsPath();
    return standard.isEmpty() ? QStringLiteral("SteamApps") : QFileInfo(standard).fileName();
}

QString TWSteamAppsRelocatorController::statusText() const { return statusField_ ? statusField_->text() : QString(); }

// Lays out the four steps in the order the user must follow them. The copying in step 2 is left to
// the user; the window only shows where the folder is.
void TWSteamAppsRelocatorController::buildView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("TWSteamAppsRelocatorView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    const QString name = folderName();

    auto* intro = new QLabel(tr("Moves your %1 folder to another disk. Steam keeps finding your games through a "
                                "link in the folder's standard place; the original is kept beside it.")
                                 .arg(name),
                             view);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* steps = new QFormLayout;
    steps->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    quitSteamButton_ = new QPushButton(tr("Quit Steam"), view);
    quitSteamButton_->setObjectName(QStringLiteral("quitSteamButton"));
    connect(quitSteamButton_, &QPushButton::clicked, this, &TWSteamAppsRelocatorController::quitSteam);
    steps->addRow(tr("Step 1:"), quitSteamButton_);

    currentField_ = new QLabel(view);
    currentField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    currentField_->setWordWrap(true);
    auto* copyRow = new QHBoxLayout;
    auto* copyText = new QLabel(tr("Copy your %1 folder to its new place:").arg(name), view);
    copyText->setWordWrap(true);
    copyRow->addWidget(copyText, 1);
    auto* reveal = new QPushButton(tr("Show in Folder"), view);
    connect(reveal, &QPushButton::clicked, this, &TWSteamAppsRelocatorController::revealInFinder);
    copyRow->addWidget(reveal);
    auto* copyBox = new QVBoxLayout;
    copyBox->addLayout(copyRow);
    copyBox->addWidget(currentField_);
    steps->addRow(tr("Step 2:"), copyBox);

    auto* locateRow = new QHBoxLayout;
    newPathField_ = new QLineEdit(view);
    newPathField_->setObjectName(QStringLiteral("newPathField"));
    newPathField_->setPlaceholderText(tr("The copy of your %1 folder").arg(name));
    // textEdited fires for typing but not for setText(), so code that fills the field has to call
    // setNewPath() itself.
    connect(newPathField_, &QLineEdit::textEdited, this, &TWSteamAppsRelocatorController::setNewPath);
    locateRow->addWidget(newPathField_, 1);
    auto* browse = new QPushButton(tr("Choose…"), view);
    connect(browse, &QPushButton::clicked, this, &TWSteamAppsRelocatorController::browse);
    locateRow->addWidget(browse);
    steps->addRow(tr("Step 3:"), locateRow);

    createButton_ = new QPushButton(tr("Create Shortcut"), view);
    createButton_->setObjectName(QStringLiteral("createButton"));
    connect(createButton_, &QPushButton::clicked, this, &TWSteamAppsRelocatorController::createSteamAppsShortcut);
    steps->addRow(tr("Step 4:"), createButton_);
    layout->addLayout(steps);

    statusField_ = new QLabel(view);
    statusField_->setObjectName(QStringLiteral("statusField"));
    statusField_->setWordWrap(true);
    statusField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = statusField_->font();
    bold.setBold(true);
    statusField_->setFont(bold);
    layout->addWidget(statusField_);
    layout->addStretch(1);

    // Wide enough for longer translated texts, but not narrower than 560.
    view->resize(std::max(560, view->sizeHint().width()), view->sizeHint().height());
    setView(view);
    updateButtons();
}

// Refuses the present folder and the standard place, since neither can be the copy. Paths are
// cleaned before the comparison, so "/d/SteamApps/" and "/d/SteamApps" count as equal, but links
// are not followed.
bool TWSteamAppsRelocatorController::panelShouldShowFilename(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    if ((!currentURL_.isEmpty() && clean == QDir::cleanPath(currentURL_.toLocalFile())) ||
        clean == QDir::cleanPath(steamManager_->defaultSteamAppsPath())) {
        TWLog::method(kClass, "panel:shouldShowFilename:", QStringLiteral("returning no"));
        return false;
    }
    return true;
}

void TWSteamAppsRelocatorController::browse() {
    const QString name = folderName();
    auto panel = TWAlerts::openPanelWithTitle(
        tr("Locate %1").arg(name), tr("Locate the copy of your “%1” folder you created in Step 2.").arg(name),
        tr("Open"), false, true, view());
    panel->setFileMode(QFileDialog::Directory);
    // Returns a chosen link under its own path instead of its target's.
    panel->setOption(QFileDialog::DontResolveSymlinks, true);
    panel->setProxyModel(new HidingProxy(this));
    // Cancelling leaves the earlier path and its validation as they were.
    if (panel->exec() != QDialog::Accepted || panel->selectedFiles().isEmpty()) return;
    const QString chosen = panel->selectedFiles().constFirst();
    newPathField_->setText(chosen);
    setNewPath(chosen);
}

// Normalises the path before it is checked and stored: "/games//SteamApps/" becomes
// "/games/SteamApps". Separators are converted first because cleanPath() works on forward slashes.
void TWSteamAppsRelocatorController::setNewPath(const QString& path) {
    newPath_ = path.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(path));
    validate();
}

// The manager's verdict sets canCreate_, and its description replaces the status text, so an empty
// description clears the line.
void TWSteamAppsRelocatorController::validate() {
    QString description;
    canCreate_ = steamManager_->isProposedRelocationPathValid(newPath_, &description);
    setStatus(description);
    updateButtons();
}

void TWSteamAppsRelocatorController::createSteamAppsShortcut() {
    // Steam may have started since the status was last told; moving its folder under it would
    // break both.
    setSteamIsRunning(TWSteamClient::shared().isRunning());
    // The call above has already written the reason into the status line and disabled the button.
    if (steamIsRunning_) return;
    TWError error;
    if (!steamManager_->relocateSteamAppsToPath(newPath_, &error)) {
        TWLog::format(kClass, "createSteamAppsShortcut:", "error == %s", qUtf8Printable(error.description()));
        setStatus(tr("The %1 folder was not moved: %2").arg(folderName(), error.description()));
        // canCreate_ is left as it was, so the user can try again with the same path.
        return;
    }
    setStatus(tr("Success"));
    // The path has been used, so the button stays off until another path is validated.
    canCreate_ = false;
    currentURL_ = QUrl::fromLocalFile(newPath_);
    currentField_->setText(QDir::toNativeSeparators(newPath_));
    updateButtons();
    // Remembers which message is on show. If "Success" was number 5 and another message has made
    // it 6, the timer finds a mismatch and leaves the newer text alone.
    const quint64 generation = statusGeneration_;
    // Passing this as the context drops the callback if the controller is destroyed within the ten
    // seconds.
    QTimer::singleShot(10000, this, [this, generation] {
        if (generation == statusGeneration_) setStatus(QString());
    });
}

// Only asks Steam to quit. Success changes nothing here; the buttons follow when the client
// signals that it is no longer running.
void TWSteamAppsRelocatorController::quitSteam() {
    QString reason;
    if (!TWSteamClient::shared().quit(&reason)) {
        TWLog::format(kClass, "quitSteam:", "%s, result == %s", "steam -shutdown", qUtf8Printable(reason));
        setStatus(tr("Steam could not be asked to quit: %1").arg(reason));
    }
}

// Shows the present folder, which after a successful relocation is the new place.
void TWSteamAppsRelocatorController::revealInFinder() {
    if (currentURL_.isEmpty()) return;
    TWWorkspace::revealInFinder({currentURL_.toLocalFile()});
}

// Status texts should go through here, because the counter must rise with each one for the delayed
// clearing to work.
void TWSteamAppsRelocatorController::setStatus(const QString& text) {
    ++statusGeneration_;
    if (statusField_) statusField_->setText(text);
}

// A running Steam rewrites the warning even when nothing changed, so a refused attempt is
// explained again. Otherwise the line is cleared only on a real change, which keeps a validation
// message from being wiped by a repeated check.
void TWSteamAppsRelocatorController::setSteamIsRunning(bool running) {
    const bool changed = running != steamIsRunning_;
    steamIsRunning_ = running;
    if (running)
        setStatus(steamCannotBeRunning());
    else if (changed)
        setStatus(QString());
    updateButtons();
}

// Derives the widgets from the members, so it must be called after canCreate_, steamIsRunning_ or
// currentURL_ changes. A valid path alone does not enable creation; Steam must be stopped too.
void TWSteamAppsRelocatorController::updateButtons() {
    if (createButton_) createButton_->setEnabled(canCreate_ && !steamIsRunning_);
    if (quitSteamButton_) quitSteamButton_->setEnabled(steamIsRunning_);
    if (currentField_)
        currentField_->setText(currentURL_.isEmpty() ? tr("No %1 folder was found.").arg(folderName())
                                                     : QDir::toNativeSeparators(currentURL_.toLocalFile()));
}

void TWSteamAppsRelocatorController::appControllerDidLoadNib(TWAppController* appController) {
    TWSteamToolsViews::restoreFrame(view(), kViewSizeKey);
    TWController::appControllerDidLoadNib(appController);
}

// Fits the shared window to this view: the height is fixed and only the width can be changed by
// the user.
void TWSteamAppsRelocatorController::didSwitchToView(QMainWindow* window) {
    if (!window || !view()) return;
    // Announces that the view's size hint may have changed, before the window's own hint is read.
    view()->updateGeometry();
    const int height = window->sizeHint().height(); // menu bar, toolbar and the view's layout
    // Keeps the present width unless the view needs more: a 500-wide window with a minimum hint of
    // 600 becomes 600.
    const int width = std::max(window->width(), view()->minimumSizeHint().width());
    window->setMinimumSize(view()->minimumSizeHint().width(), height);
    // Having the same height as minimum and maximum is what prevents vertical resizing.
    window->setMaximumSize(16000, height);
    window->resize(width, height);
}

// Stores the view's size under the key that appControllerDidLoadNib() reads.
void TWSteamAppsRelocatorController::cleanup() {
    TWSteamToolsViews::saveFrame(view(), kViewSizeKey);
    TWController::cleanup();
}
