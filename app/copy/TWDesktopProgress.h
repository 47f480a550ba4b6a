#pragma once

#include <QString>

// Progress outside the window: the launcher entry's progress bar (the LauncherEntry signal that
// task managers and docks follow) and a desktop notification, both on the session bus.
namespace TWDesktopProgress {
// The desktop entry the launcher shows the progress on.
QString launcherEntryURI();
// `fraction` in 0...1; hidden when `visible` is false.
void setLauncherProgress(double fraction, bool visible);
void notify(const QString& summary, const QString& body);
} // namespace TWDesktopProgress
