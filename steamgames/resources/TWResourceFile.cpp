/*
 * Opens one fork of a file as a resource file and offers reading, adding, removing and saving
 * resources through the reference number it holds. Opening picks the fork, checks the structure of
 * a non-empty one, creates an empty map where writing is wanted, and may fall back to read-only
 * access. Later calls make this file current for their own duration, because the layer below works
 * on a process-wide current file, and then restore the previous one. Edits made through addData,
 * removeDataForResourceType and setAttributeFlags stay in memory until saveChanges or closing,
 * while addResource and removeResource save at once.
 */
#include "TWResourceFile.h"

#include "../Diagnostics.h"
#include "ForkStorage.h"
#include "ResourceManager.h"
#include "platform/TWMacRoman.h"

#include <QFileInfo>

using namespace Gamewarden;
namespace RM = Gamewarden::ResourceManager;

const QString TWResourceFileErrorDomain =
    QStringLiteral("com.quillmere.FontTarnwick.ResourceFileErrorDomain");

namespace {

constexpr const char* kClass = "TWResourceFile";
constexpr const char* kOpen = "initWithContentsOfURL:permission:fork:error:";
constexpr uint32_t kPlistType = TWFourCharCode("plst");
constexpr uint32_t kIconType = TWFourCharCode("icns");
constexpr int kNameMax = 255;

// Everything except the data value maps to the resource fork, including the automatic value, so
// open settles the automatic choice before calling this.
ForkKind forkKind(uint8_t fork) {
    return fork == TWResourceForkData ? ForkKind::Data : ForkKind::Resource;
}

} // namespace

// The return value and sane have to be read together. A missing file or an empty fork returns 0
// with sane false, meaning there was nothing to check; a malformed map returns kMapReadErr; a
// result of 0 with sane true is the only pass.
int16_t TWCheckResourceFileSanity(const QString& path, TWResourceFork fork, bool* sane) {
    *sane = false;
    if (!plainFileExists(path)) return 0;
    QByteArray bytes;
    const ResourceStatus status = readFork(path, forkKind(fork), &bytes);
    if (status == kFnfErr) return 0;
    if (status != kNoErr) return status;
    if (bytes.isEmpty()) return 0;
    *sane = isResourceForkSane(bytes);
    return *sane ? 0 : kMapReadErr;
}

// Closing writes back pending edits, so destroying a writable object can still change the file on
// disk.
TWResourceFile::~TWResourceFile() {
    closeResourceFile();
}

std::unique_ptr<TWResourceFile> TWResourceFile::initWithContentsOfFile(const QString& path, int8_t permission,
                                                                       uint8_t fork, TWError* error) {
    std::unique_ptr<TWResourceFile> file(new TWResourceFile);
    // When open fails, the half-built object is destroyed on return and the caller only sees null
    // and the error.
    if (!file->open(path, permission, fork, error)) return nullptr;
    return file;
}

std::unique_ptr<TWResourceFile> TWResourceFile::initWithContentsOfURL(const QUrl& url, int8_t permission,
                                                                      uint8_t fork, TWError* error) {
    return initWithContentsOfFile(url.toLocalFile(), permission, fork, error);
}

std::unique_ptr<TWResourceFile> TWResourceFile::initWithContentsOfFile(const QString& path, TWError* error) {
    return initWithContentsOfFile(path, TWResourceReadOnly, TWResourceForkAutomatic, error);
}

std::unique_ptr<TWResourceFile> TWResourceFile::initWithContentsOfURL(const QUrl& url, TWError* error) {
    return initWithContentsOfFile(url.toLocalFile(), error);
}

std::unique_ptr<TWResourceFile>
TWResourceFile::initForUpdatingWithContentsOfFile(const QString& path, uint8_t fork, TWError* error) {
    return initWithContentsOfFile(path, TWResourceReadWrite, fork, error);
}

std::unique_ptr<TWResourceFile>
TWResourceFile::initForUpdatingWithContentsOfURL(const QUrl& url, uint8_t fork, TWError* error) {
    return initForUpdatingWithContentsOfFile(url.toLocalFile(), fork, error);
}

