// The item model over the archive tree: lazy folders, rows that follow sorting, insertions
// and removals, and the switch between all items and the visible ones.
#include "ArchiveFixtures.h"
#include "app/documents/archive/TWArchiveDrag.h"
#include "app/documents/archive/TWArchiveItemModel.h"
#include "archive/AKArchiveFile.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ArchiveFixtures;

namespace {

// The returned pointer owns the tree that a model reads through a plain pointer, so a test
// declares the archive before its model.
std::unique_ptr<AKArchiveFile> openArchive(const QString& path, bool showInvisible = false) {
    return AKArchiveFile::archiveFileWithContentsOfFile(path, AKArchiveFileDefaultMode, showInvisible, {});
}

// Compares the text of column 0 row by row and returns an invalid index when no row matches.
// Because it goes through index(), scanning a folder also builds that folder's children, which
// matters to a test of laziness.
QModelIndex childNamed(const TWArchiveItemModel& model, const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name) return index;
    }
    return {};
}

// The names come in row order, so comparing the list checks the sorting as well as the contents.
QStringList names(const TWArchiveItemModel& model, const QModelIndex& parent) {
    QStringList list;
    for (int row = 0; row < model.rowCount(parent); ++row)
        list << model.index(row, 0, parent).data().toString();
    return list;
}

} // namespace

// The count of a folder's rows must come from the archive without creating its nodes; only a
// request for a child's index may do that. The checks on the fresh model therefore have to run in
// this order.
TEST(ArchiveItemModel, FoldersAreCountedWithoutBeingBuilt) {
    Folder folder;
    auto archive = openArchive(writeBrowsingVPK(folder));
    ASSERT_TRUE(archive && archive->items());
    TWArchiveItemModel model(archive.get(), false);
    // The tester checks the model's answers now and after its change signals, and in Fatal mode
    // the first contradiction ends the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.sortByDescriptors({AKSortDescriptor::byName()});
    const QModelIndex materials = childNamed(model, {}, QStringLiteral("materials"));
    ASSERT_TRUE(materials.isValid());
    // The tester has walked the whole tree by now; a fresh archive shows the laziness.
    auto fresh = openArchive(writeBrowsingVPK(folder, "fresh"));
    TWArchiveItemModel lazy(fresh.get(), false);
    // Four rows: the folders "materials" and "sound", and the files addoninfo.txt and readme.
    EXPECT_EQ(lazy.rowCount(), 4);
    const QModelIndex freshMaterials = childNamed(lazy, {}, QStringLiteral("materials"));
    auto* node = lazy.itemForIndex(freshMaterials);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(lazy.rowCount(freshMaterials), 3);
    EXPECT_TRUE(lazy.hasChildren(freshMaterials));
    // The node still has no children although rowCount and hasChildren have just answered for it.
    EXPECT_FALSE(node->hasChildren()) << "counting a folder built it";
    // This request is the step that builds the folder, as the next check shows.
    EXPECT_TRUE(lazy.index(0, 0, freshMaterials).isValid());
    EXPECT_TRUE(node->hasChildren());
    // Every child's parent is the folder it was asked from, at its own row.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(lazy.parent(lazy.index(row, 2, freshMaterials)), freshMaterials);
}

