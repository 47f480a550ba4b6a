/*
 * Helpers for a main window and its menus: swapping the central view, sizing the window around it,
 * saving and restoring a view's frame as text, and filling menus from lists of actions. Swapping a
 * view ends by resizing the window, which adds the toolbar and menu heights to the size of the
 * view.
 */
#include "app/shell/TWWindowAdditions.h"

#include <QToolBar>

#include "platform/TWLog.h"

namespace TWWindowAdditions {

int toolbarHeight(const QMainWindow* window) {
    // Takes the tallest top toolbar, not the sum: bars of 30 and 40 give 40.
    int height = 0;
    for (const QToolBar* bar : window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisibleTo(window) && window->toolBarArea(const_cast<QToolBar*>(bar)) == Qt::TopToolBarArea)
            height = std::max(height, bar->sizeHint().height());
    return height;
}

void resizeToSize(QMainWindow* window, const QSize& size) {
    // resize() keeps the window's position, so its top edge stays where it is.
    int extra = toolbarHeight(window);
    if (window->menuWidget() && window->menuWidget()->isVisibleTo(window))
        extra += window->menuWidget()->sizeHint().height();
    // A 600 by 400 view under a 40-pixel toolbar and a 22-pixel menu bar makes the window 600 by
    // 462.
    window->resize(size.width(), size.height() + extra);
}

void switchView(QMainWindow* window, QWidget* view, const QString& newTitle) {
    if (!view || window->centralWidget() == view) return;
    // Taking the old view out first keeps it alive, as setCentralWidget would delete it. It ends
    // up hidden and without a parent, so the caller owns it.
    if (QWidget* old = window->takeCentralWidget()) {
        old->hide();
        old->setParent(nullptr);
    }
    if (!newTitle.isEmpty()) window->setWindowTitle(newTitle);
    // Read before the view is installed, because the window's layout then resizes it. A view with
    // no size yet uses its size hint.
    const QSize size = view->size().isValid() && !view->size().isEmpty() ? view->size() : view->sizeHint();
    window->setCentralWidget(view);
    view->show();
    resizeToSize(window, size);
}

QString stringWithSavedFrame(const QWidget* view) {
    const QRect frame = view->geometry();
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

bool setFrameFromString(QWidget* view, const QString& frame) {
    const QStringList parts = frame.split(QLatin1Char(' '));
    if (parts.size() != 4) {
        TWLog::method("TWWindowAdditions", "setFrameFromString", QStringLiteral("count of bounds array != 4, aborting..."));
        return false;
    }
    // Restores the size alone: "10 20 300 200" puts the view at 0, 0 with size 300 by 200.
    view->setGeometry(0, 0, parts[2].toInt(), parts[3].toInt());
    return true;
}

QSizeF sizeForStringWithSavedFrame(const QString& frame) {
    const QStringList parts = frame.split(QLatin1Char(' '));
    if (parts.size() != 4) return QSizeF(0, 0);
    return QSizeF(parts[2].toDouble(), parts[3].toDouble());
}

void setItemArray(QMenu* menu, const QList<QAction*>& items) {
    for (QAction* action : menu->actions()) {
        menu->removeAction(action);
        // Separators made by this menu are deleted; other actions are just detached, since they
        // may be in use elsewhere.
        if (action->isSeparator() && action->parent() == menu) delete action;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        QAction* item = items[i];
        // A null entry stands for a separator.
        if (!item) {
            menu->addSeparator();
            continue;
        }
        if (!item->isVisible()) {
            TWLog::format("TWWindowAdditions", "setItemArray", "itemAtIndex %lld is hidden!", static_cast<long long>(i));
            item->setVisible(true);
        }
        menu->addAction(item);
    }
}

void setItemArray(QToolButton* pullDown, const QList<QAction*>& items) {
    QMenu* menu = pullDown->menu();
    if (!menu) {
        menu = new QMenu(pullDown);
        pullDown->setMenu(menu);
    }
    pullDown->setPopupMode(QToolButton::InstantPopup);
    // An empty list or a leading separator leaves the button's text and icon alone.
    if (items.isEmpty() || !items.first()) {
        setItemArray(menu, items);
        return;
    }
    // The first item supplies the button's face and is left out of the menu. Its text and icon are
    // copied, so later changes to the action don't show.
    pullDown->setText(items.first()->text());
    pullDown->setIcon(items.first()->icon());
    setItemArray(menu, items.mid(1));
}

QAction* toolbarItem(const QString& identifier, int tag, const QIcon& image, const QString& label,
                     const QString& paletteLabel, QObject* parent) {
    auto* action = new QAction(image, label, parent);
    action->setObjectName(identifier);
    action->setData(tag);
    // An empty palette label falls back to the plain label.
    action->setToolTip(paletteLabel.isEmpty() ? label : paletteLabel);
    return action;
}

} // namespace TWWindowAdditions
