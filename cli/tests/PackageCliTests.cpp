// The package commands: list, extract, info and search, their output and exit statuses.
#include "TarnwickProcess.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/VPKWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The program of this build folder (the test runs with TW_BUILD_DIR set).
std::vector<uint8_t> bytes(const std::string& text) {
    // The vector holds just the characters of the string, with no terminating zero, so sizes can
    // be counted from the literals: "read me\n" becomes 8 bytes, the size the long listing has to
    // show.
    return {text.begin(), text.end()};
}

// A file that cannot be opened gives the same empty array as an empty file. Comparing the result
// with non-empty text therefore also proves that the file exists, but an expected empty file needs
// its presence checked in another way, such as through tree().
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below `folder`, relative, hidden ones included, sorted.
QStringList tree(const QString& folder) {
    QStringList found;
    // Hidden and System make the iterator report dot files and special entries too, so a leftover
    // temporary file cannot go unnoticed in the comparisons. A folder that does not exist gives an
    // empty list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Folders get a trailing slash, so a file written where a folder belongs, or the reverse,
        // changes the result.
        found << QDir(folder).relativeFilePath(it.filePath()) +
                     (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    // This order is by character code and differs from the order of the program's own listing.
    // "maps/Map2.bsp" comes before "maps/map1.bsp" because capitals sort first, and "readme-1.txt"
    // before "readme.txt" because '-' is below '.'. Expected lists compared with tree() must be
    // written in this order.
    found.sort();
    return found;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own scratch folder
// and freshly written packages, and may add files there freely. The folder is deleted with the
// object.
struct PackageCli : ::testing::Test {
    QTemporaryDir scratch;
    QString vpk, gcf;

    void SetUp() override {
        TestSupport::VPKFixture fixture;
        // Only files are given, and their paths imply four folders: maps, materials,
        // materials/brick and sound. That makes the 10 items which the listing, extraction and
        // info tests count. The mixed case and the numbers 1, 2 and 10 exist to test the sort
        // order, and the empty file to test a size of zero.
        fixture.entries = {{"readme.txt", bytes("read me\n")},
                           {"maps/map10.bsp", bytes("ten")},
                           {"maps/Map2.bsp", bytes("two")},
                           {"maps/map1.bsp", bytes("one")},
                           {"materials/brick/wall.vmt", bytes("\"LightmappedGeneric\" {}")},
                           {"sound/empty.wav", {}}};
        vpk = QString::fromStdString(TestSupport::WriteVPK(fixture, scratch.path().toStdString(), "sample"));
        // A fatal failure in SetUp keeps the test body from running, so no test works on a package
        // that was not written.
        ASSERT_FALSE(vpk.isEmpty());

        TestSupport::CacheFixture cache;
        cache.cacheId = 240;
        cache.cacheVersion = 12;
        // The contents are 7 and 12 bytes long. The info test relies on that: 19 bytes in total,
        // of which only the 7 of readme.txt can be extracted.
        cache.files = {{"cstrike/readme.txt", bytes("present")},
                       {"cstrike/missing.dat", bytes("absent bytes")}};
        // The index refers to cstrike/missing.dat in the list above. The entry stays in the
        // package's listing data while its contents are unavailable, so reordering the files would
        // change which one cannot be extracted.
        cache.files[1].storage = TestSupport::CacheFixtureFile::Storage::Absent;
        gcf = scratch.filePath(QStringLiteral("cache.gcf"));
        ASSERT_TRUE(TestSupport::writeFile(gcf.toStdString(), TestSupport::buildGCF(cache)));
    }
    QString path(const QString& relative) const { return scratch.filePath(relative); }
};

// Each folder is printed before its contents, and names are compared without regard to case and
// with digits read as numbers. Map2.bsp thus falls between map1.bsp and map10.bsp, where a plain
// character sort would put it first.
TEST_F(PackageCli, ListGivesEveryItemDepthFirstSortedByName) {
    const Outcome run = tarnwick({QStringLiteral("list"), vpk});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("maps/\nmaps/map1.bsp\nmaps/Map2.bsp\nmaps/map10.bsp\nmaterials/\n"
                                      "materials/brick/\nmaterials/brick/wall.vmt\nreadme.txt\nsound/\n"
                                      "sound/empty.wav\n"));
    EXPECT_TRUE(run.err.isEmpty());
}

TEST_F(PackageCli, ListLongShowsSizeKindAndPath) {
    const Outcome run = tarnwick({QStringLiteral("list"), QStringLiteral("--long"), vpk});
    ASSERT_EQ(run.status, 0);
    // The output ends with a newline, and skipping empty parts drops the empty string that would
    // otherwise count as an eleventh line.
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("-\tFolder\tmaps/"));
    // Index 7 is readme.txt in the depth-first order: four lines for maps, three for materials,
    // then this one. Adding an entry to the fixture shifts the indexes used here.
    const QStringList readme = lines[7].split(QLatin1Char('\t'));
    ASSERT_EQ(readme.size(), 3);
    EXPECT_EQ(readme[0], QStringLiteral("8"));
    EXPECT_FALSE(readme[1].isEmpty());
    EXPECT_EQ(readme[2], QStringLiteral("readme.txt"));
    // An empty file shows the size 0, while a folder shows "-" because it has no size of its own.
    EXPECT_TRUE(lines[9].startsWith(QStringLiteral("0\t"))) << lines[9].toStdString();
}

