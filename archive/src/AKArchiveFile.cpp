#include "AKArchiveFile.h"

#include "AKPlatform.h"
#include "parcel/Package.h"

#include <QElapsedTimer>
#include <QFile>

const QString AKErrorDomain = QStringLiteral("AKErrorDomain");
const QString VSAddonInfoNameKey = QStringLiteral("addoninfo.txt");
const QString VSAddonSteamAppIDKey = QStringLiteral("addonSteamAppID");

namespace {
const char* const InitMethod = "initWithContentsOfFile:mode:showInvisibleItems:sortDescriptors:error:";
}

AKArchiveFile::AKArchiveFile(const QString& path, unsigned mode)
    : filePath_(path), isReadOnly_((mode & Parcel::PARCEL_MODE_WRITE) == 0) {}

AKArchiveFile::~AKArchiveFile() {
    // The tree goes first: an entry still writing hands its stream back to the package.
    items_.reset();
    allItems_.clear();
    if (package_) package_->Close();
    package_.reset();
}

bool AKArchiveFile::checkPath(const QString& path, const char* className) {
    if (!path.isNull()) return true;
    akLog(className, InitMethod, QStringLiteral("path == nil!"));
    return false;
}

std::unique_ptr<AKArchiveFile> AKArchiveFile::initWithContentsOfFile(const QString& path, unsigned mode, bool,
                                                                     const AKSortDescriptors&,
                                                                     TWError* error) {
    if (error) *error = TWError();
    if (!checkPath(path, "AKArchiveFile")) return nullptr;
    return std::unique_ptr<AKArchiveFile>(new AKArchiveFile(path, mode));
}

std::unique_ptr<AKArchiveFile> AKArchiveFile::initWithContentsOfFile(const QString& path,
                                                                     bool showInvisibleItems,
                                                                     const AKSortDescriptors& sortDescriptors,
                                                                     TWError* error) {
    return initWithContentsOfFile(path, AKArchiveFileDefaultMode, showInvisibleItems, sortDescriptors, error);
}

std::unique_ptr<AKArchiveFile> AKArchiveFile::initWithContentsOfFile(const QString& path) {
    return initWithContentsOfFile(path, AKArchiveFileQuickMode, true, {}, nullptr);
}

bool AKArchiveFile::openPackage(std::unique_ptr<Parcel::CPackage> package, unsigned mode,
                                bool showInvisibleItems, const AKSortDescriptors& sortDescriptors) {
    package_ = std::move(package);
    const QByteArray nativePath = QFile::encodeName(filePath_);
    if (!package_->Open(nativePath.constData(), mode)) {
        openFailureReason_ = QString::fromStdString(package_->GetLastError());
        if (openFailureReason_.isEmpty())
            openFailureReason_ = QStringLiteral("the package could not be opened");
        return false;
    }
    Parcel::CDirectoryFolder* root = package_->GetRoot();
    if (!root) {
        openFailureReason_ = QStringLiteral("the package has no root folder");
        return false;
    }
    items_ = std::make_unique<AKFolder>(nullptr, root, showInvisibleItems, sortDescriptors, this);
    return true;
}

AKItem* AKArchiveFile::itemAtPath(const QString& path) const {
    return items_ ? items_->descendantAtPath(path) : nullptr;
}

QList<AKItem*> AKArchiveFile::allItems() {
    std::lock_guard lock(treeMutex_);
    if (haveGatheredAllItems_) return allItems_;
    QElapsedTimer timer;
    timer.start();
    QList<AKItem*> gathered;
    if (items_) {
        gathered.append(items_.get());
        for (AKNode* node : items_->children()) {
            auto* child = static_cast<AKItem*>(node);
            gathered.append(child);
            if (!child->isLeaf()) gathered.append(child->descendants());
        }
    }
    allItems_ = gathered;
    haveGatheredAllItems_ = true;
    akLog(className(), "allItems",
          QStringLiteral(
              "****** TIME to gather allItems == %1 sec, gatheredItems count == %2, allItems count == %3")
              .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 7)
              .arg(gathered.size())
              .arg(allItems_.size()));
    return allItems_;
}

AKArchiveFileType AKArchiveFile::fileTypeForData(const QByteArray& data) {
    struct Signature {
        AKArchiveFileType type;
        QByteArray bytes;
    };
    static const Signature table[] = {
        {AKArchiveFileBSPType, QByteArray("\x1E\x00\x00\x00", 4)},
        {AKArchiveFileGCFType, QByteArray("\x01\x00\x00\x00\x01\x00\x00\x00", 8)},
        {AKArchiveFileNCFType, QByteArray("\x01\x00\x00\x00\x02\x00\x00\x00", 8)},
        {AKArchiveFilePAKType, QByteArray("PACK")},
        {AKArchiveFileVBSPType, QByteArray("VBSP")},
        {AKArchiveFileVPKType, QByteArray("\x34\x12\xAA\x55", 4)},
        {AKArchiveFileWADType, QByteArray("WAD3")},
        {AKArchiveFileXZPType, QByteArray("piZx")},
        {AKArchiveFileZIPType, QByteArray("PK")},
    };
    if (data.isEmpty()) return AKArchiveFileNoType;
    for (const Signature& row : table)
        if (data.startsWith(row.bytes)) return row.type;
    return AKArchiveFileNoType;
}

QString AKArchiveFile::nameOfFileType(AKArchiveFileType type) {
    switch (type) {
    case AKArchiveFileBSPType:
        return QStringLiteral("BSP");
    case AKArchiveFileGCFType:
        return QStringLiteral("GCF");
    case AKArchiveFilePAKType:
        return QStringLiteral("PAK");
    case AKArchiveFileVBSPType:
        return QStringLiteral("VBSP");
    case AKArchiveFileWADType:
        return QStringLiteral("WAD");
    case AKArchiveFileXZPType:
        return QStringLiteral("XZP");
    case AKArchiveFileZIPType:
        return QStringLiteral("ZIP");
    case AKArchiveFileNCFType:
        return QStringLiteral("NCF");
    case AKArchiveFileVPKType:
        return QStringLiteral("VPK");
    case AKArchiveFileNoType:
        break;
    }
    return QStringLiteral("");
}

QString AKArchiveFile::description() const {
    return QStringLiteral("<%1>\n\tfilePath == %2\n").arg(QLatin1String(className()), filePath_);
}

std::unique_ptr<AKArchiveFile>
AKArchiveFile::archiveFileWithContentsOfFile(const QString& path, unsigned mode, bool showInvisibleItems,
                                             const AKSortDescriptors& sortDescriptors,
                                             AKArchiveFileType* recognisedType) {
    if (recognisedType) *recognisedType = AKArchiveFileNoType;
    if (!checkPath(path, "AKArchiveFile")) return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const AKArchiveFileType type = fileTypeForData(file.read(8));
    file.close();
    if (recognisedType) *recognisedType = type;
    switch (type) {
    case AKArchiveFileBSPType:
        return AKBSPFile::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
    case AKArchiveFileGCFType:
        return AKGCFFile::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
    case AKArchiveFilePAKType:
        return AKPAKFile::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
    case AKArchiveFileWADType:
        return AKWADFile::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
    case AKArchiveFileXZPType:
        return AKXZPFile::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
    case AKArchiveFileNCFType:
        return AKNCFFile::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
    case AKArchiveFileVPKType:
        return AKVPKFile::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
    case AKArchiveFileVBSPType:
    case AKArchiveFileZIPType:
    case AKArchiveFileNoType:
        break; // recognised or not, no subclass opens these
    }
    return nullptr;
}
