// The agent's installation and the games' watch jobs, as systemd user units, with a recording
// stand-in for systemctl.
#include "VSSteamManager.h"
#include "launch/AgentBundle.h"
#include "launch/SystemdUnits.h"
#include "launch/TWLaunchManager.h"
#include "platform/TWAppleDouble.h"
#include "platform/TWLocations.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;
using namespace Gamewarden;

namespace {

// Written out rather than computed with jobLabelForGameBundleIdentifier, so a mistake in that
// function cannot hide by appearing on both sides of a comparison.
const QString kHL2Label = QStringLiteral("com.quillmere.SourceTarnwickAgent.hl2");

// A file that is missing or cannot be opened gives an empty string, so tests check for emptiness
// where a unit file has to exist.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A job is a pair of files that share the label as their base name: the suffix ".path" picks the
// watch and ".service" the command it starts.
QString unitPath(const QString& label, const char* suffix) {
    return TWLaunchManager::unitFolderPath() + QLatin1Char('/') + label + QLatin1String(suffix);
}

// Stands in for systemctl: appends its arguments to a log and exits with the status in a file.
class Recorder {
public:
    // Everything is set up here, script first and environment last, so systemctl is replaced as
    // soon as the object exists.
    Recorder() {
        const QString folder = TWLocations::homePath() + QStringLiteral("/recorder");
        QDir().mkpath(folder);
        script_ = folder + QStringLiteral("/systemctl");
        log_ = folder + QStringLiteral("/calls");
        status_ = folder + QStringLiteral("/status");
        // "$*" joins the arguments with spaces, so one call makes one line in the log. Without a
        // status file the script exits with 0. The two-argument arg() fills both places in one
        // pass, so a "%2" inside the first path is not replaced. The paths stand in single quotes
        // in the script and must not contain one themselves.
        writeBytes(script_, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n"
                                           "[ -f '%2' ] && exit \"$(cat '%2')\"\nexit 0\n")
                                .arg(log_, status_)
                                .toUtf8());
        QFile::setPermissions(script_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The variable holds for the whole test process and is inherited by the programs that the
        // tests start.
        qputenv("TW_SYSTEMCTL", script_.toUtf8());
    }
    // One element for each call, in the order made. With no log file the list is empty, which is
    // how tests show that systemctl was not asked.
    QStringList calls() const { return readText(log_).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Removing the status file as well ends an earlier failWith, so the calls that follow succeed
    // again.
    void reset() {
        QFile::remove(log_);
        QFile::remove(status_);
    }
    // The status applies to each later call until reset() is called. A process exit status holds
    // one byte, so use values from 1 to 255 for a failure.
    void failWith(int status) { writeBytes(status_, QByteArray::number(status)); }

private:
    QString script_, log_, status_;
};

// The games, the recorder and the manager are shared by the whole suite, and SetUp brings them
// back to a known state: no game helped, no agent installed, no unit files and an empty call log.
// Tests may rely on that state and need not clean up after themselves.
class LaunchAgentTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Comes before anything else so that nothing done by the suite can reach the real
        // systemctl.
        recorder = new Recorder;
        const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
        hl2 = writeGame(root, {});
        portal2 = writeGame(root, {.folder = QStringLiteral("portal 2"),
                                   .executable = QStringLiteral("portal2_osx"),
                                   .shortName = QStringLiteral("portal2")});
    }

    void SetUp() override {
        VSSteamManager& manager = VSSteamManager::defaultManager();
        // Scans first, because the loop below decides by isHelped and an earlier test may have
        // changed the files since the last scan.
        manager.locateSteamApps();
        for (const auto& game : manager.games())
            if (game->isHelped()) manager.unhelpGame(game.get(), nullptr);
        Agent::removeItem(installPath());
        // The unit files are deleted directly, which also clears jobs under labels that belong to
        // no game, such as the ones some tests make up.
        QDir(TWLaunchManager::unitFolderPath()).removeRecursively();
        // A second scan, so that the manager's view matches the files and the agent just removed.
        manager.locateSteamApps();
        // Has to come last: unhelping and cleaning up may themselves ask systemctl, and those
        // calls must not appear in a test's log.
        recorder->reset();
    }