// The plain listing leaves out missing.dat but still shows its folder. With --all the file appears
// at its sorted place, before readme.txt, not at the end.
TEST_F(PackageCli, ListAllAddsItemsThatCannotBeExtracted) {
    const Outcome plain = tarnwick({QStringLiteral("list"), gcf});
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.out, QStringLiteral("cstrike/\ncstrike/readme.txt\n"));
    const Outcome all = tarnwick({QStringLiteral("list"), QStringLiteral("--all"), gcf});
    EXPECT_EQ(all.out, QStringLiteral("cstrike/\ncstrike/missing.dat\ncstrike/readme.txt\n"));
}

TEST_F(PackageCli, BadUsageAndUnopenablePackagesExitWithTwo) {
    QFile notPackage(path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notPackage.open(QIODevice::WriteOnly));
    notPackage.write("just text");
    // QFile buffers what is written, so the file has to be closed before another process reads it.
    notPackage.close();
    QFile cut(path(QStringLiteral("cut.vpk")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The first 20 bytes of a valid package leave a file that begins like a VPK but ends too
    // early. It tests a different failure from notes.txt, which never was a package; the message
    // checked below still names the VPK format.
    cut.write(readFile(vpk).left(20));
    cut.close();
    // The cases cover missing arguments, an unknown option, an option without its value, files
    // that cannot be opened as packages, and a destination that is already a regular file. Status
    // 2 means that the command could not begin its work, as opposed to status 1 for items that
    // failed along the way.
    const QList<QStringList> cases = {
        {QStringLiteral("list")},
        {QStringLiteral("list"), QStringLiteral("--frobnicate"), vpk},
        {QStringLiteral("list"), path(QStringLiteral("none.vpk"))},
        {QStringLiteral("list"), path(QStringLiteral("notes.txt"))},
        {QStringLiteral("list"), path(QStringLiteral("cut.vpk"))},
        {QStringLiteral("extract")},
        {QStringLiteral("extract"), vpk, QStringLiteral("-o")},
        {QStringLiteral("extract"), path(QStringLiteral("cut.vpk")), QStringLiteral("-o"),
         path(QStringLiteral("x"))},
        {QStringLiteral("extract"), vpk, QStringLiteral("-o"), path(QStringLiteral("notes.txt"))},
        {QStringLiteral("search"), vpk},
        {QStringLiteral("info"), path(QStringLiteral("cut.vpk"))},
    };
    for (const QStringList& arguments : cases) {
        const Outcome run = tarnwick(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("tarnwick: "))) << run.err.toStdString();
        // Standard output stays empty on such errors, so a script that reads it never takes a
        // message for a listing.
        EXPECT_TRUE(run.out.isEmpty()) << arguments.join(QLatin1Char(' ')).toStdString();
    }
    const Outcome cutOpen = tarnwick({QStringLiteral("list"), path(QStringLiteral("cut.vpk"))});
    EXPECT_EQ(cutOpen.err.count(QLatin1Char('\n')), 1) << "one line: " << cutOpen.err.toStdString();
    EXPECT_TRUE(cutOpen.err.contains(QStringLiteral("cannot open the VPK package")))
        << cutOpen.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x"))))
        << "nothing is created for an unopenable package";
}

TEST_F(PackageCli, ExtractWritesEverythingIntoTheFolder) {
    const QString out = path(QStringLiteral("out"));
    const Outcome run = tarnwick({QStringLiteral("extract"), vpk, QStringLiteral("-o"), out});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << "no progress bar without a terminal: " << run.err.toStdString();
    // The count includes folders: 6 files and 4 folders make 10.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Extracted 10 of 10 items"))) << run.out.toStdString();
    EXPECT_EQ(tree(out), QStringList({"maps/", "maps/Map2.bsp", "maps/map1.bsp", "maps/map10.bsp",
                                      "materials/", "materials/brick/", "materials/brick/wall.vmt",
                                      "readme.txt", "sound/", "sound/empty.wav"}));
    EXPECT_EQ(readFile(out + QStringLiteral("/maps/map10.bsp")), QByteArray("ten"));
    // The size of a missing file is also 0, so it is the tree comparison above that proves the
    // empty file was created.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/sound/empty.wav")).size(), 0);
}

TEST_F(PackageCli, ExtractNamedItemsIntoTheCurrentFolderKeepsExistingFiles) {
    const QString here = path(QStringLiteral("here"));
    QDir().mkpath(here);
    QFile existing(here + QStringLiteral("/readme.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    // No -o is given, so the items go to the folder passed as the last argument. wall.vmt is
    // requested twice, once through its folder and once by itself.
    const Outcome run =
        tarnwick({QStringLiteral("extract"), vpk, QStringLiteral("readme.txt"),
                  QStringLiteral("materials/brick"), QStringLiteral("materials/brick/wall.vmt")},
                 here);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // A named item is written under its own last name, without the folders above it:
    // materials/brick becomes brick/. The second request for wall.vmt adds no copy at the top
    // level, and the package's readme.txt takes the free name readme-1.txt.
    EXPECT_EQ(tree(here), QStringList({"brick/", "brick/wall.vmt", "readme-1.txt", "readme.txt"}));
    EXPECT_EQ(readFile(here + QStringLiteral("/readme.txt")), QByteArray("mine"));
    EXPECT_EQ(readFile(here + QStringLiteral("/readme-1.txt")), QByteArray("read me\n"));
}

TEST_F(PackageCli, ExtractReportsWhatCouldNotBeWrittenAndGoesOn) {
    const QString out = path(QStringLiteral("partial"));
    // The two items that fail come before the good one, so finding readme.txt afterwards shows
    // that the command carried on past both failures.
    const Outcome run = tarnwick({QStringLiteral("extract"), gcf, QStringLiteral("-o"), out,
                                  QStringLiteral("cstrike/missing.dat"), QStringLiteral("no/such/item"),
                                  QStringLiteral("cstrike/readme.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no/such/item: no such item"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot extract missing.dat"))) << run.err.toStdString();
    // Nothing is left under the name missing.dat, not even an empty file.
    EXPECT_EQ(tree(out), QStringList({"readme.txt"}));
}

TEST_F(PackageCli, ExtractNeverWritesOutsideTheDestination) {
    const QString hostile = path(QStringLiteral("hostile.pak"));
    // From inside/dest, "../../escaped.txt" would climb to the scratch folder.
    // "ok/../../../up.txt" would too, since "ok/.." cancels out and two steps up remain.
    ASSERT_TRUE(TestSupport::writeFile(hostile.toStdString(),
                                       TestSupport::BuildPAK({{"../../escaped.txt", bytes("climb")},
                                                              {"ok/../../../up.txt", bytes("climb")},
                                                              {"./dot.txt", bytes("dot")},
                                                              {"fine/file.txt", bytes("fine")}})));
    const QString inside = path(QStringLiteral("inside"));
    // The destination lies two levels below the scratch folder, so a name that did climb out would
    // land where the checks below can find it.
    const QString out = inside + QStringLiteral("/dest");
    const Outcome run = tarnwick({QStringLiteral("extract"), hostile, QStringLiteral("-o"), out});
    EXPECT_EQ(run.status, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot be used for a file on disk")))
        << run.err.toStdString();
    // Everything that landed is inside the destination, and the safe entries are there.
    EXPECT_TRUE(tree(inside).filter(QRegularExpression(QStringLiteral("^(?!dest/)"))).isEmpty())
        << tree(inside).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(out + QStringLiteral("/fine/file.txt")), QByteArray("fine"));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("escaped.txt"))));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("up.txt"))));
    // This looks one level above the scratch folder, where a miscounted climb could end up.
    EXPECT_FALSE(QFileInfo::exists(QDir(scratch.path()).filePath(QStringLiteral("../escaped.txt"))));
}

