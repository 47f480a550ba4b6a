#include "AKArchiveFile.h"
#include "parcel/Parcel.h"

// The opening every kind shares: the base checks, the kind number, the kind's package
// object from the package library's kind table, and the root when the package opens.
template <typename Kind>
std::unique_ptr<Kind> AKArchiveFile::openKind(const QString& path, unsigned mode, bool showInvisibleItems,
                                              const AKSortDescriptors& sortDescriptors, TWError* error,
                                              bool* opened) {
    if (error) *error = TWError();
    *opened = false;
    std::unique_ptr<Kind> file;
    if (!checkPath(path, Kind::kindClassName)) return file;
    file.reset(new Kind(path, mode));
    file->setFileType(Kind::kindType);
    const Parcel::SPackageKind* kind = Parcel::FindPackageKind(Parcel::EPackageType(Kind::kindType));
    *opened = file->openPackage(kind->create(), mode, showInvisibleItems, sortDescriptors);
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

#define AK_OPEN_KIND(Class, AfterOpening)                                                                    \
    std::unique_ptr<Class> Class::initWithContentsOfFile(                                                    \
        const QString& path, unsigned mode, bool showInvisibleItems,                                         \
        const AKSortDescriptors& sortDescriptors, TWError* error) {                                          \
        bool opened = false;                                                                                 \
        auto file = openKind<Class>(path, mode, showInvisibleItems, sortDescriptors, error, &opened);        \
        if (file && opened) {                                                                                \
            AfterOpening;                                                                                    \
        }                                                                                                    \
        return file;                                                                                         \
    }

AK_OPEN_KIND(AKGCFFile, file->readAttributes())
AK_OPEN_KIND(AKNCFFile, (void)file)
AK_OPEN_KIND(AKVPKFile, file->archiveCount_ = unsigned(attribute(file->package(), 0)))
AK_OPEN_KIND(AKBSPFile, (void)file)
AK_OPEN_KIND(AKPAKFile, (void)file)
AK_OPEN_KIND(AKWADFile, (void)file)
AK_OPEN_KIND(AKXZPFile, (void)file)
AK_OPEN_KIND(AKZIPFile, (void)file)
AK_OPEN_KIND(AKVBSPFile, file->setVersion(QString::number(attribute(file->package(), 0)));
             file->mapRevision_ = unsigned(attribute(file->package(), 1)))

namespace {

struct KindOpener {
    AKArchiveFileType type;
    std::unique_ptr<AKArchiveFile> (*open)(const QString& path, unsigned mode, bool showInvisibleItems,
                                           const AKSortDescriptors& sortDescriptors);
};

template <typename Kind>
std::unique_ptr<AKArchiveFile> openAs(const QString& path, unsigned mode, bool showInvisibleItems,
                                      const AKSortDescriptors& sortDescriptors) {
    return Kind::initWithContentsOfFile(path, mode, showInvisibleItems, sortDescriptors, nullptr);
}

// The subclasses; which kind a file is comes from the package library's kind table.
constexpr KindOpener OPENERS[] = {
    {AKBSPFile::kindType, openAs<AKBSPFile>},   {AKGCFFile::kindType, openAs<AKGCFFile>},
    {AKPAKFile::kindType, openAs<AKPAKFile>},   {AKWADFile::kindType, openAs<AKWADFile>},
    {AKXZPFile::kindType, openAs<AKXZPFile>},   {AKNCFFile::kindType, openAs<AKNCFFile>},
    {AKVPKFile::kindType, openAs<AKVPKFile>},   {AKZIPFile::kindType, openAs<AKZIPFile>},
    {AKVBSPFile::kindType, openAs<AKVBSPFile>},
};

const KindOpener* openerOf(AKArchiveFileType type) {
    for (const KindOpener& opener : OPENERS)
        if (opener.type == type) return &opener;
    return nullptr;
}

} // namespace

bool canOpenArchiveOfKind(AKArchiveFileType type) {
    const Parcel::SPackageKind* kind = Parcel::FindPackageKind(Parcel::EPackageType(type));
    return kind != nullptr && kind->create != nullptr && openerOf(type) != nullptr;
}

std::unique_ptr<AKArchiveFile> openArchiveOfKind(AKArchiveFileType type, const QString& path, unsigned mode,
                                                 bool showInvisibleItems,
                                                 const AKSortDescriptors& sortDescriptors) {
    if (!canOpenArchiveOfKind(type)) return nullptr;
    return openerOf(type)->open(path, mode, showInvisibleItems, sortDescriptors);
}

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
QString AKZIPFile::description() const {
    return describe(*this);
}
QString AKVBSPFile::description() const {
    return describe(*this, QStringLiteral("\tmapRevision == %1\n").arg(mapRevision_));
}
