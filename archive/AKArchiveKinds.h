// The package kinds: each subclass sets its kind, creates its package object, opens the file
// and attaches the root. Included by AKArchiveFile.h.
#pragma once

#include "AKArchiveFile.h"

#include <cstdint>

// Opens the file with the subclass of `type` (the kind dispatch); null when no subclass opens
// that kind.
std::unique_ptr<AKArchiveFile> openArchiveOfKind(AKArchiveFileType type, const QString& path, unsigned mode,
                                                 bool showInvisibleItems,
                                                 const AKSortDescriptors& sortDescriptors);
// Whether a subclass opens `type`.
bool canOpenArchiveOfKind(AKArchiveFileType type);

// The three initializers every kind offers: with a mode; with mode 9; and with mode 41, all
// items shown, no sort keys.
#define AK_ARCHIVE_KIND_INITIALIZERS(Class, Type)                                                            \
    static constexpr AKArchiveFileType kindType = Type;                                                      \
    static constexpr const char* kindClassName = #Class;                                                     \
    static std::unique_ptr<Class> initWithContentsOfFile(                                                    \
        const QString& path, unsigned mode, bool showInvisibleItems,                                         \
        const AKSortDescriptors& sortDescriptors, TWError* error);                                           \
    static std::unique_ptr<Class> initWithContentsOfFile(const QString& path, bool showInvisibleItems,       \
                                                         const AKSortDescriptors& sortDescriptors,           \
                                                         TWError* error) {                                   \
        return initWithContentsOfFile(path, AKArchiveFileDefaultMode, showInvisibleItems, sortDescriptors,   \
                                      error);                                                                \
    }                                                                                                        \
    static std::unique_ptr<Class> initWithContentsOfFile(const QString& path) {                              \
        return initWithContentsOfFile(path, AKArchiveFileQuickMode, true, {}, nullptr);                      \
    }                                                                                                        \
    const char* className() const override {                                                                 \
        return #Class;                                                                                       \
    }                                                                                                        \
    QString description() const override;                                                                    \
                                                                                                             \
protected:                                                                                                   \
    friend class AKArchiveFile;                                                                              \
    using AKArchiveFile::AKArchiveFile;                                                                      \
                                                                                                             \
public:

// Steam cache file.
class AKGCFFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKGCFFile, AKArchiveFileGCFType)

    uint64_t packageID() const { return packageID_; }
    uint64_t blockSize() const { return blockSize_; }
    uint64_t totalBlockCount() const { return totalBlockCount_; }
    uint64_t usedBlockCount() const { return usedBlockCount_; }
    uint64_t freeBlockCount() const { return freeBlockCount_; }
    uint64_t lastVersionPlayed() const { return lastVersionPlayed_; }

private:
    void readAttributes();

    uint64_t packageID_ = 0;
    uint64_t blockSize_ = 0;
    uint64_t totalBlockCount_ = 0;
    uint64_t usedBlockCount_ = 0;
    uint64_t freeBlockCount_ = 0;
    uint64_t lastVersionPlayed_ = 0;
};

// Steam non-cache file.
class AKNCFFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKNCFFile, AKArchiveFileNCFType)
};

// VPK package (Source addons among them).
class AKVPKFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKVPKFile, AKArchiveFileVPKType)

    unsigned archiveCount() const { return archiveCount_; }

private:
    unsigned archiveCount_ = 0;
};

// Level (BSP) with its embedded files.
class AKBSPFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKBSPFile, AKArchiveFileBSPType)
};

// PAK package.
class AKPAKFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKPAKFile, AKArchiveFilePAKType)
};

// WAD texture package.
class AKWADFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKWADFile, AKArchiveFileWADType)
};

// Xbox package.
class AKXZPFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKXZPFile, AKArchiveFileXZPType)
};

// ZIP package.
class AKZIPFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKZIPFile, AKArchiveFileZIPType)
};

// Source level: the files of its pakfile and its entities.
class AKVBSPFile : public AKArchiveFile {
public:
    AK_ARCHIVE_KIND_INITIALIZERS(AKVBSPFile, AKArchiveFileVBSPType)

    unsigned mapRevision() const { return mapRevision_; }

private:
    unsigned mapRevision_ = 0;
};
