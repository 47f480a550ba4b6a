// The copy operation: its plan, its progress, cancelling, what it says about each item, and
// operations that share a destination.
#include "AKCopyOperation.h"
#include "MemoryArchive.h"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace ArkivoTest;

namespace {

// Builds repeatable content in which a misplaced block shows up. The i * 7 part alone would repeat
// every 256 bytes; i / 131 breaks that, so with seed 1 byte 0 is 13 and byte 256 is 14. The seed
// shifts the whole pattern, so files made with neighbouring seeds differ.
std::string pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + i / 131 + size_t(seed) * 13) & 0xFF);
    return bytes;
}

// Offers one archive with an entry for each case the tests need: plain files, a file long enough
// to be interrupted, entries that fail in different ways, nested folders and a file that shares
// its name with a folder. Entry paths separate their parts with '|', while item() takes them with
// '/'. Everything is written below the scratch folder.
struct CopyFixture : ::testing::Test {
    Scratch scratch;
    std::unique_ptr<MemoryArchive> archive;
    // 393233 bytes, so that a copy can be caught partway through this file.
    const std::string big = pattern(3 * 131072 + 17, 1);

    void SetUp() override {
        archive =
            MemoryArchive::open(scratch.backing, {{"big.bin", big},
                                                  {"notes.txt", "hello"},
                                                  {"after.txt", "after"},
                                                  {"locked.txt", "secret", false},
                                                  {"short.bin", "abc", true, Entry::Stream::Short},
                                                  {"nostream.bin", "abc", true, Entry::Stream::CannotCreate},
                                                  {"dir|inner.txt", "inner"},
                                                  {"dir|sub|deep.txt", "deep"},
                                                  {"dir|hidden.bin", "x", false},
                                                  {"x", "the file x"},
                                                  {"x|y.txt", "inside x"}});
        ASSERT_NE(archive->items(), nullptr);
    }
    AKItem* item(const char* path) { return archive->itemAtPath(QString::fromLatin1(path)); }
    // The file `x` (not the folder of the same name) at the root.
    AKItem* fileX() {
        // The root holds two nodes named x, so a path alone would not say which is meant; isLeaf()
        // tells the file from the folder.
        for (AKNode* node : archive->items()->children())
            if (node->isLeaf() && static_cast<AKItem*>(node)->name() == QLatin1String("x"))
                return static_cast<AKItem*>(node);
        return nullptr;
    }
    AKItem* folderX() {
        for (AKNode* node : archive->items()->children())
            if (!node->isLeaf() && static_cast<AKItem*>(node)->name() == QLatin1String("x"))
                return static_cast<AKItem*>(node);
        return nullptr;
    }
    QString out(const QString& relative = {}) {
        return scratch.path(QStringLiteral("out")) +
               (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }
    // Makes the destination before running. Tests that need handlers, or a destination in a
    // particular state, build the operation themselves.
    AKCopyResult copy(const AKItemsAndPaths& plan) {
        QDir().mkpath(out());
        AKCopyOperation operation(out(), plan);
        return operation.run();
    }
};

QStringList relativePaths(const AKItemsAndPaths& plan) {
    QStringList paths;
    for (const auto& entry : plan)
        paths << entry.first;
    return paths;
}

TEST_F(CopyFixture, PlanDropsItemsInsideChosenFoldersAndBringsVisibleDescendants) {
    QStringList tops;
    // deep.txt and inner.txt lie inside the chosen dir and notes.txt is given twice, so five
    // choices shrink to two tops.
    const AKItemsAndPaths plan = AKCopyOperation::itemsAndPathsForItems(
        {item("dir/sub/deep.txt"), item("dir"), item("notes.txt"), item("dir/inner.txt"), item("notes.txt")},
        &tops);
    EXPECT_EQ(tops, QStringList({"dir", "notes.txt"}));
    QStringList paths = relativePaths(plan);
    EXPECT_EQ(paths.first(), QStringLiteral("dir"));
    // Only the first place is checked in plan order; sorting keeps the rest of the check
    // independent of how the folder's descendants are listed.
    paths.sort();
    EXPECT_EQ(paths, QStringList({"dir", "dir/inner.txt", "dir/sub", "dir/sub/deep.txt", "notes.txt"}))
        << "each item once, the invisible dir/hidden.bin left out";
    // With dir/sub chosen, dir drops out of the paths: dir/sub/deep.txt becomes sub/deep.txt.
    EXPECT_EQ(relativePaths(AKCopyOperation::itemsAndPathsForItems({item("dir/sub")})),
              QStringList({"sub", "sub/deep.txt"}))
        << "paths start at the chosen item";
}

// Runs one operation over a folder, a file whose name is already taken and a large file, then
// checks the same run from four sides: the totals, the disk, the result for each item and the
// stream of progress reports.
TEST_F(CopyFixture, WritesThePlanAndReportsEachItem) {
    // Takes the name before the copy starts, so the archive's notes.txt has to land beside it as
    // notes-1.txt.
    writeFile(out(QStringLiteral("notes.txt")), "mine");
    const AKItemsAndPaths plan =
        AKCopyOperation::itemsAndPathsForItems({item("dir"), item("notes.txt"), item("big.bin")});
    AKCopyOperation operation(out(), plan);
    QList<AKCopyProgress> reports;
    // The zero interval goes with the checks below, which expect reports from the preparing,
    // copying and finished stages even though the copy is short.
    operation.setProgressHandler([&](const AKCopyProgress& progress) { reports << progress; },
                                 std::chrono::milliseconds(0));
    QStringList ended;
    operation.setItemHandler([&](const AKCopyItemResult& result) { ended << result.relativePath; });
    const AKCopyResult result = operation.run();

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.writtenItemCount, uint64_t(plan.size()));
    // Only file contents count: big.bin plus hello (5), inner (5) and deep (4), 393247 bytes in
    // all. The folders dir and dir/sub add to the item count but not to the bytes.
    EXPECT_EQ(result.bytesWritten, big.size() + 5 + 5 + 4);
    EXPECT_EQ(result.bytesWritten, result.totalBytes);
    // Seven entries for a plan of six items, the extra one being the notes.txt that was there
    // before.
    EXPECT_EQ(listTree(out()), QStringList({"big.bin", "dir/", "dir/inner.txt", "dir/sub/",
                                            "dir/sub/deep.txt", "notes-1.txt", "notes.txt"}));
    EXPECT_EQ(readFile(out(QStringLiteral("notes.txt"))), QByteArray("mine")) << "an existing file is kept";
    EXPECT_EQ(readFile(out(QStringLiteral("notes-1.txt"))), QByteArray("hello"));
    EXPECT_EQ(readFile(out(QStringLiteral("big.bin"))), QByteArray::fromStdString(big));
    for (const AKCopyItemResult& item : result.items) {
        EXPECT_EQ(item.outcome, AKCopyItemOutcome::Written) << item.relativePath.toStdString();
        EXPECT_TRUE(item.error.isNull());
    }
    // The result keeps the planned relative path, notes.txt, even though the file was renamed, so
    // it can be looked up by that; the name really used is in resultingPath.
    const auto notes = std::find_if(result.items.begin(), result.items.end(), [](const AKCopyItemResult& r) {
        return r.relativePath == QLatin1String("notes.txt");
    });
    ASSERT_NE(notes, result.items.end());
    EXPECT_EQ(notes->resultingPath, out(QStringLiteral("notes-1.txt")));
    EXPECT_EQ(ended.size(), plan.size());
    EXPECT_EQ(ended.first(), QStringLiteral("dir")) << "folders are made first";

