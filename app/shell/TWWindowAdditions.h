#pragma once

#include <QAction>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QSize>
#include <QString>
#include <QToolButton>

// Window, view and menu helpers of the interface.
namespace TWWindowAdditions {

// Resizes the window so its central area has `size` (plus a visible toolbar's height), keeping
// the top edge where it is.
void resizeToSize(QMainWindow* window, const QSize& size);
// 0 without a visible toolbar, else the height the toolbars take.
int toolbarHeight(const QMainWindow* window);
// Installs `view` as the window's central view (nothing when it already is), retitling the
// window when a title is given and sizing the window to the view. The previous view is kept
// (reparented to null and hidden), since its controller owns it.
void switchView(QMainWindow* window, QWidget* view, const QString& newTitle = {});

// "x y width height" of the widget's geometry, and the reverse (origin 0, 0); a string of
// other than four blank-separated parts is logged and changes nothing.
QString stringWithSavedFrame(const QWidget* view);
bool setFrameFromString(QWidget* view, const QString& frame);
QSizeF sizeForStringWithSavedFrame(const QString& frame);

// Replaces the menu's items with `items` in order (null = a new separator); a hidden item is
// logged and shown.
void setItemArray(QMenu* menu, const QList<QAction*>& items);

// A pull-down button's items: the first is its title (shown on the button, never in the
// menu), the rest its menu.
void setItemArray(QToolButton* pullDown, const QList<QAction*>& items);

// A toolbar action with identifier (object name), tag (data), icon, label and tool tip.
QAction* toolbarItem(const QString& identifier, int tag, const QIcon& image, const QString& label,
                     const QString& paletteLabel, QObject* parent);

} // namespace TWWindowAdditions
