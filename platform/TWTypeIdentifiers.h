#pragma once

#include <QString>
#include <QStringList>

// Uniform type identifiers over the shared-mime-info database. The suite's own identifiers
// map to the MIME types of its MIME package (source-tarnwick.xml), which is loaded even when
// it is not installed system-wide; every other MIME type's identifier is the MIME type name
// itself ("application/x-foo"), and every function accepts either form.
extern const QString kUTTypeItem;      // "public.item"
extern const QString kUTTypeData;      // "public.data"
extern const QString kUTTypeFolder;    // "public.folder"
extern const QString kUTTypeText;      // "public.text"
extern const QString kUTTypePlainText; // "public.plain-text"
extern const QString kUTTypeHTML;      // "public.html"
extern const QString kUTTypeImage;     // "public.image"
extern const QString kUTTypeAudio;     // "public.audio"
extern const QString kUTTypeMovie;     // "public.movie"
extern const QString kUTTypePNG, kUTTypeJPEG, kUTTypeTIFF, kUTTypeGIF, kUTTypeBMP;
extern const QString kUTTypePropertyList; // "com.apple.property-list"

// The suite's identifiers.
extern const QString TWVTFType;          // "com.valvesoftware.source.vtf"
extern const QString TWVMTType;          // "com.valvesoftware.source.vmt"
extern const QString TWDDSType;          // "com.microsoft.dds"
extern const QString TWVPKType;          // "com.valvesoftware.vpk"
extern const QString TWGCFType;          // "com.valvesoftware.gcf"
extern const QString TWNCFType;          // "com.valvesoftware.ncf"
extern const QString TWBSPType;          // "com.valvesoftware.bsp"
extern const QString TWPAKType;          // "com.valvesoftware.pak"
extern const QString TWWADType;          // "com.valvesoftware.wad"
extern const QString TWXZPType;          // "com.valvesoftware.xzp"
extern const QString TWTextureImageType; // "com.quillmere.texture-image"

class TWTypeIdentifiers {
public:
    // Makes sure the suite's MIME package is visible to QMimeDatabase. Called by every
    // function below; call it yourself before using QMimeDatabase directly.
    static void ensureMimePackageLoaded();
    // Whether the suite's types are known (the package was found).
    static bool hasSuiteTypes();

    // The identifier for a file name extension without the dot ("vtf"); "public.data" when unknown.
    static QString typeForFilenameExtension(const QString& extension);
    // The identifier for a file name (glob match only, no content read).
    static QString typeForFileName(const QString& fileName);
    // The identifier of a file on disk: its name, then its content; "public.folder" for folders.
    static QString typeOfFile(const QString& path);
    // The identifier of some bytes with an optional file name.
    static QString typeForData(const QByteArray& data, const QString& fileName = {});

    static QString mimeTypeForType(const QString& type);     // "" when unknown
    static QString typeForMimeType(const QString& mimeType); // suite identifier or the MIME name
    static QString preferredFilenameExtension(const QString& type);
    static QStringList filenameExtensions(const QString& type);

    // Whether `type` is `conformsTo` or inherits from it (MIME sub-class-of, aliases, and the
    // public.* groups: image/*, audio/*, video/*, text/plain, text/html).
    static bool conformsTo(const QString& type, const QString& conformsToType);
    static bool isEqual(const QString& a, const QString& b);

    // The kind string shown to the user: the MIME comment; "Document" when unknown.
    static QString kindForType(const QString& type);
    static QString kindForFile(const QString& path);
    // The icon-theme names of the type (its icon, then its generic icon).
    static QStringList iconNamesForType(const QString& type);
};
