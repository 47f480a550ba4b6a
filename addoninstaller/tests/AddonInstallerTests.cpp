// The addon installer: results texts and views, totals across open requests, the install
// method, and a later start handing its files to the running instance.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "VSSteamManager.h"
#include "addoninstaller/VSSourceAddon.h"
#include "addoninstaller/VSSourceAddonApplication.h"
#include "addoninstaller/VSSourceAddonController.h"
#include "app/shell/TWSingleInstance.h"
#include "platform/TWLocations.h"
#include "platform/TWUserDefaults.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"

using namespace TestSupport::Steam;

namespace {

// Gives the tests one installed game and two folders, downloads and the game's addons, that start
// empty in each test.
class AddonInstallerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before any default is read, so that the tests and the installer process started by
        // one of them use the same domain.
        TWUserDefaults::setStandardDomainName(VSSourceAddonApplication::identifier());
        const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
        const QString l4d2 = writeGame(root, {.folder = QStringLiteral("left 4 dead 2"),
                                              .shortName = QStringLiteral("left4dead2"),
                                              .withAddons = true});
        addons = QFileInfo(l4d2).path() + QStringLiteral("/left4dead2/addons");
        // The game has to be on disk before this scan. The controllers use the same default
        // manager and so find it too.
        VSSteamManager::defaultManager().locateSteamApps();
    }

    // Leftover files could make an addon count as already installed, and a stored method would
    // hide the registered default, so both are cleared.
    void SetUp() override {
        for (const QString& folder : {addons, downloads()}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        TWUserDefaults::standardUserDefaults().removeObjectForKey(VSSourceAddonController::InstallMethodKey);
    }

    static QString downloads() { return TWLocations::homePath() + QStringLiteral("/Downloads"); }

    // Writes a package holding just an addoninfo.txt. The default ID 550 leads to the game written
    // above; another text lets a test name a game that is not installed.
    static QString addon(const QString& name, const char* info = "addonSteamAppID 550\n") {
        TestSupport::VPKFixture fixture;
        const QByteArray text(info);
        fixture.entries.push_back({.path = "addoninfo.txt", .data = {text.begin(), text.end()}});
        return QString::fromStdString(TestSupport::WriteVPK(fixture, downloads().toStdString(), name.toStdString()));
    }

    // A file that exists but is no addon, for the refused cases.
    static QString textFile(const QString& name) {
        const QString path = downloads() + QLatin1Char('/') + name;
        writeBytes(path, "just some notes\n");
        return path;
    }

    static inline QString addons;
};

// Installs run on a worker; the results come back through the event loop.
void openAndWait(VSSourceAddonController& controller, const QStringList& paths) {
    // The spy must exist before the call, because an empty request emits resultsShown before
    // openFiles returns. That is also why the count is checked before waiting.
    QSignalSpy shown(&controller, &VSSourceAddonController::resultsShown);
    controller.openFiles(paths);
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(shown.count() > 0 || shown.wait(20000)) << "no results for " << paths.join(u' ').toStdString();
}

// Follows one file through the whole path: disk, text, view, sound and table. No method is stored,
// so the registered default decides that the file is moved.
TEST_F(AddonInstallerTest, OneValidAddonIsMovedIntoItsGameAndShownAsASuccess) {
    VSSourceAddonController controller;
    const QString path = addon(QStringLiteral("tank"));
    ASSERT_FALSE(path.isEmpty());
    openAndWait(controller, {path});

    EXPECT_EQ(controller.resultsText(), QStringLiteral("1 Source addon was installed."));
    EXPECT_EQ(controller.content(), VSSourceAddonController::Content::Success);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_FALSE(controller.copyProgressWindow()->isVisible());
    EXPECT_EQ(controller.soundsPlayed(), 1);
    const QString installed = addons + QLatin1Char('/') + QFileInfo(path).fileName();
    EXPECT_TRUE(QFileInfo::exists(installed));
    EXPECT_FALSE(QFileInfo::exists(path)) << "moved by default";

    QAbstractItemModel* table = controller.successTableView()->model();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->index(0, 0).data().toString(), QFileInfo(path).fileName());
    EXPECT_EQ(table->index(0, 1).data().toString(), QStringLiteral("Left 4 Dead 2"));
    // The row carries the file's new place, not the path that was opened.
    EXPECT_EQ(controller.installedAddons().first().path(), installed);
    EXPECT_EQ(controller.problemTableView()->model()->rowCount(), 0);
}

