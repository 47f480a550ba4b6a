/*
 * Checks the AppleDouble side file, the "._name" companion that carries Finder information and a
 * resource fork next to a plain file. Some tests build exact byte sequences by hand and compare
 * them with the encoder or feed them to the decoder; others work through the path-based calls on a
 * temporary file. Together they pin down the layout, the rejection of damaged input, the life of
 * the side file through writes, moves and copies, and merging of updates from two threads. A last
 * test covers the byte layout of the Finder information itself.
 */
#include "platform/TWAppleDouble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Writes the most significant byte first, whatever the machine's own order: 0x00051607 gives 00 05
// 16 07.
QByteArray be32(quint32 v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}
QByteArray be16(quint16 v) {
    const char bytes[] = {char(v >> 8), char(v)};
    return QByteArray(bytes, 2);
}

// A file that cannot be opened reads as empty, just like one with no bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure ends this
// helper and marks the test failed, but the caller carries on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A non-zero sample, so writing it requires a side file. Its first ten bytes are spelled out in
// the layout test below.
TWFinderInfo appInfo() {
    TWFinderInfo info;
    info.setFileType(TWFourCharCode("APPL"));
    info.setFileCreator(TWFourCharCode("hl2o"));
    info.setFinderFlags(kHasCustomIcon);
    return info;
}

// Each test gets its own temporary folder holding "game", so its side file is "._game". The folder
// is deleted with the fixture.
class AppleDouble : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("game");
        writeAll(file, "data");
    }
    QTemporaryDir dir;
    QString file;
};

// Builds the expected file byte by byte. The header takes 26 bytes and two entries of 12 bring it
// to 50; 32 bytes of Finder information end at 82, and the 5-byte fork ends the file at 87.
TEST_F(AppleDouble, WrittenFileHasThePublishedLayout) {
    TWAppleDoubleContents contents;
    contents.finderInfo = appInfo();
    contents.resourceFork = QByteArray("FORK!");
    ASSERT_TRUE(TWAppleDouble::write(file, contents, nullptr));
    const QString side = dir.filePath("._game");
    ASSERT_EQ(TWAppleDouble::sidePathForPath(file), side);

    QByteArray expected;
    expected += QByteArray::fromHex("00051607"); // magic
    expected += QByteArray::fromHex("00020000"); // version 2
    expected += QByteArray(16, '\0');            // filler
    expected += be16(2);                         // two entries
    expected += be32(9) + be32(50) + be32(32);   // Finder information at 26 + 2 * 12
    expected += be32(2) + be32(82) + be32(5);    // resource fork right after it, last
    // Type, creator and flags fill 4 + 4 + 2 = 10 bytes, and the 22 zeros that follow complete the
    // 32.
    expected +=
        QByteArray::fromHex("4150504c") + QByteArray::fromHex("686c326f") + QByteArray::fromHex("0400");
    expected += QByteArray(22, '\0');
    expected += "FORK!";
    // Compared as hex, so a mismatch prints readable bytes.
    EXPECT_EQ(readAll(side).toHex(), expected.toHex());

    TWAppleDoubleContents back;
    // Reading back must restore equal contents, which checks the decoder against the same bytes.
    ASSERT_TRUE(TWAppleDouble::read(file, &back, nullptr));
    EXPECT_EQ(back, contents);
}

TEST_F(AppleDouble, MissingSideFileReadsEmptyAndEmptyContentsRemoveIt) {
    TWAppleDoubleContents contents;
    // A file without a side file is not an error: the read succeeds with empty contents.
    ASSERT_TRUE(TWAppleDouble::read(file, &contents, nullptr));
    EXPECT_TRUE(contents.isEmpty());

    ASSERT_TRUE(TWAppleDouble::writeFinderInfo(file, appInfo(), nullptr));
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(file, "fork", nullptr));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("._game")));
    EXPECT_EQ(TWAppleDouble::resourceForkSize(file, nullptr), 4);

    // All-zero Finder information counts as none. The side file may go away when the fork is empty
    // too, which the next write brings about.
    ASSERT_TRUE(TWAppleDouble::writeFinderInfo(file, TWFinderInfo(), nullptr));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("._game"))) << "the fork still needs the side file";
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(file, {}, nullptr));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._game")));
}