    // Has to stop the test when it fails, because first() and last() below need a list that is not
    // empty.
    ASSERT_GE(reports.size(), 3);
    EXPECT_EQ(reports.first().stage, AKCopyStage::Preparing);
    EXPECT_EQ(reports.first().totalItemCount, uint64_t(plan.size()));
    EXPECT_EQ(reports.first().destination, out());
    EXPECT_EQ(reports.last().stage, AKCopyStage::Finished);
    EXPECT_EQ(reports.last().currentBytes, result.bytesWritten);
    EXPECT_EQ(reports.last().currentItemIndex, uint64_t(plan.size()));
    bool copying = false;
    // Neither counter may step back between reports. The loop starts at 1 because each report is
    // compared with the one before it.
    for (qsizetype i = 1; i < reports.size(); ++i) {
        copying = copying || reports[i].stage == AKCopyStage::Copying;
        EXPECT_GE(reports[i].currentBytes, reports[i - 1].currentBytes);
        EXPECT_GE(reports[i].currentItemIndex, reports[i - 1].currentItemIndex);
    }
    EXPECT_TRUE(copying);
    // The second call comes back with no items instead of copying everything again under new
    // names.
    EXPECT_TRUE(operation.run().items.isEmpty()) << "an operation runs once";
}

// Puts three entries that fail for different reasons ahead of a good one, so the last row also
// shows that a failure does not stop the run.
TEST_F(CopyFixture, FailuresAreNamedAndTheOthersGoOn) {
    const AKItemsAndPaths plan = AKCopyOperation::itemsAndPathsForItems(
        {item("locked.txt"), item("nostream.bin"), item("short.bin"), item("notes.txt")});
    const AKCopyResult result = copy(plan);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.failedItemCount, 3u);
    EXPECT_EQ(result.writtenItemCount, 1u);
    // Rows stand in plan order and are matched to the results by index. A null text marks the row
    // that should succeed.
    const struct {
        AKCopyItemOutcome outcome;
        int code;
        const char* mentions;
    } expected[] = {
        {AKCopyItemOutcome::Failed, AKItemNotExtractableError,
         "\"locked.txt\" cannot be read out of the package"},
        {AKCopyItemOutcome::Failed, AKUnreadableEntryError, "\"nostream.bin\""},
        {AKCopyItemOutcome::Failed, AKIncompleteWriteError, "3 of its 13 bytes"},
        {AKCopyItemOutcome::Written, 0, nullptr},
    };
    // The loop indexes four results, so a different count has to end the test here.
    ASSERT_EQ(result.items.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const AKCopyItemResult& item = result.items[i];
        EXPECT_EQ(item.outcome, expected[i].outcome) << item.relativePath.toStdString();
        // A written item has no error to look at, so the remaining checks are for failed rows
        // only.
        if (!expected[i].mentions) continue;
        EXPECT_EQ(item.error.domain, AKErrorDomain);
        EXPECT_EQ(item.error.code, expected[i].code) << item.relativePath.toStdString();
        EXPECT_TRUE(item.error.localizedDescription().contains(QLatin1String(expected[i].mentions)))
            << item.error.localizedDescription().toStdString();
        // A failed item names no file, in keeping with the listing below, where notes.txt is the
        // only one.
        EXPECT_TRUE(item.resultingPath.isEmpty());
    }
    EXPECT_EQ(listTree(out()), QStringList({"notes.txt"})) << "no empty or short file is left under a name";
}

