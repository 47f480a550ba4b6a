// Extraction from a real package, whose entries are copied in the kernel: the files match the
// entries byte for byte, whatever the number of writers, and a cancel leaves no partial file.
#include "AKArchiveFile.h"
#include "AKCopyOperation.h"
#include "MemoryArchive.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace ArkivoTest;

namespace {

// Runs AKCopyOperation on a package written to a scratch folder and compares the result on disk
// with the entries it was made from. The fixture writes 40 small entries and one of 41,943,043
// bytes, opens the package and keeps the sum of the small sizes. Each test turns the root item
// into a list of paths and items, gives it to an operation with an output folder, and calls run()
// after the writer count and handler are set.
constexpr uint64_t BigSize = (40u << 20) + 3; // several kernel copies

struct PackageCopy : ::testing::Test {
    Scratch scratch;
    TestSupport::VPKFixture fixture;
    std::unique_ptr<AKArchiveFile> archive;
    uint64_t smallBytes = 0;

    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            const uint64_t size = 1 + uint64_t(i) * 997;
            // Sizes run from 1 byte at i = 0 to 38,884 at i = 39, so smallBytes ends at 40 + 997 *
            // 780 = 777,700.
            fixture.entries.push_back(
                {"small/f" + std::to_string(i) + ".bin", {}, 0, TestSupport::VPK_EMBEDDED, size, uint32_t(i + 1)});
            smallBytes += size;
        }
        // Preload bytes in the directory file, the rest in an archive: two files for one entry.
        TestSupport::VPKFixtureEntry big{"media/big.bik", TestSupport::PatternBytes(9, BigSize), 100, 0};
        fixture.entries.push_back(big);
        const std::string path =
            TestSupport::WriteVPK(fixture, scratch.folder.path().toStdString(), "pak01");
        // A fatal failure here makes gtest skip the test body, so the tests can use archive and
        // its root without checking them again.
        ASSERT_FALSE(path.empty());
        archive = AKArchiveFile::archiveFileWithContentsOfFile(QString::fromStdString(path), 9, true, {}, nullptr);
        ASSERT_NE(archive, nullptr);
        ASSERT_NE(archive->items(), nullptr);
    }
    // One folder per writer count, so files left by the first run cannot satisfy the checks of the
    // second.
    QString out(int writers) const { return scratch.path(QStringLiteral("out%1").arg(writers)); }
    AKItemsAndPaths plan() const { return AKCopyOperation::itemsAndPathsForItems({archive->items()}); }
};

TEST_F(PackageCopy, EveryWriterCountGivesTheEntriesBytes) {
    for (const int writers : {1, 4}) {
        SCOPED_TRACE(writers);
        QDir().mkpath(out(writers));
        AKCopyOperation operation(out(writers), plan());
        operation.setWriterCount(writers);
        const AKCopyResult result = operation.run();
        EXPECT_EQ(result.failedItemCount, 0u);
        for (const TestSupport::VPKFixtureEntry& entry : fixture.entries) {
            // The plan starts from the root item itself, so the root's name is the first folder
            // below the output.
            const QString relative = archive->items()->name() + QLatin1Char('/') + QString::fromStdString(entry.path);
            const QByteArray written = readFile(QDir(out(writers)).filePath(relative));
            const std::vector<uint8_t> content = entry.Content();
            // Must stay fatal: memcmp below reads content.size() bytes from both buffers, and a
            // shorter file would be read past its end.
            ASSERT_EQ(uint64_t(written.size()), content.size()) << entry.path;
            EXPECT_EQ(std::memcmp(written.constData(), content.data(), content.size()), 0) << entry.path;
        }
    }
}

TEST_F(PackageCopy, CancellingInsideAKernelCopyRemovesThatFile) {
    QDir().mkpath(out(1));
    AKItemsAndPaths order = plan();
    // The big entry last, so the cancel comes while it is being copied.
    std::stable_partition(order.begin(), order.end(),
                          [](const auto& entry) { return !entry.first.endsWith(QLatin1String("big.bik")); });
    AKCopyOperation operation(out(1), order);
    operation.setWriterCount(1);
    operation.setProgressHandler(
        [&](const AKCopyProgress& progress) {
            // With the 40 small files done first, a count above 777,700 means that part of the big
            // entry has already been copied.
            if (progress.currentPath.endsWith(QLatin1String("big.bik")) && progress.currentBytes > smallBytes)
                operation.cancel();
        },
        std::chrono::milliseconds(0));
    const AKCopyResult result = operation.run();
    ASSERT_TRUE(result.cancelled);
    ASSERT_EQ(result.cancelledItems().size(), 1);
    EXPECT_TRUE(result.cancelledItems().first()->relativePath.endsWith(QLatin1String("big.bik")));
    EXPECT_EQ(result.bytesWritten, smallBytes) << "the removed file's bytes do not count";
    const QStringList onDisk = listTree(out(1));
    EXPECT_FALSE(onDisk.join(QLatin1Char(' ')).contains(QLatin1String("big"))) << onDisk.join(QLatin1Char(' ')).toStdString();
    // The filter matches ".bin" anywhere in a path, so a leftover such as a small file's name with
    // a suffix would raise the count above 40.
    EXPECT_EQ(onDisk.filter(QLatin1String(".bin")).size(), 40) << "no temporary is left beside the files";
}

} // namespace
