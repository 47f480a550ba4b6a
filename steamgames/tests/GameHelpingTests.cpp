// Helping, unhelping and launching games, checked on disk: the AppleDouble side file, the
// resource fork and the companion bundle.
#include "PropertyList.h"
#include "VSSteamManager.h"
#include "platform/TWAppleDouble.h"
#include "platform/TWFileManager.h"
#include "platform/TWLocations.h"
#include "platform/TWLog.h"
#include "resources/ResourceForkFormat.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

constexpr uint32_t kPlst = TWFourCharCode("plst");
constexpr uint32_t kIcns = TWFourCharCode("icns");

// A file that cannot be opened gives the same empty array as an empty file, so a check against
// known contents fails in the ordinary way when the file is missing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each byte passes through uint8_t first because char may be signed: a byte of 0x80 or more would
// otherwise spread ones into the higher bits when widened. The bytes 00 05 16 07 give 0x00051607.
// The caller must make sure that at + 3 lies inside the array.
uint32_t be32(const QByteArray& b, qsizetype at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// Entry `id` of the executable's side file, read through the raw descriptors.
QByteArray sideEntry(const QString& path, uint32_t id) {
    const QByteArray file = readAll(TWAppleDouble::sidePathForPath(path));
    // The fixed AppleDouble header takes 26 bytes, with the magic number at 0, the version at 4
    // and the entry count in the last two. A missing side file reads as empty and leaves here too,
    // before any index is used.
    if (file.size() < 26 || be32(file, 0) != 0x00051607 || be32(file, 4) != 0x00020000) return {};
    const int count = (uint8_t(file[24]) << 8) | uint8_t(file[25]);
    // Descriptors follow the header, 12 bytes apiece: id, offset and length, all big-endian. For i
    // = 1 they stand at 38, 42 and 46. The offset counts from the start of the side file, which is
    // why mid() is applied to the whole of it.
    for (int i = 0; i < count; ++i)
        if (be32(file, 26 + 12 * i) == id) return file.mid(be32(file, 30 + 12 * i), be32(file, 34 + 12 * i));
    // An absent entry and an entry of length zero look the same to the caller.
    return {};
}

// Entry 2 is the resource fork. A fork that does not parse gives an empty list, just as a valid
// fork without resources does, so a test that must tell these apart compares the bytes of
// sideEntry instead.
std::vector<Gamewarden::ForkResource> resourcesOf(const QString& path) {
    const auto contents = Gamewarden::parseResourceFork(sideEntry(path, 2));
    return contents ? contents->resources : std::vector<Gamewarden::ForkResource>{};
}

// The four games are written once and shared by the tests, and so is the manager, so help given in
// one test is still on disk in the next. A test that needs a game nobody has helped, or one with a
// damaged fork, writes its own folder.
class GameHelpingTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
        // With no options given, the writer's defaults apply. The companion names in the tests
        // show that the executable is then hl2_osx, also for the games below that set just a
        // folder and a short name.
        hl2Path = writeGame(root, {});
        portal2Path = writeGame(root, {.folder = QStringLiteral("portal 2"),
                                       .executable = QStringLiteral("portal2_osx"),
                                       .shortName = QStringLiteral("portal2")});
        cstrikePath = writeGame(root, {.folder = QStringLiteral("counter-strike source"),
                                       .shortName = QStringLiteral("cstrike"),
                                       .withIcon = false});
        tf2Path =
            writeGame(root, {.folder = QStringLiteral("team fortress 2"), .shortName = QStringLiteral("tf")});
    }
    // Scans the disk before each test. A test that writes another game afterwards has to scan
    // again before it asks for that game.
    void SetUp() override { manager.locateSteamApps(); }
    // EXPECT is used because the fatal ASSERT macros need a function returning void. A null
    // pointer can therefore come back, and the callers assert on it before they use it.
    std::shared_ptr<VSGame> game(const QString& path) {
        auto found = manager.gameWithPath(path);
        EXPECT_TRUE(found) << path.toStdString();
        return found;
    }
    // The companion lies beside the executable: for /g/hl2_osx and the name "hl2_osx (for USB
    // Overdrive)" the path is /g/hl2_osx (for USB Overdrive).app. The name is passed in rather
    // than derived, so a test can also look for a name that must not exist.
    static QString companion(const QString& executable, const QString& name) {
        return QFileInfo(executable).path() + QLatin1Char('/') + name + QStringLiteral(".app");
    }

    static inline QString hl2Path, portal2Path, cstrikePath, tf2Path;
    VSSteamManager& manager = VSSteamManager::defaultManager();
};

} // namespace

