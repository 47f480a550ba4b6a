/*
 * Sets Qt's process-wide names, defaults domain and icons in one pass. The icon theme is settled
 * before the window icon, which may have to be looked up in it.
 */
#include "app/TWApplicationSetup.h"

#include <QApplication>
#include <QIcon>

#include "app/TWBundleInfo.h"
#include "app/documents/archive/TWHLDocument.h"
#include "platform/TWBundle.h"
#include "platform/TWLocations.h"
#include "platform/TWUserDefaults.h"

namespace TWApplicationSetup {

void configure() {
    QApplication::setApplicationName(TWBundleInfo::bundleName());
    QApplication::setApplicationVersion(TWBundleInfo::shortVersionString());
    QGuiApplication::setDesktopFileName(TWBundleInfo::bundleIdentifier());
    TWUserDefaults::setStandardDomainName(TWBundleInfo::bundleIdentifier());
    // Without a platform theme (a bare X session, the offscreen platform) Qt knows no icon
    // theme at all: look in the freedesktop folders, falling back on Adwaita.
    if (QIcon::themeName().isEmpty()) {
        QStringList paths = QIcon::themeSearchPaths();
        paths << TWLocations::dataHomePath() + QStringLiteral("/icons");
        // With the variable unset this adds /usr/local/share/icons and then /usr/share/icons, both
        // after the user's own data folder, which is therefore searched first.
        for (const QString& dir : qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))
                                      .split(QLatin1Char(':'), Qt::SkipEmptyParts))
            paths << dir + QStringLiteral("/icons");
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // The bundled SVG is preferred. An empty path means it was not found, and the icon then comes
    // from the theme, so this must stay below the theme setup.
    const QString icon = TWBundle::pathForResource(TWBundleInfo::bundleIdentifier(), QStringLiteral("svg"),
                                                   QStringLiteral("icons/hicolor/scalable/apps"));
    QApplication::setWindowIcon(icon.isEmpty() ? QIcon::fromTheme(TWBundleInfo::bundleIdentifier()) : QIcon(icon));
    TWRegisterArchiveDocuments();
}

} // namespace TWApplicationSetup