// The order of steps matters: the fork must be settled before its size can be looked up, and the
// structural check must come before the open calls so that a malformed fork is reported as not
// sane and never reaches the write path.
bool TWResourceFile::open(const QString& path, int8_t permission, uint8_t fork, TWError* error) {
    filePath_ = path;
    const bool exists = plainFileExists(path);
    qint64 dataSize = 0, resourceSize = 0;
    if (exists) {
        // A size that cannot be read counts as 0, so that fork is treated as empty in the choice
        // below.
        if (forkSize(path, ForkKind::Data, &dataSize) != kNoErr) dataSize = 0;
        if (forkSize(path, ForkKind::Resource, &resourceSize) != kNoErr) resourceSize = 0;
        // The resource fork wins whenever it has content. Sizes of 0 for resource and 500 for data
        // choose the data fork; 300 and 500 choose the resource fork; with both empty it is the
        // resource fork again.
        if (fork == TWResourceForkAutomatic)
            fork = resourceSize > 0 ? TWResourceForkResource
                   : dataSize > 0   ? TWResourceForkData
                                    : TWResourceForkResource;
    } else if (fork == TWResourceForkAutomatic) {
        fork = TWResourceForkResource;
    }
    // The automatic value has been replaced by now, so this rejects values outside the two real
    // forks.
    if (fork != TWResourceForkResource && fork != TWResourceForkData) {
        setError(error, osStatusError(kParamErr));
        return false;
    }
    fork_ = fork;
    permission_ = permission;
    const ForkKind kind = forkKind(fork);

    // An empty fork holds no map and would fail the check, so it is let through. The read-write
    // path then writes an empty map into it, while the read-only path gets kEofErr from
    // openResourceFile.
    if (exists && (kind == ForkKind::Data ? dataSize : resourceSize) > 0) {
        bool sane = false;
        const int16_t status = TWCheckResourceFileSanity(path, TWResourceFork(fork), &sane);
        if (!sane) {
            logLine(
                kClass, kOpen,
                QStringLiteral(
                    "the resource file at '%1' wasn't sane; TWCheckResourceFileSanity() returned err == %2")
                    .arg(path)
                    .arg(status));
            logLine(kClass, kOpen,
                    QStringLiteral("ERROR: file appears to be a corrupt %1 and will not be opened...")
                        .arg(kind == ForkKind::Resource ? QStringLiteral("resource file")
                                                        : QStringLiteral("datafork-based resource file")));
            setError(error, TWError(TWResourceFileErrorDomain, TWResourceFileNotSaneError));
            return false;
        }
    }

    RM::RefNum ref = 0;
    // The test mirrors the one in openResourceFile: 0 and TWResourceReadWrite both take the branch
    // that may create the file.
    if (permission != TWResourceReadWrite && permission != 0) {
        const ResourceStatus status = RM::openResourceFile(path, kind, permission, &ref);
        if (status != kNoErr || ref <= 0) {
            logLine(
                kClass, kOpen,
                QStringLiteral("an error (%1) occurred while trying to open the resource fork!").arg(status));
            // The substitute status covers an open that reported success but gave no usable
            // number, so the error never carries kNoErr.
            setError(error, osStatusError(status != kNoErr ? status : kResFNotFound));
            return false;
        }
    } else {
        const QFileInfo info(path);
        // Only the file itself can be created here, not its folder, so a missing parent directory
        // is reported as file not found.
        if (!QFileInfo(info.absolutePath()).isDir()) {
            logLine(kClass, kOpen, QStringLiteral("(%1) getFSRef: for parentRef failed").arg(path));
            setError(error, osStatusError(kFnfErr));
            return false;
        }
        // The limit is compared with UTF-8 bytes, not characters: a name of 128 two-byte letters
        // has 256 bytes and is refused.
        if (info.fileName().toUtf8().size() > kNameMax) {
            logLine(kClass, kOpen, QStringLiteral("fileNameLength > NAME_MAX!; aborting..."));
            setError(error, osStatusError(-37)); // bdNamErr
            return false;
        }
        // Creation is attempted for existing files too. kDupFNErr then simply means that the fork
        // already has content, which is the usual case when updating, and the open below goes
        // ahead.
        ResourceStatus status = RM::createResourceFile(path, kind);
        if (status != kNoErr && status != kDupFNErr) {
            setError(error, osStatusError(status));
            return false;
        }
        status = RM::openResourceFile(path, kind, TWResourceReadWrite, &ref);
        if (status != kNoErr || ref <= 0) {
            logLine(kClass, kOpen,
                    QStringLiteral("(%1) an error (%2) occurred while trying to open the resource file")
                        .arg(path)
                        .arg(status));
            // Only a refusal of write access is worth a second try; with other failures, asking
            // for less access would not help.
            if (status != kPermErr) {
                setError(error, osStatusError(status));
                return false;
            }
            logLine(kClass, kOpen,
                    QStringLiteral(
                        "unable to open resource file with Read-Write access, will retry with Read-Only "
                        "access..."));
            // Lowering the stored permission makes isWritable return false, so addResource and
            // removeResource refuse later although the caller asked for read-write access.
            permission_ = TWResourceReadOnly;
            status = RM::openResourceFile(path, kind, TWResourceReadOnly, &ref);
            if (status != kNoErr || ref <= 0) {
                logLine(kClass, kOpen,
                        QStringLiteral(
                            "tried opening resource file with Read-Only access, but an error (%1) still "
                            "occurred while trying to open the resource file!")
                            .arg(status));
                setError(error, osStatusError(status));
                return false;
            }
        }
    }
    fileReference_ = ref;

    // The file just opened is the current one.
    const int typeCount = RM::count1Types();
    // Type indexes start at 1, hence the loop bounds. For the two types of interest the first
    // resource is loaded. No error is passed on, so a failed load leaves the member null and the
    // open still succeeds.
    for (int i = 1; i <= typeCount; ++i) {
        uint32_t type = 0;
        if (RM::get1IndType(i, &type) != kNoErr) continue;
        if (type == kPlistType && !plistResource_)
            plistResource_ = TWResource::initWithType(type, 1, nullptr);
        if (type == kIconType && !customIconResource_)
            customIconResource_ = TWResource::initWithType(type, 1, nullptr);
    }
    return true;
}