TEST_F(AppleDouble, ReadsTheSystemsOwnLayoutWithAttributeBlockAndName) {
    // The layout the system writes on foreign volumes: "Mac OS X" filler, a long Finder entry
    // with an attribute block, an empty resource fork at the end.
    QByteArray bytes = QByteArray::fromHex("0005160700020000") + QByteArray("Mac OS X        ") + be16(2);
    // The Finder entry starts at 0x32 = 50 and is 0x100 - 0x32 = 206 bytes long, far more than the
    // 32 bytes of Finder information. The decoder has to take the front part and accept the rest.
    bytes += be32(9) + be32(0x32) + be32(0x100 - 0x32);
    bytes += be32(2) + be32(0x100) + be32(3);
    TWFinderInfo info = appInfo();
    bytes += info.bytes();
    // Two bytes of padding put "ATTR" at 50 + 32 + 2 = 84. The next line fills with zeros up to
    // 256, where the fork's entry points.
    bytes += QByteArray(2, '\0') + QByteArray("ATTR");
    bytes += QByteArray(0x100 - bytes.size(), '\0');
    bytes += "abc";
    writeAll(dir.filePath("._game"), bytes);

    TWAppleDoubleContents contents;
    TWError error;
    ASSERT_TRUE(TWAppleDouble::read(file, &contents, &error)) << qPrintable(error.description());
    EXPECT_EQ(contents.finderInfo, info);
    EXPECT_EQ(contents.resourceFork, "abc");

    // Rewriting keeps the information and the fork.
    TWFinderInfo changed = info;
    changed.setFinderFlags(kHasCustomIcon | kIsInvisible);
    ASSERT_TRUE(TWAppleDouble::writeFinderInfo(file, changed, nullptr));
    ASSERT_TRUE(TWAppleDouble::read(file, &contents, nullptr));
    EXPECT_EQ(contents.finderInfo, changed);
    EXPECT_EQ(contents.resourceFork, "abc");
}

// Changing the fork has to read the existing file, replace one part and write everything back.
// Entries of other kinds, here a comment and a real name, must come through that unchanged.
TEST_F(AppleDouble, OtherEntriesSurviveARewrite) {
    TWAppleDoubleContents contents;
    contents.finderInfo = appInfo();
    contents.otherEntries = {{TWAppleDoubleCommentEntry, "a comment"}, {TWAppleDoubleRealNameEntry, "game"}};
    ASSERT_TRUE(TWAppleDouble::write(file, contents, nullptr));
    ASSERT_TRUE(TWAppleDouble::writeResourceFork(file, "rsrc", nullptr));
    TWAppleDoubleContents back;
    ASSERT_TRUE(TWAppleDouble::read(file, &back, nullptr));
    EXPECT_EQ(back.otherEntries, contents.otherEntries);
    EXPECT_EQ(back.resourceFork, "rsrc");
}

// The fork is the last block and the header states its length, so even a file one byte short
// points past its end. Length 0 is an error for decode as well, unlike a missing side file for
// read.
TEST_F(AppleDouble, EveryTruncationIsAnError) {
    TWAppleDoubleContents contents;
    contents.finderInfo = appInfo();
    contents.resourceFork = QByteArray(40, 'r');
    const QByteArray whole = TWAppleDouble::encode(contents);
    for (qsizetype length = 0; length < whole.size(); ++length) {
        TWAppleDoubleContents out;
        TWError error;
        EXPECT_FALSE(TWAppleDouble::decode(whole.left(length), &out, &error)) << length;
        EXPECT_EQ(error.domain, NSOSStatusErrorDomain);
        EXPECT_EQ(error.code, TWSideFileFormatErr);
    }
}

