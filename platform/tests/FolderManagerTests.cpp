/*
 * Checks how TWFolderManager turns Mac folder types into XDG paths, and how it creates, hands out
 * and removes temporary folders. Lookups follow the current values of the environment variables,
 * so tests redirect them with qputenv and read the same variables for the expected paths. An
 * unknown folder gives an empty path silently, while a failed creation also fills the error and
 * writes a log line. Cleanup acts on the manager's own temporary folders and leaves others in
 * place.
 */
#include "platform/TWFolderManager.h"
#include "platform/TWLocations.h"
#include "platform/TWLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TWFolderManager& manager() {
    return TWFolderManager::defaultManager();
}

TEST(FolderManager, TestsRunInATemporaryHome) {
    // Everything below would touch the real home folder otherwise.
    ASSERT_TRUE(qEnvironmentVariable("XDG_DATA_HOME").contains("tarnwick-test"));
    ASSERT_TRUE(qEnvironmentVariable("TMPDIR").contains("tarnwick-test"));
}

TEST(FolderManager, StandardFoldersMapOntoTheXdgFolders) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    EXPECT_EQ(manager().pathForDirectory(kApplicationSupportFolderType, kUserDomain, nullptr), data);
    EXPECT_EQ(manager().pathForDirectory(kDomainLibraryFolderType, kUserDomain, nullptr), data);
    EXPECT_EQ(manager().pathForDirectory(kTemporaryFolderType, kOnAppropriateDisk, nullptr),
              qEnvironmentVariable("TMPDIR"));
    EXPECT_EQ(manager().pathForDirectory(kCachedDataFolderType, kUserDomain, nullptr),
              qEnvironmentVariable("XDG_CACHE_HOME"));
}

TEST(FolderManager, UnknownFoldersAreNotFoundWithoutAMessage) {
    TWLogCapture log;
    TWError error;
    // Asking for creation makes no difference for an unknown type or domain. The empty path is an
    // ordinary answer here, so the error stays null and the log stays empty.
    EXPECT_EQ(manager().pathForDirectory(TWFourCharCode("zzzz"), kUserDomain, true, &error), "");
    EXPECT_EQ(manager().pathForDirectory(kApplicationSupportFolderType, kNetworkDomain, true, &error), "");
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(FolderManager, MissingStandardFolderIsCreatedOnlyWhenAsked) {
    // Two levels are missing, so creation has to make the parent "deeper" as well. The variable
    // keeps this value after the test, and later lookups of the cache folder follow it.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + "/deeper/cache";
    qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
    EXPECT_EQ(manager().pathForDirectory(kCachedDataFolderType, kUserDomain, false, nullptr), "");
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_EQ(manager().pathForDirectory(kCachedDataFolderType, kUserDomain, true, nullptr), cache);
    EXPECT_TRUE(QFileInfo(cache).isDir());
}

TEST(FolderManager, FailureToCreateIsLoggedWithItsStatus) {
    // A plain file stands where the parent folder would have to be. Creation then fails for root
    // too, which a folder without write permission would not ensure.
    const QString blocker = qEnvironmentVariable("TMPDIR") + "/a-file";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", (blocker + "/cache").toLocal8Bit());
    TWLogCapture log;
    TWError error;
    EXPECT_EQ(manager().pathForDirectory(kCachedDataFolderType, kUserDomain, true, &error), "");
    // The old value is put back so that later lookups do not run into the blocked path.
    qputenv("XDG_CACHE_HOME", saved);
    EXPECT_EQ(error.domain, NSOSStatusErrorDomain);
    // dirNFErr is -120, the same number that the log line shows.
    EXPECT_EQ(error.code, dirNFErr);
    EXPECT_EQ(
        log.lines(),
        QStringList(
            {"[TWFolderManager pathForDirectory:inDomain:create:error:] FSFindFolder() returned -120"}));
}

TEST(FolderManager, NamedFolders) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Without create the path comes back whether or not it exists.
    EXPECT_EQ(manager().pathForDirectoryWithName("LaunchAgents", kDomainLibraryFolderType, kUserDomain, false,
                                                 nullptr),
              data + "/LaunchAgents");
    EXPECT_FALSE(QFileInfo::exists(data + "/LaunchAgents"));
    // The name may contain a slash; both levels are created below the support folder.
    EXPECT_EQ(manager().pathForDirectoryWithName("Source Tarnwick/Agent", kApplicationSupportFolderType,
                                                 kUserDomain, true, nullptr),
              data + "/Source Tarnwick/Agent");
    EXPECT_TRUE(QFileInfo(data + "/Source Tarnwick/Agent").isDir());
}

