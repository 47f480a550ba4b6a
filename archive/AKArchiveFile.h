// Arkivo: one opened package file presented as a lazily built tree of folders and files,
// and the extraction of its entries. This header brings in the whole framework.
#pragma once

#include "AKError.h"
#include "AKFile.h"
#include "AKFileHandle.h"
#include "AKFolder.h"
#include "AKItem.h"
#include "AKNode.h"
#include "AKSortDescriptor.h"
#include "AKTreeObserver.h"
#include "parcel/PackageType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace Parcel {
class CPackage;
}

// Package kinds, in the package library's numbering (its kind table names and recognises them).
enum AKArchiveFileType : unsigned {
    AKArchiveFileNoType = Parcel::PACKAGE_NONE,
    AKArchiveFileBSPType = Parcel::PACKAGE_BSP,
    AKArchiveFileGCFType = Parcel::PACKAGE_GCF,
    AKArchiveFilePAKType = Parcel::PACKAGE_PAK,
    AKArchiveFileVBSPType = Parcel::PACKAGE_VBSP,
    AKArchiveFileWADType = Parcel::PACKAGE_WAD,
    AKArchiveFileXZPType = Parcel::PACKAGE_XZP,
    AKArchiveFileZIPType = Parcel::PACKAGE_ZIP,
    AKArchiveFileNCFType = Parcel::PACKAGE_NCF,
    AKArchiveFileVPKType = Parcel::PACKAGE_VPK,
};
// The values are part of the interface: stored documents and callers rely on them.
static_assert(AKArchiveFileNoType == 0 && AKArchiveFileBSPType == 1 && AKArchiveFileGCFType == 2 &&
              AKArchiveFilePAKType == 3 && AKArchiveFileVBSPType == 4 && AKArchiveFileWADType == 5 &&
              AKArchiveFileXZPType == 6 && AKArchiveFileZIPType == 7 && AKArchiveFileNCFType == 8 &&
              AKArchiveFileVPKType == 9);

// The name of the description file at the root of a VPK addon, and the key inside it that
// holds the game's Steam application ID.
extern const QString VSAddonInfoNameKey;
extern const QString VSAddonSteamAppIDKey;

// Package open modes: read, volatile, and with quick verification.
constexpr unsigned AKArchiveFileDefaultMode = 9;
constexpr unsigned AKArchiveFileQuickMode = 41;

// One opened package and the root of its tree. The base class opens nothing; each kind's
// subclass (below) opens its package and attaches the root. A package that cannot be opened
// still gives an object, with a null root.
class AKArchiveFile {
public:
    // The base initializers: a null path gives no object (logged).
    static std::unique_ptr<AKArchiveFile> initWithContentsOfFile(const QString& path, unsigned mode,
                                                                 bool showInvisibleItems,
                                                                 const AKSortDescriptors& sortDescriptors,
                                                                 TWError* error);
    static std::unique_ptr<AKArchiveFile> initWithContentsOfFile(const QString& path, bool showInvisibleItems,
                                                                 const AKSortDescriptors& sortDescriptors,
                                                                 TWError* error);
    static std::unique_ptr<AKArchiveFile> initWithContentsOfFile(const QString& path);

    // Recognises the file's kind by its first bytes and its path (an archive of a VPK set opens
    // the set) and opens it with the subclass of its kind. Null when the path is null, the file
    // is not a regular file or cannot be read, or its kind has no subclass; `recognisedType`
    // receives the kind found (0 when none).
    static std::unique_ptr<AKArchiveFile>
    archiveFileWithContentsOfFile(const QString& path, unsigned mode, bool showInvisibleItems,
                                  const AKSortDescriptors& sortDescriptors,
                                  AKArchiveFileType* recognisedType = nullptr);

    virtual ~AKArchiveFile();
    AKArchiveFile(const AKArchiveFile&) = delete;
    AKArchiveFile& operator=(const AKArchiveFile&) = delete;

    virtual const char* className() const { return "AKArchiveFile"; }

    // The root folder, or null when the package could not be opened.
    AKFolder* items() const { return items_.get(); }
    AKItem* itemAtPath(const QString& path) const;
    // The root and every item below it, depth-first in the sort order of the first call.
    // Gathered once; later re-sorting does not change it.
    QList<AKItem*> allItems();

    QString filePath() const { return filePath_; }
    QString version() const { return version_; }
    void setVersion(const QString& version) { version_ = version; }
    AKArchiveFileType fileType() const { return fileType_; }
    bool isReadOnly() const { return isReadOnly_; }
    bool haveGatheredAllItems() const { return haveGatheredAllItems_; }
    // Why the package library refused the file; empty when it opened.
    QString openFailureReason() const { return openFailureReason_; }

    // The package kind of a file from its first bytes (eight are enough); 0 when unknown.
    static AKArchiveFileType fileTypeForData(const QByteArray& data);
    // "VPK", "GCF", ...; "" for 0.
    static QString nameOfFileType(AKArchiveFileType type);

    virtual QString description() const;

    Parcel::CPackage* package() const { return package_.get(); }
    // Guards the lazy building of the tree's child lists.
    std::recursive_mutex& treeMutex() const { return treeMutex_; }
    // Told of every change to the tree's child lists (AKTreeObserver.h).
    AKTreeObservers& treeObservers() { return treeObservers_; }
    const AKTreeObservers& treeObservers() const { return treeObservers_; }

protected:
    AKArchiveFile(const QString& path, unsigned mode);
    static bool checkPath(const QString& path, const char* className);
    // Keeps the package, opens it and attaches the root; false when it gives no root.
    bool openPackage(std::unique_ptr<Parcel::CPackage> package, unsigned mode, bool showInvisibleItems,
                     const AKSortDescriptors& sortDescriptors);
    void setFileType(AKArchiveFileType type) { fileType_ = type; }
    template <typename Kind>
    static std::unique_ptr<Kind> openKind(const QString& path, unsigned mode, bool showInvisibleItems,
                                          const AKSortDescriptors& sortDescriptors, TWError* error,
                                          bool* opened);

private:
    QString filePath_;
    std::unique_ptr<AKFolder> items_;
    QList<AKItem*> allItems_;
    QString version_;
    AKArchiveFileType fileType_ = AKArchiveFileNoType;
    bool haveGatheredAllItems_ = false;
    bool isReadOnly_ = true;
    QString openFailureReason_;
    std::unique_ptr<Parcel::CPackage> package_;
    mutable std::recursive_mutex treeMutex_;
    AKTreeObservers treeObservers_{treeMutex_};
};

#include "AKArchiveKinds.h"