TEST_F(AppleDouble, GarbledHeadersAreErrors) {
    TWAppleDoubleContents contents;
    contents.finderInfo = appInfo();
    contents.resourceFork = "fork";
    // Field positions for the patches: magic 0, version 4, count 24; first entry ID 26, offset 30,
    // length 34; second entry ID 38, offset 42, length 46.
    const QByteArray good = TWAppleDouble::encode(contents); // entries at 26 (id 9) and 38 (id 2)
    // Patches a fresh copy and keeps its size, so each case differs from the good file in one
    // place.
    auto patched = [&](qsizetype at, const QByteArray& bytes) {
        return QByteArray(good).replace(at, bytes.size(), bytes);
    };
    // Some cases aim at arithmetic: 0xFFFFFFF0 + 0x20 is 0x100000010, which would wrap to 0x10 in
    // 32 bits and look valid. Offset 60 lands inside the Finder block at 50 to 82, and a length of
    // 16 is less than the 32 bytes that block needs.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"wrong magic", patched(0, be32(0x00051600))},
        {"unknown version", patched(4, be32(0x00030000))},
        {"entry count past the end", patched(24, be16(0xFFFF))},
        {"entry ID 0", patched(26, be32(0))},
        {"offset inside the header", patched(30, be32(10))},
        {"length past the end", patched(46, be32(0xFFFFFFF0))},
        {"offset past the end", patched(42, be32(0x7FFFFFFF))},
        {"offset + length past 32 bits", patched(38 + 4, be32(0xFFFFFFF0) + be32(0x20))},
        {"overlapping entries", patched(42, be32(60))},
        {"short Finder information", patched(34, be32(16))},
    };
    for (const auto& c : cases) {
        TWAppleDoubleContents out;
        TWError error;
        EXPECT_FALSE(TWAppleDouble::decode(c.bytes, &out, &error)) << c.what;
        EXPECT_EQ(error.code, TWSideFileFormatErr) << c.what;
    }
    TWAppleDoubleContents out;
    // The unpatched bytes must decode, or the rejections above would prove nothing about the
    // patches.
    EXPECT_TRUE(TWAppleDouble::decode(good, &out, nullptr));
}

TEST_F(AppleDouble, LargestEntryTableDecodes) {
    // 65535 one-byte entries: overlap checks must not grow with the square of the count.
    constexpr int count = 0xFFFF;
    // The data begins after the whole table, at 26 + 12 * 65535 = 786446.
    const qint64 dataStart = 26 + 12 * qint64(count);
    QByteArray bytes = QByteArray::fromHex("0005160700020000") + QByteArray(16, '\0') + be16(count);
    // IDs start at 100, clear of 9 and 2, so all the entries end up in otherEntries. Each one owns
    // the single byte after its predecessor's, so they touch without overlapping.
    for (int i = 0; i < count; ++i)
        bytes += be32(100 + i) + be32(quint32(dataStart + i)) + be32(1);
    bytes += QByteArray(count, 'e');
    TWAppleDoubleContents contents;
    TWError error;
    ASSERT_TRUE(TWAppleDouble::decode(bytes, &contents, &error)) << qPrintable(error.description());
    EXPECT_EQ(contents.otherEntries.size(), count);

    // Rewrites the offset field, 4 bytes into the last entry, to claim the first entry's byte. The
    // two are at opposite ends of the table, so comparing table neighbours alone would miss it.
    bytes.replace(26 + 12 * (count - 1) + 4, 4, be32(quint32(dataStart))); // last overlaps the first
    EXPECT_FALSE(TWAppleDouble::decode(bytes, &contents, &error));
    // contents still held the 65535 entries of the successful decode, so this also shows that a
    // failure clears the output.
    EXPECT_TRUE(contents.isEmpty()) << "nothing is handed out from a damaged file";
}

TEST_F(AppleDouble, DamagedSideFileIsNeverReplaced) {
    const QString side = dir.filePath("._game");
    // 8 + 10 = 18 bytes: the magic and version are right, but the 26-byte header is cut short.
    const QByteArray damaged = QByteArray::fromHex("0005160700020000") + QByteArray(10, 'x');
    writeAll(side, damaged);

    TWFinderInfo info;
    TWError error;
    EXPECT_FALSE(TWAppleDouble::readFinderInfo(file, &info, &error));
    EXPECT_EQ(error.code, TWSideFileFormatErr);
    // The error must name the side file, not the file the caller passed in.
    EXPECT_EQ(error.userInfo.value(NSFilePathErrorKey).toString(), side);

    // Writers have to fail as well: replacing a file they cannot parse would discard whatever it
    // still holds.
    EXPECT_FALSE(TWAppleDouble::writeFinderInfo(file, appInfo(), &error));
    EXPECT_FALSE(TWAppleDouble::writeFinderInfo(file, TWFinderInfo(), &error))
        << "clearing must not delete it";
    EXPECT_FALSE(TWAppleDouble::writeResourceFork(file, {}, &error));
    // -1 marks failure, leaving 0 free for an item with no fork.
    EXPECT_EQ(TWAppleDouble::resourceForkSize(file, &error), -1);
    EXPECT_EQ(readAll(side), damaged);

    ASSERT_TRUE(TWAppleDouble::removeSideFile(file, nullptr)); // explicit removal is the way out
    EXPECT_TRUE(TWAppleDouble::writeFinderInfo(file, appInfo(), nullptr));
}

