// Resource files over real files: the fork in the AppleDouble side file or in the data fork.
#include "platform/TWAppleDouble.h"
#include "platform/TWFileManager.h"
#include "platform/TWLog.h"
#include "resources/ResourceForkFormat.h"
#include "resources/TWResourceFile.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::Steam::writeBytes;

namespace {

// In these tests plistResource() finds the plst resource with ID 0, and customIconResource() finds
// the icns resource with ID -16455.
constexpr uint32_t kPlst = TWFourCharCode("plst");
constexpr uint32_t kIcns = TWFourCharCode("icns");

// A file that cannot be opened gives an empty array, just as an empty file does, so callers check
// the size or compare the contents.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each byte passes through uint8_t first, because a signed char such as 0x8E would otherwise
// spread its sign bit over the higher bytes. The bytes 00 05 16 07 give 0x00051607. The caller
// must make sure that four bytes exist at this position.
uint32_t be32(const QByteArray& b, qsizetype at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
uint16_t be16(const QByteArray& b, qsizetype at) {
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

// The bytes of one entry of an AppleDouble file, found through its descriptor.
std::optional<QByteArray> appleDoubleEntry(const QByteArray& file, uint32_t id) {
    // An AppleDouble header takes 26 bytes: magic number, version, 16 filler bytes and the entry
    // count at offset 24.
    if (file.size() < 26) return std::nullopt;
    const int count = be16(file, 24);
    for (int i = 0; i < count; ++i) {
        // Descriptors follow the header, 12 bytes apiece: ID, offset, length. The second one
        // therefore starts at 26 + 12 = 38.
        const qsizetype at = 26 + 12 * i;
        if (at + 12 > file.size()) return std::nullopt;
        // The first descriptor with this ID wins. If its length runs past the end of the file,
        // mid() returns just the bytes that are there.
        if (be32(file, at) == id) return file.mid(be32(file, at + 4), be32(file, at + 8));
    }
    return std::nullopt;
}

// Every test gets its own temporary folder, deleted along with the fixture, so no side file
// carries over from one test to the next.
class ResourceFileTest : public testing::Test {
protected:
    // The default content "data" is not a valid resource fork, so a test has to supply a fork in
    // one place or the other before a read-only open can succeed.
    QString file(const QString& name, const QByteArray& data = QByteArrayLiteral("data")) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeBytes(path, data));
        return path;
    }
    QString side(const QString& path) { return TWAppleDouble::sidePathForPath(path); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ResourceFileTest, UpdatingAFileWithoutForkCreatesAnEmptyForkInThePublishedLayout) {
    const QString path = file(QStringLiteral("plain"));
    TWError error;
    auto resources = TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, &error);
    ASSERT_TRUE(resources) << error.description().toStdString();
    // The reference is positive while the file is open and goes back to 0 on closing.
    EXPECT_GT(resources->fileReference(), 0);
    EXPECT_EQ(resources->fork(), TWResourceForkResource);
    EXPECT_EQ(resources->permission(), TWResourceReadWrite);
    EXPECT_EQ(resources->plistResource(), nullptr);
    EXPECT_EQ(resources->customIconResource(), nullptr);
    resources->closeResourceFile();
    EXPECT_EQ(resources->fileReference(), 0);

    const QByteArray sideFile = readAll(side(path));
    ASSERT_GE(sideFile.size(), 26);
    // The magic number 00051607 is followed by version 00020000.
    EXPECT_EQ(sideFile.left(8).toHex(), QByteArray("0005160700020000"));
    // Entry ID 2 is the resource fork.
    const auto fork = appleDoubleEntry(sideFile, 2);
    ASSERT_TRUE(fork);
    EXPECT_EQ(fork->toHex(), Gamewarden::serializeResourceFork({})->toHex());
    // The header area takes 256 bytes, there is no resource data, and an empty map takes 30: 28
    // fixed bytes plus the 2-byte type count. That makes 286.
    EXPECT_EQ(fork->size(), 286);
    EXPECT_EQ(readAll(path), QByteArrayLiteral("data")); // the data fork is untouched
}

TEST_F(ResourceFileTest, ForkClaimingAMapBeyondItsEndIsRejectedWith4998AndNotTouched) {
    const QString path = file(QStringLiteral("corrupt"));
    QByteArray fork = *Gamewarden::serializeResourceFork({});
    // Byte 15 is the low byte of the map length at offset 12. The true length is 30; with 0x60, or
    // 96, the map would end at 256 + 96 = 352, well past the fork's 286 bytes.
    fork[15] = char(0x60); // map length 0x60: beyond the fork's end
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(path, fork, nullptr));
    const QByteArray before = readAll(side(path));

