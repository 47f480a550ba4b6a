// Installing Source addons (VPK packages with addoninfo.txt) into their games' addons folders.
#include "VSSteamManager.h"
#include "platform/TWLocations.h"
#include "platform/TWLog.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace TestSupport::Steam;

namespace {

// Writes small VPK packages into a downloads folder, passes them to the shared VSSteamManager and
// checks the returned flag, the reported path, game and error, and the files left on disk. The
// games are written once for the whole suite and scanned afterwards, because the manager can only
// match an addon to a game it has located. Before each test the two addons folders and the
// downloads folder are emptied, so tests share the games but not the packages. The usual path
// through a test is addon() to build a package, install() to run the call, then a look at the
// Outcome and the folders.
std::vector<uint8_t> bytes(const QByteArray& text) {
    return {text.begin(), text.end()};
}

// A file that can't be opened reads as empty. Comparing the result with known non-empty bytes
// therefore also proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AddonInstallTest : public testing::Test {
protected:
    // Runs once, before the first test. The order matters: the game folders have to be on disk
    // before the scan at the end, since no test scans again.
    static void SetUpTestSuite() {
        const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
        const QString l4d2 = writeGame(root, {.folder = QStringLiteral("left 4 dead 2"),
                                              .shortName = QStringLiteral("left4dead2"),
                                              .withAddons = true});
        const QString portal2 = writeGame(root, {.folder = QStringLiteral("portal 2"),
                                                 .executable = QStringLiteral("portal2_osx"),
                                                 .shortName = QStringLiteral("portal2"),
                                                 .withAddons = true});
        writeGame(root, {}); // Half-Life 2: its games-table entry takes no addons
        // writeGame() returns the path of the game's executable, so its parent is the game folder.
        // The addons folder lies one level below the short name, as in "left 4 dead
        // 2/left4dead2/addons".
        l4d2Addons = QFileInfo(l4d2).path() + QStringLiteral("/left4dead2/addons");
        portal2Addons = QFileInfo(portal2).path() + QStringLiteral("/portal2/addons");
        VSSteamManager::defaultManager().locateSteamApps();
    }

    void SetUp() override {
        // Removing a folder also removes the folder itself, so each one is made again. Without
        // this, a package installed by an earlier test could be taken for the older addon of a
        // later one.
        for (const QString& folder : {l4d2Addons, portal2Addons, downloads()}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
    }

    static QString downloads() { return TWLocations::homePath() + QStringLiteral("/Downloads"); }

    // An addon package in the downloads folder holding the given addoninfo.txt (and a map).
    static QString addon(const QString& name, const QByteArray& info,
                         const char* infoPath = "addoninfo.txt") {
        // The default infoPath puts the description at the root of the package; a path such as
        // "docs/addoninfo.txt" buries it in a folder. The name is given without extension: "mine"
        // becomes mine.vpk in the downloads folder.
        TestSupport::VPKFixture fixture;
        fixture.entries.push_back({.path = infoPath, .data = bytes(info)});
        fixture.entries.push_back({.path = "maps/c1m1.bsp", .data = bytes("VBSP map")});
        const std::string written =
            TestSupport::WriteVPK(fixture, downloads().toStdString(), name.toStdString());
        return QString::fromStdString(written);
    }

    // Everything one install call reports, kept together so a test can check the out-parameters as
    // well as the return value.
    struct Outcome {
        bool installed = false;
        QString resultingPath;
        std::shared_ptr<VSGame> game;
        TWError error;
    };
    static Outcome install(const QString& path, VSSourceAddonInstallMethod method = VSSourceAddonCopyMethod,
                           bool overwrite = true) {
        Outcome outcome;
        // Both out-parameters start with values no install would report. A refused install is
        // expected to hand back the source path and a null game, and these presets make the checks
        // fail if the call leaves either one alone.
        outcome.resultingPath = QStringLiteral("unset");
        outcome.game = std::make_shared<VSGame>(QStringLiteral("/nowhere"), QVariantMap{});
        outcome.installed = VSSteamManager::defaultManager().installAddonAtPath(
            path, method, &outcome.resultingPath, &outcome.game, overwrite, &outcome.error);
        return outcome;
    }

    // Static because the test framework creates a new fixture object for each test, while these
    // paths are set only once for the suite.
    static inline QString l4d2Addons, portal2Addons;
};

} // namespace

