#include "PackageSupport.h"

#include "../Command.h"

#include <QFile>
#include <QFileInfo>

namespace Tarnwick::Cli {

namespace {

AKArchiveFileType kindOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return AKArchiveFileNoType;
    return AKArchiveFile::fileTypeForData(file.read(8));
}

bool canOpen(AKArchiveFileType type) {
    return type != AKArchiveFileNoType && type != AKArchiveFileVBSPType && type != AKArchiveFileZIPType;
}

} // namespace

bool looksLikePackage(const QString& path) {
    return canOpen(kindOfFile(path));
}

std::unique_ptr<AKArchiveFile> openPackage(const QString& path, bool showInvisibleItems, QString* reason) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *reason = QStringLiteral("%1: no such file").arg(path);
        return nullptr;
    }
    if (info.isDir()) {
        *reason = QStringLiteral("%1: is a folder, not a package").arg(path);
        return nullptr;
    }
    AKArchiveFileType type = AKArchiveFileNoType;
    auto archive = AKArchiveFile::archiveFileWithContentsOfFile(
        path, AKArchiveFileDefaultMode, showInvisibleItems, {AKSortDescriptor::byName()}, &type);
    if (!archive) {
        if (!QFileInfo(path).isReadable())
            *reason = QStringLiteral("%1: cannot be read").arg(path);
        else if (type == AKArchiveFileNoType)
            *reason = QStringLiteral("%1: not a package kind tarnwick knows").arg(path);
        else
            *reason = QStringLiteral("%1: %2 packages cannot be opened")
                          .arg(path, AKArchiveFile::nameOfFileType(type));
        return nullptr;
    }
    if (!archive->items()) {
        *reason = QStringLiteral("%1: cannot open the %2 package: %3")
                      .arg(path, AKArchiveFile::nameOfFileType(type), archive->openFailureReason());
        return nullptr;
    }
    return archive;
}

QString listedPath(const AKItem& item) {
    QString path = printable(item.path().mid(1));
    if (!item.isLeaf()) path += QLatin1Char('/');
    return path;
}

QString listedLine(const AKItem& item, bool longFormat) {
    if (!longFormat) return listedPath(item);
    const QString size = item.isLeaf() ? QString::number(item.size()) : QStringLiteral("-");
    return size + QLatin1Char('\t') + item.kind() + QLatin1Char('\t') + listedPath(item);
}

} // namespace Tarnwick::Cli
