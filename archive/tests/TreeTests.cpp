// The archive tree: lazy building, counts, visibility, sorting, paths and lookups.
#include "MemoryArchive.h"
#include "platform/TWLog.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

using namespace ArkivoTest;

namespace {

// Builds small archives in memory and checks the tree that AKArchiveFile offers over them: what is
// read without building a folder's list, what builds it, and how sorting, visibility, paths and
// lookups then behave. In an entry's path a bar separates folders, a bar at the end makes an empty
// folder, and a false third field makes a locked file that is in the full list but not in the
// visible one. Folder lists are built at the first read of a child, so several tests depend on the
// order of their calls: a count or a new sort key has to come before the read that builds the
// list.
std::vector<Entry> sampleEntries() {
    return {
        {"maps|map10.bsp", "ten"},
        {"maps|Map2.bsp", "two"},
        {"maps|map1.bsp", "one"},
        {"maps|locked.bsp", "xx", false},
        {"sound|a.wav", "wave"},
        {"readme.txt", "hello"},
        {"empty|"},
    };
}

// Null both for a path that is not found and for one that leads to an item other than a folder, so
// one null check in a test covers the two cases.
AKFolder* folderAt(AKArchiveFile& archive, const QString& path) {
    return dynamic_cast<AKFolder*>(archive.itemAtPath(path));
}

// The order of the checks is the test: the counters are read while nothing is built, then one
// child is read, and hasChildren() tells after each step which list exists. Moving a child reader
// up would let the first counts come from a built list.
TEST(ArkivoTree, CountsComeFromThePackageWithoutBuildingChildren) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries());
    AKFolder* root = archive->items();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->countOfChildren(), 4u); // maps, sound, readme.txt, empty
    EXPECT_EQ(root->countOfVisibleChildren(), 4u);
    EXPECT_FALSE(root->hasChildren()) << "the counters must not populate";

    AKNode* first = root->childAtIndex(0);
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(root->hasChildren()) << "a child reader populates";
    // The lookup goes through the root's list to find the folder but leaves the folder's own list
    // unbuilt, which the next checks confirm.
    auto* maps = folderAt(*archive, QStringLiteral("maps"));
    ASSERT_NE(maps, nullptr);
    EXPECT_FALSE(maps->hasChildren()) << "only the folder that was asked is built";
    EXPECT_EQ(maps->countOfChildren(), 4u);
    EXPECT_EQ(maps->countOfVisibleChildren(), 3u); // the locked file does not count
    EXPECT_FALSE(maps->hasChildren());
}

TEST(ArkivoTree, FolderOfOnlyLockedFilesHasNoVisibleChildren) {
    Scratch scratch;
    auto archive =
        MemoryArchive::open(scratch.backing, {{"locked|a.dat", "1", false}, {"locked|b.dat", "2", false}});
    auto* locked = folderAt(*archive, QStringLiteral("locked"));
    ASSERT_NE(locked, nullptr);
    // Both counts are taken before the lists are read, and the lists below must then agree with
    // them: 0 visible and 2 in all.
    EXPECT_EQ(locked->countOfVisibleChildren(), 0u);
    EXPECT_EQ(locked->countOfChildren(), 2u);
    EXPECT_TRUE(locked->visibleChildren().isEmpty());
    EXPECT_EQ(locked->children().size(), 2);
    EXPECT_EQ(locked->visibleChildAtIndex(0), nullptr);
    for (AKNode* node : locked->children()) {
        auto* file = static_cast<AKItem*>(node);
        EXPECT_FALSE(file->isVisible());
        EXPECT_FALSE(file->isExtractable());
        // A .dat file that is locked reports the not-extractable type, whatever its extension
        // would give.
        EXPECT_EQ(file->fileType(), AKItemNotExtractableFileType);
    }
}

