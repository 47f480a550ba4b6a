#pragma once

#include "TWError.h"
#include "TWFourCharCode.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The 32 bytes of Finder information (FInfo + FXInfo for files, DInfo + DXInfo for folders).
// All fields big-endian; the flag word is at offset 8 in both forms.
class TWFinderInfo {
public:
    static constexpr int Size = 32;
    TWFinderInfo() : bytes_(Size, '\0') {}
    // Shorter input is padded with zeros; longer input is cut to 32 bytes.
    explicit TWFinderInfo(const QByteArray& bytes);

    const QByteArray& bytes() const { return bytes_; }
    bool isZero() const;

    OSType fileType() const { return read32(0); }
    void setFileType(OSType type) { write32(0, type); }
    OSType fileCreator() const { return read32(4); }
    void setFileCreator(OSType creator) { write32(4, creator); }
    quint16 finderFlags() const { return read16(8); }
    void setFinderFlags(quint16 flags) { write16(8, flags); }
    quint16 extendedFinderFlags() const { return read16(24); }
    void setExtendedFinderFlags(quint16 flags) { write16(24, flags); }

    bool operator==(const TWFinderInfo& other) const = default;

private:
    quint32 read32(int offset) const;
    quint16 read16(int offset) const;
    void write32(int offset, quint32 value);
    void write16(int offset, quint16 value);
    QByteArray bytes_;
};

// Finder flag masks.
enum TWFinderFlag : quint16 {
    kIsOnDesk = 0x0001,
    kColor = 0x000E,
    kIsExtensionHidden = 0x0010,
    kIsShared = 0x0040,
    kHasNoINITs = 0x0080,
    kHasBeenInited = 0x0100,
    kHasCustomIcon = 0x0400,
    kIsStationery = 0x0800,
    kNameLocked = 0x1000,
    kHasBundle = 0x2000,
    kIsInvisible = 0x4000,
    kIsAlias = 0x8000,
};

// AppleDouble entry IDs.
enum TWAppleDoubleEntryID : quint32 {
    TWAppleDoubleResourceForkEntry = 2,
    TWAppleDoubleRealNameEntry = 3,
    TWAppleDoubleCommentEntry = 4,
    TWAppleDoubleFileDatesEntry = 8,
    TWAppleDoubleFinderInfoEntry = 9,
};

// What an AppleDouble header file holds. Entries other than Finder information and the
// resource fork are kept as they were read and written back unchanged.
struct TWAppleDoubleContents {
    struct Entry {
        quint32 id = 0;
        QByteArray data;
        bool operator==(const Entry&) const = default;
    };
    TWFinderInfo finderInfo;
    QByteArray resourceFork;
    QList<Entry> otherEntries;

    // Nothing worth a side file: zero Finder information, an empty fork and no other entries.
    bool isEmpty() const { return finderInfo.isZero() && resourceFork.isEmpty() && otherEntries.isEmpty(); }
    bool operator==(const TWAppleDoubleContents&) const = default;
};

// AppleDouble side files: the metadata of `dir/name` lives in `dir/._name`. A missing side file
// reads as empty contents; writing empty contents removes the side file. A side file that is
// truncated or garbled is an error (TWSideFileFormatErr in NSOSStatusErrorDomain) and is never
// replaced behind the caller's back: writes over it fail with the same error.
class TWAppleDouble {
public:
    static constexpr quint32 Magic = 0x00051607;
    static constexpr quint32 Version = 0x00020000;
    // Side files larger than this are refused rather than read.
    static constexpr qint64 MaximumSize = qint64(64) << 20;

    static QString sidePathForPath(const QString& path);
    // Whether the name is itself a side file name ("._x").
    static bool isSideFileName(const QString& fileName);

    static bool read(const QString& path, TWAppleDoubleContents* contents, TWError* error);
    static bool write(const QString& path, const TWAppleDoubleContents& contents, TWError* error);

    static bool readFinderInfo(const QString& path, TWFinderInfo* info, TWError* error);
    static bool writeFinderInfo(const QString& path, const TWFinderInfo& info, TWError* error);
    static bool readResourceFork(const QString& path, QByteArray* fork, TWError* error);
    static bool writeResourceFork(const QString& path, const QByteArray& fork, TWError* error);
    // The resource fork's length, or -1 with the error.
    static qint64 resourceForkSize(const QString& path, TWError* error);

    // The byte layout (header, descriptors: Finder information first, resource fork last).
    static QByteArray encode(const TWAppleDoubleContents& contents);
    static bool decode(const QByteArray& bytes, TWAppleDoubleContents* contents, TWError* error);

    // Moves or copies the side file along with its file (nothing to do without one).
    static bool moveSideFile(const QString& fromPath, const QString& toPath, TWError* error);
    static bool copySideFile(const QString& fromPath, const QString& toPath, TWError* error);
    static bool removeSideFile(const QString& path, TWError* error);
};
