// The SteamApps relocator and the other-apps helper, driven offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "VSSteamManager.h"
#include "app/shell/TWTableView.h"
#include "app/steamtools/TWGameTableModel.h"
#include "app/steamtools/TWOtherAppsHelperController.h"
#include "app/steamtools/TWSteamAppsRelocatorController.h"
#include "app/steamtools/TWSteamClient.h"
#include "platform/TWLocations.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "testsupport/steam/SteamLinuxWriter.h"
#include "workspace/VSWorkspace.h"

using namespace TestSupport::Steam;

namespace {

// A file that is missing or cannot be opened reads as empty text. Recorder::calls() therefore
// gives an empty list before the first call, and a test can poll for a file that another process
// has yet to write.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Looks at the path itself and not at what it points to, so a link whose target is gone still
// counts as a link.
bool isLink(const QString& path) { return QFileInfo(path).isSymLink(); }

// The processes the workspace reports; a poll turns changes into launch and quit notices.
struct FakeProcesses {
    // The source reads this object's list whenever it is asked. Polling at once, with the list
    // still empty, makes "nothing runs" the state that the first set() is compared with.
    FakeProcesses() {
        VSWorkspace::sharedWorkspace().setProcessListSource([this] { return list; });
        VSWorkspace::sharedWorkspace().poll();
    }
    // The source holds a pointer to this object, so it has to be withdrawn before the list is
    // destroyed.
    ~FakeProcesses() { VSWorkspace::sharedWorkspace().setProcessListSource({}); }
    // Replaces the list and lets the notices arrive before it returns, so a test can check the
    // result on the next line. Assigning to list directly skips the poll, which gives a test a
    // process that runs but has not been announced.
    void set(std::vector<VSRunningApplication> now) {
        list = std::move(now);
        VSWorkspace::sharedWorkspace().poll();
        QApplication::processEvents(); // queued manager and delegate calls
        // Slots run by the first pass may queue calls of their own, and this second pass delivers
        // them.
        QApplication::processEvents();
    }
    std::vector<VSRunningApplication> list;
};

// The file name "steam" is what makes TWSteamClient take this for the client; the program need not
// exist. The pid is made up, so a test that lists it must not call quitSteam() without a steam
// command on the search path: the signal would go to whatever process has that number.
const VSRunningApplication kSteam{QStringLiteral("/home/user/.local/share/Steam/ubuntu12_32/steam"), 4242};

// Stands in for systemctl: records its arguments and exits with the status in a file.
class Recorder {
public:
    Recorder() {
        const QString folder = TWLocations::homePath() + QStringLiteral("/recorder");
        script_ = folder + QStringLiteral("/systemctl");
        log_ = folder + QStringLiteral("/calls");
        status_ = folder + QStringLiteral("/status");
        // Each call appends one line holding its arguments joined by spaces. The exit status is
        // read at the time of the call: after failWith(5) the status file holds "5" and the script
        // exits with 5, and with no such file it exits with 0.
        writeBytes(script_, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n"
                                           "[ -f '%2' ] && exit \"$(cat '%2')\"\nexit 0\n")
                                .arg(log_, status_)
                                .toUtf8());
        QFile::setPermissions(script_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("TW_SYSTEMCTL", script_.toUtf8());
    }
    QStringList calls() const { return readText(log_).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    void failWith(int status) { writeBytes(status_, QByteArray::number(status)); }
    // Removing the status file as well as the log makes the next calls succeed again.
    void reset() {
        QFile::remove(log_);
        QFile::remove(status_);
    }

private:
    QString script_, log_, status_;
};

// The games are written once and shared by the tests, so what a test changes on disk reaches the
// next one. SetUp undoes helping, the copied folder and the recorder's files. A test that moves
// SteamApps or leaves other files behind has to put things right itself.
class SteamToolsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        recorder = new Recorder;
        // writeGame returns the path by which the tests select and look up a game. For css the
        // tests hold the game's folder instead and add "/hl2_linux" wherever the game's own path
        // is needed.
        hl2 = writeGame(steamApps(), {});
        portal2 = writeGame(steamApps(), {.folder = QStringLiteral("portal 2"),
                                          .executable = QStringLiteral("portal2_osx"),
                                          .shortName = QStringLiteral("portal2")});
        // A Linux game beside them, which is never helped.
        css = TestSupport::Steam::Linux::writeInstalledGame(
            TWLocations::dataHomePath() + QStringLiteral("/Steam"),
            {.appID = 240, .name = QStringLiteral("Counter-Strike: Source"),
             .installDir = QStringLiteral("Counter-Strike Source"), .shortName = QStringLiteral("cstrike")});
    }

