// `tarnwick games`, `help-game` and `unhelp-game` over a Steam folder in the test's home.
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// Lists, helps and unhelps games through the built program, over a Steam folder written once for
// the whole suite. The program and the tests work out the same data folder from the environment,
// so what the fixture writes is what the program finds. A change made by one run is checked
// through a later run or on disk. The tests share these games and some leave changes behind: the
// full listing is compared first, before a later test leaves one game helped and another adds a
// fourth.
struct Result {
    int status = -1;
    QString out, err;
};

Result tarnwick(const QStringList& arguments) {
    QProcess process;
    // TW_BUILD_DIR has to be set in the test's environment, since the path of the program starts
    // with it.
    process.start(qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    // A crash becomes -1, which no exit status can equal, so it cannot pass for an expected
    // failure of 1 or 2.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString dataHome() {
    // An empty XDG_DATA_HOME counts as unset, as the XDG base directory rules have it.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg;
}

class GamesCli : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString root = defaultSteamAppsPath(dataHome());
        hl2 = writeGame(root, {});
        // The same game under a second account gives two installs with one ID and one name, which
        // the ambiguity test needs.
        hl2Second = writeGame(root, {.account = QStringLiteral("alyx")});
        portal2 = writeGame(root, {.folder = QStringLiteral("portal 2"),
                                   .executable = QStringLiteral("portal2_osx"),
                                   .shortName = QStringLiteral("portal2")});
    }
    // These are paths of the executables, not of the game folders; the tests take the folder with
    // QFileInfo::path(). They are static because SetUpTestSuite runs without a fixture object.
    static inline QString hl2, hl2Second, portal2;
};

} // namespace

TEST_F(GamesCli, ListsOneLinePerGame) {
    const Result result = tarnwick({QStringLiteral("games")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    const QString steamApps = defaultSteamAppsPath(dataHome());
    // The columns are ID, name, helped, running, executable, SteamApps folder and state. The two
    // Half-Life 2 lines differ in the executable's path alone.
    const QStringList expected{
        QStringLiteral("220\tHalf-Life 2\tnot helped\tnot running\t%1\t%2\tinstalled")
            .arg(hl2Second, steamApps),
        QStringLiteral("220\tHalf-Life 2\tnot helped\tnot running\t%1\t%2\tinstalled").arg(hl2, steamApps),
        QStringLiteral("620\tPortal 2\tnot helped\tnot running\t%1\t%2\tinstalled").arg(portal2, steamApps),
    };
    // The output ends with a line break, which would otherwise add an empty last element.
    EXPECT_EQ(result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

TEST_F(GamesCli, HelpsAndUnhelpsByNameOrPath) {
    Result result = tarnwick(
        {QStringLiteral("help-game"), QStringLiteral("portal 2"), QStringLiteral("--usb-overdrive")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out,
              QStringLiteral("helped Portal 2 (%1), with its USB Overdrive companion\n").arg(portal2));
    // The companion stands beside the executable and is named after it. An .app bundle is a
    // folder, hence isDir.
    EXPECT_TRUE(QFileInfo(QFileInfo(portal2).path() + QStringLiteral("/portal2_osx (for USB Overdrive).app"))
                    .isDir());
    // A new process prints this, so the helped state must have outlived the run that set it.
    EXPECT_TRUE(tarnwick({QStringLiteral("games")})
                    .out.contains(QStringLiteral("620\tPortal 2\thelped\tnot running")));

    // No option is given here, yet the companion has to go as well. Portal 2 ends up as the
    // fixture made it.
    result = tarnwick({QStringLiteral("unhelp-game"), portal2});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("unhelped Portal 2 (%1)\n").arg(portal2));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(portal2).path() +
                                   QStringLiteral("/portal2_osx (for USB Overdrive).app")));
    EXPECT_TRUE(
        tarnwick({QStringLiteral("games")}).out.contains(QStringLiteral("620\tPortal 2\tnot helped")));
}

TEST_F(GamesCli, AmbiguousOrUnknownNamesAreUsageErrors) {
    // Two installs answer to this name. The program picks neither and prints both paths, so that
    // the user can name one of them.
    Result result = tarnwick({QStringLiteral("help-game"), QStringLiteral("Half-Life 2")});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.contains(hl2)) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(hl2Second));

    result = tarnwick({QStringLiteral("unhelp-game"), QStringLiteral("Portal 3")});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("no installed game is called 'Portal 3'")));

    result =
        tarnwick({QStringLiteral("help-game"), QStringLiteral("--frobnicate"), QStringLiteral("Portal 2")});
    EXPECT_EQ(result.status, 2);

    // The full path settles what the name could not. This game stays helped when the test ends.
    result = tarnwick({QStringLiteral("help-game"), hl2Second});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(tarnwick({QStringLiteral("games")})
                    .out.contains(QStringLiteral("Half-Life 2\thelped\tnot running\t%1").arg(hl2Second)));
}

TEST_F(GamesCli, HelpingAGameWhoseResourceForkIsDamagedSaysSoAndChangesNothing) {
    const QString root = defaultSteamAppsPath(dataHome());
    const QString path = writeGame(root, {.account = QStringLiteral("damaged"),
                                          .folder = QStringLiteral("half-life 2 episode two"),
                                          .shortName = QStringLiteral("ep2")});
    // On file systems without resource forks, macOS keeps the fork in a "._" file beside the real
    // one, here ._hl2_osx.
    ASSERT_TRUE(
        writeSideFileWithResourceFork(path, QByteArrayLiteral("garbage where the resource map goes")));
    const QString side = QFileInfo(path).path() + QStringLiteral("/._hl2_osx");
    QFile file(side);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed so that the second open starts at the beginning and reads what the program left.
    file.close();

    // Asking for the companion as well shows that the damage stops both steps.
    const Result result = tarnwick({QStringLiteral("help-game"), path, QStringLiteral("--usb-overdrive")});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    EXPECT_EQ(result.err,
              QStringLiteral("tarnwick: could not help Half-Life 2: Episode Two (%1): the resource "
                             "fork is damaged\n")
                  .arg(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(
        QFileInfo::exists(QFileInfo(path).path() + QStringLiteral("/hl2_osx (for USB Overdrive).app")));
    // This lists files, hidden ones included, so a temporary file would show. Folders are left
    // out, which is why the .app is checked separately above.
    const QStringList leftovers = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, (QStringList{QStringLiteral("._hl2_osx"), QStringLiteral("hl2_osx")}));
}