TEST_F(GameHelpingTest, HelpingTwiceLeavesOneResourceOfEachAndTheFinderInformation) {
    const auto hl2 = game(hl2Path);
    ASSERT_TRUE(hl2);
    TWError error;
    ASSERT_TRUE(manager.helpGame(hl2.get(), false, &error)) << error.description().toStdString();
    // The second call finds a fork that already holds both resources. The count of two below shows
    // that they are replaced and not added again.
    ASSERT_TRUE(manager.helpGame(hl2.get(), false, &error)) << error.description().toStdString();

    const auto resources = resourcesOf(hl2Path);
    ASSERT_EQ(resources.size(), 2u);
    const auto plst =
        std::find_if(resources.begin(), resources.end(), [](const auto& r) { return r.type == kPlst; });
    const auto icns =
        std::find_if(resources.begin(), resources.end(), [](const auto& r) { return r.type == kIcns; });
    // The iterators are dereferenced below, which is undefined for end(), so these two checks have
    // to stop the test.
    ASSERT_NE(plst, resources.end());
    ASSERT_NE(icns, resources.end());
    EXPECT_EQ(plst->id, 0);
    EXPECT_FALSE(plst->name.has_value());
    // Resource ids are signed 16-bit numbers. This one is the id under which the Finder looks for
    // a file's custom icon.
    EXPECT_EQ(icns->id, -16455);
    EXPECT_EQ(icns->data, sampleIcns());

    // The Info.plist is stored with carriage returns only, and is the game's dictionary.
    EXPECT_FALSE(plst->data.contains('\n'));
    EXPECT_TRUE(plst->data.contains('\r'));
    // The line ends are turned back before parsing, so what is compared is the dictionary and not
    // the exact text of the property list.
    QByteArray restored = plst->data;
    restored.replace('\r', '\n');
    const auto info = Gamewarden::propertyListFromData(restored);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->toMap(), hl2->infoDictionary());

    // Finder information, entry 9: type 'APPL', the creator code, the custom-icon flag.
    const QByteArray finder = sideEntry(hl2Path, 9);
    // mid() shortens an entry that runs past the end of the file, so the size is checked before
    // the bytes are indexed. The full entry is 32 bytes, with the type, creator and flags in the
    // first ten.
    ASSERT_GE(finder.size(), 32);
    EXPECT_EQ(finder.left(8), QByteArrayLiteral("APPLVHL2"));
    EXPECT_EQ(uint8_t(finder[8]) & 0x04, 0x04); // 0x0400 in the big-endian flag word
    EXPECT_FALSE(QFileInfo::exists(companion(hl2Path, QStringLiteral("hl2_osx (for USB Overdrive)"))));

    // hl2 was fetched before this scan and is used after it: its state is expected to be current
    // without fetching the game again.
    manager.locateSteamApps();
    EXPECT_TRUE(hl2->isHelped());
    // Reads the same facts through the file attributes, so the bytes checked above are also shown
    // to be understood by the program's own reader.
    const QVariantMap attributes = TWFileManager::defaultManager().attributesOfItemAtPath(hl2Path, nullptr);
    EXPECT_EQ(TWFileAttributes::fileHFSTypeCode(attributes), TWFourCharCode("APPL"));
    EXPECT_TRUE(TWFileAttributes::fileHasCustomIcon(attributes));
}