    static QString installPath() {
        return TWLocations::applicationSupportPath() +
               QStringLiteral("/Source Tarnwick/SourceTarnwickAgent.app");
    }
    static QString installedExecutable() {
        return installPath() + QStringLiteral("/Contents/MacOS/SourceTarnwickAgent");
    }
    static std::shared_ptr<VSGame> game(const QString& path) {
        return VSSteamManager::defaultManager().gameWithPath(path);
    }
    // A game like Half-Life 2 whose bundle identifier has a suffix with full stops.
    static VSGame gameWithIdentifier(const QString& identifier) {
        // This game is built by hand and is not one of the manager's. It has the real path of hl2,
        // so the file to watch exists, while the identifier alone decides the job's label.
        return VSGame(
            hl2, {{VSGameIDKey, 220},
                  {VSGameInfoPlistKey, QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier}}}});
    }
    // Installs the agent with no game helped, then forgets what systemctl was asked.
    static void installAgent() {
        // A failed ASSERT leaves just this helper and the calling test goes on, so a failure here
        // is usually followed by others in the test.
        ASSERT_TRUE(VSSteamManager::defaultManager().installSourceTarnwickLaunchAgentWithError(nullptr));
        recorder->reset();
    }

    static inline Recorder* recorder = nullptr;
    static inline QString hl2, portal2;
};

} // namespace

