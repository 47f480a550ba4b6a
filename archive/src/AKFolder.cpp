/*
 * Presents a package directory as a tree node whose children are made on first use. Asking for
 * children, by list or by index, builds and sorts one level and installs it, while asking only for
 * a count scans the package entries and caches two totals without making nodes. The walks over
 * descendants and the path lookup go through the same accessors, so they fill in levels as they
 * reach them. Writing a folder creates just its own directory; its contents are left to the
 * caller.
 */
#include "AKFolder.h"

#include "AKFile.h"
#include "AKPlatform.h"
#include "parcel/Directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstring>

// A folder is extractable and visible from the start, and its size of -1 sets it apart from an
// empty file, whose size is 0. A null directoryFolder gives a folder without entries.
AKFolder::AKFolder(AKNode* parent, const Parcel::CDirectoryFolder* directoryFolder, bool showInvisibleItems,
                   AKSortDescriptors sortDescriptors, AKArchiveFile* container)
    : AKItem(parent, std::nullopt, std::move(sortDescriptors), container), folder_(directoryFolder) {
    if (folder_) setNameFromParcel(folder_);
    takeSharedTexts(true);
    setLeaf(false);
    setExtractable(true);
    setVisible(true);
    setSize(-1);
    setFileType(AKItemOtherFileType);
    setShowInvisibleItems(showInvisibleItems);
}

void AKFolder::populateChildrenIfNeeded() {
    if (hasChildren()) return;
    // Built and sorted outside the lock: nobody sees the new nodes until they are installed,
    // so a copy thread asking for another folder meanwhile is not held up.
    const bool show = showInvisibleItems();
    // Local values are used for the whole build, so all children get the same keys and are sorted
    // by them even if the folder's settings change meanwhile.
    const AKSortDescriptors keys = sortDescriptors();
    std::vector<std::unique_ptr<AKNode>> built;
    const uint32_t count = folder_ ? folder_->GetCount() : 0;
    built.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        const Parcel::CDirectoryItem* entry = folder_->GetItem(index);
        // Missing entries and entries that are neither folder nor file make no node, so the list
        // can be shorter than count.
        if (!entry) continue;
        std::unique_ptr<AKItem> child;
        if (entry->GetType() == Parcel::DIRECTORY_ITEM_FOLDER)
            child = std::make_unique<AKFolder>(this, static_cast<const Parcel::CDirectoryFolder*>(entry),
                                               show, keys, container());
        else if (entry->GetType() == Parcel::DIRECTORY_ITEM_FILE)
            child = std::make_unique<AKFile>(this, static_cast<const Parcel::CDirectoryFile*>(entry),
                                             container());
        if (!child) continue;
        // Done before the sort values are taken and the node is installed, so both see the child
        // with its damage applied.
        child->applyPathDamage();
        built.push_back(std::move(child));
    }
    if (!keys.isEmpty()) {
        // Sort values are taken once per child rather than at each comparison.
        std::vector<AKSortValues> values;
        values.reserve(built.size());
        for (const auto& child : built)
            values.push_back(AKSortValuesOf(*child, keys));
        std::vector<std::unique_ptr<AKNode>> sorted;
        sorted.reserve(built.size());
        // The order holds positions in built: with a, b, c and the order 2, 0, 1 the result is c,
        // a, b. Each position may occur only once, because its node is moved out.
        for (size_t from : AKSortedOrder(values, keys))
            sorted.push_back(std::move(built[from]));
        built.swap(sorted);
    }
    installChildren(std::move(built));
}

// Callers hold the tree lock, since two cached totals are written here. This must count just what
// populateChildrenIfNeeded would build, or the numbers would change once the children exist.
void AKFolder::countEntriesIfNeeded() {
    // The largest int64_t marks totals not yet taken; zero cannot, as it is a valid count for an
    // empty folder.
    if (countOfVisibleChildren_ != uint64_t(std::numeric_limits<int64_t>::max())) return;
    // The same rule as population: folders and files only, damaged ones invisible.
    uint64_t all = 0, visible = 0;
    const uint32_t entries = folder_ ? folder_->GetCount() : 0;
    for (uint32_t index = 0; index < entries; ++index) {
        const Parcel::CDirectoryItem* entry = folder_->GetItem(index);
        if (!entry) continue;
        const int type = entry->GetType();
        if (type != Parcel::DIRECTORY_ITEM_FOLDER && type != Parcel::DIRECTORY_ITEM_FILE) continue;
        ++all;
        // Below the root a path starts afresh, with no inherited damage and a length of 0;
        // elsewhere the folder's own damage and path length are carried on to the entry.
        const AKPathDamage damage =
            pathDamageBelow(isRootNode() ? AKPathDamage::None : pathDamage(), isRootNode() ? 0 : pathBytes(),
                            std::strlen(entry->GetName()), nullptr);
        // Already in all, but not visible. One sound folder, one readable file, one unreadable
        // file and one damaged file give 4 in all and 2 visible.
        if (damage != AKPathDamage::None) continue;
        if (type == Parcel::DIRECTORY_ITEM_FOLDER ||
            static_cast<const Parcel::CDirectoryFile*>(entry)->GetExtractable())
            ++visible;
    }
    countOfChildren_ = all;
    countOfVisibleChildren_ = visible;
}

