/*
 * Runs the path helpers against real files in a temporary directory that each fixture object owns
 * and removes. The tests create files with touch, build paths with at, and then rename or delete
 * items to see how names, references and alias records react. The alias test is one sequence in
 * which each step depends on the files left by the step before. Expected alias results are
 * canonical paths, because the temporary directory may itself lie behind a symbolic link.
 */
#include "platform/TWLog.h"
#include "shared/TWPathAdditions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace TWAdditions;

namespace {

// An ASSERT returns only from this helper, so after a failure the calling test is marked failed
// but carries on. An existing file is truncated.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
}

class PathAdditions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(PathAdditions, UniqueFilenames) {
    // The number goes before the last extension and rises until the name is free. A positive
    // number already after the last hyphen is counted on, so report-7 becomes report-8; zero does
    // not count as one, so v-0 becomes v-0-1. In "x--2" only the last hyphen belongs to the
    // number.
    const struct {
        QStringList existing;
        QString asked;
        QString result;
    } cases[] = {
        {{}, "report.txt", "report.txt"},
        {{"report.txt"}, "report.txt", "report-1.txt"},
        {{"report.txt", "report-1.txt", "report-2.txt"}, "report.txt", "report-3.txt"},
        {{"report-7.txt"}, "report-7.txt", "report-8.txt"},
        {{"report-7.txt", "report-8.txt"}, "report-7.txt", "report-9.txt"},
        {{"Extracted/"}, "Extracted", "Extracted-1"},
        {{"a-b.txt"}, "a-b.txt", "a-b-1.txt"},
        {{"v-0.txt"}, "v-0.txt", "v-0-1.txt"},
        {{"v-3x.txt"}, "v-3x.txt", "v-4.txt"}, // leading digits count
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-1.gz"},
        {{"Makefile"}, "Makefile", "Makefile-1"},
        {{"name."}, "name.", "name-1"}, // an empty extension adds no dot
        {{"-5"}, "-5", "-6"},
        {{"x--2"}, "x--2", "x--3"},
    };
    for (const auto& c : cases) {
        // A fresh directory per case keeps names from one case from being taken in the next.
        QTemporaryDir scratch;
        for (const QString& name : c.existing) {
            // A trailing slash in the table asks for a directory instead of a file.
            if (name.endsWith('/'))
                ASSERT_TRUE(QDir(scratch.path()).mkdir(name.chopped(1)));
            else
                touch(scratch.filePath(name));
        }
        EXPECT_EQ(stringByAssuringUniqueFilename(scratch.filePath(c.asked)), scratch.filePath(c.result))
            << qPrintable(c.asked);
    }
}

TEST_F(PathAdditions, DanglingLinkCountsAsTaken) {
    // An existence check that follows links would report this name as free, though creating
    // something there would hit the link.
    ASSERT_EQ(symlink("/nonexistent/target", QFile::encodeName(at("link")).constData()), 0);
    EXPECT_EQ(stringByAssuringUniqueFilename(at("link")), at("link-1"));
}

TEST_F(PathAdditions, DisplayPathIsTheCleanAbsolutePathOfSomethingThatExists) {
    touch(at("file.txt"));
    EXPECT_EQ(displayPath(at("file.txt")), QDir::cleanPath(at("file.txt")));
    EXPECT_EQ(displayPath(dir.path() + "//./file.txt"), QDir::cleanPath(at("file.txt")));
    EXPECT_EQ(displayPath("/"), "/");
    EXPECT_EQ(displayPath(at("absent")), "");
    EXPECT_EQ(displayPath(""), "");
}

TEST_F(PathAdditions, FileSystemReferencesAreAbsolutePaths) {
    touch(at("item"));
    // The reference holds a path that is checked again when it is turned back into a string, so a
    // deleted item, an over-long path or a relative one gives "".
    FSRef ref;
    TWError error;
    ASSERT_TRUE(getFSRef(at("item"), &ref, &error));
    EXPECT_EQ(stringWithFSRef(ref), QDir::cleanPath(at("item")));

    EXPECT_FALSE(getFSRef(at("absent"), &ref, &error));
    EXPECT_EQ(error.domain, NSOSStatusErrorDomain);
    EXPECT_EQ(error.code, fnfErr);

    ASSERT_TRUE(QFile::remove(at("item")));
    EXPECT_EQ(stringWithFSRef(ref), "") << "the item is gone";
    EXPECT_EQ(stringWithFSRef(FSRef{QByteArray(1025, 'a').prepend('/')}), "");
    EXPECT_EQ(stringWithFSRef(FSRef{"relative"}), "");
}

