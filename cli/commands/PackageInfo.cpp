// `tarnwick info PACKAGE`: what kind of package it is and what it holds.
#include "../Command.h"
#include "PackageSupport.h"
#include "platform/TWTypeIdentifiers.h"

namespace Tarnwick::Cli {
namespace {

QString typeIdentifierOf(AKArchiveFileType type) {
    switch (type) {
    case AKArchiveFileBSPType:
        return TWBSPType;
    case AKArchiveFileGCFType:
        return TWGCFType;
    case AKArchiveFilePAKType:
        return TWPAKType;
    case AKArchiveFileWADType:
        return TWWADType;
    case AKArchiveFileXZPType:
        return TWXZPType;
    case AKArchiveFileNCFType:
        return TWNCFType;
    case AKArchiveFileVPKType:
        return TWVPKType;
    default:
        return {};
    }
}

QString line(const QString& label, const QString& value) {
    return label + QStringLiteral(": ") + value + QLatin1Char('\n');
}

int printPackageInfo(const QString& path) {
    QString reason;
    auto archive = openPackage(path, true, &reason);
    if (!archive) return usageError(reason);
    const AKArchiveFileType type = archive->fileType();
    QString out;
    out += line(QStringLiteral("Kind"), TWTypeIdentifiers::kindForType(typeIdentifierOf(type)));
    out += line(QStringLiteral("File type"),
                QStringLiteral("%1 (%2)").arg(unsigned(type)).arg(AKArchiveFile::nameOfFileType(type)));
    out += line(QStringLiteral("Version"),
                archive->version().isEmpty() ? QStringLiteral("-") : archive->version());
    if (const auto* gcf = dynamic_cast<const AKGCFFile*>(archive.get())) {
        out += line(QStringLiteral("Package ID"), QString::number(gcf->packageID()));
        out += line(QStringLiteral("Block size"), QString::number(gcf->blockSize()));
        out += line(QStringLiteral("Total blocks"), QString::number(gcf->totalBlockCount()));
        out += line(QStringLiteral("Used blocks"), QString::number(gcf->usedBlockCount()));
        out += line(QStringLiteral("Free blocks"), QString::number(gcf->freeBlockCount()));
        out += line(QStringLiteral("Last version played"), QString::number(gcf->lastVersionPlayed()));
    } else if (const auto* vpk = dynamic_cast<const AKVPKFile*>(archive.get())) {
        out += line(QStringLiteral("Archive count"), QString::number(vpk->archiveCount()));
    }
    uint64_t items = 0, extractable = 0, files = 0, bytes = 0, extractableBytes = 0;
    for (AKItem* item : archive->allItems()) {
        if (item->isRootNode()) continue;
        ++items;
        if (item->isExtractable()) ++extractable;
        if (!item->isLeaf()) continue;
        ++files;
        bytes += uint64_t(item->size());
        if (item->isExtractable()) extractableBytes += uint64_t(item->size());
    }
    out += line(QStringLiteral("Items"), QStringLiteral("%1 (%2 extractable)").arg(items).arg(extractable));
    out += line(QStringLiteral("Files"), QString::number(files));
    out += line(QStringLiteral("Total bytes"),
                QStringLiteral("%1 (%2 extractable)").arg(bytes).arg(extractableBytes));
    printOut(out);
    return ExitOK;
}

const InfoProviderRegistration provider({QStringLiteral("package"), looksLikePackage, printPackageInfo});

} // namespace
} // namespace Tarnwick::Cli