TEST_F(CopyFixture, ADestinationThatCannotBeOpenedReachesNoItem) {
    // Puts a file where the destination folder should be. The copy() helper is not used here,
    // since it would first try to make that folder.
    writeFile(out(), "a file, not a folder");
    AKCopyOperation operation(out(), AKCopyOperation::itemsAndPathsForItems({item("notes.txt")}));
    const AKCopyResult result = operation.run();
    // The failure belongs to the operation as a whole, so it is reported in result.error, and the
    // item is listed as not reached rather than failed.
    EXPECT_EQ(result.error.domain, NSPOSIXErrorDomain);
    EXPECT_EQ(result.error.code, ENOTDIR);
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].outcome, AKCopyItemOutcome::NotReached);
    EXPECT_FALSE(result.succeeded());
}

// Cancels from inside the progress handler while the second of three files is being written, so
// one run shows a finished, an interrupted and an untouched item.
TEST_F(CopyFixture, CancellingMidFileRemovesOnlyThatFile) {
    AKItemsAndPaths plan =
        AKCopyOperation::itemsAndPathsForItems({item("notes.txt"), item("big.bin"), item("after.txt")});
    QDir().mkpath(out());
    AKCopyOperation operation(out(), plan);
    QList<AKCopyStage> stages;
    operation.setProgressHandler(
        [&](const AKCopyProgress& progress) {
            stages << progress.stage;
            // notes.txt accounts for the first 5 bytes, so a count above 5 while big.bin is
            // current means that part of big.bin has been written.
            if (progress.currentPath == QLatin1String("big.bin") && progress.currentBytes > 5) {
                EXPECT_EQ(listTree(out()), QStringList({"notes.txt"}))
                    << "the file being written has no name";
                operation.cancel();
            }
        },
        std::chrono::milliseconds(0));
    const AKCopyResult result = operation.run();
    EXPECT_TRUE(result.cancelled);
    // Must hold before first() is used on the next line.
    ASSERT_EQ(result.cancelledItems().size(), 1);
    EXPECT_EQ(result.cancelledItems().first()->relativePath, QStringLiteral("big.bin"));
    // Indexes follow the order of choice: 0 is notes.txt, 1 is big.bin and 2 is after.txt.
    EXPECT_EQ(result.items[0].outcome, AKCopyItemOutcome::Written);
    EXPECT_EQ(result.items[2].outcome, AKCopyItemOutcome::NotReached);
    EXPECT_EQ(result.bytesWritten, 5u) << "the removed file's bytes do not count";
    EXPECT_EQ(stages.last(), AKCopyStage::Cancelled);
    EXPECT_EQ(listTree(out()), QStringList({"notes.txt"}));
}

