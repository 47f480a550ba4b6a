// Moving SteamApps to the user's copy: validation messages, the folder set aside, the link.
#include "VSSteamManager.h"
#include "platform/TWLocations.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// Each case moves folders or leaves links behind, so the tree is rebuilt for every one. They all
// start from a real folder at the default place, holding one game, and a copy on a second disk,
// holding another.
class RelocationTest : public testing::Test {
protected:
    void SetUp() override {
        // An earlier case may have left a link at the default place and folders set aside beside
        // it. A leftover "SteamApps (Original)" would push the next one to "-1" and break the
        // expected names.
        QDir(steamFolder()).removeRecursively();
        QDir(disk()).removeRecursively();
        // The empty options give the default game, gordon/half-life 2 with hl2_osx, while the copy
        // gets Portal 2, so a scan shows which folder it read. The returned path is that of a file
        // in the game, or empty when writing failed.
        original = writeGame(defaultPath(), {});
        copyGame = writeGame(copyPath(), {.folder = QStringLiteral("portal 2"),
                                          .executable = QStringLiteral("portal2_osx"),
                                          .shortName = QStringLiteral("portal2")});
        ASSERT_FALSE(original.isEmpty());
        ASSERT_FALSE(copyGame.isEmpty());
        // The manager outlives the case and still holds the previous case's folders, so it has to
        // scan the rebuilt tree before anything is asked of it.
        manager().locateSteamApps();
        ASSERT_EQ(manager().steamAppsRelocationType(), VSSteamAppsNotRelocated);
    }

    static VSSteamManager& manager() { return VSSteamManager::defaultManager(); }
    static QString steamFolder() { return TWLocations::applicationSupportPath() + QStringLiteral("/Steam"); }
    static QString defaultPath() { return defaultSteamAppsPath(TWLocations::applicationSupportPath()); }
    static QString disk() { return TWLocations::homePath() + QStringLiteral("/disk2"); }
    static QString copyPath() { return disk() + QStringLiteral("/SteamApps"); }
    // The suffix follows the closing bracket: "-1" gives "SteamApps (Original)-1", the name used
    // when the plain one is taken.
    static QString setAside(const char* suffix = "") {
        return defaultPath() + QStringLiteral(" (Original)") + QLatin1String(suffix);
    }

    // The text starts as "untouched" so that a call which forgets to write it is caught. A valid
    // path must clear it and a refused one must fill it, which makes an empty result mean valid.
    QString reasonFor(const QString& path) {
        QString description = QStringLiteral("untouched");
        const bool valid = manager().isProposedRelocationPathValid(path, &description);
        EXPECT_EQ(valid, description.isEmpty()) << path.toStdString();
        return description;
    }

    QString original, copyGame;
};

} // namespace

