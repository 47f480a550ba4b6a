/*
 * Passes logging, unique names and number-aware comparison on to the platform and shared
 * libraries, while folder creation and file type lookup carry logic of their own. Folder creation
 * tries the whole path first and climbs to the parents only when one is missing, handing back an
 * errno value that becomes a POSIX error at the end. Type lookup fills a table that all callers
 * share, guarded by a lock.
 */
#include "AKPlatform.h"

#include "platform/TWLog.h"
#include "platform/TWTypeIdentifiers.h"
#include "shared/TWPathAdditions.h"
#include "shared/TWStringAdditions.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

void akLog(const char* className, const char* method, const QString& message) {
    TWLog::method(className, method, message);
}

TWError akError(int code, const QString& description) {
    QVariantMap info;
    if (!description.isEmpty()) info.insert(NSLocalizedDescriptionKey, description);
    return TWError(AKErrorDomain, code, info);
}

TWError akPosixError(int code, const QString& path) {
    return TWPOSIXError(code, path);
}

namespace {

bool isDirectory(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p, keeping errno for the error. Extracting many files into one folder asks for the
// same folder again and again, so the existing case costs one stat.
int createDirectoryChain(const QByteArray& path) {
    if (path.isEmpty() || isDirectory(path)) return 0;
    if (::mkdir(path.constData(), 0777) == 0) return 0;
    int code = errno;
    // A missing parent gives ENOENT, so the parents are made first and this folder is tried again.
    // For /a/b/c with only /a present, the nested call makes /a/b and the second mkdir makes c.
    if (code == ENOENT) {
        qsizetype slash = path.size() - 1;
        while (slash > 0 && path[slash] == '/')
            --slash; // a trailing slash
        // With the trailing slash skipped, /a/b/ has the parent /a; a search from the very end
        // would give /a/b, the same folder.
        slash = path.lastIndexOf('/', slash);
        if (slash > 0) {
            if (const int parentCode = createDirectoryChain(path.left(slash)); parentCode != 0)
                return parentCode;
            if (::mkdir(path.constData(), 0777) == 0) return 0;
            code = errno;
        }
    }
    // Another thread or process may have made the folder after the stat above, which counts as
    // success.
    if (code == EEXIST) return isDirectory(path) ? 0 : ENOTDIR; // a file in the way
    return code;
}

} // namespace

bool akCreateDirectory(const QString& path, TWError* error) {
    const int code = createDirectoryChain(QFile::encodeName(path));
    if (code != 0 && error) *error = TWPOSIXError(code, path);
    return code == 0;
}

QString akUniqueFilename(const QString& path) {
    return TWAdditions::stringByAssuringUniqueFilename(path);
}

int akCaseInsensitiveNumericalCompare(const QString& a, const QString& b) {
    return int(TWAdditions::caseInsensitiveNumericalCompare(a, b));
}

AKTypeInfo akTypeInfoForExtension(const QString& extension) {
    static std::mutex lock;
    static QHash<QString, AKTypeInfo> known;
    // Held through the lookup too, so a new extension is worked out once even when two threads ask
    // for it together.
    std::lock_guard guard(lock);
    // TXT and txt share one entry.
    const QString key = extension.toLower();
    if (const auto found = known.constFind(key); found != known.constEnd()) return *found;
    AKTypeInfo info;
    info.type = TWTypeIdentifiers::typeForFilenameExtension(extension);
    info.kind = TWTypeIdentifiers::kindForType(info.type);
    // The first class the type conforms to wins, in this order.
    const std::pair<const QString*, AKItemFileType> classes[] = {
        {&kUTTypeHTML, AKItemHTMLFileType},   {&kUTTypeText, AKItemTextFileType},
        {&kUTTypeImage, AKItemImageFileType}, {&kUTTypeAudio, AKItemSoundFileType},
        {&kUTTypeMovie, AKItemMovieFileType},
    };
    info.fileType = AKItemOtherFileType;
    for (const auto& [conformsTo, fileType] : classes)
        if (TWTypeIdentifiers::conformsTo(info.type, *conformsTo)) {
            info.fileType = fileType;
            break;
        }
    known.insert(key, info);
    return info;
}
