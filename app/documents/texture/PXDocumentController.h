#pragma once
// Which document class opens a file, and the names and extensions of the types involved. The
// kinds are a static table: there is no bundle declaration to read them from.
#include <QString>
#include <QStringList>

#include "platform/TWError.h"

namespace PXDocumentController {

// The class names, in the order they are tried.
const QStringList& documentClassNames();
// The declared types (MIME types) of the package classes; every other type is a texture's.
const QStringList& declaredTypes();
QString documentClassForType(const QString& mimeType);

// The file's type. An image whose contents say another image type than its name (a PNG named
// .jpg) takes the contents' type; VTF, DDS and texture-image archives keep theirs.
QString typeForContentsOfFile(const QString& path, TWError* error = nullptr);

QString displayNameForType(const QString& mimeType);
QStringList fileExtensionsFromType(const QString& mimeType);

// The three texture types the document reads and writes beside the ordinary images.
extern const QString PXVTFMimeType;
extern const QString PXDDSMimeType;
extern const QString PXSTTextureImageMimeType;

// Types Qt's image readers take, then the three texture types; the same for the writers.
const QStringList& readableTypes();
const QStringList& writableTypes();

} // namespace PXDocumentController