    TWLogCapture log;
    TWError error;
    EXPECT_FALSE(TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, &error));
    EXPECT_EQ(error.domain, TWResourceFileErrorDomain);
    // Opening reports the class's own domain and code, while the sanity check behind it returns
    // -199. That number appears in the log but not in the TWError.
    EXPECT_EQ(error.code, 4998);
    EXPECT_TRUE(log.contains(QStringLiteral("TWCheckResourceFileSanity() returned err == -199")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("file appears to be a corrupt resource file and will not be opened...")));
    // The file was asked for with write access, so this shows that a rejected fork is left byte
    // for byte as it was.
    EXPECT_EQ(readAll(side(path)), before);

    // Starts out true so that the false below must have been written by the call.
    bool sane = true;
    EXPECT_EQ(TWCheckResourceFileSanity(path, TWResourceForkResource, &sane), -199);
    EXPECT_FALSE(sane);
}

// Three outcomes have to be told apart: a return of 0 with sane false means there is no resource
// file to judge, a nonzero return means a damaged one, and sane true means it can be opened.
TEST_F(ResourceFileTest, SanityCheckOfAMissingFileOrEmptyForkIsNotSaneWithoutError) {
    bool sane = true;
    EXPECT_EQ(
        TWCheckResourceFileSanity(dir.filePath(QStringLiteral("missing")), TWResourceForkResource, &sane), 0);
    EXPECT_FALSE(sane);
    // Set back to true, or the result of the first call would make the second check pass by
    // itself.
    sane = true;
    EXPECT_EQ(TWCheckResourceFileSanity(file(QStringLiteral("plain")), TWResourceForkResource, &sane), 0);
    EXPECT_FALSE(sane);
}

TEST_F(ResourceFileTest, AddingReplacesTheSameTypeAndIDAndRemovingAMissingResourceSucceeds) {
    // The scope ends the writing object before the file is reopened. No save is called explicitly,
    // so the changes must have reached the disk by then.
    const QString path = file(QStringLiteral("game"));
    {
        auto resources =
            TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, nullptr);
        ASSERT_TRUE(resources);
        auto first = TWResource::initWithType(kPlst, QByteArrayLiteral("one"), 0, QString(), 1, 0, true,
                                              false, nullptr);
        // Same type and ID as the first, so it takes that one's place and "two" is what remains.
        auto second = TWResource::initWithType(kPlst, QByteArrayLiteral("two"), 0, QString(), 1, 0, true,
                                               false, nullptr);
        auto icon = TWResource::initWithType(kIcns, QByteArrayLiteral("icon"), -16455, QStringLiteral("Café"),
                                             1, 0, true, true, nullptr);
        EXPECT_TRUE(resources->addResource(first.get(), nullptr));
        EXPECT_TRUE(resources->addResource(second.get(), nullptr));
        EXPECT_TRUE(resources->addResource(icon.get(), nullptr));
        // Removing something that is not there counts as success, so callers need not look for it
        // first.
        EXPECT_TRUE(resources->removeDataForResourceType(kIcns, 128, nullptr)); // never existed
        EXPECT_EQ(resources->dataForResourceType(kPlst, 0, nullptr), QByteArrayLiteral("two"));
    }
    auto reopened = TWResourceFile::initWithContentsOfFile(path, nullptr);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->permission(), TWResourceReadOnly);
    ASSERT_NE(reopened->plistResource(), nullptr);
    EXPECT_EQ(reopened->plistResource()->resourceData(), QByteArrayLiteral("two"));
    // Indexes start at 1. The replaced resource leaves no second plst behind.
    EXPECT_EQ(reopened->plistResource()->resourceIndex(), 1);
    ASSERT_NE(reopened->customIconResource(), nullptr);
    EXPECT_EQ(reopened->customIconResource()->resourceID(), -16455);
    EXPECT_EQ(reopened->customIconResource()->resourceName(), QStringLiteral("Café"));
    EXPECT_EQ(reopened->customIconResource()->resourceSize(), 4);

    // Parses the fork straight from the side file, so the count of 2 does not depend on what
    // TWResourceFile chooses to show.
    const auto parsed = Gamewarden::parseResourceFork(*appleDoubleEntry(readAll(side(path)), 2));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->resources.size(), 2u);
    // On disk é is the single byte 0x8E, not the two bytes of UTF-8, and the name read back above
    // has been converted to Unicode again.
    EXPECT_EQ(parsed->resources[1].name, QByteArray("Caf\x8E")); // Mac OS Roman é
}

