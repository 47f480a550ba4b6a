#pragma once

#include "AKError.h"
#include "AKNode.h"

#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

// The coarse class of an item, which the previews choose their display by.
enum AKItemFileType : unsigned {
    AKItemUnknownFileType = 0,
    AKItemHTMLFileType = 1,
    AKItemTextFileType = 2,
    AKItemImageFileType = 3,
    AKItemSoundFileType = 4,
    AKItemMovieFileType = 5,
    AKItemOtherFileType = 6,
    AKItemNotExtractableFileType = 7,
};

// Why an entry cannot be put on a file system, whatever the destination: what the kernel
// refuses (a name over NAME_MAX, a path over PATH_MAX) makes such an entry damaged.
enum class AKPathDamage : uint8_t {
    None,
    NameTooLong,       // its own name is over MaxNameBytes
    FolderNameTooLong, // the name of a folder above it is
    PathTooLong,       // its path below the root is over MaxPathBytes
};

namespace Parcel {
class CDirectoryItem;
}

class AKItem;
// Items with their paths relative to some ancestor, in depth-first order. A list rather than
// a map: a package may hold two entries of the same name.
using AKItemsAndPaths = QList<QPair<QString, AKItem*>>;

// What every entry of a package shows: name, kind, size, type and path.
class AKItem : public AKNode {
public:
    AKItem(); // no parent, no container, file type 0
    AKItem(AKNode* parent, std::optional<std::vector<std::unique_ptr<AKNode>>> children,
           AKSortDescriptors sortDescriptors, AKArchiveFile* container);
    ~AKItem() override;

    // The class name as the diagnostics give it ("AKFile", "AKFolder", ...).
    virtual const char* className() const { return "AKItem"; }

    // Null when the package's name is not valid UTF-8. Made from the package's own bytes on
    // each call unless one was set.
    QString name() const;
    void setName(const QString& name);
    // Whether the name is `text`, without making the name when it is plain ASCII.
    bool hasName(const QString& text) const;
    QString nameExtension() const;
    void setNameExtension(const QString& extension);
    QString kind() const;
    void setKind(const QString& kind);
    // Bytes of a file; -1 for a folder.
    int64_t size() const { return size_; }
    void setSize(int64_t size) { size_ = size; }
    // "/" followed by the names from below the root down to this item. Built on each call by
    // one walk up the parents (kept only when set), so a deep tree holds no copy of every
    // prefix.
    QString path() const;
    void setPath(const QString& path);
    // The names from below `ancestor` down to this item, "/"-separated.
    QString pathRelativeToItem(const AKItem* ancestor) const;

    // The limits of a file system on names and paths, in bytes of the package's names.
    static constexpr uint64_t MaxNameBytes = 255;
    static constexpr uint64_t MaxPathBytes = 4096;
    // The damage an entry named with `nameBytes` bytes gets below an item of this damage and
    // path length; also gives its own path length.
    static AKPathDamage pathDamageBelow(AKPathDamage parentDamage, uint64_t parentPathBytes,
                                        uint64_t nameBytes, uint64_t* pathBytes);
    // A damaged entry is not extractable and invisible; folders and files alike.
    AKPathDamage pathDamage() const { return AKPathDamage(pathDamage_); }
    // Bytes of the path below the root ("a/b.txt" is 7); 0 for the root.
    uint64_t pathBytes() const { return pathBytes_ == PathBytesSaturated ? UINT64_MAX : pathBytes_; }
    // One sentence saying why the entry cannot be written, "" when it is not damaged.
    QString damageReason() const;

    // Filled in by the application's previews.
    QString dimensions() const;
    void setDimensions(const QString& value);
    QString version() const;
    void setVersion(const QString& value);
    QString compression() const;
    void setCompression(const QString& value);
    QString hasAlpha() const;
    void setAlpha(const QString& value);
    QString hasMipmaps() const;
    void setHasMipmaps(const QString& value);

    // The type identifier for `nameExtension`.
    QString type() const;
    void setType(const QString& type);
    AKItemFileType fileType() const { return AKItemFileType(fileType_); }
    void setFileType(AKItemFileType fileType) { fileType_ = uint8_t(fileType); }
    bool isExtractable() const { return isExtractable_; }
    void setExtractable(bool extractable) { isExtractable_ = extractable; }
    bool isEncrypted() const { return isEncrypted_; }
    void setEncrypted(bool encrypted) { isEncrypted_ = encrypted; }

    // Writes the item to disk; a bare item writes nothing and answers false.
    virtual bool writeToFile(const QString& path, bool assureUniqueFilename, QString* resultingPath,
                             TWError* error);
    // Every item below (depth-first, pre-order); empty for a bare item.
    virtual QList<AKItem*> descendants();
    virtual QList<AKItem*> visibleDescendants();

    virtual QString description() const;

    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QString& key, const QVariant& value) override;
    bool numericalSortKeyForKey(const QString& key, std::string* sortKey) const override;

    // Package names come from outside. A name is safe to use as one component of an output
    // path unless it is empty, ".", "..", absolute, or holds "/", "\" or NUL.
    static bool isSafeFileName(const QString& name);
    // Whether this item's name and the names of its ancestors below the root are all safe, so
    // that any path built from them stays inside the folder it is written to. On failure,
    // fills `error` with AKUnsafeFileNameError and logs on behalf of `method`. A damaged item
    // fails with AKItemNotExtractableError and its damage reason.
    bool checkSafeNamesForWriting(const char* method, TWError* error) const;

    // The text after the last dot of `name`, "" when none.
    static QString pathExtension(const QString& name);

    // The package's name bytes when they are plain ASCII and the name was not set by hand (the
    // name is then exactly these characters); empty otherwise.
    std::string_view asciiName() const;
    // Whether setPath gave this item its path.
    bool hasSetPath() const;

protected:
    // Called by the subclasses' constructors; also measures the path against the limits. The
    // entry must outlive the item (the package's directory does).
    void setNameFromParcel(const Parcel::CDirectoryItem* entry);
    const Parcel::CDirectoryItem* directoryEntry() const { return entry_; }
    // Kind, type and extension of a file with this item's stored name, or of a folder: texts
    // shared by every item of the same extension.
    // Gives the class an extractable file of that extension gets.
    AKItemFileType takeSharedTexts(bool folder);

private:
    friend class AKFolder;
    // Makes a damaged entry not extractable and invisible; called once it is built.
    void applyPathDamage();

    struct Extras;
    struct SharedTexts;
    // Values few items ever get, in one block made when the first is set.
    Extras& extras();

    static constexpr uint32_t PathBytesSaturated = UINT32_MAX;

    // The name's bytes (NUL-terminated, in the package's directory), or null.
    const char* storedName() const;

    // Small fields first: they share the node's last word.
    uint8_t fileType_ = AKItemUnknownFileType;
    bool isExtractable_ : 1 = false;
    bool isEncrypted_ : 1 = false;
    // The stored name: plain ASCII (made into text without checks), and valid UTF-8.
    bool storedNameIsAscii_ : 1 = false;
    bool storedNameIsValid_ : 1 = false;
    uint8_t pathDamage_ : 2 = uint8_t(AKPathDamage::None);
    // Saturates; anything that long is far beyond MaxPathBytes anyway.
    uint32_t pathBytes_ = 0;
    const Parcel::CDirectoryItem* entry_ = nullptr; // the package's entry, whose name is ours
    const SharedTexts* shared_ = nullptr;
    std::unique_ptr<Extras> extras_;
    int64_t size_ = 0;
};
