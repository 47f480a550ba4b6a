#include "AKArchiveFile.h"
#include "parcel/Parcel.h"

// The opening every kind shares: the base checks, the kind number, the kind's package
// object, and the root when the package opens.
template <typename Kind, typename Package>
std::unique_ptr<Kind> AKArchiveFile::openKind(const QString& path, unsigned mode, bool showInvisibleItems,
                                              const AKSortDescriptors& sortDescriptors, TWError* error,
                                              AKArchiveFileType type, const char* className, bool* opened) {
    if (error) *error = TWError();
    *opened = false;
    if (!checkPath(path, className)) return nullptr;
    std::unique_ptr<Kind> file(new Kind(path, mode));
    file->setFileType(type);
    *opened = file->openPackage(std::make_unique<Package>(), mode, showInvisibleItems, sortDescriptors);
    return file;
}

namespace {

uint64_t attribute(Parcel::CPackage* package, uint32_t number) {
    Parcel::ParcelAttribute value;
    return package && package->GetAttribute(number, value) ? uint64_t(value.uiValue) : 0;
}

QString describe(const AKArchiveFile& file, const QString& more = {}) {
    return QStringLiteral("<%1>\n\tfilePath == %2\n%3")
        .arg(QLatin1String(file.className()), file.filePath(), more);
}

} // namespace

#define AK_OPEN_KIND(Class, Package, Type, AfterOpening)                                                     \
    std::unique_ptr<Class> Class::initWithContentsOfFile(                                                    \
        const QString& path, unsigned mode, bool showInvisibleItems,                                         \
        const AKSortDescriptors& sortDescriptors, TWError* error) {                                          \
        bool opened = false;                                                                                 \
        auto file = openKind<Class, Package>(path, mode, showInvisibleItems, sortDescriptors, error, Type,   \
                                             #Class, &opened);                                               \
        if (file && opened) {                                                                                \
            AfterOpening;                                                                                    \
        }                                                                                                    \
        return file;                                                                                         \
    }

AK_OPEN_KIND(AKGCFFile, Parcel::CGCFFile, AKArchiveFileGCFType, file->readAttributes())
AK_OPEN_KIND(AKNCFFile, Parcel::CNCFFile, AKArchiveFileNCFType, (void)file)
AK_OPEN_KIND(AKVPKFile, Parcel::CVPKFile, AKArchiveFileVPKType,
             file->archiveCount_ = unsigned(attribute(file->package(), 0)))
AK_OPEN_KIND(AKBSPFile, Parcel::CBSPFile, AKArchiveFileBSPType, (void)file)
AK_OPEN_KIND(AKPAKFile, Parcel::CPAKFile, AKArchiveFilePAKType, (void)file)
AK_OPEN_KIND(AKWADFile, Parcel::CWADFile, AKArchiveFileWADType, (void)file)
AK_OPEN_KIND(AKXZPFile, Parcel::CXZPFile, AKArchiveFileXZPType, (void)file)

void AKGCFFile::readAttributes() {
    // Read in this order; a missing attribute leaves its field at 0.
    Parcel::ParcelAttribute value;
    if (package()->GetAttribute(0, value)) setVersion(QStringLiteral("1.%1").arg(value.uiValue));
    packageID_ = attribute(package(), 1);
    blockSize_ = attribute(package(), 4);
    totalBlockCount_ = attribute(package(), 2);
    usedBlockCount_ = attribute(package(), 3);
    freeBlockCount_ = totalBlockCount_ >= usedBlockCount_ ? totalBlockCount_ - usedBlockCount_ : 0;
    lastVersionPlayed_ = attribute(package(), 5);
}

QString AKGCFFile::description() const {
    return describe(*this, QStringLiteral("\tpackageID == %1\n\tblockSize == %2\n\ttotalBlockCount == %3\n"
                                          "\tusedBlockCount == %4\n\tlastVersionPlayed == %5\n")
                               .arg(packageID_)
                               .arg(blockSize_)
                               .arg(totalBlockCount_)
                               .arg(usedBlockCount_)
                               .arg(lastVersionPlayed_));
}

QString AKVPKFile::description() const {
    return describe(*this, QStringLiteral("\tarchiveCount== %1\n").arg(archiveCount_));
}
QString AKNCFFile::description() const {
    return describe(*this);
}
QString AKBSPFile::description() const {
    return describe(*this);
}
QString AKPAKFile::description() const {
    return describe(*this);
}
QString AKWADFile::description() const {
    return describe(*this);
}
QString AKXZPFile::description() const {
    return describe(*this);
}
