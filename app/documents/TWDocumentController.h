#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "platform/TWError.h"

// An open document: what the controller needs of a document class.
class TWDocument : public QObject {
    Q_OBJECT
public:
    explicit TWDocument(const QString& path, QObject* parent = nullptr) : QObject(parent), path_(path) {}
    QString fileName() const { return path_; }
    // The document's window; the controller routes drops onto it and forgets the document
    // once it is destroyed.
    virtual QWidget* window() const = 0;
    virtual void showWindows() = 0;

private:
    QString path_;
};

// A document class and the kinds of file it opens (MIME types; "image/*" takes every image).
// `open` is empty until the document class registers it.
struct TWDocumentKind {
    QString className;   // "TWHLDocument", "PXImageDocument"
    QString displayName; // what the alert calls it: "package", "texture"
    QStringList mimeTypes;
    std::function<TWDocument*(const QString& path, TWError* error)> open;
};

// Opens files as documents: command line, File > Open, Open Recent, drops onto any window.
class TWDocumentController : public QObject {
    Q_OBJECT
public:
    static TWDocumentController& shared();

    // The routing table, in the order kinds are tried.
    const QList<TWDocumentKind>& kinds() const { return kinds_; }
    // Gives a declared document class its opener; false when no such class is declared.
    bool registerDocumentClass(const QString& className, std::function<TWDocument*(const QString&, TWError*)> open);
    // The kind that takes the file, with the file's MIME type and kind text; null when none.
    const TWDocumentKind* kindForFile(const QString& path, QString* mimeType = nullptr, QString* kindText = nullptr) const;

    // Opens the file (an already open document is brought to the front). A file that cannot
    // be opened gets an alert naming the file and why, and false.
    bool openDocumentWithContentsOfFile(const QString& path, bool display = true);
    void openDocuments(const QStringList& paths);
    // File > Open: the open panel (non-modal); returns it.
    QWidget* runOpenPanel(QWidget* parent = nullptr);

    QList<TWDocument*> documents() const;
    QStringList recentDocumentPaths() const; // newest first
    void clearRecentDocuments();

    // Lets the window take files dropped on it. Folders go to the folder-drop handler when
    // one is set (the application asks to pack them), the files of the drop still open.
    void acceptDropsOn(QWidget* window);
    using FolderDropHandler = std::function<void(const QString& folder, QWidget* window)>;
    void setFolderDropHandler(FolderDropHandler handler) { folderDropHandler_ = std::move(handler); }
    // Alerts still on screen (for tests and screenshots).
    QList<QMessageBox*> openAlerts() const;

signals:
    void documentOpened(TWDocument* document);
    void recentDocumentsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TWDocumentController();
    void noteNewRecentDocument(const QString& path);
    void showAlert(const QString& message, const QString& informative);
    QList<TWDocumentKind> kinds_;
    QList<QPointer<TWDocument>> documents_;
    QList<QPointer<QMessageBox>> alerts_;
    FolderDropHandler folderDropHandler_;
};