// When a file and a folder want the same name, the folder gets it and the file moves to x-1,
// whichever of them comes first in the plan. Otherwise y.txt, planned as x/y.txt, would have no
// folder of that name to go into.
TEST_F(CopyFixture, AFolderKeepsItsNameWhicheverComesFirst) {
    AKItem* file = fileX();
    AKItem* folder = folderX();
    ASSERT_TRUE(file && folder);
    // Looked up from the folder node itself, so the file of the same name at the root cannot get
    // in the way.
    AKItem* inner = static_cast<AKFolder*>(folder)->descendantAtPath(QStringLiteral("y.txt"));
    ASSERT_NE(inner, nullptr);
    // Both plans are written out by hand because the order of their entries is what is being
    // tested.
    const QList<AKItemsAndPaths> orders = {
        {{QStringLiteral("x"), file}, {QStringLiteral("x"), folder}, {QStringLiteral("x/y.txt"), inner}},
        {{QStringLiteral("x"), folder}, {QStringLiteral("x/y.txt"), inner}, {QStringLiteral("x"), file}},
    };
    for (const AKItemsAndPaths& plan : orders) {
        // Clears the previous round, whose x and x-1 would otherwise push this round's files on to
        // further names.
        QDir(out()).removeRecursively();
        const AKCopyResult result = copy(plan);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(listTree(out()), QStringList({"x/", "x/y.txt", "x-1"}));
        EXPECT_EQ(readFile(out(QStringLiteral("x-1"))), QByteArray("the file x"));
        EXPECT_EQ(readFile(out(QStringLiteral("x/y.txt"))), QByteArray("inside x"));
    }
}

// Drives a single file through its begin, continue and finish steps without an operation, which
// leaves a gap in which another file can take the name.
TEST_F(CopyFixture, ANameTakenWhileTheFileIsWrittenMovesOnToTheNextUniqueName) {
    auto* entry = dynamic_cast<AKFile*>(item("big.bin"));
    const QString target = out(QStringLiteral("big.bin"));
    QString planned;
    // The true asks for a unique name. The target is still free at this point, so the planned name
    // is the target itself; the name that counts is the one finishWritingWithError reports.
    ASSERT_TRUE(entry->beginWritingToFile(target, true, &planned, nullptr));
    EXPECT_EQ(planned, target);
    writeFile(target, "theirs"); // someone else takes the name meanwhile
    int64_t length = 0;
    // Each call writes a further part and the loop ends when one returns false. The verdict on the
    // whole write comes from the finishing call.
    while (entry->continueWritingPartialBytesOfLength(&length, nullptr)) {
    }
    TWError error;
    QString final;
    ASSERT_TRUE(entry->finishWritingWithError(&error, &final)) << error.description().toStdString();
    EXPECT_EQ(final, out(QStringLiteral("big-1.bin")));
    EXPECT_EQ(readFile(target), QByteArray("theirs"));
    EXPECT_EQ(readFile(final), QByteArray::fromStdString(big));
}