TEST(ArkivoTree, ItemsCarryTheirFields) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries());
    AKItem* readme = archive->itemAtPath(QStringLiteral("readme.txt"));
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->name(), QStringLiteral("readme.txt"));
    EXPECT_EQ(readme->nameExtension(), QStringLiteral("txt"));
    // The size is the length of the content in bytes, 5 for "hello".
    EXPECT_EQ(readme->size(), 5);
    EXPECT_TRUE(readme->isLeaf());
    EXPECT_TRUE(readme->isExtractable());
    EXPECT_EQ(readme->fileType(), AKItemTextFileType);
    EXPECT_FALSE(readme->kind().isEmpty());
    EXPECT_EQ(readme->container(), archive.get());

    AKItem* maps = archive->itemAtPath(QStringLiteral("maps"));
    EXPECT_EQ(maps->kind(), QStringLiteral("Folder"));
    // A folder has no size of its own and says so with -1, which keeps it apart from an empty file
    // with size 0.
    EXPECT_EQ(maps->size(), -1);
    EXPECT_FALSE(maps->isLeaf());
    EXPECT_EQ(maps->fileType(), AKItemOtherFileType);
    EXPECT_EQ(maps->nameExtension(), QStringLiteral(""));
    // The extension is the part after the last dot, so "a.b.vtf" gives "vtf" and not "b.vtf".
    EXPECT_EQ(AKItem::pathExtension(QStringLiteral("a.b.vtf")), QStringLiteral("vtf"));
}

// Names are made from the package's bytes and kinds shared per extension: what is set on one
// item must stay on it, and a name set later must not move the extension or the kind.
TEST(ArkivoTree, ValuesSetOnAnItemStayOnIt) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries());
    AKItem* ten = archive->itemAtPath(QStringLiteral("maps/map10.bsp"));
    AKItem* two = archive->itemAtPath(QStringLiteral("maps/Map2.bsp"));
    ASSERT_NE(ten, nullptr);
    ASSERT_NE(two, nullptr);
    // Compares the addresses of the two texts, not their characters: both .bsp items must share
    // one buffer. Equal but separate strings would fail here.
    EXPECT_EQ(ten->kind().constData(), two->kind().constData()) << "one text per extension";

    ten->setDimensions(QStringLiteral("512x512"));
    ten->setKind(QStringLiteral("Level"));
    ten->setName(QStringLiteral("renamed.txt"));
    EXPECT_EQ(ten->dimensions(), QStringLiteral("512x512"));
    EXPECT_EQ(ten->kind(), QStringLiteral("Level"));
    EXPECT_EQ(ten->name(), QStringLiteral("renamed.txt"));
    // The name now ends in .txt, yet the extension stays "bsp", since it is taken from the name in
    // the package and not from the one that was set.
    EXPECT_EQ(ten->nameExtension(), QStringLiteral("bsp")) << "the extension is the package name's";
    EXPECT_EQ(ten->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("renamed.txt"));
    EXPECT_TRUE(ten->hasName(QStringLiteral("renamed.txt")));
    EXPECT_FALSE(ten->hasName(QStringLiteral("map10.bsp")));
    // asciiName() stands for the package's bytes, so it has to be empty once they no longer match
    // the name, or a caller would go on using "map10.bsp".
    EXPECT_TRUE(ten->asciiName().empty()) << "a set name is no longer the package's bytes";

    EXPECT_TRUE(two->dimensions().isNull());
    // The two items shared one kind text above, so this shows that setKind() replaced the text of
    // one item and did not write into the shared one.
    EXPECT_NE(two->kind(), QStringLiteral("Level"));
    EXPECT_EQ(two->name(), QStringLiteral("Map2.bsp"));
    EXPECT_EQ(two->asciiName(), "Map2.bsp");

    // An item made outside an archive has a name but no package entry behind it, so the values
    // derived from an entry stay null.
    AKItem bare;
    bare.setName(QStringLiteral("loose.vtf"));
    EXPECT_EQ(bare.name(), QStringLiteral("loose.vtf"));
    EXPECT_TRUE(bare.nameExtension().isNull()) << "no package name, no extension";
    EXPECT_TRUE(bare.kind().isNull());
    EXPECT_TRUE(bare.version().isNull());
}

