/*
 * Takes files from the menu, from drops and from callers of openFiles, and passes them through one
 * queue. One file at a time goes to a worker thread; its finished signal brings the outcome back
 * to the GUI thread, where it is filed as installed or as a problem before the next file starts.
 * Once the queue is empty, the results window shows the totals gathered over the controller's
 * life. The worker gets a manager, a path and a method but not the controller, so the lists and
 * the queue need no lock.
 */
#include "addoninstaller/VSSourceAddonController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSoundEffect>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

#include "VSSteamManager.h"
#include "addoninstaller/VSSourceAddonTableModel.h"
#include "app/shell/TWAlerts.h"
#include "app/shell/TWCells.h"
#include "platform/TWBundle.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"

namespace {

constexpr const char* kClass = "VSSourceAddonController";
const QString kFrameKey = QStringLiteral("VSSourceAddonResultsWindowFrame");

// The results window takes dropped files as open requests.
class ResultsWindow : public QMainWindow {
public:
    // May stay unset, in which case drops are ignored.
    std::function<void(const QStringList&)> filesDropped;

protected:
    // Without acceptance here no drop would arrive. Whether the URLs are local files is checked at
    // the drop.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        QStringList paths;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
        // A drop of nothing but web links is left unaccepted and starts no installation.
        if (paths.isEmpty() || !filesDropped) return;
        event->acceptProposedAction();
        filesDropped(paths);
    }
    // The geometry is binary, so it is stored as base64 text, which showResults decodes before it
    // restores the window.
    void closeEvent(QCloseEvent* event) override {
        TWUserDefaults::standardUserDefaults().setObject(saveGeometry().toBase64(), kFrameKey);
        QMainWindow::closeEvent(event);
    }
};

QTableView* resultsTable(QAbstractItemModel* model, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setModel(model);
    // A view does not own its delegate or its model. The delegate therefore gets the table as
    // parent, while the models belong to the controller.
    table->setItemDelegate(new TWTextFieldCell(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setIconSize(QSize(16, 16));
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setDefaultSectionSize(220);
    return table;
}

// The wrapper has no parent yet. Being a plain widget, it can later be moved between the window's
// box and a group box.
QWidget* framed(QWidget* child) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return view;
}

// Puts `view` as the only content of `container`.
void setContentView(QWidget* container, QWidget* view) {
    // The container must already have a layout. Deleting a layout item leaves its widget alive, so
    // a view that is swapped out is merely hidden and can be used again.
    QLayout* layout = container->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget(); old && old != view) old->hide();
        delete item;
    }
    layout->addWidget(view);
    // Needed because the views were hidden explicitly, and a layout does not show such widgets by
    // itself.
    view->show();
}

} // namespace

const QString VSSourceAddonController::InstallMethodKey = QStringLiteral("VSSourceAddonInstallMethod");

void VSSourceAddonController::registerDefaults() {
    TWUserDefaults::standardUserDefaults().registerDefaults(
        {{InstallMethodKey, QVariant::fromValue<qulonglong>(VSSourceAddonMoveMethod)}});
}

VSSourceAddonController::VSSourceAddonController() : steamManager_(&VSSteamManager::defaultManager()) {
    // Must come before the first read of the install method, so that a user who has chosen nothing
    // gets the move method.
    registerDefaults();
    buildWindow();
}

// The window has no parent and must be deleted here. The dialogs are its children, so they go
// first; a QPointer that is already null makes its delete do nothing. The models, children of the
// controller, are destroyed after the lists they point to, which is harmless because the tables
// that would query them are gone by then.
VSSourceAddonController::~VSSourceAddonController() {
    delete prefsWindow_.data();
    delete copyProgressWindow_.data();
    delete window_.data();
}