// Many files in several folders, two entries of one name among them.
struct ManyFilesFixture : ::testing::Test {
    // Holds 122 files in five folders, group0 to group4. The entries are kept as a member so that
    // the files on disk can be compared with their source afterwards.
    Scratch scratch;
    std::unique_ptr<MemoryArchive> archive;
    std::vector<Entry> entries;

    void SetUp() override {
        // Every seventh file, 18 of the 120, has 300000 bytes and the others have 1000 + i, so
        // several writers meet long and short files side by side. Using i as the seed makes a
        // mix-up between files visible.
        for (int i = 0; i < 120; ++i)
            entries.push_back({"group" + std::to_string(i % 5) + "|file" + std::to_string(i) + ".bin",
                               pattern(size_t(i % 7 == 0 ? 300000 : 1000 + i), i)});
        // Two entries with one name in one folder: the second has to become same-1.txt, which
        // shows whether the archive's order survives several writers.
        entries.push_back({"group0|same.txt", "first"});
        entries.push_back({"group0|same.txt", "second"});
        archive = MemoryArchive::open(scratch.backing, entries);
        ASSERT_NE(archive->items(), nullptr);
    }
    AKItemsAndPaths plan() {
        QList<AKItem*> all;
        // Choosing the root nodes is enough, as the plan brings in what the folders hold.
        for (AKNode* node : archive->items()->children())
            all << static_cast<AKItem*>(node);
        return AKCopyOperation::itemsAndPathsForItems(all);
    }
    // Gives each writer count its own folder, so the trees can be compared and no run finds
    // another's files.
    QString out(int writers) { return scratch.path(QStringLiteral("out%1").arg(writers)); }
};

// Takes the run with one writer as the model: four writers have to produce the same tree, the same
// contents and the same numbering of doubled names.
TEST_F(ManyFilesFixture, SeveralWritersWriteWhatOneWrites) {
    const AKItemsAndPaths items = plan();
    for (const int writers : {1, 4}) {
        QDir().mkpath(out(writers));
        AKCopyOperation operation(out(writers), items);
        operation.setWriterCount(writers);
        QList<AKCopyItemOutcome> ended;
        operation.setItemHandler([&](const AKCopyItemResult& result) { ended << result.outcome; });
        const AKCopyResult result = operation.run();
        EXPECT_TRUE(result.succeeded()) << writers;
        EXPECT_EQ(ended.size(), items.size()) << "every item is reported once";
        EXPECT_EQ(result.bytesWritten, result.totalBytes);
        EXPECT_EQ(readFile(out(writers) + QStringLiteral("/group0/same.txt")), QByteArray("first"))
            << "entries of one name keep their order";
        EXPECT_EQ(readFile(out(writers) + QStringLiteral("/group0/same-1.txt")), QByteArray("second"));
    }
    EXPECT_EQ(listTree(out(4)), listTree(out(1)));
    // The trees match by name at this point; this compares the contents written by four writers
    // with the source entries.
    for (const Entry& entry : entries) {
        QString relative = QString::fromStdString(entry.path).replace(QLatin1Char('|'), QLatin1Char('/'));
        // Both entries map to this one path, while the second was written as same-1.txt. Their
        // contents are checked above.
        if (relative.endsWith(QLatin1String("same.txt"))) continue;
        EXPECT_EQ(readFile(out(4) + QLatin1Char('/') + relative), QByteArray::fromStdString(entry.content))
            << relative.toStdString();
    }
}