TEST_F(ResourceFileTest, ReadOnlyFileRefusesChanges) {
    const QString path = file(QStringLiteral("game"));
    // Creates an empty fork and closes it at once, as the result is not kept. Without it the
    // read-only open would find nothing but the text "data" and fail.
    ASSERT_TRUE(TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, nullptr));
    auto resources = TWResourceFile::initWithContentsOfFile(path, nullptr);
    ASSERT_TRUE(resources);
    auto resource =
        TWResource::initWithType(kPlst, QByteArrayLiteral("x"), 0, QString(), 1, 0, true, false, nullptr);
    EXPECT_FALSE(resources->addResource(resource.get(), nullptr));
    EXPECT_FALSE(resources->removeResource(resource.get(), nullptr));
    EXPECT_FALSE(resources->addResource(nullptr, nullptr));
}

TEST_F(ResourceFileTest, AutomaticChoiceOpensTheDataForkWhenOnlyItHasContent) {
    // The serialized fork is the file's ordinary content and no side file exists, so choosing
    // automatically must settle on the data fork.
    const QString path = file(QStringLiteral("data-fork.rsrc"),
                              *Gamewarden::serializeResourceFork(
                                  {0, {{kPlst, 0, std::nullopt, 0, QByteArrayLiteral("in the data fork")}}}));
    auto resources = TWResourceFile::initWithContentsOfFile(path, nullptr);
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->fork(), TWResourceForkData);
    ASSERT_NE(resources->plistResource(), nullptr);
    EXPECT_EQ(resources->plistResource()->resourceData(), QByteArrayLiteral("in the data fork"));
    // Reading must not leave a side file behind.
    EXPECT_FALSE(QFile::exists(side(path)));
}

TEST_F(ResourceFileTest, ReadOnlyOpenOfAMissingFileFailsAsNotFound) {
    const QString path = dir.filePath(QStringLiteral("not-yet"));
    TWError error;
    EXPECT_FALSE(TWResourceFile::initWithContentsOfFile(path, &error)); // nothing to open read only
    EXPECT_EQ(error.domain, NSOSStatusErrorDomain);
    // -43 is the classic Mac OS "file not found" status, reported in the system's error domain and
    // not in the class's own.
    EXPECT_EQ(error.code, -43);
}