TEST(LaunchAgentLabel, FollowsTheValvePrefixAndKeepsTheWholeSuffix) {
    // What follows the prefix is kept whole, including further full stops: "hl2.beta.test" is not
    // cut to "hl2" or "test". An empty label means that there is no job for the identifier, which
    // covers the bare prefix with nothing after it as well as other publishers and an empty
    // identifier.
    const struct {
        const char* identifier;
        const char* label;
    } cases[] = {
        {"com.valvesoftware.hl2", "com.quillmere.SourceTarnwickAgent.hl2"},
        {"com.valvesoftware.hl2.beta.test", "com.quillmere.SourceTarnwickAgent.hl2.beta.test"},
        {"com.valvesoftware.", ""},
        {"org.example.game", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Agent::jobLabelForGameBundleIdentifier(QString::fromUtf8(c.identifier)),
                  QString::fromUtf8(c.label))
            << c.identifier;
}

TEST(SystemdUnits, ArgumentsAndPathsSurviveTheRoundTrip) {
    // Each path has something that unit files treat specially: a space parts words, a percent sign
    // starts a specifier, a dollar sign a variable, and quotes and backslashes belong to the
    // quoting itself.
    const QStringList awkward{QStringLiteral("/opt/Steam Games/hl2_osx"),
                              QStringLiteral("/a/100%/b"),
                              QStringLiteral("/a/$HOME/b"),
                              QStringLiteral("/a/\"quoted\"/b"),
                              QStringLiteral("/a/back\\slash/b"),
                              QStringLiteral("/a/%h/b")};
    for (const QString& path : awkward) {
        // The awkward path is used both as an argument and as the watched path, because the two
        // are written by different rules. The program's own path also has a dollar and a percent
        // sign.
        const QVariantMap job{
            {Systemd::LabelKey, QStringLiteral("test.job")},
            {Systemd::ProgramArgumentsKey, QVariantList{QStringLiteral("/opt/$HOME/agent %x"), path}},
            {Systemd::RunAtLoadKey, false},
            {Systemd::ThrottleIntervalKey, 2},
            {Systemd::WatchPathsKey, QVariantList{path}}};
        QString reason;
        // The second argument is the program that does the waiting for the throttle; it goes into
        // the service file as a command run before the agent.
        const auto units = Systemd::unitFilesForJob(job, QStringLiteral("/bin/sleep"), &reason);
        ASSERT_TRUE(units) << reason.toStdString();
        // Reads the job back from nothing but the label and the two texts, so whatever the
        // dictionary needs has to be in the unit files.
        const auto back =
            Systemd::jobFromUnitFiles(QStringLiteral("test.job"), units->pathUnit, units->serviceUnit);
        ASSERT_TRUE(back) << path.toStdString();
        EXPECT_EQ(back->value(Systemd::ProgramArgumentsKey), job.value(Systemd::ProgramArgumentsKey))
            << path.toStdString();
        EXPECT_EQ(back->value(Systemd::WatchPathsKey), job.value(Systemd::WatchPathsKey))
            << path.toStdString();
        // Compared as a number, so that the integer type chosen when reading does not matter.
        EXPECT_EQ(back->value(Systemd::ThrottleIntervalKey).toLongLong(), 2);
        EXPECT_FALSE(back->value(Systemd::RunAtLoadKey).toBool());
    }
}

TEST(SystemdUnits, WordsAreQuotedAsSystemdReadsThem) {
    // A percent sign is doubled in either position, a dollar sign in arguments alone. An empty
    // result is a refusal: the program's path may hold no quotes or backslashes, though an
    // argument may have them escaped, and a tab is refused even in an argument.
    const struct {
        const char* word;
        bool isProgram;
        const char* quoted;
    } cases[] = {
        {"/opt/Steam Games/hl2_osx", false, "\"/opt/Steam Games/hl2_osx\""},
        {"/a/%h/b", false, "\"/a/%%h/b\""},
        {"/a/%h/b", true, "\"/a/%%h/b\""},
        {"/a/$HOME/b", false, "\"/a/$$HOME/b\""},
        {"/a/$HOME/b", true, "\"/a/$HOME/b\""}, // no variables in the program's path
        {"/a/\"q\"/b", false, "\"/a/\\\"q\\\"/b\""},
        {"/a/\"q\"/b", true, ""},
        {"/a/back\\slash", false, "\"/a/back\\\\slash\""},
        {"/a/back\\slash", true, ""},
        {"/a/it's", true, ""},
        {"tab\there", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Systemd::quotedWord(QString::fromUtf8(c.word), c.isProgram), QString::fromUtf8(c.quoted))
            << c.word << " " << c.isProgram;
    // PathChanged takes a bare path and not a quoted word, so the percent sign is doubled here
    // without any quotes around the path.
    const QVariantMap job{{Systemd::LabelKey, QStringLiteral("test.job")},
                          {Systemd::ProgramArgumentsKey, QVariantList{QStringLiteral("/bin/agent")}},
                          {Systemd::WatchPathsKey, QVariantList{QStringLiteral("/a/100%/b")}}};
    const auto units = Systemd::unitFilesForJob(job, QStringLiteral("/bin/sleep"), nullptr);
    ASSERT_TRUE(units);
    EXPECT_TRUE(units->pathUnit.contains(QStringLiteral("\nPathChanged=/a/100%%/b\n")));
}

TEST(SystemdUnits, JobsAUnitFileCannotCarryAreRefused) {
    // A job that is accepted as it stands. Each case replaces one key of it, so a refusal can be
    // put down to that value.
    const QVariantMap good{{Systemd::LabelKey, QStringLiteral("test.job")},
                           {Systemd::ProgramArgumentsKey, QVariantList{QStringLiteral("/bin/agent")}},
                           {Systemd::WatchPathsKey, QVariantList{QStringLiteral("/a/b")}}};
    // The label becomes a file name and part of a unit name, which rules out slashes, spaces and
    // percent signs. Paths must be absolute and without "..". A line break has to be refused
    // because the text after it would be read as a directive of its own, as in the case with a
    // second PathChanged.
    const struct {
        const char* key;
        QVariant value;
    } cases[] = {
        {"Label", QStringLiteral("../escape")},
        {"Label", QStringLiteral("with space")},
        {"Label", QStringLiteral("with%specifier")},
        {"Label", QString()},
        {"ProgramArguments", QVariantList{QStringLiteral("relative/agent")}},
        {"ProgramArguments", QVariantList{QStringLiteral("/a/\"q\"/agent")}},
        {"ProgramArguments", QVariantList{QStringLiteral("/bin/agent"), QStringLiteral("line\nbreak")}},
        {"ProgramArguments", QVariantList{}},
        {"WatchPaths", QVariantList{QStringLiteral("relative/path")}},
        {"WatchPaths", QVariantList{QStringLiteral("/a/../b")}},
        {"WatchPaths", QVariantList{QStringLiteral("/a/b\nPathChanged=/etc/passwd")}},
        {"WatchPaths", QVariantList{}},
    };
    QString reason;
    // Without this check the refusals below would prove little, since a fault in the common part
    // would cause them all.
    ASSERT_TRUE(Systemd::unitFilesForJob(good, QStringLiteral("/bin/sleep"), &reason));
    for (const auto& c : cases) {
        QVariantMap job = good;
        job.insert(QString::fromUtf8(c.key), c.value);
        EXPECT_FALSE(Systemd::unitFilesForJob(job, QStringLiteral("/bin/sleep"), &reason))
            << c.key << " " << c.value.toString().toStdString();
    }
}

TEST(LaunchManager, AProcessIsMatchedToItsJobThroughTheServiceItRunsIn) {
    // The label is the last part of the path on the "0::" line, without ".service". A login
    // session ends in ".scope" and belongs to no job, and neither does the root group. In the
    // third group of lines the entry for another hierarchy comes first and must not be mistaken
    // for the answer.
    const struct {
        const char* cgroup;
        const char* label;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "com.quillmere.SourceTarnwickAgent.hl2.service\n",
         "com.quillmere.SourceTarnwickAgent.hl2"},
        {"12:pids:/user.slice\n0::/user.slice/user-1000.slice/session-2.scope\n", ""},
        {"0::/\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWLaunchManager::labelFromControlGroup(QString::fromUtf8(c.cgroup)),
                  QString::fromUtf8(c.label))
            << c.cgroup;
    // This test program runs in no job of ours.
    EXPECT_FALSE(
        TWLaunchManager::defaultManager().jobWithProcessIdentifier(QCoreApplication::applicationPid(), 0));
}

TEST_F(LaunchAgentTest, InstallingWithNoHelpedGameCopiesTheAgentAndSubmitsNothing) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // Holds because SetUp has removed the agent; otherwise the installation below could succeed
    // without copying anything.
    ASSERT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentNotInstalled);
    TWError error;
    ASSERT_TRUE(manager.installSourceTarnwickLaunchAgentWithError(&error))
        << error.description().toStdString();
    EXPECT_TRUE(QFileInfo(installedExecutable()).isExecutable());
    EXPECT_TRUE(QFileInfo(installPath() + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentInstalled);
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentPath(), installPath());
    // Not even a daemon-reload is expected, since no unit file was written.
    EXPECT_TRUE(recorder->calls().isEmpty()) << recorder->calls().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(unitPath(kHL2Label, ".path")));
}

