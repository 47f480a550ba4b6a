// Deep and long paths: any depth is walked without running out of stack, and an entry whose
// name or path no file system can hold is damaged: listed, never written, with its reason.
#include "MemoryArchive.h"
#include "testsupport/packages/VPKWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ArkivoTest;

namespace {

// Puts the separator between the copies but not before the first or after the last, so
// repeated("a", 3, "/") gives "a/a/a". Zero times gives an empty string.
std::string repeated(const std::string& part, int times, const std::string& separator) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += (i ? separator : "") + part;
    return text;
}

// One file 70,000 folders deep: a recursive walk of the tree, or its destruction, would need
// a stack frame per level.
TEST(ArkivoDeepTree, AFileSeventyThousandFoldersDeepIsWalkedEverywhere) {
    // With one-byte names the folder path has 2 * 70000 - 1 = 139999 bytes, and "/f.txt" adds 6,
    // which makes the 140005 (2 * depth + 5) expected below. Keep the folder name one byte long,
    // or these formulas and the 2048 further down no longer hold.
    constexpr int depth = 70000;
    QTemporaryDir folder;
    TestSupport::VPKFixture fixture;
    fixture.version = 1;
    fixture.entries.push_back({repeated("a", depth, "/") + "/f.txt", {'h', 'i'}});
    const std::string written = TestSupport::WriteVPK(fixture, folder.path().toStdString(), "deep");
    ASSERT_FALSE(written.empty());
    auto archive =
        AKVPKFile::initWithContentsOfFile(QString::fromStdString(written), AKArchiveFileDefaultMode, false,
                                          {AKSortDescriptor::byName()}, nullptr);
    ASSERT_NE(archive, nullptr);
    AKFolder* root = archive->items();
    ASSERT_NE(root, nullptr);

    // Folders up to a path of 4096 bytes ("a/a/.../a" has 2k - 1 bytes at depth k) are shown.
    EXPECT_EQ(root->descendants().size(), depth + 1);
    // 2k - 1 stays within 4096 up to k = 2048, whose path has 4095 bytes; depth 2049 would need
    // 4097. The count holds folders only, because the file at the bottom is hidden too.
    EXPECT_EQ(root->visibleDescendants().size(), 2048);
    const QList<AKItem*> all = archive->allItems();
    // One more than the descendants, because this list also holds the root. The root comes first
    // and there is a single chain below it, so the index of an item is its depth: all[2048] is the
    // folder 2048 levels down and the last item is the file.
    ASSERT_EQ(all.size(), depth + 2);
    AKItem* deepest = all.last();
    EXPECT_EQ(deepest->name(), QStringLiteral("f.txt"));
    EXPECT_EQ(deepest->pathBytes(), uint64_t(2 * depth + 5));
    // The full path has one character more than pathBytes() counts, while the path relative to the
    // root has just as many. All names here are ASCII, so characters and bytes can be compared
    // directly.
    EXPECT_EQ(deepest->path().size(), 2 * depth + 6);
    EXPECT_EQ(deepest->pathRelativeToItem(root).size(), 2 * depth + 5);
    EXPECT_EQ(deepest->pathDamage(), AKPathDamage::PathTooLong);
    EXPECT_TRUE(deepest->isDescendantOfNode(root));
    EXPECT_TRUE(deepest->isContainedInNodes({root}));
    // The two neighbours on either side of the limit: 4095 bytes is shown, and the next folder, at
    // 4097, is not.
    auto* lastShown = static_cast<AKItem*>(all[2048]);
    EXPECT_EQ(lastShown->pathBytes(), 4095u);
    EXPECT_TRUE(lastShown->isVisible());
    EXPECT_FALSE(static_cast<AKItem*>(all[2049])->isVisible());

    // The other whole-tree walks.
    root->setShowInvisibleItems(true);
    // The flag is set on the root alone, so finding it on the deepest folder proves that the
    // setter went down the whole chain.
    EXPECT_TRUE(static_cast<AKFolder*>(deepest->parent())->showInvisibleItems());
    root->setSortDescriptors({AKSortDescriptor::byName(false)});
    // A folder in this chain has a single child, so sorting cannot change the order. What is
    // tested is that the walk comes back at all.
    root->recursiveSortChildren();
    // Looking up by path has to take 70001 components apart and follow them down, which is one
    // more walk that must not nest.
    EXPECT_NE(root->descendantAtPath(QString::fromStdString(repeated("a", depth, "/") + "/f.txt")), nullptr);
    archive.reset(); // destroying the tree must not nest either
}

// One row of the limits table. The package path and the lookup path name the same entry with
// different separators, so both have to be changed together.
struct LimitCase {
    const char* name;
    std::string path;    // '|'-separated, as MemoryArchive takes it
    // Also filled in for the rows where nothing is damaged; there the item must turn out
    // extractable and visible.
    QString damagedItem; // the item checked, '/'-separated
    AKPathDamage damage;
};

