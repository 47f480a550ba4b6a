/*
 * Opens files as documents and keeps track of the open ones. Paths from the open panel, from drops
 * on a watched window or from other callers all pass through openDocumentWithContentsOfFile, which
 * picks a kind by MIME type and calls that kind's open function. A kind without such a function is
 * recognised but refused until registerDocumentClass supplies one. Documents and alerts are held
 * by QPointer, so entries turn null when their object is deleted and readers must skip them.
 */
#include "app/documents/TWDocumentController.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>

#include "app/documents/texture/PXImageDocument.h"
#include "app/shell/TWAlerts.h"
#include "platform/TWLog.h"
#include "platform/TWTypeIdentifiers.h"
#include "platform/TWUserDefaults.h"

namespace {

const QString RecentDocumentsKey = QStringLiteral("TWRecentDocumentPaths");
constexpr int RecentDocumentsLimit = 10;


bool takes(const TWDocumentKind& kind, const QMimeType& type) {
    for (const QString& name : kind.mimeTypes) {
        if (name.endsWith(QLatin1String("/*"))) {
            if (type.name().startsWith(name.chopped(1))) return true;
        } else if (type.inherits(name)) {
            return true;
        }
    }
    return false;
}

// Returns an empty list for null data, for data without URLs and when no URL is a local file, so
// callers can use emptiness as the test for whether a drag concerns them.
QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

} // namespace

TWDocumentController& TWDocumentController::shared() {
    // Allocated on first use and not deleted, so its destructor does not run among the static ones
    // at exit, after the application object has gone.
    static TWDocumentController* controller = new TWDocumentController;
    return *controller;
}

TWDocumentController::TWDocumentController() {
    TWTypeIdentifiers::ensureMimePackageLoaded();
    kinds_ = {
        {QStringLiteral("TWHLDocument"), tr("package"),
         {QStringLiteral("application/x-vpk"), QStringLiteral("application/x-gcf"), QStringLiteral("application/x-ncf"),
          QStringLiteral("application/x-bsp"), QStringLiteral("application/x-pak"), QStringLiteral("application/x-wad"),
          QStringLiteral("application/x-xzp"), QStringLiteral("application/zip")},
         {}},
        {QStringLiteral("PXImageDocument"), tr("texture"),
         {QStringLiteral("image/vnd.valve.source.texture"), QStringLiteral("image/x-dds"),
          QStringLiteral("image/x-quillmere-texture-image"), QStringLiteral("image/*")},
         &PXImageDocument::open},
    };
}

// Sets or replaces the open function of a kind in the table. An unknown class name adds nothing
// and returns false.
bool TWDocumentController::registerDocumentClass(const QString& className,
                                                 std::function<TWDocument*(const QString&, TWError*)> open) {
    for (TWDocumentKind& kind : kinds_) {
        if (kind.className != className) continue;
        kind.open = std::move(open);
        return true;
    }
    return false;
}

// Both texts are filled in before the search, so a caller can name the type in its message even
// when no kind fits. The result points into kinds_ and must not be deleted.
const TWDocumentKind* TWDocumentController::kindForFile(const QString& path, QString* mimeType, QString* kindText) const {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (mimeType) *mimeType = type.name();
    if (kindText) *kindText = type.comment();
    for (const TWDocumentKind& kind : kinds_)
        if (takes(kind, type)) return &kind;
    return nullptr;
}

