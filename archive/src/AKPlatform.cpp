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

TWError akPosixError(int code) { return TWPOSIXError(code); }

bool akCreateDirectory(const QString& path, TWError* error) {
    // mkdir -p, keeping errno for the error: a file in the way gives ENOTDIR or EEXIST.
    const QByteArray native = QFile::encodeName(path);
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native[end] != '/') continue;
        const QByteArray prefix = native.left(end);
        if (::mkdir(prefix.constData(), 0777) == 0) continue;
        const int code = errno;
        struct stat info {};
        if (code == EEXIST && ::stat(prefix.constData(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (error) *error = TWPOSIXError(code == EEXIST ? ENOTDIR : code, QFile::decodeName(prefix));
        return false;
    }
    return true;
}

QString akUniqueFilename(const QString& path) { return TWAdditions::stringByAssuringUniqueFilename(path); }

int akCaseInsensitiveNumericalCompare(const QString& a, const QString& b) {
    return int(TWAdditions::caseInsensitiveNumericalCompare(a, b));
}

AKTypeInfo akTypeInfoForExtension(const QString& extension) {
    static std::mutex lock;
    static QHash<QString, AKTypeInfo> known;
    std::lock_guard guard(lock);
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