    void SetUp() override {
        recorder->reset();
        // Removes disk2, the parent of the copy, and so anything a test put beside the copy. It is
        // no error if the folder is not there.
        QDir(QFileInfo(copyPath()).path()).removeRecursively();
        VSSteamManager& manager = VSSteamManager::defaultManager();
        // The games are located first so that the loop works on what is on disk now, then again
        // after the unhelping so that the test starts from the resulting state.
        manager.locateSteamApps();
        for (const auto& game : manager.games())
            if (game->isHelped()) manager.unhelpGame(game.get(), nullptr);
        manager.locateSteamApps();
    }

    static QString steamApps() { return defaultSteamAppsPath(TWLocations::applicationSupportPath()); }
    static QString copyPath() { return TWLocations::homePath() + QStringLiteral("/disk2/SteamApps"); }
    // Asks the manager anew on every call, so a check made after a toggle does not rest on a
    // pointer obtained before it. The result can be null for an unknown path.
    static std::shared_ptr<VSGame> game(const QString& path) {
        return VSSteamManager::defaultManager().gameWithPath(path);
    }

    static inline Recorder* recorder = nullptr;
    static inline QString hl2, portal2, css;
};

TEST_F(SteamToolsTest, ARunningSteamIsToldLiveAndNothingMovesWhileItRuns) {
    ASSERT_FALSE(writeGame(copyPath(), {}).isEmpty());
    FakeProcesses processes;
    // Steam is listed before the relocator is made, so the first checks cover the state found at
    // construction and not one brought by a later notice.
    processes.set({kSteam});
    TWSteamAppsRelocatorController relocator;
    EXPECT_TRUE(relocator.steamIsRunning());
    EXPECT_EQ(relocator.statusText(), QStringLiteral("Steam cannot be running"));

    relocator.setNewPath(copyPath());
    // canCreate() judges the chosen path alone and is true here, while the button also needs Steam
    // to have stopped.
    EXPECT_TRUE(relocator.canCreate());
    EXPECT_FALSE(relocator.createButton()->isEnabled());
    // Calls the slot directly, past the disabled button: the move has to refuse by itself and not
    // rely on the button's state.
    relocator.createSteamAppsShortcut();
    EXPECT_FALSE(isLink(steamApps())) << "SteamApps was moved while Steam ran";
    EXPECT_EQ(relocator.statusText(), QStringLiteral("Steam cannot be running"));

    // Steam quits: the view hears it and offers the move.
    processes.set({});
    EXPECT_FALSE(relocator.steamIsRunning());
    EXPECT_EQ(relocator.statusText(), QString());
    EXPECT_TRUE(relocator.createButton()->isEnabled());

    // Steam starts again and no notice has come yet: the move checks for itself.
    processes.list = {kSteam};
    // Without a poll the view's flag is still false, as checked above, so it takes a fresh look
    // inside this call to turn it true and stop the move.
    relocator.createSteamAppsShortcut();
    EXPECT_FALSE(isLink(steamApps()));
    EXPECT_TRUE(relocator.steamIsRunning());
    EXPECT_EQ(relocator.statusText(), QStringLiteral("Steam cannot be running"));
}

