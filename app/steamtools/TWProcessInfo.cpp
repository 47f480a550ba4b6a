/*
 * Finds a running application by bundle identifier, using only the paths of the launched
 * processes. Each path is reduced to its enclosing bundle, the bundle's Info.plist gives the
 * identifier, and the first match is returned with its path and process number.
 */
#include "app/steamtools/TWProcessInfo.h"

#include <QDir>
#include <QFileInfo>
#include <map>

#include "PropertyList.h"
#include "workspace/VSWorkspace.h"

namespace {

// X.app for X.app/Contents/MacOS/program; "" for a program outside a bundle.
QString bundleOfProgram(const QString& program) {
    const QFileInfo info(program);
    // For /a/X.app/Contents/MacOS/program this starts at MacOS, and the two cdUp() calls in the
    // condition move it to Contents and then X.app. The checks must therefore stay in this order.
    QDir macOS = info.dir();
    if (macOS.dirName() != QLatin1String("MacOS") || !macOS.cdUp() || macOS.dirName() != QLatin1String("Contents") ||
        !macOS.cdUp() || !macOS.dirName().endsWith(QLatin1String(".app")))
        return {};
    return macOS.absolutePath();
}

// Gives an empty string when the property list cannot be read or has no identifier.
QString identifierOfBundle(const QString& bundle) {
    const auto plist = Gamewarden::propertyListFromFile(bundle + QStringLiteral("/Contents/Info.plist"));
    return plist ? plist->toMap().value(QStringLiteral("CFBundleIdentifier")).toString() : QString();
}

} // namespace

QVariantMap TWProcessInfoForBundleIdentifier(const QString& bundleIdentifier) {
    std::map<QString, QString> identifiers; // bundle -> identifier, each read once
    for (const VSRunningApplication& application : VSWorkspace::sharedWorkspace().launchedApplications()) {
        const QString bundle = bundleOfProgram(application.path);
        // Programs outside a bundle have no property list to compare, so they are passed over.
        if (bundle.isEmpty()) continue;
        auto found = identifiers.find(bundle);
        // Empty results are stored as well, so several processes from a bundle without an
        // identifier cost one read.
        if (found == identifiers.end()) found = identifiers.emplace(bundle, identifierOfBundle(bundle)).first;
        if (found->second == bundleIdentifier)
            return {{QStringLiteral("CFBundleIdentifier"), bundleIdentifier},
                    {QStringLiteral("BundlePath"), bundle},
                    {VSApplicationProcessIdentifierKey, application.processIdentifier}};
    }
    return {};
}