void VSSourceAddonController::buildWindow() {
    auto* window = new ResultsWindow;
    // Closing hides the window instead of destroying it, so that a later request can show it again
    // with the earlier results.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAcceptDrops(true);
    // Capturing `this` works because the destructor deletes the window, so the callback cannot
    // outlive the controller.
    window->filesDropped = [this](const QStringList& paths) { openFiles(paths); };
    window->setWindowTitle(tr("Source Addon Tarnwick"));
    window_ = window;

    QMenu* file = window->menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Install Addons…"), QKeySequence::Open, this, &VSSourceAddonController::chooseFiles);
    file->addAction(tr("&Preferences…"), QKeySequence::Preferences, this, &VSSourceAddonController::showPrefsWindow);
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &VSSourceAddonController::ok);

    auto* central = new QWidget(window);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(16, 14, 16, 14);
    resultsField_ = new QLabel(central);
    resultsField_->setObjectName(QStringLiteral("resultsField"));
    QFont bold = resultsField_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    resultsField_->setFont(bold);
    layout->addWidget(resultsField_);

    // The models keep pointers to the two member lists and see what record() appends there. The
    // flag puts game icons beside the game names here, while the problem table goes without them.
    successModel_ = new VSSourceAddonTableModel(&installedAddons_, {QStringLiteral("fileName"), QStringLiteral("gameName")},
                                                {tr("File"), tr("Game")}, true, this);
    problemModel_ = new VSSourceAddonTableModel(&problemAddons_, {QStringLiteral("fileName"), QStringLiteral("problem")},
                                                {tr("File"), tr("Problem")}, false, this);
    successTableView_ = resultsTable(successModel_, nullptr);
    successTableView_->setObjectName(QStringLiteral("successTableView"));
    problemTableView_ = resultsTable(problemModel_, nullptr);
    problemTableView_->setObjectName(QStringLiteral("problemTableView"));
    successView_ = framed(successTableView_);
    problemView_ = framed(problemTableView_);

    comboView_ = new QWidget;
    auto* combo = new QVBoxLayout(comboView_);
    combo->setContentsMargins(0, 0, 0, 0);
    successBox_ = new QGroupBox(tr("Installed"), comboView_);
    problemBox_ = new QGroupBox(tr("Not installed"), comboView_);
    // Both group boxes stay empty until the combined view is needed, but setContentView expects to
    // find a layout in them.
    successBox_->setLayout(new QVBoxLayout);
    problemBox_->setLayout(new QVBoxLayout);
    combo->addWidget(successBox_, 1);
    combo->addWidget(problemBox_, 1);

    emptyView_ = new QLabel(tr("Drop Source addon files on this window to install them into their games."));
    static_cast<QLabel*>(emptyView_)->setAlignment(Qt::AlignCenter);
    static_cast<QLabel*>(emptyView_)->setWordWrap(true);

    box_ = new QWidget(central);
    box_->setObjectName(QStringLiteral("box"));
    box_->setLayout(new QVBoxLayout);
    box_->layout()->setContentsMargins(0, 0, 0, 0);
    setContentView(box_, emptyView_);
    layout->addWidget(box_, 1);

    auto* buttons = new QHBoxLayout;
    auto* prefs = new QPushButton(tr("Preferences…"), central);
    connect(prefs, &QPushButton::clicked, this, &VSSourceAddonController::showPrefsWindow);
    auto* okButton = new QPushButton(tr("OK"), central);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &VSSourceAddonController::ok);
    buttons->addWidget(prefs);
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    window->setCentralWidget(central);
    window->resize(560, 300);

    // Kept beside the window, never shown by themselves at start.
    for (QWidget* view : {successView_, problemView_, comboView_}) {
        // Gives the views an owner, so that those which are never displayed are still deleted with
        // the window.
        view->setParent(central);
        view->hide();
    }
}

// Built at the first request and then reused, so the stored method is read into the buttons once.
void VSSourceAddonController::buildPrefsWindow() {
    auto* prefs = new QDialog(window_);
    prefs->setWindowTitle(tr("Source Addon Tarnwick Preferences"));
    auto* layout = new QVBoxLayout(prefs);
    layout->addWidget(new QLabel(tr("When an addon is installed:"), prefs));
    auto* move = new QRadioButton(tr("Move the addon file into the game's addons folder"), prefs);
    auto* copy = new QRadioButton(tr("Copy the addon file, leaving it where it is"), prefs);
    move->setObjectName(QStringLiteral("moveButton"));
    copy->setObjectName(QStringLiteral("copyButton"));
    auto* group = new QButtonGroup(prefs);
    // The button IDs are the method values themselves, so a clicked ID can be stored without
    // translation.
    group->addButton(copy, int(VSSourceAddonCopyMethod));
    group->addButton(move, int(VSSourceAddonMoveMethod));
    // Any stored value other than the move method shows as copy.
    const auto method = TWUserDefaults::standardUserDefaults().objectForKey(InstallMethodKey).toULongLong();
    (method == VSSourceAddonMoveMethod ? move : copy)->setChecked(true);
    // idClicked reports clicks, not setChecked(), so opening the dialog does not store the default
    // as if the user had chosen it. The choice is saved at once, without waiting for the dialog to
    // close.
    connect(group, &QButtonGroup::idClicked, this, [](int id) {
        TWUserDefaults::standardUserDefaults().setObject(QVariant::fromValue<qulonglong>(qulonglong(id)),
                                                         InstallMethodKey);
    });
    layout->addWidget(move);
    layout->addWidget(copy);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, prefs);
    connect(close, &QDialogButtonBox::rejected, prefs, &QDialog::hide);
    layout->addWidget(close);
    prefsWindow_ = prefs;
}