TEST_F(SteamToolsTest, TheOriginalIsRefusedAndAValidCopyBecomesTheFolderInUse) {
    ASSERT_FALSE(writeGame(copyPath(), {}).isEmpty());
    FakeProcesses processes;
    TWSteamAppsRelocatorController relocator;
    ASSERT_FALSE(relocator.steamIsRunning());
    ASSERT_EQ(relocator.currentURL().toLocalFile(), steamApps());

    // Typed into the field as the user would.
    relocator.newPathField()->setFocus();
    // With everything selected, the first key replaces what the field holds. The path then grows
    // by one character per key, and the checks below concern the full path left by the last one.
    relocator.newPathField()->selectAll();
    QTest::keyClicks(relocator.newPathField(), steamApps());
    EXPECT_EQ(relocator.newPath(), steamApps());
    EXPECT_EQ(relocator.statusText(), QStringLiteral("Cannot choose original SteamApps folder"));
    EXPECT_FALSE(relocator.canCreate());
    EXPECT_FALSE(relocator.createButton()->isEnabled());
    EXPECT_FALSE(relocator.panelShouldShowFilename(steamApps()));
    EXPECT_TRUE(relocator.panelShouldShowFilename(copyPath()));

    // The path goes in with a trailing slash and is expected back without it: after the move both
    // currentURL() and the link's target equal copyPath().
    relocator.setNewPath(copyPath() + QStringLiteral("/"));
    EXPECT_TRUE(relocator.canCreate());
    EXPECT_EQ(relocator.statusText(), QString());
    relocator.createSteamAppsShortcut();
    EXPECT_EQ(relocator.statusText(), QStringLiteral("Success"));
    EXPECT_FALSE(relocator.canCreate());
    EXPECT_EQ(relocator.currentURL().toLocalFile(), copyPath());
    EXPECT_TRUE(isLink(steamApps()));
    EXPECT_EQ(QFileInfo(steamApps()).symLinkTarget(), copyPath());

    // A failure is shown, not only logged: the copy is gone by the time the user acts.
    relocator.setNewPath(copyPath());
    // The folder is deleted after setNewPath(), so the failure has to come from the move itself.
    // This also leaves the link made by the first move pointing at nothing.
    ASSERT_TRUE(QDir(QFileInfo(copyPath()).path()).removeRecursively());
    relocator.createSteamAppsShortcut();
    EXPECT_TRUE(relocator.statusText().startsWith(QStringLiteral("The SteamApps folder was not moved: ")))
        << relocator.statusText().toStdString();

    // Put the fixture back for the tests that follow.
    QFile::remove(steamApps());
    // The move set the original aside under its old name plus " (Original)". The link is removed
    // first because that name must be free for the rename; removing a link does not touch its
    // target.
    ASSERT_TRUE(QDir().rename(steamApps() + QStringLiteral(" (Original)"), steamApps()));
    // The manager last took the copy as the folder in use, so it has to look again before other
    // tests compare against steamApps().
    VSSteamManager::defaultManager().locateSteamApps();
}

