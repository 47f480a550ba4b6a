#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "platform/TWError.h"

// The desktop's services for the interface: opening URLs, revealing files in the file manager,
// the application that opens a URL, launching applications.
class TWWorkspace {
public:
    // Hands the URL to the desktop (QDesktopServices) unless a handler was set.
    static bool openURL(const QUrl& url);
    // Replaces how URLs are opened (tests record them); an empty function restores the default.
    using URLHandler = std::function<bool(const QUrl&)>;
    static void setURLHandler(URLHandler handler);

    // Shows the files selected in the file manager through org.freedesktop.FileManager1
    // ShowItems on the session bus; without that service, opens each files' folder instead.
    static bool revealInFinder(const QStringList& paths);

    // The desktop entry of the application that opens the URL: the x-scheme-handler of its
    // scheme, or for a local file the default application of its MIME type. "" when none.
    static QString applicationForURL(const QUrl& url);
    static QIcon iconForApplicationForURL(const QUrl& url);
    // An application's desktop entry by identifier (desktop ID without ".desktop") or by name;
    // the creator code has no counterpart here. "" when absent.
    static QString absolutePathForAppBundleWithIdentifier(const QString& identifier, const QString& name,
                                                          const QString& creator = {});
    // Starts a desktop entry (its Exec line with `arguments` as the files) or an executable.
    // An empty path does nothing and succeeds.
    static bool launchApplicationAtPath(const QString& path, const QStringList& arguments, TWError* error);
};