void VSSourceAddonController::showPrefsWindow() {
    if (!prefsWindow_) buildPrefsWindow();
    prefsWindow_->show();
    prefsWindow_->raise();
    prefsWindow_->activateWindow();
}

void VSSourceAddonController::ok() { QApplication::quit(); }

void VSSourceAddonController::chooseFiles() {
    auto panel = TWAlerts::openPanelWithTitle(tr("Install Source Addons"), {}, tr("Install"), true, false, window_);
    panel->setFileMode(QFileDialog::ExistingFiles);
    // The filter is a convenience. A file of another kind can still be picked and then ends up
    // among the problems.
    panel->setNameFilters({tr("Source addons (*.vpk)"), tr("All files (*)")});
    if (panel->exec() == QDialog::Accepted) openFiles(panel->selectedFiles());
}

// An empty request is valid: it skips the progress window and goes straight to the results, which
// is how a start without files gets its window.
void VSSourceAddonController::openFiles(const QStringList& paths) {
    pending_ << paths;
    if (working_) return; // the request being worked through takes these too
    working_ = true;
    // Must exist before installNext, which uses the dialog and its label without checking them.
    if (!copyProgressWindow_) {
        auto* progress = new QDialog(window_);
        progress->setWindowTitle(tr("Installing"));
        auto* layout = new QVBoxLayout(progress);
        progressText_ = new QLabel(tr("Installing Source addons…"), progress);
        progressText_->setMinimumWidth(360);
        layout->addWidget(progressText_);
        auto* bar = new QProgressBar(progress);
        bar->setRange(0, 0); // busy
        layout->addWidget(bar);
        copyProgressWindow_ = progress;
    }
    // The count restarts with a new run, while files added during a run continue it.
    processed_ = 0;
    if (!pending_.isEmpty()) copyProgressWindow_->show();
    installNext();
}

// Each finished file calls this again from the event loop, so a long queue does not deepen the
// call stack.
void VSSourceAddonController::installNext() {
    if (pending_.isEmpty()) {
        copyProgressWindow_->hide();
        // Cleared before the results are shown, so that a slot connected to resultsShown can call
        // openFiles and start a new run.
        working_ = false;
        showResults();
        return;
    }
    const QString path = pending_.takeFirst();
    // Read anew for each file, so a change in the preferences applies from the next file on, even
    // in the middle of a queue.
    const unsigned long method = TWUserDefaults::standardUserDefaults().objectForKey(InstallMethodKey).toULongLong();
    ++processed_;
    // The total is the files taken plus those waiting. With three files the second shows "2 of 3";
    // if two more arrive meanwhile, the next one shows "3 of 5".
    progressText_->setText(tr("Installing %1 (%2 of %3)…")
                               .arg(QFileInfo(path).fileName())
                               .arg(processed_)
                               .arg(processed_ + pending_.size()));
    // A big addon takes a while to copy; the windows keep answering meanwhile.
    auto* watcher = new QFutureWatcher<VSSourceAddon>(this);
    // Connected before setFuture, so that even a very quick installation cannot finish unnoticed.
    connect(watcher, &QFutureWatcher<VSSourceAddon>::finished, this, [this, watcher, path] {
        // The outcome must be filed before installNext runs, since that call may show the results
        // at once.
        record(path, watcher->result());
        // The watcher is still emitting its signal here, so it cannot be deleted directly.
        watcher->deleteLater();
        installNext();
    });
    // The lambda holds copies and the manager pointer, not `this`, so the worker touches none of
    // the controller's members.
    watcher->setFuture(QtConcurrent::run([manager = steamManager_, path, method] { return install(manager, path, method); }));
}

// Runs on the worker thread and therefore must not use widgets. Failure is not thrown or logged
// here but travels back inside the returned addon.
VSSourceAddon VSSourceAddonController::install(VSSteamManager* manager, const QString& path, unsigned long method) {
    QString resultingPath;
    std::shared_ptr<VSGame> game;
    TWError error;
    const bool installed = manager->installAddonAtPath(path, method, &resultingPath, &game, true, &error);
    // Without a new place the row falls back to the requested path, so that it still names a file.
    if (resultingPath.isEmpty()) resultingPath = path;
    return VSSourceAddon(resultingPath, game, error, installed);
}