TEST_F(GameHelpingTest, HelpingForUSBOverdriveBuildsTheCompanionBundle) {
    const auto hl2 = game(hl2Path);
    ASSERT_TRUE(hl2);
    // Two seconds of slack let a file time that was rounded down pass the last check: work done at
    // 10.7 and stored as 10 is still later than 8.7.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    ASSERT_TRUE(manager.helpGame(hl2.get(), true, nullptr));
    const QString bundle = companion(hl2Path, QStringLiteral("hl2_osx (for USB Overdrive)"));
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/MacOS/hl2_osx")).isExecutable());
    EXPECT_EQ(readAll(bundle + QStringLiteral("/Contents/PkgInfo")), QByteArrayLiteral("APPLVHL2"));
    EXPECT_EQ(readAll(bundle + QStringLiteral("/Contents/Resources/game.icns")), sampleIcns());
    const auto info = Gamewarden::propertyListFromFile(bundle + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info);
    // The companion's dictionary must equal the game's except for this one key, which insert()
    // adds or overwrites. It names the icon without its extension, matching Resources/game.icns
    // above.
    QVariantMap expected = hl2->infoDictionary();
    expected.insert(QStringLiteral("CFBundleIconFile"), QStringLiteral("game"));
    EXPECT_EQ(info->toMap(), expected);
    // This is the time of the bundle folder itself, so an old time carried over from a template
    // would fail.
    EXPECT_GE(QFileInfo(bundle).lastModified().toUTC(), before);
}

TEST_F(GameHelpingTest, Portal2CompanionCarriesPortal2Only) {
    const auto portal2 = game(portal2Path);
    ASSERT_TRUE(portal2);
    ASSERT_TRUE(manager.helpGame(portal2.get(), true, nullptr));
    const QString bundle = companion(portal2Path, QStringLiteral("portal2_osx (for USB Overdrive)"));
    // The whole listing is compared, so a second program left in the folder under another name
    // fails the test as well as a missing one.
    const QStringList programs = QDir(bundle + QStringLiteral("/Contents/MacOS")).entryList(QDir::Files);
    EXPECT_EQ(programs, QStringList{QStringLiteral("portal2_osx")});
    EXPECT_EQ(readAll(bundle + QStringLiteral("/Contents/PkgInfo")), QByteArrayLiteral("APPLVPT2"));
    // The companion takes its name from the game's executable, so nothing may appear under the
    // default name.
    EXPECT_FALSE(QFileInfo::exists(companion(portal2Path, QStringLiteral("hl2_osx (for USB Overdrive)"))));
}

TEST_F(GameHelpingTest, HelpingNotForUSBOverdriveLeavesAnEarlierCompanionAlone) {
    const auto tf2 = game(tf2Path);
    ASSERT_TRUE(tf2);
    const QString bundle = companion(tf2Path, QStringLiteral("hl2_osx (for USB Overdrive)"));
    // The stray file marks the existing folder. While it is there with its contents the folder has
    // not been touched; once it is gone the folder was replaced as a whole, not written over file
    // by file.
    ASSERT_TRUE(writeBytes(bundle + QStringLiteral("/left-over"), "mine"));
    ASSERT_TRUE(manager.helpGame(tf2.get(), false, nullptr));
    EXPECT_EQ(readAll(bundle + QStringLiteral("/left-over")), QByteArrayLiteral("mine"));
    ASSERT_TRUE(manager.helpGame(tf2.get(), true, nullptr)); // now the companion is rebuilt
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral("/left-over")));
}

TEST_F(GameHelpingTest, GameWithoutIconIsHelpedWithoutIconResource) {
    const auto cstrike = game(cstrikePath);
    ASSERT_TRUE(cstrike);
    // Help is given with the companion, so both results of a missing icon can be seen: no icon
    // resource in the fork, and a bundle that still has an icon file.
    ASSERT_TRUE(manager.helpGame(cstrike.get(), true, nullptr));
    const auto resources = resourcesOf(cstrikePath);
    // Stops the test before resources[0] is read from an empty list.
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].type, kPlst);
    // The template's own placeholder icon stays in the companion.
    EXPECT_TRUE(QFileInfo::exists(companion(cstrikePath, QStringLiteral("hl2_osx (for USB Overdrive)")) +
                                  QStringLiteral("/Contents/Resources/game.icns")));
}