TEST_F(SteamToolsTest, QuittingSteamUsesItsShutdownCommandElseSignalsTheClient) {
    const QString bin = TWLocations::homePath() + QStringLiteral("/bin");
    const QString calls = TWLocations::homePath() + QStringLiteral("/steam-calls");
    const QByteArray path = qgetenv("PATH");

    // No steam command: the running client (a copy of sleep under the client's name) gets SIGTERM.
    const QString client = TWLocations::homePath() + QStringLiteral("/client/steam");
    QDir().mkpath(QFileInfo(client).path());
    // A real process is needed because the signal is really sent. Copying sleep to a file called
    // "steam" is enough, as the client is recognised by its file name.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), client));
    QProcess running;
    running.start(client, {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());
    FakeProcesses processes;
    // The fake list carries the child's true pid, which is where the fallback in
    // TWSteamClient::quit() finds the process to signal.
    processes.set({{client, static_cast<qint32>(running.processId())}});
    // A search path with no steam on it makes findExecutable() return an empty string, which
    // forces the signal branch even on a machine where Steam is installed.
    qputenv("PATH", "/nonexistent");
    TWSteamAppsRelocatorController relocator;
    EXPECT_TRUE(relocator.quitSteamButton()->isEnabled());
    relocator.quitSteam();
    EXPECT_TRUE(running.waitForFinished(10000));
    // QProcess reports death by a signal as CrashExit. The child would sleep for 60 seconds and
    // the wait above ends after 10, so finishing by its own accord cannot pass for success.
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit) << "ended by a signal";
    // The fake list goes on naming the ended process until it is emptied here. The next call then
    // finds neither a command nor a process.
    processes.set({});
    EXPECT_EQ(relocator.statusText(), QString());

    // Nothing to ask: the reason is shown.
    relocator.quitSteam();
    EXPECT_EQ(relocator.statusText(), QStringLiteral("Steam could not be asked to quit: Steam is not running"));

    // With steam on the search path, it is asked to shut down.
    ASSERT_TRUE(writeBytes(bin + QStringLiteral("/steam"),
                           QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(calls).toUtf8()));
    QFile::setPermissions(bin + QStringLiteral("/steam"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script's folder comes first, so it is found ahead of any installed steam.
    qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    relocator.quitSteam();
    // The command is started detached and quitSteam() returns without waiting for it, so the file
    // is polled for up to 10 seconds. The newline comes from the script's echo.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readText(calls) == QStringLiteral("-shutdown\n"); }, 10000))
        << readText(calls).toStdString();
    qputenv("PATH", path);
}

TEST_F(SteamToolsTest, ARunningUSBOverdriveIsFoundByItsBundleAndGetsItsCompanion) {
    const QString bundle = TWLocations::homePath() + QStringLiteral("/Applications/USB Overdrive Helper.app");
    ASSERT_TRUE(writeBytes(bundle + QStringLiteral("/Contents/Info.plist"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>com.montalcini.usboverdrivehelper</string>"
                           "</dict></plist>\n"));
    FakeProcesses processes;
    // The process list gives just a program path inside the bundle; the identifier stands in the
    // bundle's Info.plist written above.
    processes.set({{bundle + QStringLiteral("/Contents/MacOS/USB Overdrive Helper"), 5150}});
    TWOtherAppsHelperController helper;
    // Compares the whole value and not one bit, so the test also fails if other mouse software is
    // reported.
    EXPECT_EQ(helper.mouseSoftware(), unsigned(TWOtherAppsHelperController::USBOverdriveRunning));
    EXPECT_FALSE(helper.usbOverdriveView()->isHidden());

    helper.selectGames({portal2});
    helper.toggleHelpApps();
    EXPECT_TRUE(game(portal2)->isHelped());
    EXPECT_TRUE(QFileInfo(portal2 + QStringLiteral(" (for USB Overdrive).app")).isDir());
    // SetUp does not delete companion bundles, so the one made here is removed by hand.
    QDir(portal2 + QStringLiteral(" (for USB Overdrive).app")).removeRecursively();

    // It quits: the bit stays, as the helper only ever adds what it has seen.
    processes.set({});
    helper.toggleHelpApps();
    EXPECT_EQ(helper.mouseSoftware(), unsigned(TWOtherAppsHelperController::USBOverdriveRunning));
}

TEST_F(SteamToolsTest, HelpedAndUnhelpedGamesSelectedTogetherAreAllUnhelped) {
    // Helped through the manager and not through the view, which is why refresh() follows once the
    // helper exists.
    ASSERT_TRUE(VSSteamManager::defaultManager().helpGame(game(hl2).get(), false, nullptr));
    TWOtherAppsHelperController helper;
    helper.refresh();
    // The first selected game decides for all of them. Here hl2 is first and helped, so the toggle
    // unhelps both, although portal2 was not helped. Afterwards the first one is unhelped, and the
    // next toggle helps both.
    helper.selectGames({hl2, portal2});
    const VSGameList selected = helper.selectedGames();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]->executablePath(), hl2) << "the helped game is first";
    EXPECT_TRUE(selected[0]->isHelped());
    EXPECT_EQ(helper.helpToggleTitle(), QStringLiteral("Unhelp Games"));
    EXPECT_EQ(helper.helpButton()->text(), QStringLiteral("Help Other Apps Recognize Games"));

    helper.toggleHelpApps();
    EXPECT_FALSE(game(hl2)->isHelped());
    EXPECT_FALSE(game(portal2)->isHelped());
    EXPECT_EQ(helper.statusText(), QString());
    ASSERT_EQ(helper.selectedGames().size(), 2u) << "the selection survives the refresh";

    // Unhelped first: both are helped, and without USB Overdrive no companion is made.
    helper.toggleHelpApps();
    EXPECT_TRUE(game(hl2)->isHelped());
    EXPECT_TRUE(game(portal2)->isHelped());
    EXPECT_FALSE(QFileInfo::exists(hl2 + QStringLiteral(" (for USB Overdrive).app")));
}

TEST_F(SteamToolsTest, TheHelpCommandIsTitledForTheSelection) {
    ASSERT_TRUE(VSSteamManager::defaultManager().helpGame(game(hl2).get(), false, nullptr));
    TWOtherAppsHelperController helper;
    helper.refresh();
    // The menu title takes its verb from the first selected game and its number from the count,
    // while the button changes only between Game and Games. In the last row the unhelped Linux
    // game comes first, so the title is "Help Games" although hl2 is helped. With nothing selected
    // the menu title is plural, the button's is singular and the button is disabled.
    const struct {
        QStringList selection;
        const char* menuTitle;
        const char* buttonTitle;
    } cases[] = {
        {{}, "Help Games", "Help Other Apps Recognize Game"},
        {{hl2}, "Unhelp Game", "Help Other Apps Recognize Game"},
        {{portal2}, "Help Game", "Help Other Apps Recognize Game"},
        {{hl2, portal2}, "Unhelp Games", "Help Other Apps Recognize Games"},
        {{css + QStringLiteral("/hl2_linux"), hl2}, "Help Games", "Help Other Apps Recognize Games"},
    };
    for (const auto& c : cases) {
        helper.selectGames(c.selection);
        EXPECT_EQ(helper.helpToggleTitle(), QLatin1String(c.menuTitle)) << c.selection.join(',').toStdString();
        EXPECT_EQ(helper.helpButton()->text(), QLatin1String(c.buttonTitle));
        EXPECT_EQ(helper.helpButton()->isEnabled(), !c.selection.isEmpty());
    }
}

TEST_F(SteamToolsTest, AGameThatCannotBeHelpedSaysWhyAndTheOthersAreStillHelped) {
    TWOtherAppsHelperController helper;
    const auto linuxGame = game(css + QStringLiteral("/hl2_linux"));
    ASSERT_TRUE(linuxGame) << "the Linux fixture was not found";
    // The Linux game is selected first and is not helped, so the toggle means help. That portal2
    // ends up helped shows that one game's failure does not stop the rest.
    helper.selectGames({linuxGame->identityPath(), portal2});
    ASSERT_EQ(helper.selectedGames().size(), 2u);
    helper.toggleHelpApps();
    EXPECT_TRUE(game(portal2)->isHelped());
    EXPECT_TRUE(helper.statusText().startsWith(QStringLiteral("Counter-Strike: Source was not helped: ")))
        << helper.statusText().toStdString();
}

TEST_F(SteamToolsTest, TheGameTableShowsStateAndDragsOnlyASingleGame) {
    ASSERT_TRUE(VSSteamManager::defaultManager().helpGame(game(hl2).get(), false, nullptr));
    TWOtherAppsHelperController helper;
    helper.refresh();
    QAbstractItemModel* model = helper.tableView()->model();
    // Rows by the game's path (games seen at an earlier SteamApps stay listed).
    auto rowOf = [&](const QString& path) {
        // Gives -1 when no row has the path; the loop below asserts on that before it uses the
        // row.
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(TWGameTableModel::GameRole).toString() == path) return row;
        return -1;
    };
    // A helped game is drawn in the palette's own text colour and the others in amber. The colours
    // are compared for equality, so a change of shade in the model has to be made here too.
    const QColor text = QApplication::palette().color(QPalette::Text);
    const QColor amber = QColor::fromRgbF(0.7176470588235294f, 0.5098039215686274f, 0.0f);
    const struct {
        QString path, name, state;
        QColor color;
    } expected[] = {{css, QStringLiteral("Counter-Strike: Source"), QStringLiteral("Not helped"), amber},
                    {hl2, QStringLiteral("Half-Life 2"), QStringLiteral("Helped"), text},
                    {portal2, QStringLiteral("Portal 2"), QStringLiteral("Not helped"), amber}};
    // Starting at -1 lets the first game stand in row 0. The entries are listed by name and each
    // must come below the one before, though not directly below, since other rows may lie between.
    int previous = -1;
    for (const auto& e : expected) {
        const int row = rowOf(e.path == css ? css + QStringLiteral("/hl2_linux") : e.path);
        ASSERT_GE(row, 0) << e.path.toStdString();
        EXPECT_GT(row, previous) << "sorted by name";
        previous = row;
        EXPECT_EQ(model->index(row, TWGameTableModel::DisplayName).data().toString(), e.name);
        EXPECT_EQ(model->index(row, TWGameTableModel::HelpedState).data().toString(), e.state);
        EXPECT_EQ(model->index(row, TWGameTableModel::HelpedState).data(Qt::ForegroundRole).value<QColor>(), e.color)
            << e.name.toStdString();
    }

    const int one = rowOf(hl2);
    // Two cells of one row count as one game and give one URL. The caller owns the returned
    // object, hence the unique_ptr.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(one, 0), model->index(one, 1)}));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(hl2)});
    EXPECT_EQ(model->mimeData({model->index(one, 0), model->index(rowOf(portal2), 0)}), nullptr)
        << "two games drag nothing";
}

