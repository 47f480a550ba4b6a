#pragma once

#include <QObject>

class QAction;
class QMenu;
class QToolBar;
class TWHLDocument;

// A package window's commands for getting files out: Extract To…, Extract All…, Open With
// (also the double-click on a file) and Reveal for the package itself. A child of the document.
class TWDocumentCopyCommands : public QObject {
    Q_OBJECT
public:
    explicit TWDocumentCopyCommands(TWHLDocument* document);
    static TWDocumentCopyCommands* of(const TWHLDocument* document);

    QAction* extractToAction() const { return extractTo_; }
    QAction* extractAllAction() const { return extractAll_; }
    QAction* openAction() const { return open_; }
    QAction* revealAction() const { return reveal_; }

    // The commands that fit the selection, at the end of a context or action menu.
    void addToMenu(QMenu* menu);
    // The window's File menu and toolbar.
    void install();

    void extractSelectionTo();
    void extractAll();
    // Opens the one selected file with its default application; false when the selection is
    // not a single file (then the caller does what a double-click otherwise does).
    bool openSelection();
    void revealPackage();

private:
    void updateEnabled();

    TWHLDocument* document_;
    QAction* extractTo_;
    QAction* extractAll_;
    QAction* open_;
    QAction* reveal_;
};