// One success and one failure in the same request must fill both tables and show them together.
TEST_F(AddonInstallerTest, AValidAddonAndATextFileShowTheCombinedResults) {
    VSSourceAddonController controller;
    openAndWait(controller, {addon(QStringLiteral("witch")), textFile(QStringLiteral("readme.txt"))});
    EXPECT_EQ(controller.resultsText(), QStringLiteral("1 of 2 addons were installed."));
    EXPECT_EQ(controller.content(), VSSourceAddonController::Content::Combined);
    ASSERT_EQ(controller.problemAddons().size(), 1);
    QAbstractItemModel* problems = controller.problemTableView()->model();
    EXPECT_EQ(problems->index(0, 0).data().toString(), QStringLiteral("readme.txt"));
    EXPECT_EQ(problems->index(0, 1).data().toString(), QStringLiteral("Not a valid Source addon file"));
    EXPECT_TRUE(QFileInfo::exists(downloads() + QStringLiteral("/readme.txt"))) << "a refused file stays";
    // Both tables must have been moved into the group boxes and shown there; a view left hidden on
    // the way would fail here.
    EXPECT_TRUE(controller.successTableView()->isVisibleTo(controller.window()));
    EXPECT_TRUE(controller.problemTableView()->isVisibleTo(controller.window()));
}

// The failure comes first, so the window has to change from the problem view to the combined one
// when the successes arrive.
TEST_F(AddonInstallerTest, TotalsGrowAcrossOpenRequestsInTheSameWindow) {
    VSSourceAddonController controller;
    openAndWait(controller, {textFile(QStringLiteral("a.txt"))});
    EXPECT_EQ(controller.resultsText(), QStringLiteral("No Source addons were installed."));
    EXPECT_EQ(controller.content(), VSSourceAddonController::Content::Problem);
    // Nothing has been installed yet, so no sound may have been started.
    EXPECT_EQ(controller.soundsPlayed(), 0);
    QMainWindow* window = controller.window();

    openAndWait(controller, {addon(QStringLiteral("one")), addon(QStringLiteral("two"))});
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.resultsText(), QStringLiteral("2 of 3 addons were installed."));
    EXPECT_EQ(controller.content(), VSSourceAddonController::Content::Combined);
    EXPECT_EQ(controller.successTableView()->model()->rowCount(), 2);
    EXPECT_EQ(controller.problemTableView()->model()->rowCount(), 1);

    // A second controller begins with empty lists, so the earlier failure does not enter its
    // totals.
    VSSourceAddonController successes;
    openAndWait(successes, {addon(QStringLiteral("three")), addon(QStringLiteral("four"))});
    EXPECT_EQ(successes.resultsText(), QStringLiteral("2 Source addons were installed."));
    // An empty request still reports results but must leave the totals alone.
    openAndWait(successes, {});
    EXPECT_EQ(successes.resultsText(), QStringLiteral("2 Source addons were installed.")) << "nothing new";
}

// Checks that openFiles does not block and that a request made during a run joins it.
TEST_F(AddonInstallerTest, InstallingLeavesTheEventLoopFreeAndTakesLaterRequestsAfter) {
    VSSourceAddonController controller;
    QSignalSpy shown(&controller, &VSSourceAddonController::resultsShown);
    const QString first = addon(QStringLiteral("charger")), second = addon(QStringLiteral("jockey"));
    controller.openFiles({first});
    // The call returns at once: the file is the worker's, the progress window says which.
    EXPECT_TRUE(controller.installedAddons().isEmpty());
    // These checks do not race with the worker. Even if it is already done, its outcome is
    // delivered by the event loop, which has not run since the call.
    EXPECT_TRUE(controller.copyProgressWindow()->isVisible());
    EXPECT_EQ(shown.count(), 0);
    // Arrives while the first file is still being worked on, so both files are added to the
    // current queue.
    controller.openFiles({second, textFile(QStringLiteral("b.txt"))});

    ASSERT_TRUE(shown.wait(20000));
    // The signal is emitted when the queue runs empty, which happens once for both requests.
    EXPECT_EQ(shown.count(), 1) << "one results window for the requests that met";
    ASSERT_EQ(controller.installedAddons().size(), 2);
    // Files are installed one after another, so the list keeps the order in which they were
    // requested.
    EXPECT_EQ(QFileInfo(controller.installedAddons()[0].path()).fileName(), QStringLiteral("charger.vpk"));
    EXPECT_EQ(QFileInfo(controller.installedAddons()[1].path()).fileName(), QStringLiteral("jockey.vpk"));
    EXPECT_EQ(controller.resultsText(), QStringLiteral("2 of 3 addons were installed."));
    EXPECT_FALSE(controller.copyProgressWindow()->isVisible());
}

