/*
 * Checks how TWBundle finds resource files and its own folders. The environment decides where it
 * looks: with TW_RESOURCE_DIR unset it uses the packaging folder of the source tree, otherwise the
 * folder that variable names. Both resource tests leave the variable unset when they end.
 * TW_SOURCE_DIR and TMPDIR have to be set before the program starts.
 */
#include "platform/TWBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(Bundle, BuildTreeResourceFolderHoldsThePackagingFiles) {
    qunsetenv("TW_RESOURCE_DIR");
    const QString resources = TWBundle::resourcePath();
    ASSERT_FALSE(resources.isEmpty());
    EXPECT_EQ(QFileInfo(resources).canonicalFilePath(),
              QFileInfo(qEnvironmentVariable("TW_SOURCE_DIR") + "/packaging").canonicalFilePath());
    const QString package = TWBundle::pathForResource("source-tarnwick", "xml");
    EXPECT_TRUE(package.endsWith("/mime/source-tarnwick.xml")) << qPrintable(package);
    EXPECT_EQ(TWBundle::pathForResource("source-tarnwick.xml", ""), package);
    EXPECT_EQ(TWBundle::pathForResource("source-tarnwick", "xml", "mime"), package);
    EXPECT_EQ(TWBundle::pathForResource("no-such-resource", "plist"), "");
}

TEST(Bundle, EnvironmentOverridesTheResourceFolder) {
    const QString folder = qEnvironmentVariable("TMPDIR") + "/resources";
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    // defaultPresets.plist exists at both levels, so the lookup has to choose; deep.txt exists
    // only in sub, so only a search below the top finds it.
    for (const QString& name :
         {folder + "/defaultPresets.plist", folder + "/sub/deep.txt", folder + "/sub/defaultPresets.plist"}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qputenv("TW_RESOURCE_DIR", folder.toLocal8Bit());
    EXPECT_EQ(TWBundle::resourcePath(), folder);
    EXPECT_EQ(TWBundle::pathForResource("defaultPresets", "plist"), folder + "/defaultPresets.plist")
        << "the top level wins over subfolders";
    EXPECT_EQ(TWBundle::pathForResource("deep", "txt"), folder + "/sub/deep.txt");
    // This path leads back to a file that exists, because the folder itself is called "resources".
    // The empty result therefore means that a name with ".." is refused, not that nothing was
    // there.
    EXPECT_EQ(TWBundle::pathForResource("../resources/defaultPresets", "plist"), "");
    EXPECT_EQ(TWBundle::pathForResource("deep", "txt", ".."), "");
    // An override naming a missing folder gives empty paths; there is no fallback to the build
    // tree.
    qputenv("TW_RESOURCE_DIR", (folder + "/absent").toLocal8Bit());
    EXPECT_EQ(TWBundle::resourcePath(), "");
    EXPECT_EQ(TWBundle::pathForResource("defaultPresets", "plist"), "");
    qunsetenv("TW_RESOURCE_DIR");
}

TEST(Bundle, ExecutableAndLibraryFolders) {
    EXPECT_TRUE(TWBundle::executableFolder().endsWith("/tests"));
    EXPECT_TRUE(TWBundle::libraryFolder().endsWith("/lib"));
}

} // namespace