// The last entry shows the order of the tests: g.txt has the same extension as b.txt, but being
// locked decides its type first. An extension that is not known, as in f.zzqq, gives the other
// type while type() still returns a text.
TEST(ArkivoTree, FileTypesFollowTheTypeLayerInOrder) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, {{"a.html", "<p>"},
                                                         {"b.txt", "t"},
                                                         {"c.png", "p"},
                                                         {"d.wav", "w"},
                                                         {"e.mpg", "m"},
                                                         {"f.zzqq", "z"},
                                                         {"g.txt", "t", false}});
    const std::pair<const char*, AKItemFileType> expected[] = {
        {"a.html", AKItemHTMLFileType},          {"b.txt", AKItemTextFileType},
        {"c.png", AKItemImageFileType},          {"d.wav", AKItemSoundFileType},
        {"e.mpg", AKItemMovieFileType},          {"f.zzqq", AKItemOtherFileType},
        {"g.txt", AKItemNotExtractableFileType},
    };
    for (const auto& [name, type] : expected) {
        AKItem* item = archive->itemAtPath(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->fileType(), type) << name << " type " << item->type().toStdString();
        EXPECT_FALSE(item->type().isEmpty()) << name;
    }
}

// The digits compare as numbers, so map10 comes after Map2, where a comparison by character would
// put "1" before "2". Case is ignored, so the capital M does not move Map2 ahead of map1. The
// visible list has the same order without the locked file.
TEST(ArkivoTree, NamesSortCaseInsensitivelyAndNumerically) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries(), true, {AKSortDescriptor::byName()});
    auto* maps = folderAt(*archive, QStringLiteral("maps"));
    EXPECT_EQ(names(maps->children()), QStringList({"locked.bsp", "map1.bsp", "Map2.bsp", "map10.bsp"}));
    EXPECT_EQ(names(maps->visibleChildren()), QStringList({"map1.bsp", "Map2.bsp", "map10.bsp"}));
    EXPECT_EQ(names(archive->items()->children()), QStringList({"empty", "maps", "readme.txt", "sound"}));
}

TEST(ArkivoTree, LaterKeysBreakTiesAndDirectionsApply) {
    Scratch scratch;
    const std::vector<Entry> entries = {
        {"b.txt", "12345"}, {"a.txt", "12345"}, {"c.txt", "1"}, {"d.txt", "123"}};
    auto archive = MemoryArchive::open(scratch.backing, entries, true,
                                       {AKSortDescriptor::bySize(false), AKSortDescriptor::byName()});
    // By falling size this is 5, 5, 3 and 1 bytes. The two files of 5 bytes tie, and the rising
    // name key puts a.txt first although b.txt comes first in the entries.
    EXPECT_EQ(names(archive->items()->children()), QStringList({"a.txt", "b.txt", "d.txt", "c.txt"}));
}

TEST(ArkivoTree, NewKeysApplyOnlyToListsBuiltLaterUntilARecursiveSort) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries(), true, {AKSortDescriptor::byName()});
    AKFolder* root = archive->items();
    // This read builds the root's list under the first key. Without it the list would be built
    // after the change below, in the new order, and there would be no old order to compare.
    const QStringList rootBefore = names(root->children()); // built with the name key
    root->setSortDescriptors({AKSortDescriptor::byName(false)});
    EXPECT_EQ(names(root->children()), rootBefore) << "setSortDescriptors must not re-sort";

    auto* maps = folderAt(*archive, QStringLiteral("maps")); // built after the change
    // This folder was not built when the root's key changed, so its list is sorted by the key it
    // got from the root: falling names from the start.
    EXPECT_EQ(names(maps->children()), QStringList({"map10.bsp", "Map2.bsp", "map1.bsp", "locked.bsp"}));
    EXPECT_EQ(maps->sortDescriptors(), AKSortDescriptors({AKSortDescriptor::byName(false)}));

    root->recursiveSortChildren();
    EXPECT_EQ(names(root->children()), QStringList({"sound", "readme.txt", "maps", "empty"}));
    // The sort has to reorder the visible list along with the full one, or the rows of the two
    // would disagree.
    EXPECT_EQ(names(root->visibleChildren()), QStringList({"sound", "readme.txt", "maps", "empty"}));
}

