/*
 * Opens package files for the commands and turns each failure into one line that names the path.
 * The first bytes are read before an archive class is tried, so a file that cannot be read is
 * reported as such and not as an unknown kind. The yes-or-no check uses the same head to look up
 * the kind and asks whether an archive class can open it, without building an archive.
 */
#include "PackageSupport.h"

#include "../Command.h"
#include "parcel/PackageKinds.h"

#include <QFile>

namespace Tarnwick::Cli {

namespace {

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

QString unreadableFileReason(const QString& path) {
    std::vector<uint8_t> head;
    std::string reason;
    if (Parcel::ReadPackageHead(nativePath(path), head, reason)) return {};
    return QStringLiteral("%1: %2").arg(path, QString::fromStdString(reason));
}

bool looksLikePackage(const QString& path) {
    const std::string native = nativePath(path);
    std::vector<uint8_t> head;
    std::string reason;
    if (!Parcel::ReadPackageHead(native, head, reason)) return false;
    // Both the head and the path go in, because some kinds are told by the file's name as well as
    // by its bytes.
    const Parcel::SPackageKind* kind = Parcel::RecognisePackageKind(head, native);
    return kind != nullptr && canOpenArchiveOfKind(AKArchiveFileType(kind->type));
}

std::unique_ptr<AKArchiveFile> openPackage(const QString& path, bool showInvisibleItems, QString* reason) {
    if (QString unreadable = unreadableFileReason(path); !unreadable.isEmpty()) {
        *reason = unreadable;
        return nullptr;
    }
    // Stays at no type unless the opener recognises a kind, which is how the failure branch tells
    // an unknown kind from a known one that cannot be opened.
    AKArchiveFileType type = AKArchiveFileNoType;
    auto archive = AKArchiveFile::archiveFileWithContentsOfFile(
        path, AKArchiveFileDefaultMode, showInvisibleItems, {AKSortDescriptor::byName()}, &type);
    if (!archive) {
        if (QString unreadable = unreadableFileReason(path); !unreadable.isEmpty())
            *reason = unreadable; // changed since the first look
        else if (type == AKArchiveFileNoType)
            *reason = QStringLiteral("%1: not a package kind tarnwick knows").arg(path);
        else
            *reason = QStringLiteral("%1: %2 packages cannot be opened")
                          .arg(path, AKArchiveFile::nameOfFileType(type));
        return nullptr;
    }
    // An archive object alone is not success: null items mean the kind was known but the package
    // itself did not open.
    if (!archive->items()) {
        *reason = QStringLiteral("%1: cannot open the %2 package: %3")
                      .arg(path, AKArchiveFile::nameOfFileType(type), archive->openFailureReason());
        return nullptr;
    }
    return archive;
}

} // namespace Tarnwick::Cli