bool TWResourceFile::isWritable() const {
    // The resource layer is asked as well because it treats permissions other than 0 and
    // read-write as read-only, not just TWResourceReadOnly.
    return fileReference_ > 0 && permission_ != TWResourceReadOnly && !RM::isReadOnly(fileReference_);
}

bool TWResourceFile::addResource(const TWResource* resource, TWError* error) {
    // These refusals return false without setting error, so a caller cannot rely on error being
    // filled in whenever the result is false.
    if (!resource || !isWritable()) return false;
    if (!addData(resource->resourceData(), resource->resourceType(), resource->resourceID(),
                 resource->resourceName(), error))
        return false;
    // Saving encodes and writes the whole fork, including edits that were still pending. If it
    // fails, the added resource stays in memory and a later saveChanges tries again.
    return saveChanges(error);
}

bool TWResourceFile::removeResource(const TWResource* resource, TWError* error) {
    if (!resource || !isWritable()) return false;
    if (!removeDataForResourceType(resource->resourceType(), resource->resourceID(), error)) return false;
    return saveChanges(error);
}

// Replaces a resource with the same type and ID, if there is one. The new entry starts with
// attributes of 0, so setAttributeFlags has to be called after this and not before.
bool TWResourceFile::addData(const QByteArray& data, uint32_t resourceType, int16_t resourceID,
                             const QString& resourceName, TWError* error) {
    if (fileReference_ <= 0) {
        setError(error, osStatusError(kResFNotFound));
        return false;
    }
    // The old entry must go first, because RM::addResource answers an existing type and ID with
    // kAddResFailed.
    if (!removeDataForResourceType(resourceType, resourceID, error)) return false;
    std::optional<QByteArray> name;
    if (!resourceName.isEmpty()) {
        bool lossless = false;
        name = TWMacRoman::fromUnicode(resourceName, &lossless);
        // The format stores names as at most 255 Mac OS Roman bytes. A name that does not convert
        // without loss or is too long is dropped, and the resource is still added, without a name.
        if (!lossless || name->size() > 255) {
            logLine(kClass, "addData:resourceType:resourceID:resourceName:error:",
                    QStringLiteral("*** ERROR: CFStringGetPascalString() failed!"));
            name.reset();
        }
    }
    RM::CurrentFileScope scope(fileReference_);
    const ResourceStatus status = RM::addResource(data, resourceType, resourceID, name);
    if (status != kNoErr) {
        logLine(kClass, "addData:resourceType:resourceID:resourceName:error:",
                QStringLiteral("ERROR: AddResource() returned %1").arg(status));
        setError(error, osStatusError(status));
        return false;
    }
    return true;
}