TEST_F(SteamToolsTest, ADoubleClickedGameLaunchesThroughSteamAndAFailureIsShown) {
    std::vector<QUrl> opened;
    // The opener replaces the real one for the whole program and refers to a local vector, so it
    // is cleared at the end of the test. Returning true reports that the URL was opened.
    VSSteamManager::setURLOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    TWOtherAppsHelperController helper;
    helper.selectGames({portal2});
    const QModelIndex row = helper.tableView()->selectionModel()->selectedRows().value(0);
    ASSERT_TRUE(row.isValid());
    // Emitting the view's signal stands for the double click, so the connection to the launch is
    // tested without mouse events.
    emit helper.tableView()->doubleClicked(row);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("steam://run/620"));
    EXPECT_TRUE(game(portal2)->isHelped()) << "launched games are kept helped";

    helper.selectGames({portal2, hl2});
    helper.launchGame();
    EXPECT_EQ(opened.size(), 1u) << "only one game at a time";

    // An opener that returns false is how a failed launch is simulated; the status must then name
    // the game before the reason.
    VSSteamManager::setURLOpener([](const QUrl&) { return false; });
    helper.selectGames({portal2});
    helper.launchGame();
    EXPECT_TRUE(helper.statusText().startsWith(QStringLiteral("Portal 2 could not be launched: ")))
        << helper.statusText().toStdString();
    VSSteamManager::setURLOpener({});
}

