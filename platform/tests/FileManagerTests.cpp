/*
 * Checks that TWFileManager stores and reads back file attributes, using real items in a temporary
 * folder. Finder information and the resource fork live in a side file next to the item, named
 * "._" plus the item's name, while permissions and dates belong to the item itself. Tests set
 * values through the manager, then read them through it again or look at the side file directly.
 * Values that do not fit are skipped and the call still succeeds; a damaged side file or a missing
 * item makes it fail.
 */
#include "platform/TWAppleDouble.h"
#include "platform/TWFileManager.h"
#include "platform/TWLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Gives each test a new folder holding a ten-byte file and an empty subfolder, which QTemporaryDir
// deletes afterwards. The manager is the shared default one, so what separates the tests is the
// folder. A failed ASSERT in SetUp keeps the test body from running.
class FileManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("hl2_osx");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
        // Closing writes the ten bytes out; the size test counts on them being on disk.
        f.close();
        folder = dir.filePath("Game.app");
        ASSERT_TRUE(QDir().mkdir(folder));
    }
    TWFileManager& manager = TWFileManager::defaultManager();
    QTemporaryDir dir;
    QString file, folder;
};

TEST_F(FileManager, CustomIconWithCreatorAndTypeIsVisibleInTheNextRead) {
    TWError error;
    ASSERT_TRUE(manager.setAttributes({{TWFileHasCustomIcon, true},
                                       {NSFileHFSCreatorCode, qint64(TWFourCharCode("HL2o"))},
                                       {NSFileHFSTypeCode, qint64(TWFourCharCode("APPL"))}},
                                      file, &error))
        << qPrintable(error.description());
    const QVariantMap attributes = manager.attributesOfItemAtPath(file, &error);
    EXPECT_TRUE(TWFileAttributes::fileHasCustomIcon(attributes));
    EXPECT_EQ(TWFileAttributes::fileHFSCreatorCode(attributes), TWFourCharCode("HL2o"));
    EXPECT_EQ(TWFileAttributes::fileHFSTypeCode(attributes), TWFourCharCode("APPL"));
    EXPECT_EQ(TWFileAttributes::fileType(attributes), NSFileTypeRegular);

    // Reading the side file directly shows that the values were stored there. The flags must equal
    // kHasCustomIcon exactly, so setting the two codes may not turn on any other bit.
    TWFinderInfo info;
    ASSERT_TRUE(TWAppleDouble::readFinderInfo(file, &info, nullptr));
    EXPECT_EQ(info.finderFlags(), kHasCustomIcon);
    EXPECT_EQ(info.fileType(), TWFourCharCode("APPL"));
}

TEST_F(FileManager, CodesMayBeGivenAsTheirCharacters) {
    ASSERT_TRUE(
        manager.setAttributes({{NSFileHFSTypeCode, "APPL"}, {NSFileHFSCreatorCode, "MACS"}}, file, nullptr));
    const QVariantMap attributes = manager.attributesOfItemAtPath(file, nullptr);
    EXPECT_EQ(TWFileAttributes::fileHFSTypeCode(attributes), TWFourCharCode("APPL"));
    EXPECT_EQ(TWFileAttributes::fileHFSCreatorCode(attributes), TWFourCharCode("MACS"));
    // Folders have no codes: their Finder information holds a window rectangle there.
    ASSERT_TRUE(manager.setAttributes({{NSFileHFSTypeCode, "APPL"}}, folder, nullptr));
    // The call succeeded for the folder, yet it must not leave a side file, because nothing in the
    // request applied.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._Game.app")));
}

TEST_F(FileManager, LabelOfEightIsRefusedWhileOtherKeysApply) {
    // A valid label comes first, so that the refused 8 can be seen to leave 5 in place instead of
    // resetting it to 0.
    ASSERT_TRUE(manager.setAttributes({{TWFileLabelNumber, 5}}, file, nullptr));
    TWLogCapture log;
    // The refused label is logged but is no failure: the call returns true and the other two keys
    // take effect. The number 1 counts as true for a flag.
    EXPECT_TRUE(manager.setAttributes(
        {{TWFileLabelNumber, 8}, {TWFileIsInvisible, true}, {TWFileNameLocked, 1}}, file, nullptr));
    EXPECT_EQ(log.lines(),
              QStringList({"[TWFileManager setAttributes:ofItemAtPath:error:] Invalid value (8) passed "
                           "for TWFileLabelColor; must be in the range 0 - 7"}));
    const QVariantMap attributes = manager.attributesOfItemAtPath(file, nullptr);
    EXPECT_EQ(TWFileAttributes::fileLabelColor(attributes), 5);
    EXPECT_TRUE(TWFileAttributes::fileIsInvisible(attributes));
    EXPECT_TRUE(TWFileAttributes::fileNameLocked(attributes));

    TWFinderInfo info;
    ASSERT_TRUE(TWAppleDouble::readFinderInfo(file, &info, nullptr));
    // The label sits in three bits just above the lowest one, so 5 is stored as 5 << 1 = 10. Those
    // bits hold 0 to 7; an 8 would become 16 and spill into the next flag.
    EXPECT_EQ(info.finderFlags(), quint16(kIsInvisible | kNameLocked | (5 << 1)));
}