TEST_F(LaunchAgentTest, KeepHelpedWritesTheWatchAndTheThrottledServiceUnderTheGamesLabel) {
    // With the agent in place and the log cleared, the calls checked below come from
    // setPersistentOptions alone.
    installAgent();
    const VSGame beta = gameWithIdentifier(QStringLiteral("com.valvesoftware.hl2.beta.test"));
    const QString label = QStringLiteral("com.quillmere.SourceTarnwickAgent.hl2.beta.test");
    TWError error;
    ASSERT_TRUE(VSSteamManager::defaultManager().setPersistentOptions(VSGameOptionKeepHelped, &beta, &error))
        << error.description().toStdString();

    const QString pathUnit = readText(unitPath(label, ".path"));
    const QString serviceUnit = readText(unitPath(label, ".service"));
    // The newlines on both sides tie the match to a complete line, so a longer path or another
    // directive that ends the same way does not count.
    EXPECT_TRUE(pathUnit.contains(QStringLiteral("\nPathChanged=%1\n").arg(hl2))) << pathUnit.toStdString();
    EXPECT_TRUE(pathUnit.contains(QStringLiteral("\nUnit=%1.service\n").arg(label)))
        << pathUnit.toStdString();
    EXPECT_TRUE(pathUnit.contains(QStringLiteral("\nWantedBy=default.target\n")));
    EXPECT_TRUE(serviceUnit.contains(QStringLiteral("\nType=oneshot\n"))) << serviceUnit.toStdString();
    EXPECT_TRUE(
        serviceUnit.contains(QStringLiteral("\nExecStart=\"%1\" \"%2\"\n").arg(installedExecutable(), hl2)))
        << serviceUnit.toStdString();
    // The throttle: each run waits 2 seconds first, and systemd's start limit is off.
    EXPECT_TRUE(
        serviceUnit.contains(QRegularExpression(QStringLiteral("\nExecStartPre=\"/[^\"]*sleep\" 2\n"))))
        << serviceUnit.toStdString();
    // The waiting command already spaces the runs out. With systemd's own limit left on, many
    // changes in a short time could put the service into a failed state and stop the watch from
    // starting it.
    EXPECT_TRUE(serviceUnit.contains(QStringLiteral("\nStartLimitIntervalSec=0\n")));
    // Without an [Install] section the service cannot be enabled by itself; the watch is what
    // starts it.
    EXPECT_FALSE(serviceUnit.contains(QStringLiteral("[Install]"))) << "never started at login";

    // The order matters: systemd has to read the new files before it can enable a unit from them.
    // The path unit alone is named, since it starts the service when the file changes.
    EXPECT_EQ(recorder->calls(), (QStringList{QStringLiteral("--user daemon-reload"),
                                              QStringLiteral("--user enable --now %1.path").arg(label)}));
    const auto job = TWLaunchManager::defaultManager().jobWithLabel(label, 0);
    ASSERT_TRUE(job);
    // jobWithLabel rebuilds the dictionary from the unit files, so equality shows that nothing was
    // lost in writing them.
    EXPECT_EQ(*job, *Agent::jobDictionary(label, installedExecutable(), hl2));
    EXPECT_EQ(job->value(Systemd::ProgramArgumentsKey).toList().size(), 2);
    EXPECT_FALSE(TWLaunchManager::defaultManager().jobWithLabel(label, 1)) << "only the user domain";
}