// `path` is the file as requested, which may differ from addon.path() after a move, so the log
// names what the user opened.
void VSSourceAddonController::record(const QString& path, const VSSourceAddon& addon) {
    if (!addon.hasProblem())
        installedAddons_.append(addon);
    else {
        TWLog::format(kClass, "application:openFiles:", "%s: %s", qUtf8Printable(path), qUtf8Printable(addon.problem()));
        problemAddons_.append(addon);
    }
}

// The counts cover all runs so far: one failure followed by two successes reads "2 of 3 addons
// were installed." With both counts at zero no branch applies, and the text and the empty view
// stay as they are.
void VSSourceAddonController::showResults() {
    const qsizetype installed = installedAddons_.size(), problems = problemAddons_.size();
    if (problems == 0 && installed == 1)
        resultsField_->setText(tr("1 Source addon was installed."));
    else if (problems == 0 && installed > 1)
        resultsField_->setText(tr("%1 Source addons were installed.").arg(installed));
    else if (installed > 0 && problems > 0)
        resultsField_->setText(tr("%1 of %2 addons were installed.").arg(installed).arg(installed + problems));
    else if (installed == 0 && problems > 0)
        resultsField_->setText(tr("No Source addons were installed."));

    if (installed > 0) playCopySound();
    if (installed > 0 && problems == 0)
        setContent(Content::Success);
    else if (installed == 0 && problems > 0)
        setContent(Content::Problem);
    else if (installed > 0 && problems > 0)
        setContent(Content::Combined);

    // The position is set only while the window is hidden, so new results do not move a window the
    // user is looking at.
    if (!window_->isVisible()) {
        const QByteArray frame =
            QByteArray::fromBase64(TWUserDefaults::standardUserDefaults().stringForKey(kFrameKey).toLatin1());
        if (frame.isEmpty() || !window_->restoreGeometry(frame)) {
            // Without a usable saved frame the window is centred. On an available area of 1920 by
            // 1080 at the origin, the centre is (959, 539), and a 560 by 300 window goes to (679,
            // 389).
            const QRect screen = window_->screen()->availableGeometry();
            window_->move(screen.center() - QPoint(window_->width() / 2, window_->height() / 2));
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    // record() appends to the lists without telling the models, so the tables learn of new rows
    // here. The signal comes last, when text, view and tables agree.
    successModel_->reload();
    problemModel_->reload();
    emit resultsShown();
}

void VSSourceAddonController::setContent(Content content) {
    // A further run with the same kind of outcome leaves the layout and the window size alone.
    if (content == content_) return;
    content_ = content;
    switch (content) {
    case Content::Success: setContentView(box_, successView_); break;
    case Content::Problem: setContentView(box_, problemView_); break;
    case Content::Combined:
        // Adding a view to a group box takes it out of the box it was in. Both tables are
        // therefore in place before the combined view becomes the window's content.
        setContentView(successBox_, successView_);
        setContentView(problemBox_, problemView_);
        setContentView(box_, comboView_);
        break;
    case Content::None: setContentView(box_, emptyView_); break;
    }
    // The window fits the new content and keeps at least that size.
    window_->setMinimumSize(0, 0);
    // The width is kept and the height can only grow. A 300 high window with a hint of 250 stays
    // at 300, but the combined view raises it to 420 to give both tables room.
    const QSize wanted(window_->width(), std::max(window_->height(), window_->sizeHint().height()));
    window_->resize(content == Content::Combined ? QSize(wanted.width(), std::max(wanted.height(), 420)) : wanted);
    window_->setMinimumSize(window_->minimumSizeHint());
}

void VSSourceAddonController::playCopySound() {
    const QString path = TWBundle::pathForResource(QStringLiteral("copy"), QStringLiteral("wav"), QStringLiteral("sounds"));
    if (path.isEmpty()) {
        TWLog::method(kClass, "playCopySound", QStringLiteral("the sound \"copy\" is not installed"));
        return;
    }
    // One effect is shared by all controllers. The application owns it, so a sound can play on
    // after its controller is gone.
    static QSoundEffect* sound = nullptr;
    if (!sound) {
        sound = new QSoundEffect(QCoreApplication::instance());
        sound->setSource(QUrl::fromLocalFile(path));
    }
    sound->play();
    // Counts the sounds started; a missing sound file returns earlier and is not counted.
    ++soundsPlayed_;
}