TEST_F(GameHelpingTest, UnhelpingRemovesEverythingHelpingAdded) {
    const auto portal2 = game(portal2Path);
    ASSERT_TRUE(portal2);
    // An earlier test may have helped this game already. Helping can be repeated, so the state
    // from which unhelping starts is the same either way.
    ASSERT_TRUE(manager.helpGame(portal2.get(), true, nullptr));
    TWError error;
    ASSERT_TRUE(manager.unhelpGame(portal2.get(), &error)) << error.description().toStdString();
    // A fork that fails to parse would also give an empty list here; the exact bytes left by
    // unhelping are checked in the next test.
    EXPECT_TRUE(resourcesOf(portal2Path).empty());
    const QVariantMap attributes =
        TWFileManager::defaultManager().attributesOfItemAtPath(portal2Path, nullptr);
    // A code of zero means that none is set, so the Finder information must be cleared along with
    // the resources.
    EXPECT_EQ(TWFileAttributes::fileHFSCreatorCode(attributes), 0u);
    EXPECT_EQ(TWFileAttributes::fileHFSTypeCode(attributes), 0u);
    EXPECT_FALSE(TWFileAttributes::fileHasCustomIcon(attributes));
    EXPECT_FALSE(
        QFileInfo::exists(companion(portal2Path, QStringLiteral("portal2_osx (for USB Overdrive)"))));
    manager.locateSteamApps();
    EXPECT_FALSE(portal2->isHelped());
}

TEST_F(GameHelpingTest, UnhelpingANeverHelpedGameSucceedsWithAnEmptyFork) {
    const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
    const QString path = writeGame(
        root, {.folder = QStringLiteral("day of defeat source"), .shortName = QStringLiteral("dod")});
    // The game was written after the scan in SetUp, so the manager does not know it until this
    // call.
    manager.locateSteamApps();
    const auto dod = game(path);
    ASSERT_TRUE(dod);
    TWError error;
    EXPECT_TRUE(manager.unhelpGame(dod.get(), &error)) << error.description().toStdString();
    EXPECT_TRUE(error.isNull());
    // Unhelping leaves a valid fork with no resources in it. The bytes are compared because
    // resourcesOf would return the same empty list if entry 2 were absent.
    EXPECT_EQ(sideEntry(path, 2), *Gamewarden::serializeResourceFork({}));
}

TEST_F(GameHelpingTest, UnhelpingAGameWithACorruptForkFailsWith4998) {
    const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
    const QString path = writeGame(
        root, {.folder = QStringLiteral("half-life 2 episode two"), .shortName = QStringLiteral("ep2")});
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(path, QByteArrayLiteral("garbage that is no resource map"),
                                                 nullptr));
    manager.locateSteamApps();
    const auto ep2 = game(path);
    ASSERT_TRUE(ep2);
    TWError error;
    EXPECT_FALSE(manager.unhelpGame(ep2.get(), &error));
    EXPECT_EQ(error.code, 4998);
}

TEST_F(GameHelpingTest, LaunchingHandsTheSteamURLToTheDesktop) {
    std::vector<QUrl> opened;
    // The opener belongs to the manager's class and outlasts this test, while the lambda refers to
    // a local vector. It is replaced further down and cleared at the end for that reason.
    VSSteamManager::setURLOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const auto portal2 = game(portal2Path);
    ASSERT_TRUE(portal2);
    EXPECT_TRUE(manager.launchGame(portal2.get(), VSGameOptionNone, nullptr));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("steam://run/620"));
    // Without a game there is no URL to build, so the call must report failure even though the
    // opener would accept one.
    EXPECT_FALSE(manager.launchGame(nullptr, VSGameOptionNone, nullptr));

    VSSteamManager::setURLOpener([](const QUrl&) { return false; });
    // The capture has to exist before the launch, since it is there to catch the message logged
    // during it.
    TWLogCapture log;
    EXPECT_FALSE(manager.launchGame(portal2.get(), VSGameOptionNone, nullptr));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[VSSteamManager launchGame:options:error:] openURL: failed for steam://run/620")));
    VSSteamManager::setURLOpener({});
}