// Uses a real second process. This test plays the running instance, wired to its controller in the
// same way as in main().
TEST_F(AddonInstallerTest, ALaterStartHandsItsFilesToTheRunningInstance) {
    // The environment supplies the path of the installer program; without it the test fails at
    // once.
    const QString program = qEnvironmentVariable("TW_ADDON_INSTALLER");
    ASSERT_FALSE(program.isEmpty());
    VSSourceAddonController controller;
    TWSingleInstance instance(VSSourceAddonApplication::identifier());
    QString reason;
    // This process has to be the primary instance before the other one starts, or there would be
    // nobody to take the files.
    ASSERT_EQ(instance.start({}, &reason), TWSingleInstance::Primary) << reason.toStdString();
    // With the bus address set to "disabled:" the instance is expected to do without the session
    // bus, and the hand-over below must work all the same.
    EXPECT_EQ(instance.usesSessionBus(), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") != QLatin1String("disabled:"));
    QObject::connect(&instance, &TWSingleInstance::filesReceived, &controller, &VSSourceAddonController::openFiles);

    // Gives the running window one result, so that the files handed over later have a total to add
    // to.
    openAndWait(controller, {addon(QStringLiteral("first"))});
    ASSERT_EQ(controller.resultsText(), QStringLiteral("1 Source addon was installed."));
    addon(QStringLiteral("second"));
    textFile(QStringLiteral("notes.txt"));
    QProcess later; // relative names, made absolute by the later start
    later.setWorkingDirectory(downloads());
    // The names mean something only in the working directory set above, so the files are found
    // only if the later start resolves them before handing them over.
    later.start(program, {QStringLiteral("second.vpk"), QStringLiteral("notes.txt")});
    // The running instance answers from its event loop, so wait with the loop running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    // notes.txt is the last file handed over, so once it is listed as a problem, second.vpk has
    // been dealt with too. The results text is updated in the same event as the list, so it can be
    // read right after this wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.problemAddons().size() == 1; }, 20000));
    EXPECT_EQ(controller.resultsText(), QStringLiteral("2 of 3 addons were installed."));
    EXPECT_TRUE(QFileInfo::exists(addons + QStringLiteral("/second.vpk")));
}

// Changes the method through the dialog rather than the defaults, which covers the way from the
// button to the installation.
TEST_F(AddonInstallerTest, TheCopyMethodLeavesTheFileWhereItWas) {
    VSSourceAddonController controller;
    controller.showPrefsWindow();
    auto* copy = controller.prefsWindow()->findChild<QRadioButton*>(QStringLiteral("copyButton"));
    ASSERT_TRUE(copy);
    // SetUp removed the stored method, so the dialog must open with the registered default
    // selected.
    EXPECT_TRUE(controller.prefsWindow()->findChild<QRadioButton*>(QStringLiteral("moveButton"))->isChecked());
    // click() acts like the user and emits idClicked, which stores the method; setChecked() would
    // not.
    copy->click();
    EXPECT_EQ(TWUserDefaults::standardUserDefaults().objectForKey(VSSourceAddonController::InstallMethodKey).toULongLong(),
              VSSourceAddonCopyMethod);
    const QString path = addon(QStringLiteral("boomer"));
    openAndWait(controller, {path});
    EXPECT_EQ(controller.resultsText(), QStringLiteral("1 Source addon was installed."));
    // The file must now be in both places.
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(addons + QStringLiteral("/boomer.vpk")));
}

TEST_F(AddonInstallerTest, ProblemTextsFollowTheCodeAlone) {
    // The POSIX case with code 6000 gets the addon text because the domain is not compared. Code 2
    // and the null error match no entry and fall through to "Unknown error".
    const struct {
        TWError error;
        const char* text;
    } cases[] = {
        {TWError(VSSourceAddonErrorDomain, 6000), "Not a valid Source addon file"},
        {TWError(VSSourceAddonErrorDomain, 6001), "This addon file is already installed"},
        {TWError(VSSourceAddonErrorDomain, 6002), "No addoninfo.txt file could be found inside the Source addon file"},
        {TWError(VSSourceAddonErrorDomain, 6003), "Couldn't read the addoninfo.txt file inside the Source addon file"},
        {TWError(VSSourceAddonErrorDomain, 6004),
         "Didn't find a valid game ID in the addoninfo.txt file inside the Source addon file"},
        {TWError(VSSourceAddonErrorDomain, 6005, {{VSSourceAddonGameIDKey, 999}}),
         "Could not locate installed game for Steam Game ID 999"},
        {TWError(NSPOSIXErrorDomain, 6000), "Not a valid Source addon file"},
        {TWError(NSPOSIXErrorDomain, 2), "Unknown error"},
        {TWError(), "Unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VSSourceAddon::problemTextForError(c.error), QString::fromUtf8(c.text)) << c.text;

    // A failure that gives no reason is a problem, never counted as installed.
    EXPECT_TRUE(VSSourceAddon(QStringLiteral("/x.vpk"), nullptr, TWError(), false).hasProblem());
    // The counterpart: a null error together with success leaves the problem empty.
    EXPECT_FALSE(VSSourceAddon(QStringLiteral("/x.vpk"), nullptr, TWError(), true).hasProblem());

    VSSourceAddonController controller;
    // The same text by way of a real installation: the file is a valid addon, but no game with ID
    // 999 is installed, and the number in the text has to come from the error the manager returns.
    openAndWait(controller, {addon(QStringLiteral("elsewhere"), "addonSteamAppID 999\n")});
    ASSERT_EQ(controller.problemAddons().size(), 1);
    EXPECT_EQ(controller.problemAddons().first().problem(),
              QStringLiteral("Could not locate installed game for Steam Game ID 999"));
}

} // namespace