TEST_F(LaunchAgentTest, KeepHelpedWithoutTheAgentInstallsItFirst) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    ASSERT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentNotInstalled);
    // installAgent is left out on purpose: the call has to put the agent in place before a job can
    // name its program.
    ASSERT_TRUE(manager.setPersistentOptions(VSGameOptionKeepHelped, game(hl2).get(), nullptr));
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentInstalled);
    const auto job = TWLaunchManager::defaultManager().jobWithLabel(kHL2Label, 0);
    ASSERT_TRUE(job);
    // The program is the installed copy of the agent, so the job does not depend on where the
    // agent was copied from.
    EXPECT_EQ(job->value(Systemd::ProgramArgumentsKey).toList(), (QVariantList{installedExecutable(), hl2}));
}

TEST_F(LaunchAgentTest, AJobRunAtLoadAlsoEnablesItsService) {
    // Starts from the usual dictionary, in which running at load is off, and switches it on.
    QVariantMap job = *Agent::jobDictionary(QStringLiteral("test.at.load"), QStringLiteral("/bin/true"), hl2);
    job.insert(Systemd::RunAtLoadKey, true);
    ASSERT_TRUE(TWLaunchManager::defaultManager().submitJobWithDictionary(job, 0, nullptr));
    // The first call is the daemon-reload, so the enabling is at index 1. value() gives an empty
    // string when there are fewer calls, which fails the check instead of reading past the end.
    EXPECT_EQ(recorder->calls().value(1),
              QStringLiteral("--user enable --now test.at.load.path test.at.load.service"));
    // The flag has no key of its own to look for here, but it must come back as true for the two
    // dictionaries to be equal.
    EXPECT_EQ(TWLaunchManager::defaultManager().jobWithLabel(QStringLiteral("test.at.load"), 0), job);
    recorder->reset();
    ASSERT_TRUE(
        TWLaunchManager::defaultManager().removeJobWithLabel(QStringLiteral("test.at.load"), 0, nullptr));
    // Disabling comes first, while both unit files are still there, and it has to name the same
    // two units that were enabled.
    EXPECT_EQ(recorder->calls().value(0),
              QStringLiteral("--user disable --now test.at.load.path test.at.load.service"));
}