// The key counts only when it is unquoted and in this exact letter case. Its value is read from
// the leading digits, so "620abc" means 620, while "none" gives ID 0 and ends as a game that isn't
// found, not as a missing ID.
TEST_F(AddonInstallTest, TheGameIDFollowsTheExactUnquotedKey) {
    // Each row is a whole addoninfo.txt with its expected result. For 999 no such game exists, and
    // 220 exists but takes no addons; both give the same error, and the ID it carries tells them
    // apart.
    const struct {
        const char* info;
        int code;           // 0: installed
        unsigned long game; // where it went, or the ID the error carries
    } cases[] = {
        {"\"AddonInfo\"\n{\n\taddonSteamAppID 550\n\taddontitle \"Test\"\n}\n", 0, 550},
        {"addonSteamAppID\t620abc\r\n", 0, 620},
        {"\"addonSteamAppID\" \"550\"\n", VSSourceAddonNoGameIDError, 0},
        {"addonsteamappid 550\n", VSSourceAddonNoGameIDError, 0},
        {"addontitle Test\naddonSteamAppID\n", VSSourceAddonNoGameIDError, 0},
        {"addonSteamAppID 999\n", VSSourceAddonGameNotFoundError, 999},
        {"addonSteamAppID 220\n", VSSourceAddonGameNotFoundError, 220}, // installed, but takes no addons
        {"addonSteamAppID none\n", VSSourceAddonGameNotFoundError, 0},
        // Unicode white space and line breaks separate too: no-break space, line separator,
        // next line, ideographic space, vertical tab and form feed.
        {"addonSteamAppID\xC2\xA0"
         "550\n",
         0, 550},
        {"addontitle x\xE2\x80\xA8"
         "addonSteamAppID\xE2\x80\xA8"
         "620",
         0, 620},
        {"addonSteamAppID\xC2\x85"
         "550",
         0, 550},
        {"addonSteamAppID\xE3\x80\x80"
         "620\xE3\x80\x80",
         0, 620},
        {"\vaddonSteamAppID\f550", 0, 550},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The folders aren't emptied between rows, so the index gives each package its own name:
        // case0.vpk, case1.vpk and so on. No row can then pass on a file installed by an earlier
        // one.
        const QString path = addon(QStringLiteral("case%1").arg(index++), QByteArray(c.info));
        ASSERT_FALSE(path.isEmpty());
        const Outcome outcome = install(path);
        if (c.code == 0) {
            ASSERT_TRUE(outcome.installed) << c.info << outcome.error.description().toStdString();
            ASSERT_TRUE(outcome.game);
            EXPECT_EQ(outcome.game->gameID(), c.game);
            // The ID alone picks the folder and the file name is kept. The second row, case1.vpk
            // with 620, has to land in the Portal 2 addons folder.
            EXPECT_EQ(outcome.resultingPath, (c.game == 550 ? l4d2Addons : portal2Addons) + QLatin1Char('/') +
                                                 QFileInfo(path).fileName());
            EXPECT_EQ(readAll(outcome.resultingPath), readAll(path));
            continue;
        }
        EXPECT_FALSE(outcome.installed) << c.info;
        EXPECT_EQ(outcome.error.domain, VSSourceAddonErrorDomain) << c.info;
        EXPECT_EQ(outcome.error.code, c.code) << c.info;
        // On refusal the caller gets its own path back and no game, even though install() filled
        // in both beforehand.
        EXPECT_EQ(outcome.resultingPath, path);
        EXPECT_FALSE(outcome.game);
        if (c.code == VSSourceAddonGameNotFoundError) {
            // The error carries the ID as it was parsed, so for "none" the expected value is 0 and
            // the entry still has to be there.
            EXPECT_EQ(outcome.error.userInfo.value(VSSourceAddonGameIDKey), QVariant(qint64(c.game)))
                << c.info;
        }
    }
}

TEST_F(AddonInstallTest, OnlyPlainFilesWithTheVPKExtensionInAnyCaseAreAddons) {
    const QString lower = addon(QStringLiteral("capital"), "addonSteamAppID 550\n");
    const QString capital = downloads() + QStringLiteral("/capital.VPK");
    // addon() writes a lower-case extension, so the upper-case one is made by renaming.
    ASSERT_TRUE(QFile::rename(lower, capital));
    EXPECT_TRUE(install(capital).installed);

    const QString zip = downloads() + QStringLiteral("/addon.zip");
    // The copy has the same bytes as the package just accepted, so only its extension can be the
    // reason for the refusal. The source is still there because install() copies by default.
    ASSERT_TRUE(QFile::copy(capital, zip));
    const QString folder = downloads() + QStringLiteral("/folder.vpk");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Capturing has to start before the loop, or the message about the folder would be missed.
    TWLogCapture log;
    for (const QString& path : {zip, folder, downloads() + QStringLiteral("/missing.vpk")}) {
        const Outcome outcome = install(path);
        EXPECT_FALSE(outcome.installed) << path.toStdString();
        EXPECT_EQ(outcome.error.code, VSSourceAddonNotAnAddonFileError) << path.toStdString();
        EXPECT_EQ(outcome.resultingPath, path);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("item at path (%1) is a folder, not a file!").arg(folder)));
}

