// `tarnwick agent`, `relocate-steamapps` and `install-addon` over a Steam folder in the
// test's home, with a recording stand-in for systemctl.
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// As the default, -1 marks a child that did not exit normally, which keeps a crash apart from the
// codes 1 and 2 checked below.
struct Result {
    int status = -1;
    QString out, err;
};

QString home() {
    return QDir::homePath();
}

// Follows the XDG rule that an unset or empty variable means .local/share in the home. The child
// inherits the same environment, so the paths expected here and the ones it uses agree.
QString dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? home() + QStringLiteral("/.local/share") : xdg;
}

QString recorderLog() {
    return home() + QStringLiteral("/systemctl-calls");
}

// Runs the program with TW_SYSTEMCTL naming a small script, so the real systemctl is not needed.
// The script is written on the first call and reused afterwards, as the home is shared by the
// tests.
Result tarnwick(const QStringList& arguments) {
    const QString recorder = home() + QStringLiteral("/systemctl");
    if (!QFileInfo::exists(recorder)) {
        // The script appends its arguments to the log as one line per call. arg() touches just the
        // numbered marker, so the %s stays in place for the shell's printf.
        writeBytes(recorder,
                   QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n").arg(recorderLog()).toUtf8());
        // The owner's execute right is what lets the script be started as a program.
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TW_SYSTEMCTL"), recorder);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Builds a package whose one entry is an addoninfo.txt with the given text and returns its path.
// The name is passed without an extension: "moved" ends up as moved.vpk.
QString addon(const QString& folder, const QString& name, const QByteArray& info) {
    QDir().mkpath(folder);
    TestSupport::VPKFixture fixture;
    fixture.entries.push_back({.path = "addoninfo.txt", .data = {info.begin(), info.end()}});
    return QString::fromStdString(TestSupport::WriteVPK(fixture, folder.toStdString(), name.toStdString()));
}

class SteamToolsCli : public testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one game and one home. The relocation test
    // replaces the SteamApps folder with a link to an empty one, after which the path kept in l4d2
    // leads nowhere; in a single run it has to stay last.
    static void SetUpTestSuite() {
        const QString root = defaultSteamAppsPath(dataHome());
        l4d2 = writeGame(root, {.folder = QStringLiteral("left 4 dead 2"),
                                .shortName = QStringLiteral("left4dead2"),
                                .withAddons = true});
    }
    // It is static because SetUpTestSuite is, and inline so that it needs no definition outside
    // the class.
    static inline QString l4d2;
};

} // namespace

// The steps build on each other: nothing installed, installed, one game helped, removed again.
// Each status call checks what the step before it left behind.
TEST_F(SteamToolsCli, AgentInstallStatusAndUninstall) {
    Result result = tarnwick({QStringLiteral("agent"), QStringLiteral("status")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("agent: not installed\n"));

    // Asking for the status of a missing agent succeeds with 0, but removing it is a failure and
    // gives 1.
    result = tarnwick({QStringLiteral("agent"), QStringLiteral("uninstall")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, QStringLiteral("tarnwick: the agent is not installed\n"));

    const QString installed = dataHome() + QStringLiteral("/Source Tarnwick/SourceTarnwickAgent.app");
    result = tarnwick({QStringLiteral("agent"), QStringLiteral("install")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("installed the agent at %1\n").arg(installed));

    // A helped game gets its watch job, which the status lists.
    result = tarnwick({QStringLiteral("help-game"), l4d2});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    result = tarnwick({QStringLiteral("agent"), QStringLiteral("status")});
    // The job's name ends in the game's short name and the watched path is the executable that was
    // passed to help-game.
    EXPECT_EQ(result.out,
              QStringLiteral("agent: installed (%1)\njob com.quillmere.SourceTarnwickAgent.left4dead2 "
                             "watches %2\n")
                  .arg(installed, l4d2));

    result = tarnwick({QStringLiteral("agent"), QStringLiteral("uninstall")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(installed));
    // The output is this one line and nothing more, so the game's watch job must be gone along
    // with the agent.
    EXPECT_EQ(tarnwick({QStringLiteral("agent"), QStringLiteral("status")}).out,
              QStringLiteral("agent: not installed\n"));
    // `restart` is not a known action. That is a usage error with exit code 2, unlike the 1 of an
    // action that was understood but failed.
    EXPECT_EQ(tarnwick({QStringLiteral("agent"), QStringLiteral("restart")}).status, 2);
}

TEST_F(SteamToolsCli, InstallAddonMovesCopiesAndReportsEachFile) {
    const QString downloads = home() + QStringLiteral("/Downloads");
    const QString moved = addon(downloads, QStringLiteral("moved"), "addonSteamAppID 550\n");
    const QString copied = addon(downloads, QStringLiteral("copied"), "addonSteamAppID 550\n");
    // No game with the id 4000 is written in this suite, so this package has nowhere to go.
    const QString unknown = addon(downloads, QStringLiteral("unknown"), "addonSteamAppID 4000\n");
    const QString addons = QFileInfo(l4d2).path() + QStringLiteral("/left4dead2/addons");

    // One good and one bad file in the same call: the good one is still installed and reported on
    // standard output, the bad one goes to the error stream, and a single failure is enough for
    // exit code 1.
    Result result = tarnwick({QStringLiteral("install-addon"), moved, unknown});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              QStringLiteral("%1: installed for Left 4 Dead 2 as %2/moved.vpk\n").arg(moved, addons));
    EXPECT_EQ(result.err,
              QStringLiteral("tarnwick: %1: Could not locate installed game for Steam Game ID 4000\n")
                  .arg(unknown));
    // Without --copy the package is moved, so the source must be gone.
    EXPECT_FALSE(QFileInfo::exists(moved));

    result = tarnwick({QStringLiteral("install-addon"), QStringLiteral("--copy"), copied});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo(copied).isFile());
    // This depends on the run just before, which put copied.vpk into the addons folder. The same
    // call with --no-overwrite now meets that file and must refuse.
    result = tarnwick({QStringLiteral("install-addon"), QStringLiteral("--copy"),
                       QStringLiteral("--no-overwrite"), copied});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("already holds copied.vpk"))) << result.err.toStdString();
    EXPECT_EQ(tarnwick({QStringLiteral("install-addon")}).status, 2);
}

TEST_F(SteamToolsCli, RelocateRefusesWithTheReasonThenLinksTheCopy) {
    const QString steamApps = defaultSteamAppsPath(dataHome());
    // The folder in use is offered as its own new place, which must be turned down before anything
    // is renamed.
    Result result = tarnwick({QStringLiteral("relocate-steamapps"), steamApps});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, QStringLiteral("tarnwick: cannot relocate SteamApps to %1: Cannot choose original "
                                         "SteamApps folder\n")
                              .arg(steamApps));

    // The target is an empty folder, and the command still accepts it: it sets up the link and
    // does not bring the games over.
    const QString copy = home() + QStringLiteral("/disk2/SteamApps");
    ASSERT_TRUE(QDir().mkpath(copy));
    result = tarnwick({QStringLiteral("relocate-steamapps"), copy});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("%1 now links to %2\n").arg(steamApps, copy));
    EXPECT_EQ(QFileInfo(steamApps).symLinkTarget(), copy);
    // The old folder is kept under a new name, so the link can take its place without losing the
    // games.
    EXPECT_TRUE(QFileInfo(steamApps + QStringLiteral(" (Original)")).isDir());
}