TEST_F(LaunchAgentTest, TheServicesCommandHelpsAReplacedExecutableAgain) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    installAgent();
    ASSERT_TRUE(manager.helpGame(game(hl2).get(), false, nullptr));
    // Helping a game while the agent is installed submits its watch job too, so no option has to
    // be set.
    ASSERT_TRUE(TWLaunchManager::defaultManager().jobWithLabel(kHL2Label, 0));

    // An update replaces the executable and whatever it carried: the new file has no help.
    const QString replacement = hl2 + QStringLiteral(".new");
    ASSERT_TRUE(writeBytes(replacement, "#!/bin/sh\nexit 0\n"));
    // The help is kept in a side file, which renaming another file over the executable does not
    // touch. It is removed here so that the replaced game really is without help.
    ASSERT_TRUE(QFile::remove(TWAppleDouble::sidePathForPath(hl2)));
    // rename() puts the new file in place of the old in one step, so the path is at no time
    // without a file.
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(hl2).constData()), 0);
    manager.locateSteamApps();
    ASSERT_FALSE(game(hl2)->isHelped());

    // What the service runs, taken from its unit file.
    const QString service = readText(unitPath(kHL2Label, ".service"));
    // The equals sign directly after ExecStart keeps the ExecStartPre line from matching. The
    // group takes the rest of the line, still quoted.
    const QRegularExpressionMatch start =
        QRegularExpression(QStringLiteral("\nExecStart=([^\n]*)\n")).match(service);
    ASSERT_TRUE(start.hasMatch()) << service.toStdString();
    // Undoes the quoting, giving the agent's program and the game's path, which are then started
    // just as they came out of the unit file.
    const auto words = Systemd::splitWords(start.captured(1));
    ASSERT_TRUE(words && words->size() == 2);
    QProcess agent;
    // The command is run directly and not by systemd, so the wait before it does not take place.
    agent.start(words->at(0), words->mid(1));
    ASSERT_TRUE(agent.waitForFinished(60000));
    EXPECT_EQ(agent.exitCode(), 0) << agent.readAllStandardError().toStdString();
    // The agent worked in another process, so this process must scan again to see the help.
    manager.locateSteamApps();
    EXPECT_TRUE(game(hl2)->isHelped());
}

TEST_F(LaunchAgentTest, OptionsTwoOnlyStoresTheValueAndZeroRemovesTheJob) {
    installAgent();
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // this-> is needed because the new variable has the same name as the function and already
    // hides it in its own initializer.
    const auto game = this->game(hl2);
    ASSERT_TRUE(game);
    ASSERT_TRUE(manager.setPersistentOptions(VSGameOptionKeepHelped, game.get(), nullptr));
    // Kept to show that the next call does not rewrite the service; the check for emptiness makes
    // sure there is something to compare.
    const QString before = readText(unitPath(kHL2Label, ".service"));
    ASSERT_FALSE(before.isEmpty());
    recorder->reset();

    // The number is stored as given, but the job from the step before stays as it is. Storing
    // options and changing the job are separate effects, and removal takes the value zero.
    ASSERT_TRUE(manager.setPersistentOptions(2, game.get(), nullptr));
    EXPECT_EQ(manager.persistentOptionsForGame(game.get()), 2u);
    EXPECT_EQ(readText(unitPath(kHL2Label, ".service")), before);
    EXPECT_TRUE(QFileInfo::exists(unitPath(kHL2Label, ".path")));
    EXPECT_TRUE(recorder->calls().isEmpty());

    ASSERT_TRUE(manager.setPersistentOptions(VSGameOptionNone, game.get(), nullptr));
    EXPECT_EQ(manager.persistentOptionsForGame(game.get()), 0u);
    EXPECT_FALSE(QFileInfo::exists(unitPath(kHL2Label, ".path")));
    EXPECT_FALSE(QFileInfo::exists(unitPath(kHL2Label, ".service")));
    // Disabling needs the unit file, which says what to undo, so it comes before the files are
    // deleted. The reload afterwards lets systemd forget them.
    EXPECT_EQ(recorder->calls(), (QStringList{QStringLiteral("--user disable --now %1.path").arg(kHL2Label),
                                              QStringLiteral("--user daemon-reload")}));

    // Again, with no job left: still YES, and systemctl is not asked.
    recorder->reset();
    EXPECT_TRUE(manager.setPersistentOptions(VSGameOptionNone, game.get(), nullptr));
    EXPECT_TRUE(recorder->calls().isEmpty());
}

