// `tarnwick games` over both layouts at once: the Mac layout's SteamApps and Linux libraries,
// as lines and as JSON, with the damaged files reported one line each.
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "testsupport/steam/SteamLinuxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// Sets up one Mac layout and three Linux libraries in the test's home, then runs the program over
// all of them together. The fixture is written once: the native root names the libraries, one
// library holds a manifest that breaks off, and the game with the same ID is intact in another.
// The same four games are checked as tabbed lines and as JSON, in the same order. The last two
// tests use the Linux games as targets, for a refused help and for an addon install.
struct Result {
    int status = -1;
    QString out, err;
};

Result tarnwick(const QStringList& arguments) {
    QProcess process;
    process.start(qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// There is no fallback to the home folder, so XDG_DATA_HOME must be set for these tests.
QString dataHome() {
    return qEnvironmentVariable("XDG_DATA_HOME");
}

class LinuxGamesCli : public testing::Test {
protected:
    static void SetUpTestSuite() {
        using namespace TestSupport::Steam::Linux;
        root = dataHome() + QStringLiteral("/Steam");
        library = QDir::homePath() + QStringLiteral("/Games/SteamLibrary");
        mac = writeGame(defaultSteamAppsPath(dataHome()), {});
        hl2 = writeInstalledGame(root, {});
        third = QDir::homePath() + QStringLiteral("/disk2/Steam Library");
        // The list names the root itself as well as the two other libraries, and its order comes
        // back in the JSON "libraries" array.
        ASSERT_TRUE(writeLibraryFolders(root, {root, library, third}));
        // A game without a native executable: the empty name makes its executable "-" in the lines
        // and null in the JSON.
        tf2 = writeInstalledGame(library, {.appID = 440,
                                           .name = QStringLiteral("Team Fortress 2"),
                                           .installDir = QStringLiteral("Team Fortress 2"),
                                           .stateFlags = 1030,
                                           .executable = QString(),
                                           .shortName = QStringLiteral("tf")});
        // The block is opened and not closed, so this manifest cannot be read. It carries ID 550,
        // the same as the intact game in the third library.
        ASSERT_TRUE(writeBytes(library + QStringLiteral("/steamapps/appmanifest_550.acf"), "\"AppState\" {"));
        // Left 4 Dead 2 lives in a third library, which only the native root lists.
        l4d2 = writeInstalledGame(third, {.appID = 550,
                                          .name = QStringLiteral("Left 4 Dead 2"),
                                          .installDir = QStringLiteral("Left 4 Dead 2"),
                                          .shortName = QStringLiteral("left4dead2"),
                                          .withAddons = true});
    }
    // The paths are of two kinds: mac names an executable, while hl2 and l4d2 name install
    // folders, to which the tests add "/hl2_linux" or the addons path.
    static inline QString root, library, third, mac, hl2, tf2, l4d2;
};

} // namespace

TEST_F(LinuxGamesCli, ListsBothLayoutsWithLibraryStateAndExecutable) {
    const Result result = tarnwick({QStringLiteral("games")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    // The order follows the name and not the ID, so 550 stands before 440. Linux games have "-"
    // for helped, and StateFlags 1030 is spelled out where the value 4 gives plain "installed".
    const QStringList expected{
        QStringLiteral("220\tHalf-Life 2\tnot helped\tnot running\t%1\t%2\tinstalled")
            .arg(mac, defaultSteamAppsPath(dataHome())),
        QStringLiteral("220\tHalf-Life 2\t-\tnot running\t%1/hl2_linux\t%2\tinstalled").arg(hl2, root),
        QStringLiteral("550\tLeft 4 Dead 2\t-\tnot running\t%1/hl2_linux\t%2\tinstalled").arg(l4d2, third),
        QStringLiteral("440\tTeam Fortress 2\t-\tnot running\t-\t%1\tinstalled (StateFlags 1030)")
            .arg(library),
    };
    EXPECT_EQ(result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    // The whole error output is compared, so the damaged file costs exactly one line. The status
    // above is still 0, and the other games are listed.
    EXPECT_EQ(result.err,
              QStringLiteral("tarnwick: skipped %1/steamapps/appmanifest_550.acf: line 1: the file ends "
                             "inside the block \"AppState\" opened at line 1\n")
                  .arg(library));
}

TEST_F(LinuxGamesCli, JsonCarriesTheSameGamesForScripts) {
    const Result result = tarnwick({QStringLiteral("games"), QStringLiteral("--json")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
    // The parser rejects anything after the closing brace, so this also shows that standard output
    // holds one JSON document and nothing more.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    const QJsonArray games = document.object().value(QStringLiteral("games")).toArray();
    ASSERT_EQ(games.size(), 4);
    const QJsonObject linux = games.at(1).toObject();
    // toInt gives 0 for a string, so the ID has to be a JSON number.
    EXPECT_EQ(linux.value(QStringLiteral("id")).toInt(), 220);
    EXPECT_EQ(linux.value(QStringLiteral("layout")).toString(), QStringLiteral("linux"));
    EXPECT_EQ(linux.value(QStringLiteral("library")).toString(), root);
    EXPECT_EQ(linux.value(QStringLiteral("folder")).toString(), hl2);
    EXPECT_EQ(linux.value(QStringLiteral("executable")).toString(), hl2 + QStringLiteral("/hl2_linux"));
    EXPECT_EQ(linux.value(QStringLiteral("stateFlags")).toInt(), 4);
    // Null means that helping does not apply, unlike false for the Mac game below. A missing key
    // would be undefined, for which isNull is false, so the key must be there.
    EXPECT_TRUE(linux.value(QStringLiteral("helped")).isNull());
    EXPECT_FALSE(linux.value(QStringLiteral("running")).toBool());

    const QJsonObject macGame = games.at(0).toObject(); // "SteamApps" sorts before "steamapps"
    EXPECT_EQ(macGame.value(QStringLiteral("layout")).toString(), QStringLiteral("mac"));
    EXPECT_EQ(macGame.value(QStringLiteral("executable")).toString(), mac);
    EXPECT_EQ(macGame.value(QStringLiteral("helped")), QJsonValue(false));
    EXPECT_TRUE(macGame.value(QStringLiteral("stateFlags")).isNull());

    // Team Fortress 2, last by name.
    const QJsonObject proton = games.at(3).toObject();
    EXPECT_TRUE(proton.value(QStringLiteral("executable")).isNull());
    EXPECT_EQ(proton.value(QStringLiteral("state")).toString(),
              QStringLiteral("installed (StateFlags 1030)"));

    // The Mac SteamApps folder is not among the libraries, although its game is listed.
    EXPECT_EQ(document.object().value(QStringLiteral("libraries")).toArray(),
              (QJsonArray{root, library, third}));
    EXPECT_EQ(document.object().value(QStringLiteral("steamRunning")), QJsonValue(false));
    EXPECT_EQ(document.object().value(QStringLiteral("problems")).toArray().size(), 1);
    EXPECT_EQ(tarnwick({QStringLiteral("games"), QStringLiteral("--yaml")}).status, 2);
}

TEST_F(LinuxGamesCli, HelpingALinuxGameIsRefusedWithTheReason) {
    // The path is a real installed game, so the refusal is a failure with status 1 and not a usage
    // error with 2.
    const Result result = tarnwick({QStringLiteral("help-game"), hl2 + QStringLiteral("/hl2_linux")});
    EXPECT_EQ(result.status, 1);
    // A single arg call fills both places marked %1.
    EXPECT_EQ(result.err,
              QStringLiteral("tarnwick: could not help Half-Life 2 (%1/hl2_linux): helping is for the Mac "
                             "executables hl2_osx and portal2_osx; %1/hl2_linux is a Linux game\n")
                  .arg(hl2));
}

TEST_F(LinuxGamesCli, AnAddonLandsInTheLibraryThatHoldsItsGame) {
    const QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
    ASSERT_TRUE(QDir().mkpath(downloads));
    TestSupport::VPKFixture fixture;
    const QByteArray info = "\"AddonInfo\"\n{\n\taddonSteamAppID\t550\n}\n";
    fixture.entries.push_back({.path = "addoninfo.txt", .data = {info.begin(), info.end()}});
    const QString addon =
        QString::fromStdString(TestSupport::WriteVPK(fixture, downloads.toStdString(), "survivors"));
    // There is no --copy, so the addon is moved, and the download is gone at the end.
    const Result result = tarnwick({QStringLiteral("install-addon"), addon});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    // The library with the broken manifest for 550 is passed over in favour of the third one,
    // where the game really is.
    const QString installed = l4d2 + QStringLiteral("/left4dead2/addons/survivors.vpk");
    EXPECT_EQ(result.out, QStringLiteral("%1: installed for Left 4 Dead 2 as %2\n").arg(addon, installed));
    EXPECT_TRUE(QFileInfo(installed).isFile());
    EXPECT_FALSE(QFileInfo::exists(addon));
}