TEST_F(RelocationTest, ValidationGivesEachReason) {
    // On a volume that ignores case this is the same folder as the copy, which is accepted under
    // its proper spelling. The name as given decides.
    ASSERT_TRUE(QDir().mkpath(disk() + QStringLiteral("/steamapps")));
    ASSERT_TRUE(writeBytes(disk() + QStringLiteral("/file/SteamApps"), "not a folder"));
    ASSERT_TRUE(QDir().mkpath(defaultPath() + QStringLiteral("/backup/SteamApps")));
    // The original folder spelt another way, through a link to the Steam folder.
    ASSERT_TRUE(QFile::link(steamFolder(), disk() + QStringLiteral("/steam-link")));

    // A plain file with the right name gets the same reason as a wrong name. The path through
    // steam-link has the right name and differs from the default path as text, so only comparing
    // what the paths resolve to can refuse it. The copy comes last as the one accepted path.
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {disk() + QStringLiteral("/missing/SteamApps"), QStringLiteral("Item does not exist")},
        {disk() + QStringLiteral("/steamapps"), QStringLiteral("Folder must be named \"SteamApps\"")},
        {disk() + QStringLiteral("/file/SteamApps"), QStringLiteral("Folder must be named \"SteamApps\"")},
        {defaultPath(), QStringLiteral("Cannot choose original SteamApps folder")},
        {disk() + QStringLiteral("/steam-link/SteamApps"),
         QStringLiteral("Cannot choose original SteamApps folder")},
        {defaultPath() + QStringLiteral("/backup/SteamApps"),
         QStringLiteral("Cannot choose a folder inside the original SteamApps folder")},
        {copyPath(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reasonFor(c.path), c.reason) << c.path.toStdString();
}

TEST_F(RelocationTest, RelocatingSetsTheFolderAsideLinksTheCopyAndRescans) {
    TWError error;
    ASSERT_TRUE(manager().relocateSteamAppsToPath(copyPath(), &error)) << error.description().toStdString();
    EXPECT_EQ(QFileInfo(defaultPath()).symLinkTarget(), copyPath());
    EXPECT_TRUE(QFileInfo(setAside()).isDir());
    EXPECT_TRUE(QFileInfo(setAside() + QStringLiteral("/gordon/half-life 2/hl2_osx")).isFile());
    EXPECT_EQ(manager().steamAppsRelocationType(), VSSteamAppsRelocatedByLink);
    EXPECT_EQ(manager().steamAppsPath(), QFileInfo(copyPath()).canonicalFilePath());
    // Finding Portal 2 by its path on the second disk shows that the relocation rescanned by
    // itself, since the case makes no scan of its own.
    EXPECT_TRUE(manager().gameWithPath(copyGame)) << "the copy is scanned";

    // Now the copy is the current folder and the default place holds the link.
    EXPECT_EQ(reasonFor(copyPath()), QStringLiteral("Cannot choose original SteamApps folder"));
    EXPECT_EQ(reasonFor(defaultPath()), QStringLiteral("Cannot choose original SteamApps shortcut"));
}

TEST_F(RelocationTest, ATakenOriginalNameGetsANumberAndIsLeftAlone) {
    // Writing a file below the plain name makes that name taken by a folder with content of its
    // own.
    ASSERT_TRUE(writeBytes(setAside() + QStringLiteral("/keep.txt"), "earlier"));
    ASSERT_TRUE(manager().relocateSteamAppsToPath(copyPath(), nullptr));
    EXPECT_TRUE(QFileInfo(setAside("-1") + QStringLiteral("/gordon/half-life 2/hl2_osx")).isFile());
    EXPECT_TRUE(QFileInfo(setAside() + QStringLiteral("/keep.txt")).isFile());
    // Moving onto the taken name could have put the games inside the earlier folder; none may turn
    // up there.
    EXPECT_FALSE(QFileInfo::exists(setAside() + QStringLiteral("/gordon")));
    EXPECT_EQ(QFileInfo(defaultPath()).symLinkTarget(), copyPath());
}

TEST_F(RelocationTest, ABrokenLinkAtTheDefaultPlaceIsMovedAsideAsALink) {
    // The real folder has to go first, because QFile::link fails when something already has the
    // name.
    ASSERT_TRUE(QDir(defaultPath()).removeRecursively());
    const QString gone = disk() + QStringLiteral("/unplugged/SteamApps");
    ASSERT_TRUE(QFile::link(gone, defaultPath()));
    manager().locateSteamApps();

    TWError error;
    ASSERT_TRUE(manager().relocateSteamAppsToPath(copyPath(), &error)) << error.description().toStdString();
    // An existence check follows a link and says no for a broken one, so asking whether the item
    // is a link is the way to see it. The target is still the unplugged folder, so the link itself
    // was renamed.
    const QFileInfo aside(setAside());
    EXPECT_TRUE(aside.isSymLink());
    EXPECT_EQ(aside.symLinkTarget(), gone);
    EXPECT_EQ(QFileInfo(defaultPath()).symLinkTarget(), copyPath());
}

TEST_F(RelocationTest, RefusedRelocationsKeepTheUsersFolderWhereItIs) {
    const QString inside = defaultPath() + QStringLiteral("/backup/SteamApps");
    ASSERT_TRUE(QDir().mkpath(inside));
    // These are a folder that would move along with the original, the original itself, and a path
    // with nothing there. Setting the original aside for any of them would leave the user without
    // a working folder.
    for (const QString& path : {inside, defaultPath(), disk() + QStringLiteral("/missing/SteamApps")}) {
        TWError error;
        EXPECT_FALSE(manager().relocateSteamAppsToPath(path, &error)) << path.toStdString();
        EXPECT_EQ(error.domain, NSPOSIXErrorDomain);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        const QFileInfo folder(defaultPath());
        // isDir follows links and would also be true for a link to a folder, so the second test is
        // needed to show that the real folder is still in place.
        EXPECT_TRUE(folder.isDir() && !folder.isSymLink()) << path.toStdString();
        EXPECT_TRUE(QFileInfo(original).isFile());
        EXPECT_FALSE(QFileInfo::exists(setAside()));
    }
    EXPECT_EQ(manager().steamAppsRelocationType(), VSSteamAppsNotRelocated);
}

TEST_F(RelocationTest, RelocatingAgainKeepsBothEarlierItems) {
    ASSERT_TRUE(manager().relocateSteamAppsToPath(copyPath(), nullptr));
    const QString second = TWLocations::homePath() + QStringLiteral("/disk3/SteamApps");
    ASSERT_FALSE(writeGame(second, {}).isEmpty());
    ASSERT_TRUE(manager().relocateSteamAppsToPath(second, nullptr));
    EXPECT_TRUE(QFileInfo(setAside()).isDir());
    // The first relocation gave the plain name to the real folder, so the second sets the old link
    // aside as "-1". It still points to the first copy, which stays on its disk untouched.
    EXPECT_EQ(QFileInfo(setAside("-1")).symLinkTarget(), copyPath());
    EXPECT_TRUE(QFileInfo(copyGame).isFile());
    EXPECT_EQ(manager().steamAppsPath(), QFileInfo(second).canonicalFilePath());
}