void TWDocumentController::showAlert(const QString& message, const QString& informative) {
    TWLog::method("TWDocumentController", "openDocumentWithContentsOfFile", message + QLatin1Char(' ') + informative);
    auto alert = TWAlerts::alertWithMessageText(message, informative, tr("OK"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::NonModal);
    alert->setWindowTitle(tr("Source Tarnwick"));
    // From here the box belongs to itself: it is deleted on closing, and the QPointer in alerts_
    // then turns null. It is not modal, so opening further files goes on while it shows.
    QMessageBox* shown = alert.release();
    alerts_ << shown;
    acceptDropsOn(shown);
    shown->show();
}

bool TWDocumentController::openDocumentWithContentsOfFile(const QString& path, bool display) {
    const QFileInfo file(path);
    const QString name = file.fileName();
    for (const QPointer<TWDocument>& document : documents_) {
        // Comparing QFileInfo objects and not strings lets a relative and an absolute path to one
        // file match. A file that is already open shows its windows again and gets no second
        // document.
        if (document && QFileInfo(document->fileName()) == file) {
            if (display) document->showWindows();
            return true;
        }
    }
    if (!file.exists()) {
        showAlert(tr("The document \u201c%1\u201d could not be opened.").arg(name),
                  tr("There is no file at %1.").arg(file.absoluteFilePath()));
        return false;
    }
    // Folders exist but are not files, so they end here.
    if (!file.isFile() || !file.isReadable()) {
        showAlert(tr("The document \u201c%1\u201d could not be opened.").arg(name),
                  tr("It is not a file that you can read."));
        return false;
    }
    QString mimeType, kindText;
    const TWDocumentKind* kind = kindForFile(path, &mimeType, &kindText);
    if (!kind) {
        showAlert(tr("The document \u201c%1\u201d could not be opened.").arg(name),
                  tr("Source Tarnwick cannot open files of the kind \u201c%1\u201d.").arg(kindText));
        return false;
    }
    // The type is known but nobody has registered an open function; calling the empty one would
    // throw.
    if (!kind->open) {
        showAlert(tr("The document \u201c%1\u201d could not be opened.").arg(name),
                  tr("It is a %1 (%2 document); this version of Source Tarnwick does not open %2 documents yet.")
                      .arg(kindText, kind->displayName));
        return false;
    }
    TWError error;
    TWDocument* document = kind->open(file.absoluteFilePath(), &error);
    if (!document) {
        // The document's own reason is preferred, and the general sentence is used when the error
        // carries none.
        const QString reason = error.userInfo.value(NSLocalizedDescriptionKey).toString();
        showAlert(tr("The document \u201c%1\u201d could not be opened.").arg(name),
                  reason.isEmpty() ? tr("It is a %1 that Source Tarnwick could not read.").arg(kindText) : reason);
        return false;
    }
    // The controller becomes the parent and so the owner. Listing, recent paths and the signal
    // come after a successful open, so a failed one leaves no trace in them.
    document->setParent(this);
    documents_ << document;
    if (document->window()) acceptDropsOn(document->window());
    noteNewRecentDocument(file.absoluteFilePath());
    if (display) document->showWindows();
    emit documentOpened(document);
    return true;
}

void TWDocumentController::openDocuments(const QStringList& paths) {
    for (const QString& path : paths) openDocumentWithContentsOfFile(path);
}

QWidget* TWDocumentController::runOpenPanel(QWidget* parent) {
    auto panel = TWAlerts::openPanelWithTitle(tr("Open"), {}, tr("Open"), true, false, parent);
    QFileDialog* dialog = panel.release();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("TWOpenPanel"));
    // The panel is shown without blocking, so the chosen files arrive through this signal. The
    // returned pointer is valid until the panel closes, which deletes it.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) { openDocuments(files); });
    dialog->show();
    return dialog;
}

QList<TWDocument*> TWDocumentController::documents() const {
    QList<TWDocument*> open;
    for (const QPointer<TWDocument>& document : documents_)
        if (document) open << document;
    return open;
}

QStringList TWDocumentController::recentDocumentPaths() const {
    return TWUserDefaults::standardUserDefaults().objectForKey(RecentDocumentsKey).toStringList();
}

void TWDocumentController::noteNewRecentDocument(const QString& path) {
    QStringList recent = recentDocumentPaths();
    // Removing the path first moves a reopened file to the front instead of listing it twice. With
    // 10 stored, a new path makes 11 and the oldest is dropped.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > RecentDocumentsLimit) recent.removeLast();
    TWUserDefaults::standardUserDefaults().setObject(recent, RecentDocumentsKey);
    emit recentDocumentsChanged();
}

void TWDocumentController::clearRecentDocuments() {
    TWUserDefaults::standardUserDefaults().removeObjectForKey(RecentDocumentsKey);
    emit recentDocumentsChanged();
}

void TWDocumentController::acceptDropsOn(QWidget* window) {
    if (!window) return;
    window->setAcceptDrops(true);
    // Drops are handled in eventFilter, so the window needs no drop code. Installing the filter
    // again on the same window does not make it run twice.
    window->installEventFilter(this);
}

QList<QMessageBox*> TWDocumentController::openAlerts() const {
    QList<QMessageBox*> open;
    for (const QPointer<QMessageBox>& alert : alerts_)
        if (alert && alert->isVisible()) open << alert;
    return open;
}

bool TWDocumentController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter) {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        // Drags without local files fall through to the window's own handling; accepted ones stop
        // here.
        if (!localFiles(enter->mimeData()).isEmpty()) {
            enter->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList files = localFiles(drop->mimeData());
        if (!files.isEmpty()) {
            drop->acceptProposedAction();
            QStringList folders;
            // Without a folder handler, folders stay among the files and end in the alert for
            // things that are not files. They are gathered first and removed afterwards, so the
            // list does not change while it is being walked.
            if (folderDropHandler_) {
                for (const QString& path : std::as_const(files))
                    if (QFileInfo(path).isDir()) folders << path;
                for (const QString& folder : std::as_const(folders)) files.removeOne(folder);
            }
            // After the drop returns, so the source is not kept waiting on a dialog or alert.
            QMetaObject::invokeMethod(this, [this, files, folders, window = QPointer<QWidget>(qobject_cast<QWidget*>(watched))] {
                // The list has entries just when a handler was set at the time of the drop. The
                // window is held by QPointer because it may close before this queued call runs, so
                // the handler can receive null.
                for (const QString& folder : folders) folderDropHandler_(folder, window);
                if (!files.isEmpty()) openDocuments(files);
            }, Qt::QueuedConnection);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
