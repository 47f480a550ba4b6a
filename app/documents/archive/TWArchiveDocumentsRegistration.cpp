/*
 * Plugs the archive document's opener into the document controller's table and a view options
 * factory into the auxiliary windows; the class name must match one the controller already
 * declares.
 */
#include "app/auxiliary/TWAuxiliaryWindows.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWViewOptionsController.h"

void TWRegisterArchiveDocuments() {
    TWDocumentController::shared().registerDocumentClass(
        QStringLiteral("TWHLDocument"), [](const QString& path, TWError* error) -> TWDocument* {
            return TWHLDocument::openDocument(path, error);
        });
    TWAuxiliaryWindows::setFactory(TWAuxiliaryKind::ViewOptions, [] { return new TWViewOptionsController; });
}