TEST(ArkivoTree, PathsJoinNamesBelowTheRoot) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, {{"a|b|c.txt", "c"}, {"top.txt", "t"}});
    AKFolder* root = archive->items();
    AKItem* top = archive->itemAtPath(QStringLiteral("top.txt"));
    AKItem* deep = archive->itemAtPath(QStringLiteral("a/b/c.txt"));
    AKItem* a = archive->itemAtPath(QStringLiteral("a"));
    EXPECT_EQ(top->path(), QStringLiteral("/top.txt"));
    EXPECT_EQ(deep->path(), QStringLiteral("/a/b/c.txt"));
    // The root is the one item whose path holds its own name. Items below it leave that name out,
    // as in /top.txt.
    EXPECT_EQ(root->path(), QStringLiteral("/") + root->name());
    // The ancestor's own name is not part of the result, so c.txt relative to a is "b/c.txt", with
    // no slash in front.
    EXPECT_EQ(deep->pathRelativeToItem(a), QStringLiteral("b/c.txt"));
    EXPECT_EQ(deep->pathRelativeToItem(static_cast<AKItem*>(deep->parent())), QStringLiteral("c.txt"));
    EXPECT_EQ(deep->pathRelativeToItem(root), QStringLiteral("a/b/c.txt"));
    // When the given item is not an ancestor, the walk up does not stop before the root, so the
    // result begins with the root's name and has no leading slash.
    EXPECT_EQ(deep->pathRelativeToItem(top), root->name() + QStringLiteral("/a/b/c.txt"))
        << "not an ancestor";

    AKItem loose;
    EXPECT_TRUE(loose.path().isNull()) << "no container, no path";
}