bool TWResourceFile::removeDataForResourceType(uint32_t resourceType, int16_t resourceID, TWError* error) {
    if (fileReference_ <= 0) {
        setError(error, osStatusError(kResFNotFound));
        return false;
    }
    RM::CurrentFileScope scope(fileReference_);
    ResourceStatus status = kNoErr;
    // Absence counts as success, which lets addData call this unconditionally. It also means that
    // a read-only file gives an error only when the resource exists.
    if (!RM::get1Resource(resourceType, resourceID, &status)) return true; // nothing to remove
    status = RM::removeResource(resourceType, resourceID);
    if (status != kNoErr) {
        logLine(kClass, "removeDataForResourceType:resourceID:error:",
                QStringLiteral("ERROR: RemoveResource() returned %1").arg(status));
        setError(error, osStatusError(status));
        return false;
    }
    return true;
}

bool TWResourceFile::saveChanges(TWError* error) {
    if (fileReference_ <= 0) {
        setError(error, osStatusError(kResFNotFound));
        return false;
    }
    // Works by reference number and not on the current file, so no scope is needed. Without
    // pending edits it succeeds and writes nothing.
    const ResourceStatus status = RM::updateResFile(fileReference_);
    if (status != kNoErr) {
        logLine(kClass, "saveChanges:", QStringLiteral("ERROR: UpdateResFile() returned %1").arg(status));
        setError(error, osStatusError(status));
        return false;
    }
    return true;
}

void TWResourceFile::closeResourceFile() {
    if (fileReference_ > 0) RM::closeResFile(fileReference_);
    // Clearing the number makes a second call do nothing, so the destructor can follow an explicit
    // close, and the other methods then report kResFNotFound.
    fileReference_ = 0;
}

std::optional<QByteArray> TWResourceFile::dataForResourceType(uint32_t resourceType, int16_t resourceID,
                                                              TWError* error) {
    if (fileReference_ <= 0) {
        setError(error, osStatusError(kResFNotFound));
        return std::nullopt;
    }
    RM::CurrentFileScope scope(fileReference_);
    ResourceStatus status = kNoErr;
    const std::optional<ForkResource> found = RM::get1Resource(resourceType, resourceID, &status);
    if (!found) {
        logLine(kClass, "dataForResourceType:resourceID:error:",
                QStringLiteral("ERROR: Get1Resource() returned %1").arg(status));
        setError(error, osStatusError(status));
        return std::nullopt;
    }
    // The lookup returned its own ForkResource, so the bytes stay valid after the resource is
    // removed or the file is closed.
    return found->data;
}

bool TWResourceFile::setAttributeFlags(int16_t attributes, uint32_t resourceType, int16_t resourceID,
                                       TWError* error) {
    if (fileReference_ <= 0) {
        setError(error, osStatusError(kResFNotFound));
        return false;
    }
    RM::CurrentFileScope scope(fileReference_);
    // Only the low eight bits are kept, since a fork stores attributes in one byte: 0x0120 becomes
    // 0x20. The change reaches the disk with the next saveChanges or on closing.
    const ResourceStatus status = RM::setResAttrs(resourceType, resourceID, uint8_t(attributes));
    if (status != kNoErr) {
        logLine(kClass, "setAttributeFlags:forResourceType:resourceID:error:",
                QStringLiteral("ERROR: SetResAttrs() returned %1").arg(status));
        setError(error, osStatusError(status));
        return false;
    }
    return true;
}