TEST_F(ResourceFileTest, CorruptDataForkIsReportedAsADataforkBasedFile) {
    // With no side file the data fork is tried, and plain text fails the sanity check there.
    const QString path = file(QStringLiteral("text"), QByteArrayLiteral("this is no resource file at all"));
    TWLogCapture log;
    TWError error;
    EXPECT_FALSE(TWResourceFile::initWithContentsOfFile(path, &error));
    // The code is the same as for a damaged resource fork, so it takes the log message to tell
    // which fork was at fault.
    EXPECT_EQ(error.code, 4998);
    EXPECT_TRUE(log.contains(QStringLiteral("corrupt datafork-based resource file")));
}

TEST_F(ResourceFileTest, ReadWriteRefusedFallsBackToReadOnly) {
    const QString path = file(QStringLiteral("locked"));
    // The side file has to exist before it can be locked. It is the one made immutable, since that
    // is where the resource fork is stored.
    ASSERT_TRUE(TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, nullptr));
    // Even root cannot write an immutable file; without that flag this case cannot be made.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), side(path)}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    TWLogCapture log;
    TWError error;
    auto resources = TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, &error);
    // Cleared straight after the open and ahead of the assertions: a failed ASSERT leaves the test
    // at once, and an immutable file would keep the temporary folder from being deleted.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), side(path)});
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->permission(), TWResourceReadOnly);
    EXPECT_TRUE(log.contains(QStringLiteral("will retry with Read-Only access...")));
    auto resource =
        TWResource::initWithType(kPlst, QByteArrayLiteral("x"), 0, QString(), 1, 0, true, false, nullptr);
    // The side file is writable again by now, yet the change is refused: the access settled at
    // opening holds for the life of the object.
    EXPECT_FALSE(resources->addResource(resource.get(), nullptr));
}

TEST_F(ResourceFileTest, SettersMarkTheResourceChangedAndDataSetsTheSize) {
    auto resource =
        TWResource::initWithType(kPlst, QByteArrayLiteral("abc"), 0, QString(), 1, 0, false, false, nullptr);
    ASSERT_TRUE(resource);
    EXPECT_FALSE(resource->resChanged());
    // Replacing "abc" with "abcdef" also moves the size from 3 to 6; the caller does not set it
    // separately.
    resource->setResourceData(QByteArrayLiteral("abcdef"));
    EXPECT_TRUE(resource->resChanged());
    EXPECT_EQ(resource->resourceSize(), 6);
    // Clears the mark left by the data change, so that the next check shows the effect of
    // setResourceID() alone.
    resource->setResChanged(false);
    resource->setResourceID(7);
    EXPECT_TRUE(resource->resChanged());
}

TEST_F(ResourceFileTest, GarbledSideFileIsReportedAndNeverReplaced) {
    const QString path = file(QStringLiteral("garbled"));
    // Magic number and version are right, but 8 + 10 = 18 bytes fall short of the 26-byte header.
    // The literal keeps its zero bytes, because its size comes from the array and not from a
    // terminator.
    ASSERT_TRUE(writeBytes(side(path), QByteArrayLiteral("\x00\x05\x16\x07\x00\x02\x00\x00 cut short")));
    const QByteArray before = readAll(side(path));
    TWError error;
    EXPECT_FALSE(TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, &error));
    EXPECT_EQ(error.domain, NSOSStatusErrorDomain);
    // A broken side file and a broken fork inside a readable one are different errors: this one
    // carries the system domain and TWSideFileFormatErr, the other 4998 in the class's own domain.
    EXPECT_EQ(error.code, TWSideFileFormatErr);
    // The side file may still hold something worth keeping, so an open for updating must not
    // replace it with a new empty one.
    EXPECT_EQ(readAll(side(path)), before);
}

