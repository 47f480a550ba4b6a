// `tarnwick extract` in hostile places: links in the destination, a file and a folder of one
// name, and names that would play tricks on the terminal.
#include "TarnwickProcess.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/VPKWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs the extract command as a child process on small packages built for the occasion, then
// compares its exit status, its error output and the folder tree it leaves. One ordered list of
// name and content pairs goes through writePackage, which turns it into a VPK or a PAK, so a test
// can choose the kind and the entry order. What landed on disk is read back with tree and
// readFile. The link test runs once for both kinds through a parameter, and the name tests make
// their own scratch folder.
std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A file that cannot be opened gives the same empty array as an empty file, so the tests compare
// against contents that are not empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below `folder` (links not entered), relative, sorted.
QStringList tree(const QString& folder) {
    QStringList found;
    // Hidden and System bring dot files and dangling links into the list, so a leftover of that
    // sort fails the comparison too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // isDir looks through a link to its target, so without the second test a link to a folder
        // would get the slash of a real folder.
        const bool folderEntry = it.fileInfo().isDir() && !it.fileInfo().isSymLink();
        found << QDir(folder).relativeFilePath(it.filePath()) +
                     (folderEntry ? QStringLiteral("/") : QString());
    }
    // The iterator promises no order. Sorting goes by character code: "x-1" comes before "x/"
    // because '-' is 0x2D and '/' is 0x2F.
    found.sort();
    return found;
}

// A package of `kind` ("vpk" or "pak") holding the files, in this order.
QString writePackage(const QString& kind, const QString& folder,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    if (kind == QLatin1String("pak")) {
        std::vector<TestSupport::PAKFixtureEntry> entries;
        for (const auto& [name, content] : files)
            entries.push_back({name, bytes(content)});
        const QString path = folder + QStringLiteral("/package.pak");
        // A package that could not be written is reported as an empty path.
        return TestSupport::writeFile(path.toStdString(), TestSupport::BuildPAK(entries)) ? path : QString();
    }
    TestSupport::VPKFixture fixture;
    for (const auto& [name, content] : files)
        fixture.entries.push_back({name, bytes(content)});
    return QString::fromStdString(TestSupport::WriteVPK(fixture, folder.toStdString(), "package"));
}

class ExtractCli : public ::testing::TestWithParam<const char*> {
protected:
    // GoogleTest makes a new fixture object for each test and parameter, so the VPK and PAK runs
    // do not see each other's files.
    QTemporaryDir scratch;
    QString kind() const { return QLatin1String(GetParam()); }
    QString path(const QString& relative) const { return scratch.filePath(relative); }
};

TEST_P(ExtractCli, LinksInTheDestinationAreNotFollowedAndTheRestIsWritten) {
    const QString package = writePackage(kind(), scratch.path(),
                                         {{"a/b.txt", "through the top link"},
                                          {"c/d/e.txt", "through the nested link"},
                                          {"c/ok.txt", "fine"},
                                          {"top.txt", "top"}});
    ASSERT_FALSE(package.isEmpty());
    const QString out = path(QStringLiteral("out")), outside = path(QStringLiteral("outside"));
    // The folders come first: the link c/d needs a real c to stand in, and an existing target is
    // what makes the empty outside folder below mean something.
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/c")) && QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, out + QStringLiteral("/a")));
    ASSERT_TRUE(QFile::link(outside, out + QStringLiteral("/c/d")));

    const Outcome run = tarnwick({QStringLiteral("extract"), package, QStringLiteral("-o"), out});
    // One blocked entry is enough for status 1, even though the other files are written.
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(tree(outside).isEmpty()) << tree(outside).join(QLatin1Char(' ')).toStdString();
    // The messages name the link that stopped the entry, which for c/d/e.txt is "c/d" and not the
    // real folder c above it. Other lines may appear around these.
    for (const char* line :
         {"tarnwick: cannot create the folder a: \"a\" in the destination is a symbolic link",
          "tarnwick: cannot extract a/b.txt: \"a\" in the destination is a symbolic link",
          "tarnwick: cannot extract c/d/e.txt: \"c/d\" in the destination is a symbolic link"})
        EXPECT_TRUE(run.err.contains(QLatin1String(line))) << line << "\n" << run.err.toStdString();
    EXPECT_EQ(readFile(out + QStringLiteral("/c/ok.txt")), QByteArray("fine"));
    EXPECT_EQ(readFile(out + QStringLiteral("/top.txt")), QByteArray("top"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExtractCli, ::testing::Values("vpk", "pak"));

TEST(ExtractCliNames, AFileAndAFolderOfOneNameExtractTheSameInBothOrders) {
    const std::vector<std::pair<std::string, std::string>> fileFirst = {{"x", "the file"},
                                                                        {"x/y.txt", "inside"}};
    const std::vector<std::pair<std::string, std::string>> folderFirst = {{"x/y.txt", "inside"},
                                                                          {"x", "the file"}};
    // With the file first, no folder x exists yet when its turn comes, so both orders must be
    // tried to show that the result does not depend on the entry order.
    for (const auto& files : {fileFirst, folderFirst}) {
        QTemporaryDir scratch;
        const QString package = writePackage(QStringLiteral("pak"), scratch.path(), files);
        const QString out = scratch.filePath(QStringLiteral("out"));
        const Outcome run = tarnwick({QStringLiteral("extract"), package, QStringLiteral("-o"), out});
        // Giving the file another name counts as success.
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(tree(out), QStringList({"x-1", "x/", "x/y.txt"})) << "the folder keeps the name";
        EXPECT_EQ(readFile(out + QStringLiteral("/x-1")), QByteArray("the file"));
        EXPECT_EQ(readFile(out + QStringLiteral("/x/y.txt")), QByteArray("inside"));
    }
}

TEST(ExtractCliNames, MessagesPrintNamesWithoutTheirControlCharacters) {
    QTemporaryDir scratch;
    // The name fits, but a file of that name is in the way and its unique form is too long for
    // the file system, so its failure is printed with its name.
    const std::string prefix = "\x1b[2J\x1b]0;owned\x07";
    // The prefix is 14 bytes, so 237 times 'n' and ".txt" bring the name to 255, the usual limit
    // for one name on Linux. A suffix such as "-1" makes it 257.
    const std::string hostile = prefix + std::string(251 - prefix.size(), 'n') + ".txt";
    const QString package =
        writePackage(QStringLiteral("vpk"), scratch.path(), {{hostile, "x"}, {"ok.txt", "ok"}});
    ASSERT_FALSE(package.isEmpty());
    const QString out = scratch.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QFile taken(out + QLatin1Char('/') + QString::fromStdString(hostile));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const Outcome run = tarnwick({QStringLiteral("extract"), package, QStringLiteral("-o"), out});
    EXPECT_EQ(run.status, 1);
    // Each control character turns into one question mark and the printable rest stays: ESC, "[2J"
    // is printed as "?[2J".
    EXPECT_TRUE(run.err.contains(QStringLiteral("tarnwick: cannot extract ?[2J?]0;owned?nnn")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral(".txt: File name too long"))) << "the system's reason";
    EXPECT_FALSE(run.err.contains(QChar(0x1b)));
    EXPECT_FALSE(run.err.contains(QChar(0x07)));
    // The name in the way and ok.txt are all there is, so the failed entry left no file under
    // another name and did not stop the one after it.
    EXPECT_EQ(tree(out), QStringList({QString::fromStdString(hostile), "ok.txt"}));
}

} // namespace