// Which files are finished when the cancel takes effect is not fixed, so the test expects no
// particular names. It builds the list of items reported as written and requires the disk to hold
// exactly those.
TEST_F(ManyFilesFixture, CancellingSeveralWritersLeavesNoPartialFile) {
    QDir().mkpath(out(4));
    AKCopyOperation operation(out(4), plan());
    operation.setWriterCount(4);
    operation.setProgressHandler(
        [&](const AKCopyProgress& progress) {
            // The large files alone come to 5400000 bytes, so at just over 600000 most of the work
            // is still ahead.
            if (progress.currentBytes > 600000) operation.cancel();
        },
        std::chrono::milliseconds(0));
    const AKCopyResult result = operation.run();
    ASSERT_TRUE(result.cancelled);
    QStringList written;
    for (const AKCopyItemResult& item : result.items) {
        // An interrupted item may be cancelled or not reached, but a cancel must not show up as a
        // failure.
        EXPECT_NE(item.outcome, AKCopyItemOutcome::Failed) << item.relativePath.toStdString();
        if (item.outcome != AKCopyItemOutcome::Written) continue;
        const QString relative = QDir(out(4)).relativeFilePath(item.resultingPath);
        // Folders get a trailing slash to match the form in which listTree names them.
        written << relative + (item.item->isLeaf() ? QString() : QStringLiteral("/"));
        if (item.item->isLeaf()) {
            // A file reported as written must have its full size, which would expose one cut off
            // by the cancel.
            EXPECT_EQ(QFileInfo(item.resultingPath).size(), item.item->size()) << relative.toStdString();
        }
    }
    // Makes sure that the cancel really cut the run short; with everything written, the checks
    // above would prove little.
    EXPECT_LT(result.writtenItemCount, uint64_t(result.items.size()));
    // Results come in plan order and the listing in its own, so both are sorted before they are
    // compared.
    written.sort();
    QStringList onDisk = listTree(out(4));
    onDisk.sort();
    EXPECT_EQ(onDisk.join(QLatin1Char(' ')).toStdString(), written.join(QLatin1Char(' ')).toStdString())
        << "nothing but complete files, no temporaries";
}

// Two copy windows dropping the same items into one folder at once, over files already
// there: every file ends up complete under its own name.
TEST(ArkivoCopyOperations, TwoOperationsIntoOneFolderLoseNothing) {
    Scratch scratch;
    constexpr int FileCount = 40;
    std::vector<Entry> entries;
    // Each file is 262144 + i bytes long and has its own seed, so no two share a length or a
    // pattern.
    for (int i = 0; i < FileCount; ++i)
        entries.push_back({"f" + std::to_string(i) + ".bin", pattern(2 * 131072 + size_t(i), i)});
    auto archive = MemoryArchive::open(scratch.backing, entries);
    ASSERT_NE(archive->items(), nullptr);
    const QString out = scratch.path(QStringLiteral("out"));
    // Takes every plain name in advance, so both operations have to look for a free name for each
    // of the 40 files and compete for the same ones.
    for (int i = 0; i < FileCount; ++i)
        writeFile(out + QStringLiteral("/f%1.bin").arg(i), "old");
    QList<AKItem*> all;
    for (AKNode* node : archive->items()->children())
        all << static_cast<AKItem*>(node);
    const AKItemsAndPaths plan = AKCopyOperation::itemsAndPathsForItems(all);

    AKCopyResult results[2];
    // Holds each thread until both have built their operation, so that the two runs overlap as far
    // as possible.
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            AKCopyOperation operation(out, plan);
            start.arrive_and_wait();
            results[t] = operation.run();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const AKCopyResult& result : results) {
        EXPECT_TRUE(result.succeeded());
        for (const AKCopyItemResult& item : result.items)
            EXPECT_TRUE(item.error.isNull())
                << item.relativePath.toStdString() << ": " << item.error.description().toStdString();
    }
    for (int i = 0; i < FileCount; ++i) {
        const QByteArray content = QByteArray::fromStdString(entries[size_t(i)].content);
        // Which operation gets -1 and which gets -2 is left open. Both copy the same content, so
        // each name is checked against the same bytes.
        EXPECT_EQ(readFile(out + QStringLiteral("/f%1.bin").arg(i)), QByteArray("old"));
        EXPECT_EQ(readFile(out + QStringLiteral("/f%1-1.bin").arg(i)), content) << i;
        EXPECT_EQ(readFile(out + QStringLiteral("/f%1-2.bin").arg(i)), content) << i;
    }
    // Three files for each name, the old one and two copies, make 120.
    EXPECT_EQ(listTree(out).size(), 3 * FileCount) << "no temporary left behind";
}

} // namespace

namespace {

// The ways a file takes its name, with unnamed files and with hidden temporary names (file
// systems without unnamed files).
class TemporaryKinds : public ::testing::TestWithParam<bool> {
protected:
    Scratch scratch;
    std::unique_ptr<MemoryArchive> archive;
    const std::string big = pattern(2 * 131072 + 5, 3);

