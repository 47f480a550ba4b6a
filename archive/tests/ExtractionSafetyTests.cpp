// Hostile places to extract into: symbolic links already in the destination, a full file
// system, names the file system cannot hold.
#include "AKCopyOperation.h"
#include "MemoryArchive.h"
#include "src/AKDestinationFolder.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace ArkivoTest;

namespace {

// Hands over the visible children of the root only; the operation adds what lies below them, which
// is why results such as "a/b.txt" come back. Damaged entries at the top level are hidden and so
// never reach the operation.
AKCopyResult copyAll(AKArchiveFile& archive, const QString& destination) {
    QList<AKItem*> all;
    for (AKNode* node : archive.items()->visibleChildren())
        all << static_cast<AKItem*>(node);
    AKCopyOperation operation(destination, AKCopyOperation::itemsAndPathsForItems(all));
    return operation.run();
}

// The pointer leads into the result's own list, so it is good only as long as that result lives
// and is not changed. A path that was never planned gives null, which callers must check.
const AKCopyItemResult* resultFor(const AKCopyResult& result, const QString& relative) {
    for (const AKCopyItemResult& item : result.items)
        if (item.relativePath == relative) return &item;
    return nullptr;
}

// The target need not exist: a symbolic link only stores the text of its target. That is how the
// dangling link below can be made. An existing name at the link's place makes the call fail.
bool makeLink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Both ways of refusing links: the kernel's own (where it has openat2) and the component walk.
class LinkFixture : public ::testing::TestWithParam<bool> {
protected:
    // The switch is static, so it applies to whatever runs later in the same process. TearDown
    // puts it back to true, or the component walk would stay on for other tests.
    void SetUp() override { AKDestinationFolder::setKernelResolutionEnabled(GetParam()); }
    void TearDown() override { AKDestinationFolder::setKernelResolutionEnabled(true); }
};

// Links stand in four kinds of place: as a top-level folder, as a folder one level down, as an
// existing file and as a name leading nowhere. Where a folder is needed the entry fails; where a
// file is to be written it gets another name beside the link.
TEST_P(LinkFixture, LinksInTheDestinationAreNeverFollowed) {
    Scratch scratch;
    const QString out = scratch.path(QStringLiteral("out"));
    const QString outside = scratch.path(QStringLiteral("outside"));
    QDir().mkpath(out + QStringLiteral("/c"));
    writeFile(outside + QStringLiteral("/target.txt"), "outside");
    ASSERT_TRUE(makeLink(outside, out + QStringLiteral("/a")));
    ASSERT_TRUE(makeLink(outside, out + QStringLiteral("/c/d")));
    ASSERT_TRUE(makeLink(outside + QStringLiteral("/target.txt"), out + QStringLiteral("/f.txt")));
    // Creating a file through this link would make "outside/nothing", which the listing of the
    // outside folder would then show.
    ASSERT_TRUE(makeLink(outside + QStringLiteral("/nothing"), out + QStringLiteral("/dangling")));
    auto archive = MemoryArchive::open(scratch.backing, {{"a|b.txt", "through a"},
                                                         {"c|d|e.txt", "through c/d"},
                                                         {"c|ok.txt", "fine"},
                                                         {"f.txt", "not over the link's target"},
                                                         {"dangling", "not at the link's target"},
                                                         {"plain.txt", "plain"}});
    const AKCopyResult result = copyAll(*archive, out);

    // A folder that is a link fails along with what lies below it, and both rows name the link
    // itself: "c/d/e.txt" reports "c/d", not its own path. Siblings go on, so "c/ok.txt" is
    // written although "c/d" failed. The relative path stays that of the entry even where the file
    // got a unique name, as for "f.txt".
    const struct {
        const char* relative;
        AKCopyItemOutcome outcome;
        const char* link; // the link the message names
    } expected[] = {
        {"a", AKCopyItemOutcome::Failed, "a"},
        {"a/b.txt", AKCopyItemOutcome::Failed, "a"},
        {"c", AKCopyItemOutcome::Written, nullptr},
        {"c/d", AKCopyItemOutcome::Failed, "c/d"},
        {"c/d/e.txt", AKCopyItemOutcome::Failed, "c/d"},
        {"c/ok.txt", AKCopyItemOutcome::Written, nullptr},
        {"f.txt", AKCopyItemOutcome::Written, nullptr},
        {"dangling", AKCopyItemOutcome::Written, nullptr},
        {"plain.txt", AKCopyItemOutcome::Written, nullptr},
    };
    for (const auto& row : expected) {
        const AKCopyItemResult* item = resultFor(result, QLatin1String(row.relative));
        ASSERT_NE(item, nullptr) << row.relative;
        EXPECT_EQ(item->outcome, row.outcome) << row.relative;
        // Rows without a link are those written, and they have no error to look at.
        if (!row.link) continue;
        EXPECT_EQ(item->error.domain, AKErrorDomain) << row.relative;
        EXPECT_EQ(item->error.code, AKSymbolicLinkInPathError) << row.relative;
        EXPECT_TRUE(item->error.localizedDescription().startsWith(
            QStringLiteral("\"%1\" in the destination is a symbolic link").arg(QLatin1String(row.link))))
            << item->error.localizedDescription().toStdString();
        // The message shows the link relative to the destination, while the path stored with the
        // error is the full one.
        EXPECT_EQ(item->error.userInfo.value(NSFilePathErrorKey).toString(),
                  out + QLatin1Char('/') + QLatin1String(row.link));
    }
    // The listing catches files added through a link; the content check after it catches a write
    // over the existing target, which would leave the listing unchanged.
    EXPECT_EQ(listTree(outside), QStringList({"target.txt"})) << "nothing was written outside";
    EXPECT_EQ(readFile(outside + QStringLiteral("/target.txt")), QByteArray("outside"));
    // A link to a file is a taken name like any other: the new file gets the unique one.
    EXPECT_EQ(readFile(out + QStringLiteral("/f-1.txt")), QByteArray("not over the link's target"));
    EXPECT_EQ(readFile(out + QStringLiteral("/dangling-1")), QByteArray("not at the link's target"));
    // The old links must still be links: putting a new file in place of one would also keep the
    // outside untouched, but would lose what the user had there.
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/f.txt")).isSymLink());
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/dangling")).isSymLink());
    EXPECT_EQ(readFile(out + QStringLiteral("/c/ok.txt")), QByteArray("fine"));
}

// Runs the same test once for either way of resolving paths; the parameter becomes a readable
// suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(ArkivoExtractionSafety, LinkFixture, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                             return std::string(kind.param ? "KernelResolution" : "ComponentWalk");
                         });