TEST_F(PackageCli, InterruptRemovesOnlyThePartialFile) {
    TestSupport::VPKFixture fixture;
    // The second entry is 256 MiB of generated data, big enough to leave time to catch the process
    // while it is writing. The small file has to be finished by then, because the test also checks
    // that completed work survives.
    fixture.entries = {{"a-small.txt", bytes("small")},
                       {"big.bin", {}, 0, TestSupport::VPK_EMBEDDED, 256u << 20, 7}};
    const QString big =
        QString::fromStdString(TestSupport::WriteVPK(fixture, scratch.path().toStdString(), "big"));
    ASSERT_FALSE(big.isEmpty());
    const QString out = path(QStringLiteral("stopped"));
    // The process is started directly because the test has to watch and signal it while it runs.
    QProcess process;
    process.start(tarnwickProgram(), {QStringLiteral("extract"), big, QStringLiteral("-o"), out});
    ASSERT_TRUE(process.waitForStarted());
    // Wait until the small file is done and the big one is being written: the process then
    // holds an open file in the destination folder.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(process.processId());
    // Returns true once the small file exists and one of the process's open descriptors points to
    // a file below the destination. Looking at descriptors avoids depending on the name the
    // unfinished file has.
    const auto writingBig = [&] {
        if (!QFileInfo::exists(out + QStringLiteral("/a-small.txt"))) return false;
        // The links in /proc hold resolved paths, so the folder must be resolved as well in case
        // the temporary path contains a symbolic link. The trailing slash keeps a sibling whose
        // name merely starts the same from matching.
        const QByteArray folder = QFile::encodeName(QFileInfo(out).canonicalFilePath()) + '/';
        for (const QString& fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
            // readlink() adds no terminating zero, so the length must come from its result. A
            // descriptor closed since the folder was listed gives -1 and is passed over.
            if (n > 0 && QByteArray(target, int(n)).startsWith(folder)) return true;
        }
        return false;
    };
    bool writing = false;
    // The number of tries is bounded: 100000 pauses of 100 microseconds make at least 10 seconds
    // before the test gives up.
    for (int i = 0; i < 100000 && !writing && process.state() == QProcess::Running; ++i) {
        writing = writingBig();
        if (!writing) QThread::usleep(100);
    }
    ASSERT_TRUE(writing) << "the extraction ended before it could be interrupted";
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // A process ended by an unhandled SIGINT would be reported as a crash. A normal exit with
    // status 1 shows that the program caught the signal and ended by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("interrupted")));
    EXPECT_EQ(tree(out), QStringList({"a-small.txt"})) << "the finished file stays, the partial one is gone";
}

