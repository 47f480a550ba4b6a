/*
 * Maps files to MIME types and MIME types to the class that opens them. A small table ties each
 * package type to its class, and whatever is not in the table goes to the image document. File
 * types come from Qt's MIME database, with a second look at the contents for ordinary images. The
 * type lists are built on first use and returned by reference from then on.
 */
#include "app/documents/texture/PXDocumentController.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

namespace PXDocumentController {

// These are constructed during start-up, so the initialiser of a global in another source file
// cannot rely on them.
const QString PXVTFMimeType = QStringLiteral("image/vnd.valve.source.texture");
const QString PXDDSMimeType = QStringLiteral("image/x-dds");
const QString PXSTTextureImageMimeType = QStringLiteral("image/x-quillmere-texture-image");

namespace {

// Both members point to literals. The table's order is also the order of the two lists built from
// it.
struct DeclaredKind {
    const char* className;
    const char* mimeType;
};
// The package documents and the first type each declares.
const DeclaredKind DeclaredKinds[] = {
    {"TWGCFDocument", "application/x-gcf"}, {"TWBSPDocument", "application/x-bsp"},
    {"TWNCFDocument", "application/x-ncf"}, {"TWPAKDocument", "application/x-pak"},
    {"TWVPKDocument", "application/x-vpk"}, {"TWWADDocument", "application/x-wad"},
    {"TWXZPDocument", "application/x-xzp"},
};

bool isTextureType(const QString& name) {
    return name == PXVTFMimeType || name == PXDDSMimeType || name == PXSTTextureImageMimeType;
}

// Drops the texture types from Qt's list before appending them, so each appears once even if an
// image plugin reports it: png and x-dds become png, then the three texture types.
QStringList withTextureTypes(const QList<QByteArray>& qtTypes) {
    QStringList types;
    for (const QByteArray& type : qtTypes)
        if (!isTextureType(QString::fromLatin1(type))) types << QString::fromLatin1(type);
    types << PXVTFMimeType << PXDDSMimeType << PXSTTextureImageMimeType;
    return types;
}

} // namespace

const QStringList& documentClassNames() {
    static const QStringList names = [] {
        // The image document comes first and has no entry in the table. Positions here are
        // therefore one ahead of those in declaredTypes().
        QStringList list{QStringLiteral("PXImageDocument")};
        for (const DeclaredKind& kind : DeclaredKinds) list << QString::fromLatin1(kind.className);
        return list;
    }();
    return names;
}

const QStringList& declaredTypes() {
    static const QStringList types = [] {
        QStringList list;
        for (const DeclaredKind& kind : DeclaredKinds) list << QString::fromLatin1(kind.mimeType);
        return list;
    }();
    return types;
}

// An unknown or empty type also ends at the image document.
QString documentClassForType(const QString& mimeType) {
    for (const DeclaredKind& kind : DeclaredKinds)
        if (mimeType == QLatin1String(kind.mimeType)) return QString::fromLatin1(kind.className);
    return QStringLiteral("PXImageDocument");
}

QString typeForContentsOfFile(const QString& path, TWError* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        TWSetError(error, NSCocoaErrorDomain, 260,
                   {{NSLocalizedDescriptionKey, QStringLiteral("There is no file at %1.").arg(path)}});
        // The empty string is the sign of failure that PXImageDocument::open tests for.
        return {};
    }
    QMimeDatabase database;
    const QMimeType byName = database.mimeTypeForFile(path);
    // Only ordinary images are looked at again. The texture types keep the type found first,
    // whatever Qt's readers make of their contents.
    if (byName.name().startsWith(QLatin1String("image/")) && !isTextureType(byName.name())) {
        QImageReader reader(path);
        // Makes the reader ignore the extension. A PNG named .jpg is image/jpeg by name, can be
        // read, and leaves here as image/png.
        reader.setDecideFormatFromContent(true);
        if (reader.canRead()) {
            const QMimeType byContents = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
            // If the contents do not name an image type, the first answer stands.
            if (byContents.name().startsWith(QLatin1String("image/"))) return byContents.name();
        }
    }
    return byName.name();
}

QString displayNameForType(const QString& mimeType) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // Falls back to the MIME name itself when the database does not know the type or has no
    // description.
    return type.isValid() && !type.comment().isEmpty() ? type.comment() : mimeType;
}

QStringList fileExtensionsFromType(const QString& mimeType) {
    // An unknown type gives an empty list.
    return QMimeDatabase().mimeTypeForName(mimeType).suffixes();
}

const QStringList& readableTypes() {
    static const QStringList types = withTextureTypes(QImageReader::supportedMimeTypes());
    return types;
}

const QStringList& writableTypes() {
    static const QStringList types = withTextureTypes(QImageWriter::supportedMimeTypes());
    return types;
}

} // namespace PXDocumentController
