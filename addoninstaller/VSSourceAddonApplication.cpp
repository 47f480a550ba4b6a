/*
 * Sets the process-wide names, settings domain and icons, which needs an existing QApplication and
 * must come before settings are read.
 */
#include "addoninstaller/VSSourceAddonApplication.h"

#include <QApplication>
#include <QIcon>

#include "platform/TWBundle.h"
#include "platform/TWUserDefaults.h"

namespace VSSourceAddonApplication {

QString name() { return QStringLiteral("Source Addon Tarnwick"); }
QString identifier() { return QStringLiteral("com.quillmere.SourceAddonTarnwick"); }

void configure() {
    QApplication::setApplicationName(name());
    QGuiApplication::setDesktopFileName(identifier());
    TWUserDefaults::setStandardDomainName(identifier());
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // A bundled icon file wins. Without one, the theme is asked for an icon named after the
    // identifier.
    const QString icon =
        TWBundle::pathForResource(identifier(), QStringLiteral("svg"), QStringLiteral("icons/hicolor/scalable/apps"));
    QApplication::setWindowIcon(icon.isEmpty() ? QIcon::fromTheme(identifier()) : QIcon(icon));
}

} // namespace VSSourceAddonApplication