TEST_F(FileManager, FlagsThatDoNotApplyToTheKindChangeNothing) {
    EXPECT_TRUE(
        manager.setAttributes({{TWFileIsStationery, true}, {TWFileIsAliasFile, true}}, folder, nullptr));
    // Stationery and alias flags are for files and the package flag is for folders. Used on the
    // wrong kind they are ignored, and no side file is created for them.
    EXPECT_TRUE(manager.setAttributes({{TWFileIsPackage, true}}, file, nullptr));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._Game.app")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._hl2_osx")));

    const QVariantMap folderAttributes = manager.attributesOfItemAtPath(folder, nullptr);
    EXPECT_FALSE(folderAttributes.contains(TWFileIsStationery));
    EXPECT_FALSE(folderAttributes.contains(TWFileIsAliasFile));
    // The key is present for a folder even while the flag is off. Its absence therefore means
    // "does not apply", not "false".
    EXPECT_TRUE(folderAttributes.contains(TWFileIsPackage));
    const QVariantMap fileAttributes = manager.attributesOfItemAtPath(file, nullptr);
    EXPECT_FALSE(fileAttributes.contains(TWFileIsPackage));
    EXPECT_FALSE(TWFileAttributes::fileIsStationery(fileAttributes));

    ASSERT_TRUE(
        manager.setAttributes({{TWFileIsPackage, true}, {TWFileHasCustomIcon, true}}, folder, nullptr));
    const QVariantMap package = manager.attributesOfItemAtPath(folder, nullptr);
    EXPECT_TRUE(TWFileAttributes::fileIsPackage(package));
    EXPECT_TRUE(TWFileAttributes::fileHasCustomIcon(package));
}

TEST_F(FileManager, ValuesThatAreNotNumbersAreIgnored) {
    // Text is not converted for flags and labels, not even "3", which would be a valid label. Only
    // the type and creator codes accept strings.
    EXPECT_TRUE(manager.setAttributes({{TWFileIsInvisible, "YES"}, {TWFileLabelNumber, "3"}}, file, nullptr));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._hl2_osx")));
}

TEST_F(FileManager, SideFileDisappearsWhenTheInformationIsCleared) {
    ASSERT_TRUE(manager.setAttributes({{TWFileHasCustomIcon, true}, {TWFileLabelNumber, 2}}, file, nullptr));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("._hl2_osx")));
    // With the icon flag off and the label at 0 nothing is left to store, so the side file is
    // deleted, not kept empty. The label then reads as 0, not as missing.
    ASSERT_TRUE(manager.setAttributes({{TWFileHasCustomIcon, false}, {TWFileLabelNumber, 0}}, file, nullptr));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._hl2_osx")));
    EXPECT_EQ(TWFileAttributes::fileLabelColor(manager.attributesOfItemAtPath(file, nullptr)), 0);
}

