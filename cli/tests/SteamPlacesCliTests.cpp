// `games`, `agent status` and `install-addon` over Steam folders that are broken in the ways
// a real home can be: each says what is wrong, exit 2 where nothing could be read.
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "testsupport/steam/SteamLinuxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace TestSupport::Steam;

namespace {

// The status stays -1 unless the child ended normally, so a crash or a timeout cannot pass for one
// of the exit codes 0, 1 or 2 that the tests expect.
struct Result {
    int status = -1;
    QString out, err;
};

// tarnwick with its data folder (where Steam is looked for) at `dataHome`, and its home at
// `home` when one is given.
Result tarnwick(const QString& dataHome, const QStringList& arguments, const QString& home = {}) {
    // The child inherits the test's own environment, so library paths and the like still work, and
    // only the two folder variables are replaced. With no home given, HOME stays as the test
    // runner set it.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    if (!home.isEmpty()) environment.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"), arguments);
    // This has to be an EXPECT because the ASSERT macros return without a value, which a function
    // returning Result does not allow. A timeout is recorded as a failure and the function still
    // hands back what it has.
    EXPECT_TRUE(process.waitForFinished(60000));
    // The exit code means something only after a normal exit, so the exit status is looked at
    // first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Sets or clears the immutable flag with the chattr program. QProcess::execute gives a negative
// number when the program cannot start or crashes, so a missing chattr, a refusal and a file
// system without the flag all come back as false.
bool immutable(const QString& path, bool on) {
    return QProcess::execute(QStringLiteral("chattr"),
                             {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

// Every test gets its own fixture object and so its own temporary folder. The members are public
// because the case table's lambdas reach them through a reference to this base class, which
// protected access would not allow from inside a TEST_F body.
class SteamPlacesCli : public testing::Test {
public:
    // A fatal failure here makes googletest skip the test body, so no test runs with paths built
    // on an invalid folder.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    // This only names the path. Each test decides whether a folder, a file or nothing at all
    // stands there.
    QString data() const { return home.filePath(QStringLiteral("data")); }
    QString steamApps() const { return defaultSteamAppsPath(data()); }
    QTemporaryDir home;
};

} // namespace

// Four kinds of damage go through the same two commands. `games` must print nothing but the one
// message, while for `agent status` just the end of the error text is fixed.
TEST_F(SteamPlacesCli, ABrokenSteamAppsIsNamedWithItsFaultAndExits2) {
    const struct {
        const char* name;
        // The lambdas capture nothing and take the fixture as an argument, so the damage is done
        // when the loop calls them, after the cleanup. An ASSERT inside one leaves the lambda
        // alone: the failure is recorded, but the loop body goes on.
        std::function<void(const SteamPlacesCli&)> make;
        QString message; // after "tarnwick: "; %1 is the data folder, %2 SteamApps
    } cases[] = {
        {"SteamApps is a file",
         [](const SteamPlacesCli& t) { ASSERT_TRUE(writeBytes(t.steamApps(), "not a folder")); },
         QStringLiteral("%2 is a file, not a folder: Not a directory")},
        {"the data folder is a file",
         [](const SteamPlacesCli& t) { ASSERT_TRUE(writeBytes(t.data(), "not a folder")); },
         QStringLiteral("the data folder %1 is not a folder: Not a directory")},
        {"Steam is a link to itself",
         [](const SteamPlacesCli& t) {
             // The link's target is its own path, so resolving it never ends and the system gives
             // up with its "too many levels" error. Here the loop lies above SteamApps, hence
             // "cannot be reached"; in the next case SteamApps is itself the looping link and the
             // message says so.
             ASSERT_TRUE(QDir().mkpath(t.data()));
             ASSERT_TRUE(
                 QFile::link(t.data() + QStringLiteral("/Steam"), t.data() + QStringLiteral("/Steam")));
         },
         QStringLiteral("%2 cannot be reached: Too many levels of symbolic links")},
        {"SteamApps is a link to itself",
         [](const SteamPlacesCli& t) {
             // Just the parent is made, because the name SteamApps must be free for the link.
             ASSERT_TRUE(QDir().mkpath(QFileInfo(t.steamApps()).path()));
             ASSERT_TRUE(QFile::link(t.steamApps(), t.steamApps()));
         },
         QStringLiteral("the link %2 leads nowhere: Too many levels of symbolic links")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder or a plain file at this path. The first call
        // clears a folder and the second a file; whichever does not apply does nothing, as on the
        // first round, when neither exists.
        QDir(data()).removeRecursively();
        QFile::remove(data());
        c.make(*this);
        // The markers are replaced by name because arg() fills the lowest number it finds. For a
        // message holding just %2 it would put the data folder where the SteamApps path belongs.
        const QString message =
            QStringLiteral("tarnwick: ") + QString(c.message)
                                               .replace(QStringLiteral("%1"), data())
                                               .replace(QStringLiteral("%2"), steamApps());
        const Result games = tarnwick(data(), {QStringLiteral("games")});
        EXPECT_EQ(games.status, 2);
        EXPECT_TRUE(games.out.isEmpty()) << games.out.toStdString();
        EXPECT_EQ(games.err, message + QLatin1Char('\n'));
        const Result agent = tarnwick(data(), {QStringLiteral("agent"), QStringLiteral("status")});
        EXPECT_EQ(agent.status, 2);
        // mid(10) cuts off "tarnwick: ", which is 8 letters, a colon and a space, so the command
        // may put words of its own before the shared fault text.
        EXPECT_TRUE(agent.err.endsWith(message.mid(10) + QLatin1Char('\n'))) << agent.err.toStdString();
    }
}

// The data folder exists and is merely empty. A computer without Steam is a normal state, so the
// exit code is 0, though the error stream still tells where the search looked.
TEST_F(SteamPlacesCli, NoSteamAppsAtAllIsNoFault) {
    ASSERT_TRUE(QDir().mkpath(data()));
    const Result games = tarnwick(data(), {QStringLiteral("games")});
    EXPECT_EQ(games.status, 0);
    EXPECT_EQ(
        games.err,
        QStringLiteral("tarnwick: no SteamApps folder at %1: No such file or directory\n").arg(steamApps()));
}

TEST_F(SteamPlacesCli, AnUnreadableSteamAppsSaysSo) {
    // Permission bits do not hold root back, so the expected error could not arise.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any folder";
    ASSERT_TRUE(QDir().mkpath(steamApps()));
    // Write permission alone leaves the folder in place but stops its contents from being listed.
    ASSERT_TRUE(QFile::setPermissions(steamApps(), QFileDevice::WriteOwner));
    const Result games = tarnwick(data(), {QStringLiteral("games")});
    // The rights come back before any check, since the temporary folder can be deleted at the end
    // only if this one can be listed and entered again.
    QFile::setPermissions(steamApps(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(games.status, 2);
    EXPECT_EQ(games.err, QStringLiteral("tarnwick: %1 cannot be read: Permission denied\n").arg(steamApps()));
}

TEST_F(SteamPlacesCli, AFolderNamedLikeTheExecutableIsNoGame) {
    // A directory takes the name and place where a game's executable would be. Portal 2 is added
    // as a real game, so the test also shows that the search carries on past the false one.
    ASSERT_TRUE(QDir().mkpath(steamApps() + QStringLiteral("/gordon/half-life 2/hl2_osx")));
    const QString portal2 = writeGame(steamApps(), {.folder = QStringLiteral("portal 2"),
                                                    .executable = QStringLiteral("portal2_osx"),
                                                    .shortName = QStringLiteral("portal2")});
    const Result games = tarnwick(data(), {QStringLiteral("games")});
    EXPECT_EQ(games.status, 0) << games.err.toStdString();
    // The whole output is compared, so a Half-Life 2 row made from the folder would fail the test.
    EXPECT_EQ(games.out, QStringLiteral("620\tPortal 2\tnot helped\tnot running\t%1\t%2\tinstalled\n")
                             .arg(portal2, steamApps()));
}

TEST_F(SteamPlacesCli, PathsWithControlCharactersArePrintedCleaned) {
    // File names on Linux may hold any byte except a slash and zero. This account name carries
    // escape sequences that would clear a terminal and change its title if they were printed raw.
    const QString hl2 = writeGame(steamApps(), {.account = QStringLiteral("gordon\x1b[2J\x1b]0;owned\a")});
    const Result games = tarnwick(data(), {QStringLiteral("games")});
    ASSERT_EQ(games.status, 0) << games.err.toStdString();
    QString cleaned = hl2;
    // Each control character turns into one question mark and the printable rest stays, so the
    // account reads gordon?[2J?]0;owned? in the expected row.
    cleaned.replace(QChar(0x1b), QLatin1Char('?')).replace(QChar(0x07), QLatin1Char('?'));
    EXPECT_EQ(games.out, QStringLiteral("220\tHalf-Life 2\tnot helped\tnot running\t%1\t%2\tinstalled\n")
                             .arg(cleaned, steamApps()));
    EXPECT_FALSE(games.out.contains(QChar(0x1b)));
}

TEST_F(SteamPlacesCli, InstallingIntoAFolderThatCannotBeWrittenGivesTheRealCause) {
    const QString l4d2 = writeGame(steamApps(), {.folder = QStringLiteral("left 4 dead 2"),
                                                 .shortName = QStringLiteral("left4dead2"),
                                                 .withAddons = true});
    // writeGame returns the path of the game's executable, so its parent is the game folder, and
    // the addons folder lies below that under the short name.
    const QString addons = QFileInfo(l4d2).path() + QStringLiteral("/left4dead2/addons");
    TestSupport::VPKFixture fixture;
    const QByteArray info = "addonSteamAppID 550\n";
    // The id 550 in addoninfo.txt is what ties the package to Left 4 Dead 2, the game written
    // above.
    fixture.entries.push_back({.path = "addoninfo.txt", .data = {info.begin(), info.end()}});
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Downloads"))));
    const QString addon = QString::fromStdString(
        TestSupport::WriteVPK(fixture, home.filePath(QStringLiteral("Downloads")).toStdString(), "mine"));
    ASSERT_FALSE(addon.isEmpty());

    // Even root cannot write into an immutable folder.
    if (!immutable(addons, true)) GTEST_SKIP() << "chattr +i is not available here";
    // No ASSERT may stand between setting the flag and clearing it: an early return would leave a
    // folder that the temporary folder's cleanup cannot remove.
    const Result result =
        tarnwick(data(), {QStringLiteral("install-addon"), QStringLiteral("--copy"), addon});
    immutable(addons, false);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err,
        QStringLiteral("tarnwick: %1: cannot write into %2: Operation not permitted\n").arg(addon, addons));
    // A failed copy must not leave a partial package behind.
    EXPECT_TRUE(QDir(addons).isEmpty());
}

TEST_F(SteamPlacesCli, AnUnreadableAddonGivesTheRealCause) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    writeGame(steamApps(), {.folder = QStringLiteral("left 4 dead 2"),
                            .shortName = QStringLiteral("left4dead2"),
                            .withAddons = true});
    const QString addon = home.filePath(QStringLiteral("Downloads/locked.vpk"));
    // The content is not a package at all. The expected message speaks of permission, so the
    // failure has to come from reading the file and not from parsing it.
    ASSERT_TRUE(writeBytes(addon, "whatever"));
    ASSERT_TRUE(QFile::setPermissions(addon, QFileDevice::WriteOwner));
    const Result result = tarnwick(data(), {QStringLiteral("install-addon"), addon});
    EXPECT_EQ(result.status, 1);
    // arg() replaces every %1, so the path appears twice: once as the file being handled and once
    // inside the cause.
    EXPECT_EQ(result.err, QStringLiteral("tarnwick: %1: cannot read %1: Permission denied\n").arg(addon));
}

TEST_F(SteamPlacesCli, EveryRootKindListsEachInstalledSourceGameOnceAndReportsTheDamage) {
    // This test also sets HOME, because its Steam roots are spread over the user's home and the
    // data folder. Without that, the real home of whoever runs the test would be searched.
    const QString userHome = home.filePath(QStringLiteral("user"));
    const auto f = TestSupport::Steam::Linux::writeEveryRootKind(userHome, data());
    ASSERT_TRUE(f.written);
    const Result games = tarnwick(data(), {QStringLiteral("games")}, userHome);
    ASSERT_EQ(games.status, 0) << games.err.toStdString();
    // The rows are in order of title, not of id or library: 240, 220, 550, 400, 440. A dash stands
    // where there is no value, as in the executable column of Team Fortress 2, whose row therefore
    // takes a single argument, the library.
    const QStringList expected{
        QStringLiteral("240\tCounter-Strike: Source\t-\tnot running\t%1/hl2.sh\t%2\tinstalled")
            .arg(f.css, f.thirdLibrary),
        QStringLiteral("220\tHalf-Life 2\t-\tnot running\t%1/hl2_linux\t%2\tinstalled")
            .arg(f.hl2, f.nativeRoot),
        QStringLiteral("550\tLeft 4 Dead 2\t-\tnot running\t%1/hl2_linux\t%2\tinstalled (StateFlags 6)")
            .arg(f.l4d2, f.secondLibrary),
        QStringLiteral("400\tPortal\t-\tnot running\t%1/hl2_linux\t%2\tinstalled")
            .arg(f.portal, f.flatpakRoot),
        QStringLiteral("440\tTeam Fortress 2\t-\tnot running\t-\t%1\tinstalled").arg(f.secondLibrary),
    };
    // Splitting and joining drops the final line break. Both sides become std::string so that
    // googletest prints a failed comparison as readable text.
    EXPECT_EQ(games.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
    QStringList skipped;
    // The error stream must hold exactly one line for each problem the writer planted, in the same
    // order, so an extra or a missing report fails too.
    for (const QString& problem : f.problems)
        skipped << QStringLiteral("tarnwick: skipped ") + problem;
    EXPECT_EQ(games.err.toStdString(), (skipped.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString());
}