TEST_F(SteamToolsTest, RunningGamesAreShownLiveThroughTheProcessMonitor) {
    FakeProcesses processes;
    TWOtherAppsHelperController helper;
    QAbstractItemModel* model = helper.tableView()->model();
    // Looks a game up by its shown name and tells whether its Running cell has an icon. A missing
    // row is recorded as a failure, because the plain false returned for it would satisfy the
    // EXPECT_FALSE checks.
    auto runningImage = [&](const QString& name) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == name)
                return !model->index(row, TWGameTableModel::Running).data(Qt::DecorationRole).value<QIcon>().isNull();
        ADD_FAILURE() << "no row " << name.toStdString();
        return false;
    };
    EXPECT_FALSE(runningImage(QStringLiteral("Portal 2")));

    processes.set({{portal2, 3001}, {css + QStringLiteral("/hl2_linux"), 3002}});
    EXPECT_TRUE(runningImage(QStringLiteral("Portal 2")));
    EXPECT_TRUE(runningImage(QStringLiteral("Counter-Strike: Source")));
    EXPECT_FALSE(runningImage(QStringLiteral("Half-Life 2")));

    // Leaves out portal2 alone, so its icon must go while the Linux game, listed with the same pid
    // as before, keeps its own.
    processes.set({{css + QStringLiteral("/hl2_linux"), 3002}});
    EXPECT_FALSE(runningImage(QStringLiteral("Portal 2")));
    EXPECT_TRUE(runningImage(QStringLiteral("Counter-Strike: Source")));
}