TEST_F(FileManager, SizeOfAFileIsDataPlusResourceFork) {
    // The file holds 10 bytes of data, so with this fork the reported size must be 296.
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(file, QByteArray(286, 'r'), nullptr));
    EXPECT_EQ(TWFileAttributes::fileSize(manager.attributesOfItemAtPath(file, nullptr)), 10 + 286);
    EXPECT_EQ(TWFileAttributes::fileSize(manager.fileAttributesAtPath(file, false)), 10 + 286);
    const QString link = dir.filePath("link");
    // The link's target is relative and is resolved from the folder that holds the link.
    ASSERT_EQ(symlink("hl2_osx", QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(TWFileAttributes::fileType(manager.fileAttributesAtPath(link, false)), NSFileTypeSymbolicLink);
    // The last argument asks for links to be followed. With true the size covers the target and
    // the target's own side file, again 296; with false the link itself is described.
    EXPECT_EQ(TWFileAttributes::fileSize(manager.fileAttributesAtPath(link, true)), 10 + 286);
}

TEST_F(FileManager, DamagedSideFileIsReportedAndKept) {
    const QString side = dir.filePath("._hl2_osx");
    {
        QFile f(side);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is passed because the data starts with a zero byte, where a plain C string
        // would end. Four escaped bytes and seven letters make 11.
        f.write("\x00\x05\x16\x07garbage", 11);
    }
    TWLogCapture log;
    const QVariantMap attributes = manager.attributesOfItemAtPath(file, nullptr);
    EXPECT_EQ(TWFileAttributes::fileType(attributes), NSFileTypeRegular)
        << "the platform's attributes still come";
    EXPECT_TRUE(
        log.contains("[TWFileManager attributesOfItemAtPath:error:] FSGetCatalogInfo() returned -208"));

    TWError error;
    // Even clearing a flag fails here, since the present information has to be read before it can
    // be changed. The unreadable side file stays as it was, which the size of 11 confirms.
    EXPECT_FALSE(manager.setAttributes({{TWFileHasCustomIcon, false}}, file, &error));
    EXPECT_EQ(error.code, TWSideFileFormatErr);
    EXPECT_TRUE(
        log.contains("[TWFileManager setAttributes:ofItemAtPath:error:] FSGetCatalogInfo() returned -208"));
    EXPECT_EQ(QFileInfo(side).size(), 11);
}

TEST_F(FileManager, StandardAttributesAreSetAfterTheFinderFlags) {
    // A whole number of seconds compares equal even on file systems that store times coarsely.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    TWError error;
    // Ordinary attributes and Finder flags go in one call. Storing the flags must not disturb the
    // permissions or the date, so both have to read back exactly as given.
    ASSERT_TRUE(manager.setAttributes({{NSFilePosixPermissions, 0750},
                                       {NSFileModificationDate, when},
                                       {TWFileIsInvisible, true},
                                       {NSFileExtensionHidden, true}},
                                      file, &error))
        << qPrintable(error.description());
    const QVariantMap attributes = manager.attributesOfItemAtPath(file, nullptr);
    EXPECT_EQ(TWFileAttributes::filePosixPermissions(attributes), 0750);
    EXPECT_EQ(TWFileAttributes::fileModificationDate(attributes), when);
    EXPECT_TRUE(attributes.value(NSFileExtensionHidden).toBool());
    EXPECT_TRUE(TWFileAttributes::fileIsInvisible(attributes));
    EXPECT_EQ(attributes.value(NSFileOwnerAccountID).toLongLong(), qint64(getuid()));
}

TEST_F(FileManager, BadArgumentsAndMissingItems) {
    // An empty set of attributes and a null path are failures, unlike single values that do not
    // fit, which are skipped.
    EXPECT_FALSE(manager.setAttributes({}, file, nullptr));
    EXPECT_FALSE(manager.setAttributes({{TWFileIsInvisible, true}}, QString(), nullptr));
    TWError error;
    EXPECT_FALSE(manager.setAttributes({{TWFileIsInvisible, true}}, dir.filePath("absent"), &error));
    EXPECT_TRUE(manager.attributesOfItemAtPath(dir.filePath("absent"), &error).isEmpty());
    EXPECT_EQ(error.domain, NSCocoaErrorDomain);
    EXPECT_EQ(error.code, NSFileReadNoSuchFileError);
    // A missing label gives NSNotFound because 0 is itself a valid label number.
    EXPECT_EQ(TWFileAttributes::fileLabelColor({}), TWFileAttributes::NSNotFound);
}

TEST_F(FileManager, Deletability) {
    EXPECT_TRUE(manager.isDeletableFileAtPath(file));
    EXPECT_FALSE(manager.isDeletableFileAtPath(dir.filePath("absent")));
    if (geteuid() != 0) { // root may delete anywhere
        // Deleting an item needs write permission on the folder that holds it, so the folder is
        // made read-only and the file is left alone.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        EXPECT_FALSE(manager.isDeletableFileAtPath(file));
        // Write permission has to return, or QTemporaryDir could not remove the contents. The
        // check above is an EXPECT, so this line runs even when it fails.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

} // namespace