QList<AKNode*> AKFolder::children() {
    populateChildrenIfNeeded();
    return AKItem::children();
}

uint64_t AKFolder::countOfChildren() {
    std::lock_guard lock(treeLock());
    // Once the nodes exist they are the source of the count, and the cached totals are no longer
    // consulted.
    if (hasChildren()) return AKItem::countOfChildren();
    countEntriesIfNeeded();
    return countOfChildren_;
}

AKNode* AKFolder::childAtIndex(int64_t index) {
    populateChildrenIfNeeded();
    return AKItem::childAtIndex(index);
}

QList<AKNode*> AKFolder::visibleChildren() {
    populateChildrenIfNeeded();
    return AKItem::visibleChildren();
}

uint64_t AKFolder::countOfVisibleChildren() {
    std::lock_guard lock(treeLock());
    if (hasChildren()) return AKItem::countOfVisibleChildren();
    countEntriesIfNeeded();
    return countOfVisibleChildren_;
}

AKNode* AKFolder::visibleChildAtIndex(int64_t index) {
    populateChildrenIfNeeded();
    return AKItem::visibleChildAtIndex(index);
}

// Visits each item before its contents, in child order: a folder A holding x, followed by b, gives
// A, x, b. When visit returns false the whole walk ends, not just the current branch.
void AKFolder::enumerateDescendants(bool visibleOnly, const std::function<bool(AKItem&)>& visit) {
    // One level per open folder on a list of our own, not on the call stack.
    struct Level {
        QList<AKNode*> nodes;
        qsizetype next = 0;
    };
    std::vector<Level> open;
    open.push_back({visibleOnly ? visibleChildren() : children()});
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next == level.nodes.size()) {
            open.pop_back();
            continue;
        }
        // The position is advanced before the push_back below, which may move the levels in memory
        // and leave the level reference invalid.
        auto* item = static_cast<AKItem*>(level.nodes[level.next++]);
        if (!visit(*item)) return;
        // Children are asked for after the visit, so a walk that stops early does not build the
        // levels it never reached.
        if (auto* folder = dynamic_cast<AKFolder*>(item))
            open.push_back({visibleOnly ? folder->visibleChildren() : folder->children()});
    }
}

// Builds every level below this folder that does not exist yet, which can be costly for a large
// package.
QList<AKItem*> AKFolder::descendants() {
    QList<AKItem*> list;
    enumerateDescendants(false, [&list](AKItem& item) {
        list.append(&item);
        return true;
    });
    return list;
}

QList<AKItem*> AKFolder::visibleDescendants() {
    QList<AKItem*> list;
    enumerateDescendants(true, [&list](AKItem& item) {
        list.append(&item);
        return true;
    });
    return list;
}

AKItemsAndPaths AKFolder::visibleDescendantsAndPathsRelativeToItem(const AKItem* item) {
    AKItemsAndPaths result;
    for (AKItem* descendant : visibleDescendants()) {
        const QString relative = descendant->pathRelativeToItem(item);
        // An item for which no relative path can be given is left out, so the result may be
        // shorter than the list of descendants.
        if (!relative.isNull()) result.append({relative, descendant});
    }
    return result;
}

// Empty components are skipped, so "/a//b/" finds the same item as "a/b", and an empty path finds
// nothing. The search uses all children, so invisible items can be found; the first child with a
// matching name is taken.
AKItem* AKFolder::descendantAtPath(const QString& path) {
    if (path.isNull()) return nullptr;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    AKFolder* folder = this;
    for (qsizetype at = 0; at < components.size(); ++at) {
        AKItem* match = nullptr;
        for (AKNode* node : folder->children()) {
            auto* child = static_cast<AKItem*>(node);
            if (child->hasName(components[at])) {
                match = child;
                break;
            }
        }
        if (!match) return nullptr;
        // The last component may name a file or a folder; only the components before it have to be
        // folders.
        if (at + 1 == components.size()) return match;
        folder = dynamic_cast<AKFolder*>(match);
        if (!folder) return nullptr; // the path goes on below a file
    }
    return nullptr; // no components
}

bool AKFolder::writeToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                           TWError* error) {
    return writeToFile(path, assureUniqueFilename, 0, resultingPath, error);
}

// The uniqueness flag and the tag are ignored: the directory is made at the path exactly as given.
bool AKFolder::writeToFile(const QString& path, bool, int64_t, QString* resultingPath, TWError* error) {
    static const char* method = "writeToFile:assureUniqueFilename:tag:resultingPath:error:";
    if (error) *error = TWError();
    if (resultingPath) *resultingPath = QString();
    if (!checkSafeNamesForWriting(method, error)) return false;
    TWError failure;
    if (!akCreateDirectory(path, &failure)) {
        akLog(className(), method, QStringLiteral("failed to create directory at %1!").arg(path));
        if (error) *error = failure;
        return false;
    }
    // Filled in only once the directory has been created, so it stays null after a failure.
    if (resultingPath) *resultingPath = path;
    return true;
}