TEST_F(LaunchAgentTest, InstallSubmitsJobsForHelpedGamesAndUninstallRemovesThem) {
    VSSteamManager& manager = VSSteamManager::defaultManager();
    // The game is helped while no agent is installed, so the job found below must come from the
    // installation.
    ASSERT_TRUE(manager.helpGame(game(portal2).get(), false, nullptr));
    manager.locateSteamApps();
    ASSERT_TRUE(game(portal2)->isHelped());
    const QString label = QStringLiteral("com.quillmere.SourceTarnwickAgent.portal2");

    // Installing goes through the games that are helped at that moment. portal2 gets a job and
    // hl2, which SetUp unhelped, does not.
    ASSERT_TRUE(manager.installSourceTarnwickLaunchAgentWithError(nullptr));
    const auto job = TWLaunchManager::defaultManager().jobWithLabel(label, 0);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->value(Systemd::WatchPathsKey).toList(), QVariantList{portal2});
    EXPECT_FALSE(TWLaunchManager::defaultManager().jobWithLabel(kHL2Label, 0)) << "hl2 is not helped";

    recorder->reset();
    TWError error;
    ASSERT_TRUE(manager.uninstallSourceTarnwickLaunchAgentWithError(&error))
        << error.description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(installPath()));
    EXPECT_FALSE(TWLaunchManager::defaultManager().jobWithLabel(label, 0));
    // Looks for the one call that must be there and leaves open which others were made.
    EXPECT_TRUE(recorder->calls().contains(QStringLiteral("--user disable --now %1.path").arg(label)));
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentNotInstalled);
}

TEST_F(LaunchAgentTest, UninstallingWithoutAnAgentFailsAndRemovesNoJob) {
    // Submitted directly to the launch manager with a harmless program, which gives a job without
    // any agent being installed.
    const auto job = Agent::jobDictionary(kHL2Label, QStringLiteral("/bin/true"), hl2);
    ASSERT_TRUE(TWLaunchManager::defaultManager().submitJobWithDictionary(*job, 0, nullptr));
    recorder->reset();
    TWLogCapture log;
    TWError error;
    EXPECT_FALSE(VSSteamManager::defaultManager().uninstallSourceTarnwickLaunchAgentWithError(&error));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[VSSteamManager uninstallSourceTarnwickLaunchAgentWithError:] failed to "
                                    "remove SourceTarnwickAgent!")));
    // The job is still there after the failure, and the empty log shows that systemctl was not
    // asked to disable it either.
    EXPECT_TRUE(TWLaunchManager::defaultManager().jobWithLabel(kHL2Label, 0));
    EXPECT_TRUE(recorder->calls().isEmpty());
}

TEST_F(LaunchAgentTest, AnOlderInstalledAgentNeedsAnUpdateAndUpdatingReinstallsIt) {
    installAgent();
    VSSteamManager& manager = VSSteamManager::defaultManager();
    const QString info = installPath() + QStringLiteral("/Contents/Info.plist");
    const QString shipped = readText(info);
    QString older = shipped;
    // The pattern allows blanks and line breaks between key and value and sets the build number to
    // 0, lower than the shipped one.
    older.replace(QRegularExpression(QStringLiteral("<key>CFBundleVersion</key>\\s*<string>[0-9]+</string>")),
                  QStringLiteral("<key>CFBundleVersion</key><string>0</string>"));
    // If the pattern matched nothing the text would be unchanged and the test would compare equal
    // versions, so this stops it.
    ASSERT_NE(older, shipped);
    ASSERT_TRUE(writeBytes(info, older.toUtf8()));
    // The status is read after a new scan, since the property list was changed behind the
    // manager's back.
    manager.locateSteamApps();
    ASSERT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentUpdateNeeded);

    ASSERT_TRUE(manager.updateSourceTarnwickLaunchAgentWithError(nullptr));
    EXPECT_EQ(manager.sourceTarnwickLaunchAgentStatus(), VSSourceTarnwickLaunchAgentInstalled);
    // The installed property list is back to the shipped text, so updating copied the bundle again
    // instead of just changing the status.
    EXPECT_EQ(readText(info), shipped);
}

