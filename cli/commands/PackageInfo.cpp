// `tarnwick info PACKAGE`: what kind of package it is and what it holds.
#include "../Command.h"
#include "InfoFields.h"
#include "PackageSupport.h"
#include "platform/TWTypeIdentifiers.h"


namespace Tarnwick::Cli {
namespace {

// The two BSP variants share one identifier, and ZIP's is looked up by its MIME type. A type
// without a case gives a null string, which factsOf passes on to kindForType as it is.
QString typeIdentifierOf(AKArchiveFileType type) {
    switch (type) {
    case AKArchiveFileBSPType:
    case AKArchiveFileVBSPType:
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
    case AKArchiveFileZIPType:
        return TWTypeIdentifiers::typeForMimeType(QStringLiteral("application/zip"));
    default:
        return {};
    }
}

// The value is converted to qint64, so it keeps its meaning only up to 2^63 - 1.
InfoField number(const QString& label, const QString& key, uint64_t value) {
    return infoNumber(label, key, qint64(value));
}

// Returns nullopt with a reason when the package does not open. The fields otherwise appear in the
// order they are pushed, so moving a push_back reorders them. The reason pointer must not be null,
// since the failure path reads and rewrites it.
InfoFacts factsOf(const QString& path, QString* reason) {
    auto archive = openPackage(path, true, reason);
    if (!archive) {
        *reason = printable(*reason);
        return std::nullopt;
    }
    const AKArchiveFileType type = archive->fileType();
    std::vector<InfoField> f;
    const QString kind = TWTypeIdentifiers::kindForType(typeIdentifierOf(type));
    f.push_back({QStringLiteral("Kind"), QStringLiteral("kind"), kind, kind});
    // The third member is the raw value and the fourth the text for people, which here joins the
    // number and the type's name.
    f.push_back({QStringLiteral("File type"), QStringLiteral("fileType"), int(type),
                 QStringLiteral("%1 (%2)").arg(unsigned(type)).arg(AKArchiveFile::nameOfFileType(type))});
    // Label and text are empty because the name already stands in the text of the field above;
    // this entry gives it a key of its own.
    f.push_back({QString(), QStringLiteral("fileTypeName"), AKArchiveFile::nameOfFileType(type), QString()});
    const QString version = archive->version();
    // An empty version becomes a JSON null and a "-" in the text. A real one stays unchanged as a
    // value, and only its text form goes through printable().
    f.push_back({QStringLiteral("Version"), QStringLiteral("version"),
                 version.isEmpty() ? QJsonValue() : version,
                 version.isEmpty() ? QStringLiteral("-") : printable(version)});
    // The extra fields depend on the object's class, not on the type number; a package of neither
    // class goes straight on to the counts.
    if (const auto* gcf = dynamic_cast<const AKGCFFile*>(archive.get())) {
        f.push_back(number(QStringLiteral("Package ID"), QStringLiteral("packageID"), gcf->packageID()));
        f.push_back(number(QStringLiteral("Block size"), QStringLiteral("blockSize"), gcf->blockSize()));
        f.push_back(
            number(QStringLiteral("Total blocks"), QStringLiteral("totalBlocks"), gcf->totalBlockCount()));
        f.push_back(
            number(QStringLiteral("Used blocks"), QStringLiteral("usedBlocks"), gcf->usedBlockCount()));
        f.push_back(
            number(QStringLiteral("Free blocks"), QStringLiteral("freeBlocks"), gcf->freeBlockCount()));
        f.push_back(number(QStringLiteral("Last version played"), QStringLiteral("lastVersionPlayed"),
                           gcf->lastVersionPlayed()));
    } else if (const auto* vpk = dynamic_cast<const AKVPKFile*>(archive.get())) {
        f.push_back(
            number(QStringLiteral("Archive count"), QStringLiteral("archiveCount"), vpk->archiveCount()));
    }
    // Folders count as items but not as files or bytes. An extractable folder holding an
    // extractable file of 100 bytes and a non-extractable one of 50 gives items 3, extractable 2,
    // files 2, bytes 150 and extractableBytes 100.
    uint64_t items = 0, extractable = 0, files = 0, bytes = 0, extractableBytes = 0;
    for (AKItem* item : archive->allItems()) {
        // The root stands for the package itself and would make every count of items one too high.
        if (item->isRootNode()) continue;
        ++items;
        if (item->isExtractable()) ++extractable;
        if (!item->isLeaf()) continue;
        ++files;
        bytes += uint64_t(item->size());
        if (item->isExtractable()) extractableBytes += uint64_t(item->size());
    }
    f.push_back({QStringLiteral("Items"), QStringLiteral("items"), qint64(items),
                 QStringLiteral("%1 (%2 extractable)").arg(items).arg(extractable)});
    f.push_back({QString(), QStringLiteral("extractableItems"), qint64(extractable), QString()});
    f.push_back(number(QStringLiteral("Files"), QStringLiteral("files"), files));
    f.push_back({QStringLiteral("Total bytes"), QStringLiteral("totalBytes"), qint64(bytes),
                 QStringLiteral("%1 (%2 extractable)").arg(bytes).arg(extractableBytes)});
    f.push_back({QString(), QStringLiteral("extractableBytes"), qint64(extractableBytes), QString()});
    return f;
}

// Both printers are instantiated over the same factsOf, so the text and JSON forms draw on one
// list of fields.
const InfoProviderRegistration provider({QStringLiteral("package"), looksLikePackage, printFacts<factsOf>,
                                         printFactsJson<factsOf>});

} // namespace
} // namespace Tarnwick::Cli