TEST(ArkivoTree, DescendantAtPathMatchesExactNames) {
    Scratch scratch;
    auto archive =
        MemoryArchive::open(scratch.backing, {{"Maps|de_dust.bsp", "d"}, {"Maps|hidden.bsp", "h", false}});
    AKItem* dust = archive->itemAtPath(QStringLiteral("Maps/de_dust.bsp"));
    ASSERT_NE(dust, nullptr);
    // Empty parts of a path are skipped, so a leading, doubled or trailing slash changes nothing.
    // A path with no parts left, such as "" or "/", gives null and not the root.
    const struct {
        const char* path;
        AKItem* expected;
    } cases[] = {
        {"Maps/de_dust.bsp", dust},
        {"/Maps/de_dust.bsp", dust},
        {"Maps//de_dust.bsp", dust},
        {"Maps/de_dust.bsp/", dust},
        {"maps/de_dust.bsp", nullptr},      // letter case matters
        {"Maps/de_dust.bsp/more", nullptr}, // goes on below a file
        {"Maps/none.bsp", nullptr},
        {"", nullptr},
        {"/", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive->itemAtPath(QString::fromLatin1(c.path)), c.expected) << c.path;
    // The table passes an empty string that is not null, so the null string is tried here,
    // directly on the folder.
    EXPECT_EQ(archive->items()->descendantAtPath(QString()), nullptr);
    AKItem* hidden = archive->itemAtPath(QStringLiteral("Maps/hidden.bsp"));
    ASSERT_NE(hidden, nullptr) << "invisible items are found too";
    EXPECT_FALSE(hidden->isVisible());
}

TEST(ArkivoTree, DescendantsArePreOrderAndVisibleOnesSkipLockedFiles) {
    Scratch scratch;
    auto archive =
        MemoryArchive::open(scratch.backing, {{"a|x.txt", "x"}, {"a|y.txt", "y", false}, {"b.txt", "b"}},
                            true, {AKSortDescriptor::byName()});
    // Each folder comes before its contents, and the folder the call starts from is not in its own
    // list: /a is there but the root is not.
    QStringList all, visible;
    for (AKItem* item : archive->items()->descendants())
        all << item->path();
    for (AKItem* item : archive->items()->visibleDescendants())
        visible << item->path();
    EXPECT_EQ(all, QStringList({"/a", "/a/x.txt", "/a/y.txt", "/b.txt"}));
    EXPECT_EQ(visible, QStringList({"/a", "/a/x.txt", "/b.txt"}));

    auto* a = folderAt(*archive, QStringLiteral("a"));
    // The start folder and the item the paths are relative to are separate: the files are those
    // below a, but the paths are counted from the root and so begin with "a/". The locked y.txt is
    // left out, which leaves one pair.
    const AKItemsAndPaths relative = a->visibleDescendantsAndPathsRelativeToItem(archive->items());
    ASSERT_EQ(relative.size(), 1);
    EXPECT_EQ(relative[0].first, QStringLiteral("a/x.txt"));
}

TEST(ArkivoTree, AllItemsKeepsTheOrderOfTheFirstGathering) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries(), false, {AKSortDescriptor::byName()});
    // Has to come before allItems(), which does the gathering and turns the flag on. The log
    // capture below has to exist by then too, or the timing line would be missed.
    EXPECT_FALSE(archive->haveGatheredAllItems());
    TWLogCapture log;
    const QList<AKItem*> first = archive->allItems();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), archive->items());
    // The root is 1, the top level 4 (maps, sound, readme.txt, empty), maps 4 with its locked file
    // and sound 1, so 10. The log line below must name the same count twice.
    EXPECT_EQ(first.size(), 1 + 4 + 4 + 1) << "root, top level, maps (locked file included), sound";
    EXPECT_TRUE(archive->haveGatheredAllItems());
    const QRegularExpression line(QStringLiteral(
        R"(^\[MemoryArchive allItems\] \*{6} TIME to gather allItems == \d+\.\d{7} sec, gatheredItems count == 10, allItems count == 10$)"));
    EXPECT_EQ(log.lines().filter(line).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();

    archive->items()->setSortDescriptors({AKSortDescriptor::byName(false)});
    archive->items()->recursiveSortChildren();
    // The reversed sort changes the order of the folders' lists, but allItems() returns the list
    // it kept, with the same nodes in the same places.
    EXPECT_EQ(archive->allItems(), first);
    EXPECT_EQ(log.lines().filter(line).size(), 1) << "gathered once";
}

// A package that is refused still gives an archive object, so callers must check items() for null,
// not just the archive. Lookups and allItems() cope with the missing root, and the reason for the
// failure can be read from the archive.
TEST(ArkivoTree, RejectedPackageGivesAnArchiveWithoutRoot) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries(), true, {}, /*refuse=*/true);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->items(), nullptr);
    EXPECT_EQ(archive->itemAtPath(QStringLiteral("readme.txt")), nullptr);
    EXPECT_TRUE(archive->allItems().isEmpty());
    EXPECT_FALSE(archive->openFailureReason().isEmpty());
}

// A null path gives no object, while a path to a file that does not exist gives a base archive
// with no root. Callers have to tell these two results apart.
TEST(ArkivoTree, NullPathGivesNoArchiveAndALogLine) {
    TWLogCapture log;
    EXPECT_EQ(AKArchiveFile::initWithContentsOfFile(QString()), nullptr);
    EXPECT_EQ(AKVPKFile::initWithContentsOfFile(QString()), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[AKArchiveFile initWithContentsOfFile:mode:showInvisibleItems:sortDescriptors:error:] path == "
        "nil!")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AKVPKFile initWithContentsOfFile:")));
    auto base = AKArchiveFile::initWithContentsOfFile(QStringLiteral("/nonexistent"));
    ASSERT_NE(base, nullptr) << "the base opens nothing but exists";
    EXPECT_EQ(base->items(), nullptr);
    EXPECT_TRUE(base->isReadOnly());
}