TEST_F(LaunchAgentTest, AFailingSystemctlGivesItsExitStatusInThePOSIXDomain) {
    // Each call will exit with 5, so submitting already fails at its first one, the daemon-reload
    // named in the log below.
    recorder->failWith(5);
    TWLogCapture log;
    const auto job = Agent::jobDictionary(kHL2Label, QStringLiteral("/bin/true"), hl2);
    TWError error;
    EXPECT_FALSE(TWLaunchManager::defaultManager().submitJobWithDictionary(*job, 0, &error));
    EXPECT_EQ(error.domain, NSPOSIXErrorDomain);
    EXPECT_EQ(error.code, 5);
    EXPECT_TRUE(log.contains(QStringLiteral("--user daemon-reload\" returned 5")))
        << log.lines().join('\n').toStdString();

    // The error is cleared first, so the values left from submitting cannot satisfy the checks on
    // removing.
    error = TWError();
    EXPECT_FALSE(TWLaunchManager::defaultManager().removeJobWithLabel(kHL2Label, 0, &error));
    EXPECT_EQ(error.domain, NSPOSIXErrorDomain);
    EXPECT_EQ(error.code, 5);
    // The number 7 is no known domain and is refused; no error object is passed, so the result
    // alone is checked.
    EXPECT_FALSE(TWLaunchManager::defaultManager().submitJobWithDictionary(*job, 7, nullptr))
        << "no other domain";
}

TEST_F(LaunchAgentTest, SystemdAcceptsTheUnitFiles) {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed; unit files not verified";
    installAgent();
    ASSERT_TRUE(VSSteamManager::defaultManager().setPersistentOptions(VSGameOptionKeepHelped, game(hl2).get(),
                                                                      nullptr));
    // A program whose path holds every character the unit files escape: systemd only finds it
    // when it reads the words back as they were meant.
    const QString odd = TWLocations::homePath() + QStringLiteral("/odd %h $HOME (x) & y/agent");
    ASSERT_TRUE(writeBytes(odd, "#!/bin/sh\nexit 0\n"));
    // The file has to be executable, because systemd-analyze checks the command it finds in the
    // unit.
    QFile::setPermissions(odd, QFile::ReadOwner | QFile::ExeOwner);
    const QString oddLabel = QStringLiteral("test.odd");
    const QString oddGame =
        TWLocations::homePath() + QStringLiteral("/odd %h $HOME \"q\" back\\slash/hl2_osx");
    TWError error;
    ASSERT_TRUE(TWLaunchManager::defaultManager().submitJobWithDictionary(
        *Agent::jobDictionary(oddLabel, odd, oddGame), 0, &error))
        << error.description().toStdString();

    for (const QString& label : {kHL2Label, oddLabel}) {
        QProcess process;
        // Puts warnings and ordinary output into one text, so the searches below cover both.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Both files are given together because the path unit names the service in its Unit line.
        // The man option skips the lookup of manual pages, which has no bearing on the units.
        process.start(analyze,
                      {QStringLiteral("--user"), QStringLiteral("verify"), QStringLiteral("--man=no"),
                       unitPath(label, ".path"), unitPath(label, ".service")});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        // systemd may skip a line it does not understand with no more than a warning, so the exit
        // status is not enough and the text is searched for such warnings.
        EXPECT_FALSE(output.contains(QStringLiteral("ignoring"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Unknown"))) << output.toStdString();
    }
}