TEST_F(SteamToolsTest, TheAgentToggleShowsAFailingSystemctlAndTheRealState) {
    ASSERT_TRUE(VSSteamManager::defaultManager().helpGame(game(hl2).get(), false, nullptr));
    VSSteamManager::defaultManager().locateSteamApps();
    TWOtherAppsHelperController helper;
    ASSERT_FALSE(helper.agentCheckBox()->isChecked());
    EXPECT_EQ(helper.agentStatusText(), QStringLiteral("The agent is off."));

    // From here each systemctl call exits with 5 until reset() removes the status file.
    recorder->failWith(5);
    helper.agentCheckBox()->click(); // the user asks for it
    EXPECT_FALSE(recorder->calls().isEmpty()) << "systemctl was not asked";
    const QString text = helper.agentStatusText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The agent could not be turned on: "))) << text.toStdString();
    // A failing systemctl may or may not leave the agent installed, so the test asks the manager
    // which it is. Either answer passes, as long as the check box, the controller's property and
    // the closing sentence of the status all agree with it.
    const VSSourceTarnwickLaunchAgentStatus status = VSSteamManager::defaultManager().sourceTarnwickLaunchAgentStatus();
    EXPECT_EQ(helper.agentCheckBox()->isChecked(), status == VSSourceTarnwickLaunchAgentInstalled);
    EXPECT_EQ(helper.enableSourceTarnwickAgent(), helper.agentCheckBox()->isChecked());
    EXPECT_TRUE(text.endsWith(status == VSSourceTarnwickLaunchAgentInstalled
                                  ? QStringLiteral("The agent is on: helped games are helped again after updates.")
                                  : QStringLiteral("The agent is off.")))
        << text.toStdString();

    // With systemctl working again, turning it off and on succeeds and says so.
    recorder->reset();
    // The failed attempt can have left the box in either state. This brings it to off, so that the
    // next click is certain to turn the agent on.
    if (helper.agentCheckBox()->isChecked()) helper.agentCheckBox()->click();
    EXPECT_FALSE(helper.agentCheckBox()->isChecked()) << helper.agentStatusText().toStdString();
    helper.agentCheckBox()->click();
    EXPECT_TRUE(helper.agentCheckBox()->isChecked()) << helper.agentStatusText().toStdString();
    EXPECT_EQ(helper.agentStatusText(), QStringLiteral("The agent is on: helped games are helped again after updates."));
    // Ends with the agent off, the state this test itself asserts at its start.
    helper.agentCheckBox()->click();
    EXPECT_FALSE(helper.agentCheckBox()->isChecked());
}

} // namespace