// 9 is 1001 in binary and has the bit of value 2 clear, while 9 | 2 is 11, or 1011, and has it
// set. Nothing else differs between the two archives.
TEST(ArkivoTree, ReadOnlyUnlessTheWriteBitIsSet) {
    auto readOnly = AKArchiveFile::initWithContentsOfFile(QStringLiteral("x"), 9, false, {}, nullptr);
    auto writable = AKArchiveFile::initWithContentsOfFile(QStringLiteral("x"), 9 | 2, false, {}, nullptr);
    EXPECT_TRUE(readOnly->isReadOnly());
    EXPECT_FALSE(writable->isReadOnly());
}

TEST(ArkivoTree, ShowInvisibleItemsReachesExistingFolders) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries(), false);
    AKFolder* root = archive->items();
    // The folder is fetched before the flag changes, so the new value must be passed on to items
    // that already exist and not just to those built later.
    auto* maps = folderAt(*archive, QStringLiteral("maps"));
    EXPECT_FALSE(maps->showInvisibleItems());
    root->setShowInvisibleItems(true);
    EXPECT_TRUE(maps->showInvisibleItems());
    EXPECT_EQ(maps->visibleChildren().size(), 3) << "the flag does not change the lists";
    // A null QVariant set through a key counts as false for the flags, and below it resets the
    // file type to unknown.
    maps->setValueForKey(QStringLiteral("showInvisibleItems"), QVariant());
    EXPECT_FALSE(maps->showInvisibleItems());
    AKItem* readme = archive->itemAtPath(QStringLiteral("readme.txt"));
    readme->setValueForKey(QStringLiteral("isExtractable"), QVariant());
    readme->setValueForKey(QStringLiteral("fileType"), QVariant());
    EXPECT_FALSE(readme->isExtractable());
    EXPECT_EQ(readme->fileType(), AKItemUnknownFileType);
}

// Works on items without an archive, so sorting, visibility and ancestry are tried with no lazy
// building involved.
TEST(ArkivoTree, NodesInsertRemoveAndKnowTheirAncestors) {
    AKItem root;
    root.setSortDescriptors({AKSortDescriptor::byName()});
    auto makeItem = [](const char* name, bool leaf, bool visible) {
        auto item = std::make_unique<AKItem>();
        item->setName(QString::fromLatin1(name));
        item->setLeaf(leaf);
        item->setVisible(visible);
        return item;
    };
    auto folderOwned = makeItem("folder", false, true);
    // The plain pointer is taken before the move, because insertChild() takes over the unique_ptr
    // and leaves this one empty. The tree owns the item from then on.
    AKItem* folder = folderOwned.get();
    root.insertChild(std::move(folderOwned), 0);
    root.insertChild(makeItem("b", true, false), 0);
    // The root has a sort key, so the name decides the row: index 5 lies past the end of a list of
    // two, and "a" still lands in row 0.
    root.insertChild(makeItem("a", true, true), 5);
    auto inner = makeItem("inner", true, true);
    AKItem* innerItem = inner.get();
    folder->insertChild(std::move(inner), 0);

    EXPECT_EQ(names(root.children()), QStringList({"a", "b", "folder"}));
    EXPECT_EQ(names(root.visibleChildren()), QStringList({"a", "folder"}));
    EXPECT_EQ(innerItem->parent(), folder);
    EXPECT_TRUE(innerItem->isDescendantOfNode(&root));
    EXPECT_TRUE(innerItem->isDescendantOfNode(folder));
    EXPECT_FALSE(folder->isDescendantOfNode(innerItem));
    // A node is not its own descendant. The variants with OrIsEqualToNode and isContainedInNodes()
    // do accept the node itself, as the next checks show.
    EXPECT_FALSE(innerItem->isDescendantOfNode(innerItem));
    EXPECT_TRUE(innerItem->isDescendantOfNodeOrIsEqualToNode(innerItem));
    // One match in the list is enough: "a" is no ancestor of this item, but folder is.
    EXPECT_TRUE(innerItem->isDescendantOfNodes({root.childAtIndex(0), folder}));
    EXPECT_FALSE(folder->isDescendantOfNodes({folder}));
    EXPECT_TRUE(folder->isContainedInNodes({folder}));
    EXPECT_TRUE(innerItem->isContainedInNodes({&root}));
    // Counts rows in the full list, where the invisible "b" takes row 1. In the visible list
    // folder would be in row 1.
    EXPECT_EQ(root.indexOfChild(folder), 2);
    // innerItem is a grandchild, and the search covers direct children alone.
    EXPECT_EQ(root.indexOfChildIdenticalTo(innerItem), AKNode::NotFound);

    AKNode* b = root.childAtIndex(1);
    std::unique_ptr<AKNode> removed = root.removeChild(b);
    ASSERT_EQ(removed.get(), b);
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_EQ(names(root.children()), QStringList({"a", "folder"}));
    // removed still owns b, so the pointer is valid here. Removing a node that is no longer a
    // child gives null and changes nothing.
    EXPECT_EQ(root.removeChild(b), nullptr);
    // The returned unique_ptr is a temporary, so the item is destroyed at the end of this
    // statement and innerItem must not be used after it.
    EXPECT_NE(folder->childAtIndex(0)->removeFromParent(), nullptr);
    EXPECT_EQ(folder->countOfChildren(), 0u);
}