// A folder in the side file's place is reported as a format error, and the output pointer may be
// null. Writing for an item that does not exist gives fnfErr and must not leave a stray side file.
TEST_F(AppleDouble, SideFileThatIsAFolderOrMissingItem) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("._game"));
    TWError error;
    EXPECT_FALSE(TWAppleDouble::readFinderInfo(file, nullptr, &error));
    EXPECT_EQ(error.code, TWSideFileFormatErr);

    EXPECT_FALSE(TWAppleDouble::writeFinderInfo(dir.filePath("absent"), appInfo(), &error));
    EXPECT_EQ(error.code, fnfErr);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._absent")));
}

TEST_F(AppleDouble, MoveAndCopyCarryTheSideFile) {
    ASSERT_TRUE(TWAppleDouble::writeFinderInfo(file, appInfo(), nullptr));
    const QString copy = dir.filePath("copy");
    writeAll(copy, "data");
    ASSERT_TRUE(TWAppleDouble::copySideFile(file, copy, nullptr));
    TWFinderInfo info;
    ASSERT_TRUE(TWAppleDouble::readFinderInfo(copy, &info, nullptr));
    EXPECT_EQ(info, appInfo());

    const QString moved = dir.filePath("moved");
    // The rename moves the data file alone, so the side file is carried over in a second step,
    // when the old path no longer has a data file.
    ASSERT_TRUE(QFile::rename(file, moved));
    ASSERT_TRUE(TWAppleDouble::moveSideFile(file, moved, nullptr));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("._game")));
    ASSERT_TRUE(TWAppleDouble::readFinderInfo(moved, &info, nullptr));
    EXPECT_EQ(info, appInfo());
}

// Each thread updates one half of the same side file. Every update is a read, a change and a
// write, so without locking around all three a thread could write back a stale copy of the other's
// half.
TEST_F(AppleDouble, ChangesFromTwoThreadsAreBothKept) {
    std::unique_ptr<QThread> info(QThread::create([this] {
        for (int i = 0; i < 12; ++i) {
            TWFinderInfo changed = appInfo();
            changed.setFinderFlags(quint16(i));
            TWAppleDouble::writeFinderInfo(file, changed, nullptr);
        }
    }));
    std::unique_ptr<QThread> fork(QThread::create([this] {
        for (int i = 0; i < 12; ++i)
            TWAppleDouble::writeResourceFork(file, QByteArray(i + 1, 'f'), nullptr);
    }));
    info->start();
    fork->start();
    // Both threads must finish before the read. The last pass has i = 11, hence the flags value 11
    // and a fork of 12 bytes.
    info->wait();
    fork->wait();
    TWAppleDoubleContents contents;
    ASSERT_TRUE(TWAppleDouble::read(file, &contents, nullptr));
    EXPECT_EQ(contents.finderInfo.finderFlags(), 11);
    EXPECT_EQ(contents.resourceFork.size(), 12);
}

// Type sits at 0, creator at 4, flags at 8 and extended flags at 24. The value 0x8421 shows a byte
// swap at once, since it would appear as 2184.
TEST(FinderInfo, FieldsAreBigEndianAtTheirOffsets) {
    TWFinderInfo info;
    EXPECT_TRUE(info.isZero());
    info.setFileType(TWFourCharCode("TEXT"));
    info.setFileCreator(TWFourCharCode("ttxt"));
    info.setFinderFlags(0x8421);
    info.setExtendedFinderFlags(0x0080);
    EXPECT_EQ(info.bytes().left(10).toHex(), "5445585474747874"
                                             "8421");
    EXPECT_EQ(info.bytes().mid(24, 2).toHex(), "0080");
    // Input of another length is accepted: bytes past the 32 are dropped, and a 4-byte input still
    // yields its file type.
    EXPECT_EQ(TWFinderInfo(info.bytes() + "extra"), info);
    EXPECT_EQ(TWFinderInfo(QByteArray("TEXT")).fileType(), TWFourCharCode("TEXT"));
}

} // namespace
