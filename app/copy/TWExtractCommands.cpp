/*
 * Turns a command into a copy operation: it settles on a target folder, then hands source, items
 * and folder to the shared controller. One path asks the user for the folder, the other makes a
 * staging folder and opens the copied file once the operation has ended. Both return null when
 * there is nothing to copy or no folder, so callers must test the result.
 */
#include "app/copy/TWExtractCommands.h"

#include <QFileDialog>
#include <QUrl>

#include "app/copy/TWCopyOperation.h"
#include "app/copy/TWCopyOperationController.h"
#include "app/dragout/TWStagingFolders.h"
#include "app/shell/TWWorkspace.h"
#include "archive/AKItem.h"
#include "platform/TWLog.h"

namespace TWExtractCommands {

TWCopyOperation* extractTo(QObject* source, const QList<AKItem*>& items, QWidget* window) {
    if (items.isEmpty()) return nullptr;
    const QString folder = QFileDialog::getExistingDirectory(window, QObject::tr("Extract To"), QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return nullptr;
    return TWCopyOperationController::sharedController().beginCopyOperation(source, items, folder);
}

TWCopyOperation* openWithDefaultApplication(QObject* source, AKItem* file) {
    if (!file || !file->isLeaf()) return nullptr;
    const QString folder = TWStagingFolders::makeStagingFolder();
    if (folder.isEmpty()) return nullptr;
    TWCopyOperation* operation = TWCopyOperationController::sharedController().beginCopyOperation(source, {file}, folder);
    if (!operation) return nullptr;
    // The copy may still be running when this function returns, so opening waits for the signal.
    // The operation is also the context object, so the connection goes when it does.
    QObject::connect(operation, &TWCopyOperation::ended, operation, [operation] {
        const AKCopyResult& result = operation->result();
        if (!result.succeeded() || result.items.isEmpty()) return; // the row says why
        const QString path = result.items.first().resultingPath;
        if (!TWWorkspace::openURL(QUrl::fromLocalFile(path)))
            TWLog::method("TWExtractCommands", "openWithDefaultApplication", QStringLiteral("no application opened %1").arg(path));
    });
    return operation;
}

} // namespace TWExtractCommands