TEST_F(GameHelpingTest, LaunchingWithKeepHelpedHelpsOnlyAGameThatIsNotHelped) {
    // Accepts the URL without passing it on, so no Steam client is started by the two launches.
    VSSteamManager::setURLOpener([](const QUrl&) { return true; });
    const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
    const QString path = writeGame(
        root, {.folder = QStringLiteral("half-life 2 episode one"), .shortName = QStringLiteral("episodic")});
    manager.locateSteamApps();
    const auto ep1 = game(path);
    ASSERT_TRUE(ep1);
    ASSERT_TRUE(manager.launchGame(ep1.get(), VSGameOptionKeepHelped, nullptr));
    // Two resources, the property list and the icon, show that the launch itself gave the help.
    EXPECT_EQ(resourcesOf(path).size(), 2u);
    // Brings isHelped up to date with what the launch wrote, because the second launch is meant to
    // start from a game known to be helped.
    manager.locateSteamApps();
    ASSERT_TRUE(ep1->isHelped());

    // Helping again would copy the new icon; a helped game is launched as it is.
    ASSERT_TRUE(writeBytes(ep1->iconPath(), "a different icon"));
    ASSERT_TRUE(manager.launchGame(ep1.get(), VSGameOptionKeepHelped, nullptr));
    const auto resources = resourcesOf(path);
    const auto icns =
        std::find_if(resources.begin(), resources.end(), [](const auto& r) { return r.type == kIcns; });
    ASSERT_NE(icns, resources.end());
    EXPECT_EQ(icns->data, sampleIcns());
    VSSteamManager::setURLOpener({});
}

TEST_F(GameHelpingTest, HelpingAGameWithADamagedForkFailsAndLeavesTheSideFileAsItWas) {
    const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
    // Another test uses the same folder name. The separate account gives this game a path of its
    // own, so neither test sees the other's side file.
    const QString path = writeGame(root, {.account = QStringLiteral("damaged"),
                                          .folder = QStringLiteral("half-life 2 episode one"),
                                          .shortName = QStringLiteral("episodic")});
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(path, QByteArrayLiteral("garbage that is no resource map"),
                                                 nullptr));
    // The whole side file is kept, not just the fork, so a change to the Finder information would
    // be noticed too.
    const QByteArray before = readAll(TWAppleDouble::sidePathForPath(path));
    manager.locateSteamApps();
    const auto ep1 = game(path);
    ASSERT_TRUE(ep1);
    TWError error;
    // With true the companion is asked for as well. That none exists afterwards shows that the
    // damaged fork stops the work before a bundle is left behind.
    for (const bool usbOverdrive : {false, true}) {
        EXPECT_FALSE(manager.helpGame(ep1.get(), usbOverdrive, &error));
        EXPECT_EQ(error.code, 4998);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("the resource fork is damaged"));
        EXPECT_EQ(readAll(TWAppleDouble::sidePathForPath(path)), before);
        EXPECT_FALSE(QFileInfo::exists(companion(path, QStringLiteral("hl2_osx (for USB Overdrive)"))));
    }
}

TEST_F(GameHelpingTest, HelpingWithASideFileThatCannotBeWrittenFailsAndChangesNothing) {
    const QString root = defaultSteamAppsPath(TWLocations::applicationSupportPath());
    const QString path = writeGame(
        root, {.folder = QStringLiteral("half-life 2 lostcoast"), .shortName = QStringLiteral("lostcoast")});
    // Puts a valid, empty fork in place first. The side file then exists and can be made
    // immutable, and reading it succeeds, so the failure has to come from writing.
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(path, *Gamewarden::serializeResourceFork({}), nullptr));
    const QString side = TWAppleDouble::sidePathForPath(path);
    const QByteArray before = readAll(side);
    manager.locateSteamApps();
    const auto coast = game(path);
    ASSERT_TRUE(coast);
    // Even root cannot write an immutable file.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), side}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    TWError error;
    const bool helped = manager.helpGame(coast.get(), false, &error);
    // The flag is cleared before anything is checked, since an immutable file could be neither
    // deleted nor rewritten afterwards, whatever the outcome of the test.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), side});
    EXPECT_FALSE(helped);
    // Just the beginning is compared, which leaves the rest of the message open.
    EXPECT_TRUE(error.localizedDescription().startsWith(
        QStringLiteral("the resource fork in %1 cannot be written").arg(side)))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(readAll(side), before);
    // The creator code must still be unset, so the Finder information was not changed ahead of the
    // failed fork.
    EXPECT_EQ(TWFileAttributes::fileHFSCreatorCode(
                  TWFileManager::defaultManager().attributesOfItemAtPath(path, nullptr)),
              0u);
}