TEST_F(PathAdditions, AliasRecordsResolveAndNoticeMoves) {
    touch(at("target"));
    // The link's target is relative to the link's own folder. The record is made from the link but
    // resolves to the file behind it.
    ASSERT_EQ(symlink("target", QFile::encodeName(at("link")).constData()), 0);
    TWError error;
    EXPECT_TRUE(bookmarkDataWithOptions(at("target"), 0, &error).isEmpty()) << "bit 0 is required";
    const QByteArray record = bookmarkDataWithOptions(at("link"), TWBookmarkCreationMinimal, &error);
    ASSERT_FALSE(record.isEmpty());
    EXPECT_TRUE(record.startsWith("TWAlias 1\n"));

    // Starts as true so that the check for false proves the call wrote it.
    bool stale = true;
    // Must be taken while the file exists, since canonicalFilePath returns an empty string for a
    // missing one; the later steps reuse it.
    const QString resolved = QFileInfo(at("target")).canonicalFilePath();
    EXPECT_EQ(stringByResolvingBookmarkData(record, TWBookmarkResolutionWithoutUI, &stale, &error), resolved);
    EXPECT_FALSE(stale);

    ASSERT_TRUE(QFile::rename(at("target"), at("renamed")));
    // The stored path no longer exists, yet the file is found under its new name and the record is
    // reported stale.
    EXPECT_EQ(stringByResolvingBookmarkData(record, 0, &stale, &error),
              QFileInfo(at("renamed")).canonicalFilePath());
    EXPECT_TRUE(stale);

    // Created before the renamed file is removed, so both exist at once and cannot have the same
    // inode number. In the other order the system might reuse the number and the new file could
    // pass for the old one.
    touch(at("target")); // a different file under the old name
    ASSERT_TRUE(QFile::remove(at("renamed")));
    // With the original file gone, resolution falls back to the stored path and still reports the
    // record as stale.
    EXPECT_EQ(stringByResolvingBookmarkData(record, 0, &stale, &error), resolved);
    EXPECT_TRUE(stale);

    ASSERT_TRUE(QFile::remove(at("target")));
    TWLogCapture log;
    EXPECT_EQ(stringByResolvingBookmarkData(record, 0, &stale, &error), "");
    EXPECT_EQ(error.code, fnfErr);
    EXPECT_TRUE(log.contains("FSResolveAliasWithMountFlags() returned -43"));
}

TEST_F(PathAdditions, AliasFailures) {
    TWLogCapture log;
    TWError error;
    EXPECT_TRUE(bookmarkDataWithOptions(at("absent"), TWBookmarkCreationMinimal, &error).isEmpty());
    EXPECT_EQ(error.code, fnfErr);
    EXPECT_EQ(log.lines().value(0),
              "[NSString bookmarkDataWithOptions:error:] no file exists at " + at("absent"));

    // Covers an empty record, a relative path, a record lacking device and inode, and bytes
    // without the header.
    for (const QByteArray& garbage :
         {QByteArray(), QByteArray("TWAlias 1\npath=relative\ndevice=1\ninode=2\n"),
          QByteArray("TWAlias 1\npath=/x\n"), QByteArray("\xff\xfe garbage")}) {
        bool stale = true;
        // Cleared each round so that a code left by the previous record cannot satisfy the check.
        error = TWError();
        EXPECT_EQ(stringByResolvingBookmarkData(garbage, 0, &stale, &error), "");
        EXPECT_EQ(error.code, paramErr);
        EXPECT_FALSE(stale);
    }
    EXPECT_TRUE(log.contains("PtrToHand() returned -50"));
}

TEST_F(PathAdditions, AliasRecordKeepsUnusualNames) {
    // The record is made of lines, so a raw line break in the name could cut the path field short,
    // and a literal "%20" must not come back as a blank.
    const QString name = QString::fromUtf8("we\nird %20 näme");
    touch(at(name));
    const QByteArray record = bookmarkDataWithOptions(at(name), TWBookmarkCreationMinimal, nullptr);
    bool stale = true;
    EXPECT_EQ(stringByResolvingBookmarkData(record, 0, &stale, nullptr),
              QFileInfo(at(name)).canonicalFilePath());
    EXPECT_FALSE(stale);
}

TEST(PathAbbreviation, ShortensLongNamesTo31Characters) {
    const QString ellipsis = QString(QChar(0x2026));
    // Only the part after the last slash is measured. The tail from the last blank is kept: 21
    // letters, the ellipsis and the 9 characters of " (copy 2)" make 31, as do 24 + 1 + 6 for "
    // final".
    const struct {
        QString in, out;
    } cases[] = {
        {"short name.txt", "short name.txt"},
        {QString(30, 'a'), QString(30, 'a')},
        {"/folder/" + QString(40, 'a'), "/folder/" + QString(30, 'a') + ellipsis},
        {QString(40, 'a') + " (copy 2)", QString(21, 'a') + ellipsis + " (copy 2)"},
        {QString(40, 'b') + " final", QString(24, 'b') + ellipsis + " final"},
    };
    for (const auto& c : cases) {
        const QString result = stringByAbbreviatingFilenameTo31Characters(c.in);
        EXPECT_EQ(result, c.out) << qPrintable(c.in);
        // Without a slash lastIndexOf returns -1, so the name starts at 0.
        EXPECT_LE(result.mid(result.lastIndexOf('/') + 1).size(), 31);
    }
}

} // namespace