// Names over 255 bytes are damaged entries, never planned; a name that fits but whose unique
// form does not still fails with the system's own reason, and the file in the way is kept.
TEST(ArkivoExtractionSafety, NamesTooLongGiveTheSystemsReason) {
    Scratch scratch;
    // The longest name that is still allowed, so the entry is visible and gets planned. Its unique
    // form has "-1" before the extension, 251 + 2 + 4 = 257 bytes, which the file system refuses.
    const std::string longest = std::string(251, 'n') + ".txt"; // 255 bytes
    auto archive = MemoryArchive::open(scratch.backing, {{longest, "file"}, {"ok.txt", "ok"}});
    const QString out = scratch.path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString taken = out + QLatin1Char('/') + QString::fromStdString(longest);
    // Without a file already under this name no unique form would be needed and the copy would
    // succeed.
    writeFile(taken, "already here");
    const AKCopyResult result = copyAll(*archive, out);
    int tooLong = 0;
    for (const AKCopyItemResult& item : result.items) {
        if (item.relativePath == QLatin1String("ok.txt")) {
            EXPECT_EQ(item.outcome, AKCopyItemOutcome::Written);
            continue;
        }
        EXPECT_EQ(item.outcome, AKCopyItemOutcome::Failed);
        // The error is the system's own, in the POSIX domain, and not one of the archive's codes
        // as for a damaged entry.
        EXPECT_EQ(item.error.domain, NSPOSIXErrorDomain) << item.relativePath.toStdString();
        EXPECT_EQ(item.error.code, ENAMETOOLONG) << item.error.description().toStdString();
        EXPECT_EQ(item.error.localizedDescription(), QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
        ++tooLong;
    }
    // The checks in the loop would pass without a word if the entry had been left out of the
    // results, so the failures are counted.
    EXPECT_EQ(tooLong, 1) << "the file whose unique name cannot be made";
    EXPECT_EQ(readFile(taken), QByteArray("already here"));
    EXPECT_EQ(listTree(out), QStringList({QString::fromStdString(longest), "ok.txt"}));
}

// A 2 MiB file system to fill.
struct SmallFileSystem : ::testing::Test {
    Scratch scratch;
    QString mountPoint;
    bool mounted = false;

    void SetUp() override {
        mountPoint = scratch.path(QStringLiteral("small"));
        QDir().mkpath(mountPoint);
        // Mounting usually needs privileges that a test run lacks, so a failure here skips the
        // test and does not fail it.
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "a 2 MiB tmpfs cannot be mounted here (" << std::strerror(errno)
                         << "); the full file system case is not tested";
        mounted = true;
    }
    void TearDown() override {
        // TearDown runs after a skip as well, hence the flag. Detaching works even while something
        // still holds a file open there, where a plain unmount would report the mount as busy.
        if (mounted) ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }
};

TEST_F(SmallFileSystem, AFullDiskLeavesOnlyCompleteFilesAndNamesTheFailures) {
    // 1 MiB, 1 MiB and 1.5 MiB (3 << 19 = 1572864 bytes). Each could fit on its own, so a failure
    // comes from the space the others have taken.
    const std::string one(1 << 20, '1'), two(1 << 20, '2'), three(3 << 19, '3');
    auto archive =
        MemoryArchive::open(scratch.backing, {{"one.bin", one}, {"two.bin", two}, {"three.bin", three}});
    const QString out = mountPoint + QStringLiteral("/out");
    // With unnamed files and with hidden temporary names.
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "hidden temporary names");
        AKFileHandle::setUnnamedFilesEnabled(unnamed);
        // Gives back the space used in the first round; otherwise the second would start on a disk
        // that is already full.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const AKCopyResult result = copyAll(*archive, out);
        // Restored straight after the copy, before the checks, so that nothing below can leave the
        // static switch off for other tests.
        AKFileHandle::setUnnamedFilesEnabled(true);
        EXPECT_GE(result.failedItemCount, 1u) << "3.5 MiB cannot fit in 2 MiB";
        QStringList complete;
        for (const AKCopyItemResult& item : result.items) {
            const QString path = out + QLatin1Char('/') + item.relativePath;
            // Which files make it is not fixed here. Whatever is reported as written must have its
            // full size, and the rest must have failed for lack of space.
            if (item.outcome == AKCopyItemOutcome::Written) {
                complete << item.relativePath;
                EXPECT_EQ(QFileInfo(path).size(), item.item->size()) << item.relativePath.toStdString();
                continue;
            }
            EXPECT_EQ(item.outcome, AKCopyItemOutcome::Failed);
            EXPECT_EQ(item.error.domain, NSPOSIXErrorDomain);
            EXPECT_EQ(item.error.code, ENOSPC) << item.error.description().toStdString();
            EXPECT_EQ(item.error.userInfo.value(NSFilePathErrorKey).toString(), path)
                << "the message names the file";
            EXPECT_FALSE(QFileInfo::exists(path)) << "no truncated or empty file under the name";
        }
        // The results come in the order of the copy, so they are sorted to be compared with the
        // listing. An exact match means that nothing else, hidden names included, is left in the
        // folder.
        complete.sort();
        EXPECT_EQ(listTree(out), complete) << "no temporary is left taking space";
    }
}

} // namespace
