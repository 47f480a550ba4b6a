// Every top-level window has its own menu bar with the same menus (Linux has no application
// menu bar); the View menu shows the items for the window in front.
#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>

#include "app/controller/TWAppController.h"
#include "app/documents/TWDocumentController.h"
#include "app/shell/TWWindowAdditions.h"

namespace {


// clear() deletes the items this menu created for itself, but not clearRecent, which belongs
// elsewhere and is added again on each fill.
void fillRecentMenu(QMenu* menu, const TWAppActions& actions) {
    menu->clear();
    const QStringList recent = TWDocumentController::shared().recentDocumentPaths();
    for (const QString& path : recent) {
        // Only the file name is shown, so /a/pak.vpk and /b/pak.vpk look alike; the tool tip holds
        // the full path.
        QAction* item = menu->addAction(QFileInfo(path).fileName());
        item->setToolTip(path);
        QObject::connect(item, &QAction::triggered, menu,
                         [path] { TWDocumentController::shared().openDocumentWithContentsOfFile(path); });
    }
    if (!recent.isEmpty()) menu->addSeparator();
    menu->addAction(actions.clearRecent);
    actions.clearRecent->setEnabled(!recent.isEmpty());
}

} // namespace

void TWAppController::installMenus(QMainWindow* window) {
    // These actions are shared by the menu bars of all windows, so enabling or checking one shows
    // in each of them.
    const TWAppActions& a = actions_;
    QMenuBar* bar = window->menuBar();
    bar->clear();

    QMenu* file = bar->addMenu(tr("&File"));
    file->addAction(a.newPackageFromFolder);
    file->addAction(a.open);
    QMenu* recent = file->addMenu(tr("Open Recent"));
    recent->setObjectName(QStringLiteral("TWOpenRecentMenu"));
    // Filled at once so the submenu has items before it first opens, then refilled on each opening
    // because the list may have changed. The lambda copies the action set, as the local reference
    // ends with this call, and the connection goes away with the menu.
    fillRecentMenu(recent, a);
    connect(recent, &QMenu::aboutToShow, recent, [recent, a] { fillRecentMenu(recent, a); });
    file->addSeparator();
    // Made anew for each window, unlike the shared actions, because it must close the window that
    // owns this bar.
    QAction* close = file->addAction(tr("Close Window"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, window, &QWidget::close);
    file->addSeparator();
    file->addAction(a.quit);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    edit->addAction(a.preferences);

    QMenu* view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("TWViewMenu"));
    TWWindowAdditions::setItemArray(view, viewMenuItems_);
    // Recorded together with the View menus of other windows, so the controller can reach them
    // all.
    viewMenus_ << view;

    QMenu* windows = bar->addMenu(tr("&Window"));
    windows->addAction(a.showMainWindow);
    windows->addAction(a.steamAppsRelocator);
    windows->addAction(a.otherAppsHelper);
    windows->addSeparator();
    windows->addAction(a.toggleInspector);
    windows->addAction(a.toggleQuickLook);
    // Runs just before the menu appears, so the item states are brought up to date at each
    // opening.
    connect(windows, &QMenu::aboutToShow, this, &TWAppController::validateMenuItems);

    QMenu* help = bar->addMenu(tr("&Help"));
    help->addAction(a.email);
    help->addAction(a.chat);
    help->addAction(a.webpage);
    help->addSeparator();
    help->addAction(a.about);
}
