/*
 * Holds what all package kinds share: opening and closing, default answers for optional features,
 * and handing out streams. Open maps the file and lets the kind's OpenPackage fill a new tree,
 * which becomes visible only when that succeeds.
 */
#include "../Package.h"

#include "../Log.h"
#include "../PackageKinds.h"
#include "../Verify.h"

namespace Parcel {

CPackage::~CPackage() = default;

const char* CPackage::GetTypeName() const {
    const SPackageKind* kind = FindPackageKind(GetType());
    return kind != nullptr ? kind->name : "unknown";
}

bool CPackage::Open(const char* path, unsigned mode) {
    // An earlier package is closed even if this call then fails.
    Close();
    lastError_.clear();
    if (path == nullptr) {
        lastError_ = "no path given";
    } else if ((mode & PARCEL_MODE_WRITE) != 0) {
        lastError_ = std::string("cannot open ") + path + " for writing: packages are read-only";
    } else {
        path_ = path;
        file_ = CMappedFile::Map(path_, lastError_);
        if (file_) {
            auto root = std::make_unique<CDirectoryFolder>("root", this);
            if (OpenPackage(file_, mode, *root, lastError_)) {
                root_ = std::move(root);
                return true;
            }
            if (lastError_.empty()) lastError_ = "not a valid package";
        }
    }
    Log(std::string("[Parcel ") + GetTypeName() + "] Open failed: " + lastError_);
    // ClosePackage thus also runs after a failed OpenPackage, and must cope with a half-opened
    // state. The error text survives for the caller.
    Close();
    return false;
}

void CPackage::Close() {
    // The file goes last, so it is still held while ClosePackage runs.
    root_.reset();
    ClosePackage();
    file_.reset();
}

bool CPackage::GetAttribute(uint32_t, ParcelAttribute&) const {
    return false;
}

bool CPackage::GetEntryChecksum(const CDirectoryFile&, uint32_t&) const {
    return false;
}

void CPackage::VerifyRecords(SVerifyReport&) const {}

std::unique_ptr<IEntryCheck> CPackage::CreateEntryCheck(const CDirectoryFile&) const {
    return nullptr;
}

uint32_t CPackage::GetFileSize(const CDirectoryFile* file) const {
    // Keeps the low 32 bits only: an entry of 4 GiB + 1 byte gives 1.
    return static_cast<uint32_t>(GetFileSize64(file));
}

uint64_t CPackage::GetFileSize64(const CDirectoryFile* file) const {
    // A null entry or one from another package gives 0, just like an empty file.
    return file != nullptr && file->GetPackage() == this ? file->GetSize() : 0;
}

// On success the caller owns the stream and gives it back through ReleaseStream. On failure
// `stream` is null; a stream it held before is not deleted.
bool CPackage::CreateStream(const CDirectoryFile* file, Streams::IStream*& stream) {
    stream = nullptr;
    if (file == nullptr || file->GetPackage() != this || !IsOpened() || !file->GetExtractable()) return false;
    std::unique_ptr<Streams::IStream> created = CreateFileStream(*file);
    if (!created) return false;
    stream = created.release();
    return true;
}

void CPackage::ReleaseStream(Streams::IStream*& stream) {
    delete stream;
    stream = nullptr;
}

} // namespace Parcel
