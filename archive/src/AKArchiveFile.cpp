/*
 * Ties one package on disk to the item tree built over it. A static factory recognises the kind of
 * a file from its first bytes and path and hands it to the opener for that kind, while openPackage
 * opens the package and hangs a root folder on the package's own directory. Lookups and the flat
 * item list then run through that root. The tree points into the package, so the package has to
 * outlive it, and without a root the lookups answer null or an empty list.
 */
#include "AKArchiveFile.h"

#include "AKPlatform.h"
#include "parcel/Package.h"
#include "parcel/PackageKinds.h"

#include <QElapsedTimer>
#include <QFile>

const QString AKErrorDomain = QStringLiteral("AKErrorDomain");
const QString VSAddonInfoNameKey = QStringLiteral("addoninfo.txt");
const QString VSAddonSteamAppIDKey = QStringLiteral("addonSteamAppID");

namespace {
const char* const InitMethod = "initWithContentsOfFile:mode:showInvisibleItems:sortDescriptors:error:";
}

// Opens nothing; the archive counts as read-only unless `mode` has the write bit.
AKArchiveFile::AKArchiveFile(const QString& path, unsigned mode)
    : filePath_(path), isReadOnly_((mode & Parcel::PARCEL_MODE_WRITE) == 0) {}

AKArchiveFile::~AKArchiveFile() {
    // The tree goes first: an entry still writing hands its stream back to the package.
    items_.reset();
    // These are plain pointers into the tree just destroyed, so they go before anything can read
    // them.
    allItems_.clear();
    if (package_) package_->Close();
    package_.reset();
}

// Only a null path is refused; an empty but non-null one passes and is left for the opening to
// reject.
bool AKArchiveFile::checkPath(const QString& path, const char* className) {
    if (!path.isNull()) return true;
    akLog(className, InitMethod, QStringLiteral("path == nil!"));
    return false;
}

// Checks the path and keeps it with the mode, but reads no file and builds no tree; the flag and
// the sort keys are ignored here. A null path gives null with `error` cleared, not filled.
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

// Takes ownership of `package` even when it fails: the package then stays in `package_`, no root
// is made, and `openFailureReason_` holds a non-empty text.
bool AKArchiveFile::openPackage(std::unique_ptr<Parcel::CPackage> package, unsigned mode,
                                bool showInvisibleItems, const AKSortDescriptors& sortDescriptors) {
    package_ = std::move(package);
    // Held in a variable because Open is given a pointer into these bytes.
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
    // The null parent is what marks this node as the root. Its child lists are not built yet, so
    // opening does not pay for the whole tree.
    items_ = std::make_unique<AKFolder>(nullptr, root, showInvisibleItems, sortDescriptors, this);
    return true;
}

AKItem* AKArchiveFile::itemAtPath(const QString& path) const {
    return items_ ? items_->descendantAtPath(path) : nullptr;
}

// Gathers once and then answers from the stored list, so an item inserted after the first call is
// not added here. The order is the root, then each child followed by its descendants: a root
// holding folder a (with x inside) and file b gives root, a, x, b. Invisible items are included.
// Holding the tree lock throughout makes a second thread wait for the first gathering instead of
// repeating it.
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

// Judges by the bytes alone, with no path to help, and answers AKArchiveFileNoType when no kind
// matches.
AKArchiveFileType AKArchiveFile::fileTypeForData(const QByteArray& data) {
    const Parcel::SPackageKind* kind = Parcel::PackageKindForHead(
        {reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size())});
    return kind != nullptr ? AKArchiveFileType(kind->type) : AKArchiveFileNoType;
}

QString AKArchiveFile::nameOfFileType(AKArchiveFileType type) {
    const Parcel::SPackageKind* kind = Parcel::FindPackageKind(Parcel::EPackageType(type));
    return kind != nullptr ? QString::fromLatin1(kind->name) : QString(QLatin1String(""));
}

QString AKArchiveFile::description() const {
    return QStringLiteral("<%1>\n\tfilePath == %2\n").arg(QLatin1String(className()), filePath_);
}

std::unique_ptr<AKArchiveFile>
AKArchiveFile::archiveFileWithContentsOfFile(const QString& path, unsigned mode, bool showInvisibleItems,
                                             const AKSortDescriptors& sortDescriptors,
                                             AKArchiveFileType* recognisedType) {
    // Reset first and set again before the opening, so a caller given null can tell a file that
    // was unreadable or of no known kind from one that was recognised but did not open.
    if (recognisedType) *recognisedType = AKArchiveFileNoType;
    if (!checkPath(path, "AKArchiveFile")) return nullptr;
    const std::string nativePath = QFile::encodeName(path).toStdString();
    std::vector<uint8_t> head;
    std::string unreadable;
    if (!Parcel::ReadPackageHead(nativePath, head, unreadable)) return nullptr;
    const Parcel::SPackageKind* kind = Parcel::RecognisePackageKind(head, nativePath);
    if (kind == nullptr) return nullptr;
    if (recognisedType) *recognisedType = AKArchiveFileType(kind->type);
    return openArchiveOfKind(AKArchiveFileType(kind->type), path, mode, showInvisibleItems, sortDescriptors);
}