// Views remember selected and expanded rows as persistent indexes, so a sort has to move those
// indexes along with their items. Two are held here across two sorts, one for a folder and one for
// a file in it.
TEST(ArchiveItemModel, SortingKeepsSelectionAndExpandedFoldersOnTheirItems) {
    Folder folder;
    auto archive = openArchive(writeBrowsingVPK(folder));
    TWArchiveItemModel model(archive.get(), false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.sort(TWArchiveItemModel::NameColumn, Qt::AscendingOrder);
    const QModelIndex materials = childNamed(model, {}, QStringLiteral("materials"));
    EXPECT_EQ(names(model, materials), (QStringList{"a_floor.vtf", "b_wall.vmt", "c_sky.txt"}));
    const QPersistentModelIndex folderRow(materials);
    const QPersistentModelIndex floor(childNamed(model, materials, QStringLiteral("a_floor.vtf")));
    // The spy starts after the first sort, so that one is not counted.
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

    model.sort(TWArchiveItemModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(layouts.count(), 1) << "one layout change for the whole tree";
    // By size, descending: a_floor.vtf has 600 bytes, c_sky.txt 23 and b_wall.vmt 21.
    EXPECT_EQ(names(model, materials), (QStringList{"a_floor.vtf", "c_sky.txt", "b_wall.vmt"}));
    model.sort(TWArchiveItemModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(names(model, folderRow), (QStringList{"c_sky.txt", "b_wall.vmt", "a_floor.vtf"}));
    ASSERT_TRUE(floor.isValid());
    EXPECT_EQ(floor.data().toString(), QStringLiteral("a_floor.vtf"));
    // Descending names give c, b, a, so the index that began at row 0 now stands at row 2.
    EXPECT_EQ(floor.row(), 2);
    EXPECT_EQ(folderRow.data().toString(), QStringLiteral("materials"));
    EXPECT_EQ(folderRow.row(), names(model, {}).indexOf(QStringLiteral("materials")));
    // The same keys again change nothing and announce nothing.
    model.sort(TWArchiveItemModel::NameColumn, Qt::DescendingOrder);
    // Two, from the sort by size and the first descending sort by name; the repeated call added
    // none.
    EXPECT_EQ(layouts.count(), 2);
}

// Changes are made on the node itself, not through the model, and have to arrive as rowsInserted
// and rowsRemoved with the right parent.
TEST(ArchiveItemModel, TreeChangesReachTheViewsAsRowChanges) {
    Folder folder;
    auto archive = openArchive(writeBrowsingVPK(folder));
    TWArchiveItemModel model(archive.get(), false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex sound = childNamed(model, {}, QStringLiteral("sound"));
    AKNode* soundNode = model.itemForIndex(sound);
    ASSERT_EQ(model.rowCount(sound), 1);
    model.index(0, 0, sound); // builds the folder
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    auto added = std::make_unique<AKItem>();
    added->setName(QStringLiteral("new.wav"));
    // The model was made to show visible items only, so the new item has to be visible to get a
    // row.
    added->setVisible(true);
    added->setLeaf(true);
    // Taken before the move empties the unique_ptr. The node owns the item from then on, and the
    // plain pointer still names it for the lookup and the removal.
    AKItem* addedItem = added.get();
    soundNode->insertChild(std::move(added), 1);
    // An assertion that ends the test, because the next line reads the first recorded signal.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][0].value<QModelIndex>(), sound);
    EXPECT_EQ(model.rowCount(sound), 2);
    EXPECT_EQ(model.indexForItem(addedItem).data().toString(), QStringLiteral("new.wav"));

    // removeChild hands ownership back, so the item lives until the end of the test and the
    // pointer passed in does not dangle.
    std::unique_ptr<AKNode> taken = soundNode->removeChild(addedItem);
    ASSERT_NE(taken, nullptr);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(sound), 1);
}

// Switching the mode must insert and remove single rows instead of resetting the model, since a
// reset would invalidate the persistent indexes held here.
TEST(ArchiveItemModel, ShowingInvisibleItemsAddsTheirRowsAndKeepsTheOthers) {
    Folder folder;
    auto archive = openArchive(writeCacheWithInvisibleFile(folder));
    ASSERT_TRUE(archive && archive->items());
    TWArchiveItemModel model(archive.get(), false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.sortByDescriptors({AKSortDescriptor::byName()});
    const QPersistentModelIndex bin(childNamed(model, {}, QStringLiteral("bin")));
    ASSERT_TRUE(bin.isValid());
    EXPECT_EQ(names(model, bin), QStringList{"open.dll"});
    const QPersistentModelIndex open(model.index(0, 0, bin));

    model.setShowInvisibleItems(true);
    EXPECT_EQ(names(model, bin), (QStringList{"locked.dll", "open.dll"}));
    EXPECT_EQ(open.data().toString(), QStringLiteral("open.dll"));
    // locked.dll sorts before open.dll, so the row that was 0 becomes 1 while the index keeps
    // naming the same file.
    EXPECT_EQ(open.row(), 1);
    const QModelIndex locked = model.index(0, 0, bin);
    EXPECT_TRUE(locked.data(TWArchiveItemModel::DimmedRole).toBool());
    EXPECT_FALSE(open.data(TWArchiveItemModel::DimmedRole).toBool());
    const QPersistentModelIndex lockedRow(locked);

    model.setShowInvisibleItems(false);
    EXPECT_FALSE(lockedRow.isValid()) << "a row that is no longer shown leaves the views";
    EXPECT_EQ(open.row(), 0);
}

// A null archive is a legal argument: the model then answers as an empty one.
TEST(ArchiveItemModel, UnreadablePackageHasNoRows) {
    TWArchiveItemModel model(nullptr, false);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
    EXPECT_FALSE(model.hasChildren());
}

TEST(ArchiveItemModel, DragCarriesThePathsAndEachFileTypeOnce) {
    Folder folder;
    auto archive = openArchive(writeBrowsingVPK(folder));
    TWArchiveItemModel model(archive.get(), false);
    model.sortByDescriptors({AKSortDescriptor::byName()});
    const QModelIndex materials = childNamed(model, {}, QStringLiteral("materials"));
    // The selection holds a folder and also a file inside it, in no sorted order. Both are
    // expected in the result, in the order given here.
    QModelIndexList rows{childNamed(model, materials, QStringLiteral("c_sky.txt")), materials,
                         childNamed(model, {}, QStringLiteral("addoninfo.txt")),
                         childNamed(model, {}, QStringLiteral("readme"))};
    rows << rows.first().siblingAtColumn(
        TWArchiveItemModel::KindColumn); // a second cell of a row adds nothing
    // The caller owns what mimeData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData(rows));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QString::fromUtf8(data->data(QLatin1String(TWArchiveDrag::ItemsMimeType))),
              QStringLiteral("/materials/c_sky.txt\n/materials\n/addoninfo.txt\n/readme"));
    // c_sky.txt gives "txt" and the folder "inode/directory"; addoninfo.txt would repeat "txt" and
    // is dropped. readme has no extension and adds an empty entry, which is why the text ends in a
    // line break.
    EXPECT_EQ(QString::fromUtf8(data->data(QLatin1String(TWArchiveDrag::PromisedFileTypesMimeType))),
              QStringLiteral("txt\ninode/directory\n"));
    EXPECT_EQ(model.mimeData({}), nullptr);

    // A name with a line break stays one line.
    const QModelIndex sound = childNamed(model, {}, QStringLiteral("sound"));
    AKItem* odd = model.itemForIndex(model.index(0, 0, sound));
    // Paths are separated by line breaks, so one inside a name has to be escaped: the break
    // becomes %0A, the space %20 and the percent sign itself %25, which keeps the escaping
    // reversible.
    odd->setName(QStringLiteral("two\nlines %.wav"));
    std::unique_ptr<QMimeData> oddData(model.mimeData({model.index(0, 0, sound)}));
    EXPECT_EQ(QString::fromUtf8(oddData->data(QLatin1String(TWArchiveDrag::ItemsMimeType))),
              QStringLiteral("/sound/two%0Alines%20%25.wav"));
}
