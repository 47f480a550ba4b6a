#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

// The desktop file browser's view sizes, where its settings hold them: Dolphin's dolphinrc
// (details and compact modes) under KDE, Files' zoom level and the interface font under GNOME.
struct TWDesktopBrowserSizes {
    std::optional<double> listViewFontSize;
    std::optional<double> listViewIconSize;
    std::optional<double> columnViewFontSize;
};
TWDesktopBrowserSizes TWReadDesktopBrowserSizes();
// The same from a dolphinrc and kdeglobals pair (for tests).
TWDesktopBrowserSizes TWReadDolphinSizes(const QString& dolphinrc, const QString& kdeglobals);
// GNOME's values: a list-view zoom level name and an interface font name ("Cantarell 11").
TWDesktopBrowserSizes TWGnomeSizes(const QString& zoomLevel, const QString& fontName);

// The registered defaults, in the order they are set.
using TWDefaultsTable = QList<QPair<QString, QVariant>>;
TWDefaultsTable TWRegisteredDefaultsTable(const TWDesktopBrowserSizes& sizes, const QString& bundleVersion);