TEST_F(PackageCli, InfoDescribesThePackage) {
    const Outcome run = tarnwick({QStringLiteral("info"), gcf});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The three items are the cstrike folder and its two files; the folder and readme.txt count as
    // extractable. The package ID and the last version played are the values set in SetUp.
    const QStringList expected = {"File type: 2 (GCF)",
                                  "Version: 1.6",
                                  "Package ID: 240",
                                  "Last version played: 12",
                                  "Items: 3 (2 extractable)",
                                  "Files: 2",
                                  "Total bytes: 19 (7 extractable)"};
    // The newline is part of the search, so "Files: 2" does not match "Files: 20". The order of
    // these lines is not checked.
    for (const QString& line : expected)
        EXPECT_TRUE(run.out.contains(line + QLatin1Char('\n'))) << line.toStdString() << "\n"
                                                                << run.out.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Kind: ")));
    const Outcome vpkInfo = tarnwick({QStringLiteral("info"), vpk});
    // Searching for the three lines as one string also fixes their order and that nothing stands
    // between them.
    EXPECT_TRUE(vpkInfo.out.contains(QStringLiteral("File type: 9 (VPK)\nVersion: -\nArchive count: 0\n")))
        << vpkInfo.out.toStdString();
    EXPECT_TRUE(vpkInfo.out.contains(QStringLiteral("Items: 10 (10 extractable)\n")));
}

TEST_F(PackageCli, SearchMatchesNameOrKindIgnoringCase) {
    // "MAP" in capitals has to find both map1.bsp and Map2.bsp, so case is ignored on both sides.
    const Outcome byName = tarnwick({QStringLiteral("search"), vpk, QStringLiteral("MAP")});
    EXPECT_EQ(byName.status, 0);
    EXPECT_EQ(byName.out, QStringLiteral("maps/\nmaps/map1.bsp\nmaps/Map2.bsp\nmaps/map10.bsp\n"));
    // No name contains "folder", so these matches can only come from the kind of the item.
    const Outcome byKind = tarnwick({QStringLiteral("search"), vpk, QStringLiteral("fOLDER")});
    EXPECT_EQ(byKind.out, QStringLiteral("maps/\nmaterials/\nmaterials/brick/\nsound/\n"));
    const Outcome hidden = tarnwick({QStringLiteral("search"), gcf, QStringLiteral("missing")});
    EXPECT_EQ(hidden.out, QStringLiteral("cstrike/missing.dat\n")) << "hidden items are searched too";
    const Outcome none = tarnwick({QStringLiteral("search"), vpk, QStringLiteral("zzz")});
    // Finding nothing is a normal result with status 0, not an error.
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.isEmpty());
}

TEST_F(PackageCli, HelpDocumentsThePackageCommands) {
    const Outcome run = tarnwick({QStringLiteral("help")});
    // Each synopsis has to appear word for word, so a changed option or argument needs the same
    // change here.
    for (const char* synopsis : {"list [--all] [--long] PACKAGE", "extract PACKAGE [-o DIR] [PATH ...]",
                                 "search [--long] PACKAGE TEXT", "info FILE"})
        EXPECT_TRUE(run.out.contains(QLatin1String(synopsis))) << synopsis;
}

} // namespace