TEST(FolderManager, TemporaryFoldersAreHandedOutAndCleanedUp) {
    const QString temp = qEnvironmentVariable("TMPDIR");
    // The folder name is made of an identifier, the user id and the ending ".noindex". The user id
    // keeps different users apart when they share one temporary folder.
    const QString expected = QStringLiteral("%1/com.quillmere.folder.%2.noindex").arg(temp).arg(getuid());
    const QString first = manager().tempDirectoryWithIdentifier();
    EXPECT_EQ(first, expected);
    EXPECT_TRUE(QFileInfo(first).isDir());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(first).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must give access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The plain name is still taken by the first folder, so asking for a unique one adds "-1"
    // after the user id.
    const QString unique = manager().tempDirectoryWithIdentifier("com.quillmere.folder", true);
    EXPECT_EQ(unique, QStringLiteral("%1/com.quillmere.folder.%2-1.noindex").arg(temp).arg(getuid()));

    // A file inside means that cleanup must delete the contents too; removing just an empty folder
    // would fail.
    QFile inside(first + "/file");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    EXPECT_TRUE(manager().cleanupTempDirectoryAtPath(first, nullptr));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(manager().cleanupTempDirectoryAtPath(unique, nullptr));
    EXPECT_FALSE(QFileInfo::exists(unique));
}

TEST(FolderManager, OwnFolderLeftOpenIsClosedAgain) {
    const QString path =
        QStringLiteral("%1/com.example.open.%2.noindex").arg(qEnvironmentVariable("TMPDIR")).arg(getuid());
    ASSERT_EQ(mkdir(QFile::encodeName(path).constData(), 0777), 0);
    // mkdir reduces its mode by the umask, so chmod is needed to really open the folder to
    // everyone.
    chmod(QFile::encodeName(path).constData(), 0777);
    // A folder that already exists and belongs to the user is reused under the same path, but its
    // permissions are narrowed to 0700 first.
    EXPECT_EQ(manager().tempDirectoryWithIdentifier("com.example.open"), path);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FolderManager, CleanupLeavesFoldersItDidNotHandOut) {
    const QString other = qEnvironmentVariable("TMPDIR") + "/someone-elses";
    ASSERT_TRUE(QDir().mkpath(other));
    // Cleanup returns true without touching a folder it did not hand out, and likewise for a path
    // that does not exist. A true result does not prove that the folder is gone.
    EXPECT_TRUE(manager().cleanupTempDirectoryAtPath(other, nullptr));
    EXPECT_TRUE(QFileInfo(other).isDir());
    EXPECT_TRUE(manager().cleanupTempDirectoryAtPath(other + "/absent", nullptr));
}

TEST(FolderManager, PlantedLinkIsNotAcceptedAsTheTemporaryFolder) {
    const QString temp = qEnvironmentVariable("TMPDIR");
    const QString target = temp + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(target));
    // The link has exactly the name the manager will try, and it points to a real folder of the
    // same user. Looking at the target would find nothing wrong, so the link itself has to be
    // examined.
    const QString planted = QStringLiteral("%1/com.example.planted.%2.noindex").arg(temp).arg(getuid());
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(planted).constData()), 0);
    TWLogCapture log;
    EXPECT_EQ(manager().tempDirectoryWithIdentifier("com.example.planted"), "");
    EXPECT_TRUE(log.contains("failed to create tempDirectory at path " + planted));
}

} // namespace