// Lengths count bytes of the package's names, not characters.
std::vector<LimitCase> limitCases() {
    const std::string name255(255, 'n'), name256(256, 'n');
    const std::string twoByteName = repeated("\xC3\xA9", 128, ""); // 128 characters, 256 bytes
    // Twenty names of 200 bytes and 19 separators make 4019 bytes. One more separator and a file
    // name of 76 bytes give exactly 4096, and 77 bytes give 4097. No single name comes near 255
    // bytes, so only the path limit can be what is hit.
    const std::string folders = repeated(std::string(200, 'd'), 20, "|");
    const QString foldersPath = QString::fromStdString(repeated(std::string(200, 'd'), 20, "/"));
    return {
        {"name of 255 bytes", name255, QString::fromStdString(name255), AKPathDamage::None},
        {"name of 256 bytes", name256, QString::fromStdString(name256), AKPathDamage::NameTooLong},
        {"name of 128 two-byte characters", twoByteName, QString::fromUtf8(twoByteName.c_str()),
         AKPathDamage::NameTooLong},
        {"file below a folder with a long name", name256 + "|f.txt",
         QString::fromStdString(name256) + "/f.txt", AKPathDamage::FolderNameTooLong},
        {"path of 4096 bytes", folders + "|" + std::string(76, 'f'),
         foldersPath + "/" + QString(76, QLatin1Char('f')), AKPathDamage::None},
        {"path of 4097 bytes", folders + "|" + std::string(77, 'f'),
         foldersPath + "/" + QString(77, QLatin1Char('f')), AKPathDamage::PathTooLong},
    };
}

TEST(ArkivoDeepTree, NamesAndPathsBeyondTheFileSystemsLimitsAreDamaged) {
    for (const LimitCase& c : limitCases()) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        // The second entry is an ordinary one, so the archive is never made up of damaged items
        // alone.
        auto archive = MemoryArchive::open(scratch.backing, {{c.path, "data"}, {"sound.txt", "ok"}}, false,
                                           {AKSortDescriptor::byName()});
        // Counted from the package before the folder is built, then from its lists.
        const QString parentPath = c.damagedItem.section(QLatin1Char('/'), 0, -2);
        auto* parent =
            parentPath.isEmpty() ? archive->items() : static_cast<AKFolder*>(archive->itemAtPath(parentPath));
        ASSERT_NE(parent, nullptr);
        // Has to be read before the item is looked up, since that lookup builds the parent's lists
        // and the first way of counting would no longer be exercised.
        const uint64_t countedVisible = parent->countOfVisibleChildren();
        AKItem* item = archive->itemAtPath(c.damagedItem);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(parent->countOfVisibleChildren(), countedVisible);
        EXPECT_EQ(item->pathDamage(), c.damage);
        const bool damaged = c.damage != AKPathDamage::None;
        EXPECT_EQ(item->isExtractable(), !damaged);
        EXPECT_EQ(item->isVisible(), !damaged);
        EXPECT_EQ(item->damageReason().isEmpty(), !damaged);
        // The remaining checks are about refusal, so the rows exactly at a limit stop here.
        if (!damaged) continue;
        EXPECT_EQ(item->fileType(), AKItemNotExtractableFileType);
        EXPECT_EQ(uint64_t(parent->visibleChildren().size()), countedVisible);

        TWError error;
        QString written;
        // The target lies in a folder that does not exist yet. The check that "out" is missing
        // afterwards shows that the refusal comes before any folder is created, not just before
        // the file is.
        EXPECT_FALSE(item->writeToFile(scratch.path(QStringLiteral("out/x")), false, &written, &error));
        EXPECT_EQ(error.domain, AKErrorDomain);
        EXPECT_EQ(error.code, AKItemNotExtractableError);
        EXPECT_EQ(error.localizedDescription(), item->damageReason());
        EXPECT_FALSE(QFileInfo::exists(scratch.path(QStringLiteral("out"))));
    }
}

// A folder whose own name is too long is damaged too, and cannot be created on disk.
TEST(ArkivoDeepTree, ADamagedFolderIsHiddenAndRefusedWithItsReason) {
    Scratch scratch;
    const std::string longName(300, 'L');
    auto archive = MemoryArchive::open(scratch.backing, {{longName + "|inner|f.txt", "x"}, {"ok|f.txt", "y"}},
                                       false, {AKSortDescriptor::byName()});
    AKFolder* root = archive->items();
    EXPECT_EQ(root->countOfChildren(), 2u);
    EXPECT_EQ(root->countOfVisibleChildren(), 1u) << "counted before the root is built";
    EXPECT_EQ(names(root->visibleChildren()), QStringList({"ok"}));
    auto* damaged = static_cast<AKFolder*>(archive->itemAtPath(QString::fromStdString(longName)));
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->pathDamage(), AKPathDamage::NameTooLong);
    // The folder does have a child, but "inner" is damaged through the name above it and so is not
    // counted as visible.
    EXPECT_EQ(damaged->countOfVisibleChildren(), 0u);
    AKItem* inner = archive->itemAtPath(QString::fromStdString(longName) + QStringLiteral("/inner"));
    // "inner" is a five-byte name and fine in itself. The reason is a different one from its
    // parent's, so that the message can point at the folder that is really too long.
    EXPECT_EQ(inner->pathDamage(), AKPathDamage::FolderNameTooLong);
    EXPECT_TRUE(inner->damageReason().contains(QStringLiteral("folder above it")));

    TWError error;
    QString written;
    EXPECT_FALSE(damaged->writeToFile(scratch.path(QStringLiteral("out")), false, &written, &error));
    EXPECT_EQ(error.code, AKItemNotExtractableError);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("255 bytes")));
    EXPECT_FALSE(QFileInfo::exists(scratch.path(QStringLiteral("out"))));
}

} // namespace