TEST_F(AddonInstallTest, PackagesWithoutARootAddonInfoAreRefused) {
    const QString nested = addon(QStringLiteral("nested"), "addonSteamAppID 550\n", "docs/addoninfo.txt");
    const QString garbage = downloads() + QStringLiteral("/garbage.vpk");
    // Sixty-four bytes of 'x' form no package at all. This ends in the same error as a valid
    // package whose description isn't at the root.
    ASSERT_TRUE(writeBytes(garbage, QByteArray(64, 'x')));
    for (const QString& path : {nested, garbage}) {
        const Outcome outcome = install(path);
        EXPECT_FALSE(outcome.installed);
        EXPECT_EQ(outcome.error.code, VSSourceAddonNoAddonInfoError) << path.toStdString();
    }
    // A refused package must leave nothing behind in the game's folder.
    EXPECT_TRUE(QDir(l4d2Addons).isEmpty());
}

TEST_F(AddonInstallTest, AnOversizedAddonInfoIsUnreadable) {
    QByteArray huge = "addonSteamAppID 550\n";
    // The first line is 20 bytes long, so 1048557 spaces bring the total to 1048577, one byte over
    // 1 MiB. After chop(1) it is exactly 1048576 bytes, which is still accepted, so the limit is
    // inclusive.
    huge += QByteArray((1 << 20) + 1 - huge.size(), ' ');
    const Outcome outcome = install(addon(QStringLiteral("huge"), huge));
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.error.code, VSSourceAddonAddonInfoUnreadableError);
    // One byte less is still a description.
    huge.chop(1);
    EXPECT_TRUE(install(addon(QStringLiteral("large"), huge)).installed);
}

TEST_F(AddonInstallTest, TheInstalledFileItselfIsAlreadyInstalled) {
    const Outcome first = install(addon(QStringLiteral("again"), "addonSteamAppID 550\n"));
    ASSERT_TRUE(first.installed);
    // Source and destination are now the same file. Moving with overwrite on is the hardest case,
    // because clearing the destination first would delete the only copy.
    const Outcome second = install(first.resultingPath, VSSourceAddonMoveMethod);
    EXPECT_FALSE(second.installed);
    EXPECT_EQ(second.error.code, VSSourceAddonAlreadyInstalledError);
    EXPECT_TRUE(QFileInfo(first.resultingPath).isFile());
}

TEST_F(AddonInstallTest, AnAddonOfTheSameNameIsReplacedOnlyWhenAsked) {
    const QString path = addon(QStringLiteral("mine"), "addonSteamAppID 550\n");
    const QString installed = l4d2Addons + QStringLiteral("/mine.vpk");
    ASSERT_TRUE(writeBytes(installed, "older addon"));

    TWLogCapture log;
    const Outcome kept = install(path, VSSourceAddonCopyMethod, false);
    EXPECT_FALSE(kept.installed);
    // Keeping the existing file is not an error: the call returns false with a null error, which
    // is how a caller tells this case from a failure.
    EXPECT_TRUE(kept.error.isNull()) << kept.error.description().toStdString();
    EXPECT_EQ(readAll(installed), QByteArray("older addon"));
    EXPECT_TRUE(log.contains(QStringLiteral("already contains an item named 'mine.vpk' && overwrite == NO")));

    const Outcome replaced = install(path, VSSourceAddonCopyMethod, true);
    ASSERT_TRUE(replaced.installed) << replaced.error.description().toStdString();
    EXPECT_EQ(readAll(installed), readAll(path));
}

TEST_F(AddonInstallTest, MovingTakesTheFileAwayAndCopyingLeavesIt) {
    const QString copied = addon(QStringLiteral("copied"), "addonSteamAppID 620\n");
    const QString moved = addon(QStringLiteral("moved"), "addonSteamAppID 620\n");
    // Read before the install, since the source file is gone once it has been moved.
    const QByteArray movedBytes = readAll(moved);

    ASSERT_TRUE(install(copied, VSSourceAddonCopyMethod).installed);
    EXPECT_TRUE(QFileInfo(copied).isFile());
    EXPECT_TRUE(QFileInfo(portal2Addons + QStringLiteral("/copied.vpk")).isFile());

    // Any method other than 1 copies.
    const QString other = addon(QStringLiteral("other"), "addonSteamAppID 620\n");
    ASSERT_TRUE(install(other, 7).installed);
    EXPECT_TRUE(QFileInfo(other).isFile());

    const Outcome outcome = install(moved, VSSourceAddonMoveMethod);
    ASSERT_TRUE(outcome.installed);
    EXPECT_FALSE(QFileInfo::exists(moved));
    EXPECT_EQ(readAll(portal2Addons + QStringLiteral("/moved.vpk")), movedBytes);
    EXPECT_EQ(outcome.game->gameID(), 620u);
}