TEST_F(ResourceFileTest, SideFileOfASmallKnownCaseMatchesThePublishedLayouts) {
    const QString path = file(QStringLiteral("known"));
    {
        auto resources =
            TWResourceFile::initForUpdatingWithContentsOfFile(path, TWResourceForkResource, nullptr);
        ASSERT_TRUE(resources);
        ASSERT_TRUE(resources->addData(QByteArrayLiteral("AB"), kPlst, 0, QString(), nullptr));
        // The fork is written and the object gone before the attributes are set, so the second
        // writer has to keep the fork already in the side file.
        ASSERT_TRUE(resources->saveChanges(nullptr));
    }
    ASSERT_TRUE(
        TWFileManager::defaultManager().setAttributes({{NSFileHFSCreatorCode, qint64(TWFourCharCode("VHL2"))},
                                                       {NSFileHFSTypeCode, qint64(TWFourCharCode("APPL"))},
                                                       {TWFileHasCustomIcon, true}},
                                                      path, nullptr));
    // The resource fork, written out by hand: header, 240 reserved bytes, one length-prefixed
    // block, then the map (header copy, handle, reference number, attributes, type list at 28,
    // name list at 50, one type with one reference, no names).
    TestSupport::ByteWriter fork;
    // Data starts at 256 and takes 4 + 2 = 6 bytes, so the map starts at 262. The map is 50 bytes
    // long: 28 fixed, 2 for the type count, 8 for the type and 12 for its reference.
    fork.be32(256).be32(262).be32(6).be32(50).zeros(240);
    fork.be32(2).raw("AB");
    // The name list offset, 50, equals the map length, since there are no names to store.
    fork.be32(256).be32(262).be32(6).be32(50).be32(0).be16(0).be16(0).be16(28).be16(50);
    // Counts are stored less one, so both zeros mean one. The 10 is the distance from the type
    // list to the references: 2 bytes of count plus one 8-byte type entry.
    fork.be16(0).raw("plst").be16(0).be16(10);
    // Resource ID 0, then 0xFFFF for "no name", then attributes and data offset sharing four
    // bytes, then a handle field that is zero on disk.
    fork.be16(0).be16(0xFFFF).be32(0).be32(0);
    const QByteArray expectedFork(reinterpret_cast<const char*>(fork.bytes().data()), qsizetype(fork.size()));

    const QByteArray sideFile = readAll(side(path));
    // 24 is two descriptors of 12 bytes; the reads below need them to be present.
    ASSERT_GE(sideFile.size(), 26 + 24);
    EXPECT_EQ(sideFile.left(8).toHex(), QByteArray("0005160700020000")); // AppleDouble, version 2
    EXPECT_EQ(be16(sideFile, 24), 2);                                    // two entries
    EXPECT_EQ(be32(sideFile, 26), 9u);                                   // Finder information first
    EXPECT_EQ(be32(sideFile, 38), 2u);                                   // resource fork last
    // The first descriptor starts at 26, putting its offset field at 30 and its length at 34. The
    // second starts at 38, with the same fields at 42 and 46.
    const uint32_t finderOffset = be32(sideFile, 30), finderLength = be32(sideFile, 34);
    const uint32_t forkOffset = be32(sideFile, 42), forkLength = be32(sideFile, 46);
    EXPECT_GE(finderOffset, 26u + 24u);
    // A lower bound only: the entry may be longer than the 32 bytes of Finder information compared
    // below.
    EXPECT_GE(finderLength, 32u);
    EXPECT_LE(finderOffset + finderLength, forkOffset);
    EXPECT_EQ(forkLength, uint32_t(expectedFork.size()));
    // The fork ends exactly where the file ends, with no padding or further entry after it.
    EXPECT_EQ(qsizetype(forkOffset + forkLength), sideFile.size());
    QByteArray finder = sideFile.mid(finderOffset, 32);
    // Type APPL comes before creator VHL2, whatever order the attributes were given in. 0400 is
    // the Finder's custom icon flag, and the remaining bytes stay zero.
    EXPECT_EQ(finder.toHex(), QByteArray("4150504c"
                                         "56484c32"
                                         "0400"
                                         "000000000000"
                                         "00000000000000000000000000000000"));
    EXPECT_EQ(sideFile.mid(forkOffset, forkLength).toHex(), expectedFork.toHex());
}
