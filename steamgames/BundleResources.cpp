/*
 * Finds a bundle folder by trying the resource folder first and then its direct subfolders in name
 * order; the first directory that matches wins.
 */
#include "BundleResources.h"

#include "platform/TWBundle.h"

#include <QDir>
#include <QFileInfo>

namespace Gamewarden {

QString pathForBundleResource(const QString& name, const QString& type) {
    const QString root = TWBundle::resourcePath();
    // Refusing a slash keeps the lookup inside the folders listed below.
    if (root.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    QStringList folders{root};
    for (const QString& child : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << root + QLatin1Char('/') + child;
    for (const QString& folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + fileName;
        if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
    }
    return {};
}

} // namespace Gamewarden