TEST_F(AddonInstallTest, TheInstalledFileReachedThroughALinkIsAlreadyInstalled) {
    const Outcome first = install(addon(QStringLiteral("linked"), "addonSteamAppID 550\n"));
    ASSERT_TRUE(first.installed);
    const QByteArray installed = readAll(first.resultingPath);
    // A relocated SteamApps is reached through exactly such a link.
    const QString link = TWLocations::homePath() + QStringLiteral("/addons-link");
    // The link sits in the home folder, which SetUp() doesn't empty, and QFile::link() fails when
    // the name is already taken.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(l4d2Addons, link));
    for (const VSSourceAddonInstallMethod method : {VSSourceAddonMoveMethod, VSSourceAddonCopyMethod}) {
        // The path differs as text from the installed one but leads to the same file, so comparing
        // strings wouldn't be enough. Both methods are tried because either could damage the file
        // by writing it onto itself.
        const Outcome again = install(link + QStringLiteral("/linked.vpk"), method);
        EXPECT_FALSE(again.installed);
        EXPECT_EQ(again.error.code, VSSourceAddonAlreadyInstalledError)
            << again.error.description().toStdString();
        EXPECT_EQ(readAll(first.resultingPath), installed);
    }
}

TEST_F(AddonInstallTest, ACopyThatFailsLeavesTheOlderAddonAndNoTemporaryFile) {
    TestSupport::VPKFixture fixture;
    fixture.entries.push_back({.path = "addoninfo.txt", .data = bytes("addonSteamAppID 550\n")});
    // The 256 KiB map makes the package four times larger than the limit set below, so the copy
    // can't complete.
    fixture.entries.push_back({.path = "maps/big.bsp", .data = std::vector<uint8_t>(256 * 1024, 7)});
    const QString path =
        QString::fromStdString(TestSupport::WriteVPK(fixture, downloads().toStdString(), "big"));
    const QString installed = l4d2Addons + QStringLiteral("/big.vpk");
    ASSERT_TRUE(writeBytes(installed, "older addon"));

    // Files may not grow past 64 KiB while installing, so the copy fails part way.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. While it is ignored, a write past the limit fails with
    // EFBIG instead, which the install can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Outcome outcome = install(path, VSSourceAddonCopyMethod, true);
    // Restored before any check runs, so the limit can't affect later writes. The limit goes first
    // and the signal handler second, so no write meets the low limit with the default handler in
    // place.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.error.code, EFBIG) << outcome.error.description().toStdString();
    EXPECT_EQ(readAll(installed), QByteArray("older addon"));
    // Hidden entries are listed too, so a partial copy under a dot name would show up here.
    EXPECT_EQ(QDir(l4d2Addons).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("big.vpk")});

    // Without the limit the same call replaces it.
    ASSERT_TRUE(install(path, VSSourceAddonCopyMethod, true).installed);
    EXPECT_EQ(readAll(installed), readAll(path));
}

TEST_F(AddonInstallTest, OnlyAnAddonFileIsReplacedNeverAFolderOrALinkOfItsName) {
    const QString path = addon(QStringLiteral("named"), "addonSteamAppID 550\n");
    const QString folder = l4d2Addons + QStringLiteral("/named.vpk");
    // Puts a folder with a file inside where the addon would go. If the install replaced the
    // folder, keep.txt would be lost.
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/keep.txt"), "mine"));
    for (const VSSourceAddonInstallMethod method : {VSSourceAddonCopyMethod, VSSourceAddonMoveMethod}) {
        const Outcome outcome = install(path, method, true);
        EXPECT_FALSE(outcome.installed);
        EXPECT_EQ(outcome.error.code, EISDIR) << outcome.error.description().toStdString();
        EXPECT_TRUE(outcome.error.localizedDescription().contains(QStringLiteral("a folder")));
        EXPECT_EQ(readAll(folder + QStringLiteral("/keep.txt")), QByteArray("mine"));
        // A refused move must leave the source in place as well, which also lets the next round
        // use the same package.
        EXPECT_TRUE(QFileInfo(path).isFile());
    }
    ASSERT_TRUE(QDir(folder).removeRecursively());

    const QString elsewhere = downloads() + QStringLiteral("/elsewhere.txt");
    ASSERT_TRUE(writeBytes(elsewhere, "not an addon"));
    // The link takes the addon's name but points to a text file outside the addons folder. Writing
    // through it would change that file, so both the link and its target are checked afterwards.
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    const Outcome outcome = install(path, VSSourceAddonCopyMethod, true);
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.error.code, EEXIST);
    EXPECT_TRUE(QFileInfo(folder).isSymLink());
    EXPECT_EQ(readAll(elsewhere), QByteArray("not an addon"));
}
