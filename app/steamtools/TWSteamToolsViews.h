#pragma once

#include <QString>

class QWidget;

// The Steam tools in the main window, and what their two views share.
namespace TWSteamToolsViews {

// Makes the relocator and the helper the main window's two views.
void install();

// The view's saved frame under `key`: stored first when there is none, then applied.
void restoreFrame(QWidget* view, const QString& key);
void saveFrame(const QWidget* view, const QString& key);

} // namespace TWSteamToolsViews
