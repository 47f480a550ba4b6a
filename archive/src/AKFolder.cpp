#include "AKFolder.h"

#include "AKFile.h"
#include "AKPlatform.h"
#include "parcel/Directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

AKFolder::AKFolder(AKNode* parent, const Parcel::CDirectoryFolder* directoryFolder, bool showInvisibleItems,
                   AKSortDescriptors sortDescriptors, AKArchiveFile* container)
    : AKItem(parent, std::nullopt, std::move(sortDescriptors), container), folder_(directoryFolder) {
    if (folder_) setNameFromParcel(folder_->GetName());
    setKind(QCoreApplication::translate("AKFolder", "Folder"));
    setLeaf(false);
    setExtractable(true);
    setVisible(true);
    setSize(-1);
    setFileType(AKItemOtherFileType);
    setShowInvisibleItems(showInvisibleItems);
}

void AKFolder::populateChildrenIfNeeded() {
    std::lock_guard lock(treeLock());
    if (hasChildren()) return;
    std::vector<std::unique_ptr<AKNode>> built;
    const uint32_t count = folder_ ? folder_->GetCount() : 0;
    built.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        const Parcel::CDirectoryItem* entry = folder_->GetItem(index);
        if (!entry) continue;
        if (entry->GetType() == Parcel::DIRECTORY_ITEM_FOLDER)
            built.push_back(std::make_unique<AKFolder>(this,
                                                       static_cast<const Parcel::CDirectoryFolder*>(entry),
                                                       showInvisibleItems(), sortDescriptors(), container()));
        else if (entry->GetType() == Parcel::DIRECTORY_ITEM_FILE)
            built.push_back(std::make_unique<AKFile>(this, static_cast<const Parcel::CDirectoryFile*>(entry),
                                                     container()));
    }
    insertChildren(std::move(built), 0); // creates both lists, even when empty, and sorts them
}

QList<AKNode*> AKFolder::children() {
    populateChildrenIfNeeded();
    return AKItem::children();
}

uint64_t AKFolder::countOfChildren() {
    return folder_ ? folder_->GetCount() : 0;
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
    if (countOfVisibleChildren_ == uint64_t(std::numeric_limits<int64_t>::max())) {
        uint64_t count = 0;
        const uint32_t entries = folder_ ? folder_->GetCount() : 0;
        for (uint32_t index = 0; index < entries; ++index) {
            const Parcel::CDirectoryItem* entry = folder_->GetItem(index);
            if (!entry) continue;
            if (entry->GetType() == Parcel::DIRECTORY_ITEM_FOLDER)
                ++count;
            else if (entry->GetType() == Parcel::DIRECTORY_ITEM_FILE &&
                     static_cast<const Parcel::CDirectoryFile*>(entry)->GetExtractable())
                ++count;
        }
        countOfVisibleChildren_ = count;
    }
    return countOfVisibleChildren_;
}

AKNode* AKFolder::visibleChildAtIndex(int64_t index) {
    populateChildrenIfNeeded();
    return AKItem::visibleChildAtIndex(index);
}

void AKFolder::appendDescendants(QList<AKItem*>& list, bool visibleOnly) {
    const QList<AKNode*> nodes = visibleOnly ? visibleChildren() : children();
    for (AKNode* node : nodes) {
        auto* item = static_cast<AKItem*>(node);
        list.append(item);
        if (auto* folder = dynamic_cast<AKFolder*>(item)) folder->appendDescendants(list, visibleOnly);
    }
}

QList<AKItem*> AKFolder::descendants() {
    QList<AKItem*> list;
    appendDescendants(list, false);
    return list;
}

QList<AKItem*> AKFolder::visibleDescendants() {
    QList<AKItem*> list;
    appendDescendants(list, true);
    return list;
}

AKItemsAndPaths AKFolder::visibleDescendantsAndPathsRelativeToItem(const AKItem* item) {
    AKItemsAndPaths result;
    for (AKItem* descendant : visibleDescendants()) {
        const QString relative = descendant->pathRelativeToItem(item);
        if (!relative.isNull()) result.append({relative, descendant});
    }
    return result;
}

AKItem* AKFolder::descendantAtPath(const QString& path) {
    if (path.isNull()) return nullptr;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    AKFolder* folder = this;
    for (qsizetype at = 0; at < components.size(); ++at) {
        AKItem* match = nullptr;
        for (AKNode* node : folder->children()) {
            auto* child = static_cast<AKItem*>(node);
            if (child->name() == components[at]) {
                match = child;
                break;
            }
        }
        if (!match) return nullptr;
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
    if (resultingPath) *resultingPath = path;
    return true;
}