    void SetUp() override {
        // A setting of the class and not of one file, so it is made before any write begins and
        // TearDown puts it back to true for the tests that follow.
        AKFileHandle::setUnnamedFilesEnabled(GetParam());
        archive = MemoryArchive::open(scratch.backing,
                                      {{"big.bin", big}, {"short.bin", "abc", true, Entry::Stream::Short}});
        QDir().mkpath(out());
    }
    void TearDown() override { AKFileHandle::setUnnamedFilesEnabled(true); }
    // Gives null when the path names something other than a file.
    AKFile* file(const char* path) { return dynamic_cast<AKFile*>(archive->itemAtPath(QLatin1String(path))); }
    QString out(const QString& name = {}) {
        return scratch.path(QStringLiteral("out")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    // Writes the rest of a begun write and finishes it.
    bool finish(AKFile* entry, QString* final, TWError* error) {
        // Goes on from wherever the write stands, so it also serves a write that a test has
        // already advanced by a part.
        int64_t length = 0;
        while (entry->continueWritingPartialBytesOfLength(&length, nullptr)) {
        }
        return entry->finishWritingWithError(error, final);
    }
};

// Runs three phases on one destination, each building on the files the last one left. The same
// entry is written again after a finished write, so it must be ready for a new one each time.
TEST_P(TemporaryKinds, NamesAreTakenOnlyWhenComplete) {
    AKFile* entry = file("big.bin");
    // Unique naming: a name taken meanwhile moves on.
    ASSERT_TRUE(entry->beginWritingToFile(out(QStringLiteral("big.bin")), true, nullptr, nullptr));
    // The name was free when the write began and is taken before it ends, so the finishing step
    // has to settle for big-1.bin.
    writeFile(out(QStringLiteral("big.bin")), "theirs");
    QString final;
    TWError error;
    ASSERT_TRUE(finish(entry, &final, &error)) << error.description().toStdString();
    EXPECT_EQ(final, out(QStringLiteral("big-1.bin")));
    EXPECT_EQ(readFile(final), QByteArray::fromStdString(big));
    EXPECT_EQ(readFile(out(QStringLiteral("big.bin"))), QByteArray("theirs"));

    // Replacing: the old file stays until the new one is complete.
    ASSERT_TRUE(entry->beginWritingToFile(out(QStringLiteral("big.bin")), false, nullptr, nullptr));
    int64_t length = 0;
    // One part is enough to have the new file begun but incomplete; the old content must still be
    // readable at that moment.
    ASSERT_TRUE(entry->continueWritingPartialBytesOfLength(&length, nullptr));
    EXPECT_EQ(readFile(out(QStringLiteral("big.bin"))), QByteArray("theirs"));
    ASSERT_TRUE(finish(entry, &final, &error)) << error.description().toStdString();
    EXPECT_EQ(final, out(QStringLiteral("big.bin")));
    EXPECT_EQ(readFile(final), QByteArray::fromStdString(big));

    // Cancelled and short writes leave nothing.
    ASSERT_TRUE(entry->beginWritingToFile(out(QStringLiteral("cancelled.bin")), false, nullptr, nullptr));
    ASSERT_TRUE(entry->continueWritingPartialBytesOfLength(&length, nullptr));
    // Ends the write in place of the finishing call; the listing at the end shows that
    // cancelled.bin never appeared.
    EXPECT_TRUE(entry->cancelWritingAndRemovePartialFileWithError(nullptr));
    ASSERT_TRUE(
        file("short.bin")->beginWritingToFile(out(QStringLiteral("short.bin")), true, nullptr, nullptr));
    // The short entry is noticed only on finishing, which returns false. The write was begun
    // through an earlier file() call, so both calls have to lead to the same item.
    EXPECT_FALSE(finish(file("short.bin"), &final, &error));
    EXPECT_EQ(error.code, AKIncompleteWriteError);
    // The two files are those of the first two phases; neither cancelled.bin nor short.bin has
    // left anything.
    EXPECT_EQ(listTree(out()), QStringList({"big-1.bin", "big.bin"})) << "no temporary is left";
}

// Runs the test once for each way of writing. GoogleTest builds the test names from the returned
// text, which has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ArkivoFileHandle, TemporaryKinds, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                             return std::string(kind.param ? "Unnamed" : "HiddenName");
                         });

} // namespace
