/*
 * Carries a folder from the moment it is chosen to an opened package. The folder panel hands its
 * selection to a non-modal dialog, and startPacking turns finished settings into an operation that
 * the shared copy controller lists before it runs. When the operation emits ended, packingEnded
 * picks between silence for a stopped run, an alert for a failed one and opening the first written
 * path. Panel, dialog and alert outlive the calls that show them and delete themselves on close.
 */
#include "app/newpackage/TWNewPackageCommands.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include "app/copy/TWCopyOperationController.h"
#include "app/documents/TWDocumentController.h"
#include "app/newpackage/TWNewPackageDialog.h"
#include "app/newpackage/TWPackOperation.h"
#include "app/shell/TWAlerts.h"
#include "platform/TWLog.h"

namespace TWNewPackageCommands {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("TWNewPackageCommands", text); }

void showFailure(TWPackOperation* operation) {
    const QString name = QFileInfo(operation->settings().directoryPath()).fileName();
    TWLog::method("TWNewPackageCommands", "startPacking", operation->errorMessage());
    auto alert = TWAlerts::alertWithMessageText(tr("The package \u201c%1\u201d could not be made.").arg(name),
                                                operation->errorMessage(), tr("OK"));
    alert->setObjectName(QStringLiteral("TWNewPackageFailureAlert"));
    // The message names files from the folder: never read as markup.
    alert->setTextFormat(Qt::PlainText);
    // The informative text sits in a label of its own inside the message box, reachable only by
    // Qt's internal object name, so a missing label is tolerated.
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::NonModal);
    // Ownership passes to WA_DeleteOnClose here; a smart pointer still holding the alert would
    // destroy it as this function returns.
    alert.release()->show();
}

void packingEnded(TWPackOperation* operation) {
    // Cancellation is tested before failure, so a stopped run neither alerts nor opens a document.
    if (operation->isCancelled() || operation->result().cancelled) return;
    if (operation->endedWithFailures()) {
        showFailure(operation);
        return;
    }
    if (!operation->writtenPaths().isEmpty())
        TWDocumentController::shared().openDocumentWithContentsOfFile(operation->writtenPaths().first());
}

} // namespace

void chooseFolderToPack(QWidget* parent) {
    auto* panel = new QFileDialog(parent, tr("New Package from Folder"));
    panel->setObjectName(QStringLiteral("TWNewPackageFolderPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, tr("Choose"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [parent = QPointer<QWidget>(parent)](const QString& folder) { askToPackFolder(folder, parent); });
    panel->show();
}

QWidget* askToPackFolder(const QString& folder, QWidget* parent) {
    auto* dialog = new TWNewPackageDialog(folder, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

TWPackOperation* startPacking(const TWNewPackageModel& settings, QObject* source) {
    if (!settings.problem().isEmpty()) return nullptr;
    auto* operation = new TWPackOperation(source, settings, TWCopyOperation::nextTag());
    QObject::connect(operation, &TWCopyOperation::ended, operation, [operation] { packingEnded(operation); });
    TWCopyOperationController::sharedController().addOperation(operation);
    // The start waits for the next pass of the event loop, so the caller can still connect to
    // ended on the returned operation. With the operation as context, the call is dropped if it is
    // deleted first.
    QTimer::singleShot(0, operation, &TWCopyOperation::start);
    return operation;
}


} // namespace TWNewPackageCommands