// A folder's text adds its settings after the name and path, so just its start, one key and its
// end are checked. A file has no such settings, and its whole text is compared.
TEST(ArkivoTree, DescriptionListsNameAndPathAndFolderSettings) {
    Scratch scratch;
    auto archive = MemoryArchive::open(scratch.backing, sampleEntries(), false, {AKSortDescriptor::byName()});
    const QString folder = archive->itemAtPath(QStringLiteral("maps"))->description();
    EXPECT_TRUE(
        folder.startsWith(QStringLiteral("{\n\tname == maps\n\tpath == /maps\n\tshowInvisibleItems == NO\n")))
        << folder.toStdString();
    EXPECT_TRUE(folder.contains(QStringLiteral("\tsortDescriptors == ")));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("}\n")));
    EXPECT_EQ(archive->itemAtPath(QStringLiteral("readme.txt"))->description(),
              QStringLiteral("{\n\tname == readme.txt\n\tpath == /readme.txt\n}\n"));
}

// The copy thread and the main thread ask for one folder's children at the same moment: both
// must see the same, complete list, built once.
TEST(ArkivoTree, PopulationIsSafeFromTwoThreads) {
    Scratch scratch;
    std::vector<Entry> entries;
    for (int i = 0; i < 400; ++i)
        entries.push_back({"big|file" + std::to_string(i) + ".txt", "x"});
    // A list is built once per tree, so every round needs a new archive to give the two threads
    // another chance to meet.
    for (int round = 0; round < 20; ++round) {
        auto archive = MemoryArchive::open(scratch.backing, entries, true, {AKSortDescriptor::byName()});
        auto* root = archive->items();
        // Reading this child builds the root's list before the thread starts, which leaves the
        // folder's own list as the one both threads ask for.
        auto* big = static_cast<AKFolder*>(root->childAtIndex(0));
        QList<AKNode*> seenByCopy, seenByMain;
        // The threads call different readers, but all 400 files are visible, so both lists must
        // hold the same nodes in the same order.
        std::thread copy([&] { seenByCopy = big->visibleChildren(); });
        seenByMain = big->children();
        // seenByCopy is written by the other thread and may be read here only after the join.
        copy.join();
        ASSERT_EQ(seenByMain.size(), 400);
        // Compares node pointers, not names: if each thread had built its own children, the names
        // would match but the pointers would not.
        EXPECT_EQ(seenByCopy, seenByMain);
    }
}

} // namespace
