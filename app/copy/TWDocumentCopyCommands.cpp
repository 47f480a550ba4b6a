/*
 * Offers a document's extract, open and reveal commands as four shared actions. The constructor
 * connects them, install() places them in the window's File menu and first toolbar, and
 * addToMenu() adds them to a menu the caller supplies. The handlers read the selection or archive
 * root when triggered and pass the work to TWExtractCommands or TWWorkspace.
 */
#include "app/copy/TWDocumentCopyCommands.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "app/copy/TWExtractCommands.h"
#include "app/documents/archive/TWHLDocument.h"
#include "app/shell/TWWorkspace.h"
#include "archive/AKFolder.h"

// The document is the parent, so it deletes this object, and of() relies on that parentage and on
// the object name to find it again.
TWDocumentCopyCommands::TWDocumentCopyCommands(TWHLDocument* document) : QObject(document), document_(document) {
    setObjectName(QStringLiteral("TWDocumentCopyCommands"));
    extractTo_ = new QAction(QIcon::fromTheme(QStringLiteral("archive-extract")), tr("Extract To…"), this);
    extractTo_->setObjectName(QStringLiteral("TWExtractTo"));
    extractAll_ = new QAction(tr("Extract All…"), this);
    extractAll_->setObjectName(QStringLiteral("TWExtractAll"));
    open_ = new QAction(tr("Open With Default Application"), this);
    open_->setObjectName(QStringLiteral("TWOpenWith"));
    reveal_ = new QAction(tr("Reveal Package in File Manager"), this);
    reveal_->setObjectName(QStringLiteral("TWRevealPackage"));
    connect(extractTo_, &QAction::triggered, this, &TWDocumentCopyCommands::extractSelectionTo);
    connect(extractAll_, &QAction::triggered, this, &TWDocumentCopyCommands::extractAll);
    connect(open_, &QAction::triggered, this, &TWDocumentCopyCommands::openSelection);
    connect(reveal_, &QAction::triggered, this, &TWDocumentCopyCommands::revealPackage);
}

TWDocumentCopyCommands* TWDocumentCopyCommands::of(const TWHLDocument* document) {
    return document ? document->findChild<TWDocumentCopyCommands*>(QStringLiteral("TWDocumentCopyCommands"),
                                                                   Qt::FindDirectChildrenOnly)
                    : nullptr;
}

// Opening needs exactly one leaf, extracting a selection at least one item. The other two actions
// do not depend on the selection and stay enabled.
void TWDocumentCopyCommands::updateEnabled() {
    const QList<AKItem*> items = document_->selectedItems();
    extractTo_->setEnabled(!items.isEmpty());
    open_->setEnabled(items.size() == 1 && items.first()->isLeaf());
}

void TWDocumentCopyCommands::addToMenu(QMenu* menu) {
    updateEnabled();
    menu->addSeparator();
    // Open is left out when it does not apply, while the extract action stays visible and greyed.
    if (open_->isEnabled()) menu->addAction(open_);
    menu->addAction(extractTo_);
    menu->addAction(extractAll_);
    menu->addSeparator();
    menu->addAction(reveal_);
}

// Needs the document to be inside a QMainWindow already; otherwise it does nothing.
void TWDocumentCopyCommands::install() {
    auto* window = qobject_cast<QMainWindow*>(document_->window());
    if (!window) return;
    // Shortcuts work whatever has the focus in the window.
    extractTo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // Adding the actions to the window itself makes their shortcuts work without any menu being
    // open.
    for (QAction* action : {extractTo_, extractAll_, open_, reveal_}) window->addAction(action);
    if (QMenuBar* bar = window->menuBar()) {
        // The menu is found by its translated title with the mnemonic mark removed, so "&File"
        // matches "File". The search stops at the first match.
        for (QAction* menuAction : bar->actions())
            if (QMenu* file = menuAction->menu(); file && file->title().remove(QLatin1Char('&')) == tr("File")) {
                connect(file, &QMenu::aboutToShow, this, &TWDocumentCopyCommands::updateEnabled);
                file->addSeparator();
                file->addActions({open_, extractTo_, extractAll_, reveal_});
                break;
            }
    }
    const QList<QToolBar*> toolbars = window->findChildren<QToolBar*>();
    // Inserts before the fourth action. With fewer than four, value(3) yields null and Qt appends
    // the action at the end.
    if (!toolbars.isEmpty()) toolbars.first()->insertAction(toolbars.first()->actions().value(3), extractTo_);
}

// The selection is checked again because the enabled state is refreshed when a menu opens, and a
// shortcut can arrive after the selection has changed.
void TWDocumentCopyCommands::extractSelectionTo() {
    QList<AKItem*> items = document_->selectedItems();
    if (items.isEmpty()) return;
    TWExtractCommands::extractTo(document_, items, document_->window());
}

// Takes the visible top-level items, whatever is selected. Without a file or root folder it does
// nothing.
void TWDocumentCopyCommands::extractAll() {
    AKFolder* root = document_->file() ? document_->file()->items() : nullptr;
    if (!root) return;
    QList<AKItem*> items;
    for (AKNode* child : root->visibleChildren()) items << static_cast<AKItem*>(child);
    TWExtractCommands::extractTo(document_, items, document_->window());
}

// True means that the item was handed over for opening, not that an application has opened it.
bool TWDocumentCopyCommands::openSelection() {
    const QList<AKItem*> items = document_->selectedItems();
    if (items.size() != 1 || !items.first()->isLeaf()) return false;
    TWExtractCommands::openWithDefaultApplication(document_, items.first());
    return true;
}

void TWDocumentCopyCommands::revealPackage() { TWWorkspace::revealInFinder({document_->fileName()}); }
