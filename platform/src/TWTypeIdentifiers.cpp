/*
 * Translates between uniform type identifiers, MIME types, file names and file contents, with Qt's
 * MIME database as the source of knowledge. An environment step has to come first: it puts the
 * folder of the suite's own MIME package into XDG_DATA_DIRS, once per process, and database()
 * makes sure of that before handing out the shared QMimeDatabase. Lookups by name, path or data
 * find a MIME type, then pass through typeForMimeType to become an identifier. Questions about an
 * identifier go the other way, through mimeFor. Group identifiers without a MIME type of their own
 * are answered by conformsTo.
 */
#include "platform/TWTypeIdentifiers.h"

#include "platform/TWBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <mutex>
#include <unistd.h>

const QString kUTTypeItem = QStringLiteral("public.item");
const QString kUTTypeData = QStringLiteral("public.data");
const QString kUTTypeFolder = QStringLiteral("public.folder");
const QString kUTTypeText = QStringLiteral("public.text");
const QString kUTTypePlainText = QStringLiteral("public.plain-text");
const QString kUTTypeHTML = QStringLiteral("public.html");
const QString kUTTypeImage = QStringLiteral("public.image");
const QString kUTTypeAudio = QStringLiteral("public.audio");
const QString kUTTypeMovie = QStringLiteral("public.movie");
const QString kUTTypePNG = QStringLiteral("public.png");
const QString kUTTypeJPEG = QStringLiteral("public.jpeg");
const QString kUTTypeTIFF = QStringLiteral("public.tiff");
const QString kUTTypeGIF = QStringLiteral("com.compuserve.gif");
const QString kUTTypeBMP = QStringLiteral("com.microsoft.bmp");
const QString kUTTypePropertyList = QStringLiteral("com.apple.property-list");

const QString TWVTFType = QStringLiteral("com.valvesoftware.source.vtf");
const QString TWVMTType = QStringLiteral("com.valvesoftware.source.vmt");
const QString TWDDSType = QStringLiteral("com.microsoft.dds");
const QString TWVPKType = QStringLiteral("com.valvesoftware.vpk");
const QString TWGCFType = QStringLiteral("com.valvesoftware.gcf");
const QString TWNCFType = QStringLiteral("com.valvesoftware.ncf");
const QString TWBSPType = QStringLiteral("com.valvesoftware.bsp");
const QString TWPAKType = QStringLiteral("com.valvesoftware.pak");
const QString TWWADType = QStringLiteral("com.valvesoftware.wad");
const QString TWXZPType = QStringLiteral("com.valvesoftware.xzp");
const QString TWTextureImageType = QStringLiteral("com.quillmere.texture-image");

namespace {

// Constant-initialized char pointers are ready before any dynamic initialization, so the start-up
// function can use this name without depending on when the QString globals above are constructed.
constexpr const char* kPackageFileName = "source-tarnwick.xml";
constexpr const char* kSuiteProbeType = "image/vnd.valve.source.texture";

// One row serves both directions: mimeFor searches by identifier, typeForMimeType by MIME type.
// Both take the first match, so row order decides if a value is ever listed twice.
struct Mapping {
    const char* identifier;
    const char* mimeType;
};

// Identifiers with one MIME type each. The groups (public.text, public.image, ...) are
// resolved by conformance instead.
constexpr Mapping kMappings[] = {
    {"com.valvesoftware.source.vtf", "image/vnd.valve.source.texture"},
    {"com.valvesoftware.source.vmt", "text/x-vmt"},
    {"com.microsoft.dds", "image/x-dds"},
    {"com.quillmere.texture-image", "image/x-quillmere-texture-image"},
    {"com.valvesoftware.vpk", "application/x-vpk"},
    {"com.valvesoftware.gcf", "application/x-gcf"},
    {"com.valvesoftware.ncf", "application/x-ncf"},
    {"com.valvesoftware.bsp", "application/x-bsp"},
    {"com.valvesoftware.pak", "application/x-pak"},
    {"com.valvesoftware.wad", "application/x-wad"},
    {"com.valvesoftware.xzp", "application/x-xzp"},
    {"public.html", "text/html"},
    {"public.plain-text", "text/plain"},
    {"public.xml", "application/xml"},
    {"public.rtf", "text/rtf"},
    {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},
    {"public.tiff", "image/tiff"},
    {"com.compuserve.gif", "image/gif"},
    {"com.microsoft.bmp", "image/bmp"},
    {"com.truevision.tga-image", "image/x-tga"},
    {"org.webmproject.webp", "image/webp"},
    {"com.adobe.pdf", "application/pdf"},
    {"com.apple.property-list", "application/x-plist"},
    {"public.mp3", "audio/mpeg"},
    {"com.microsoft.waveform-audio", "audio/x-wav"},
    {"public.aiff-audio", "audio/x-aiff"},
    {"public.mpeg-4", "video/mp4"},
    {"com.apple.quicktime-movie", "video/quicktime"},
    {"public.avi", "video/x-msvideo"},
    {"public.data", "application/octet-stream"},
    {"public.folder", "inode/directory"},
};

// Tests for existence and does not read or parse the package.
bool hasPackageLayout(const QString& dataDir) {
    return QFileInfo::exists(dataDir + QStringLiteral("/mime/packages/") + QLatin1String(kPackageFileName));
}

// A data folder whose mime/packages holds the suite's package: the install or build tree
// (../share beside the program or the library), else a private copy made from the package in
// the resource folder.
QString findPackageDataDir() {
    // For a program in /opt/app/bin the candidates are /opt/app/share and then /opt/share. The
    // program's folder is tried before the library's, and the first hit ends the search.
    for (const QString& base : {TWBundle::executableFolder(), TWBundle::libraryFolder()}) {
        if (base.isEmpty()) continue;
        for (const char* up : {"/../share", "/../../share"}) {
            const QString candidate = QDir::cleanPath(base + QLatin1String(up));
            if (hasPackageLayout(candidate)) return candidate;
        }
    }
    const QString resources = TWBundle::resourcePath();
    if (resources.isEmpty()) return {};
    QString source = resources + QStringLiteral("/mime/") + QLatin1String(kPackageFileName);
    // The resource folder may hold the package under mime/ or directly at its top; the mime/ place
    // wins.
    if (!QFileInfo::exists(source)) source = resources + QLatin1Char('/') + QLatin1String(kPackageFileName);
    QFile package(source);
    if (!package.open(QIODevice::ReadOnly)) return {};
    // Reads at most 1 << 20 = 1,048,576 bytes, and this buffer is both the comparison value and
    // the content of the copy below.
    const QByteArray contents = package.read(1 << 20);

    // The copy has to live in a folder with the mime/packages layout, which the resource folder
    // need not have. An unset XDG_RUNTIME_DIR, or one that is not a folder, falls back to the temp
    // folder. The user id in the name separates users there: uid 1000 gives
    // source-tarnwick-mime.1000.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) runtime = QDir::tempPath();
    const QString dataDir = QStringLiteral("%1/source-tarnwick-mime.%2").arg(runtime).arg(getuid());
    const QString target = dataDir + QStringLiteral("/mime/packages/") + QLatin1String(kPackageFileName);
    QFile existing(target);
    // An identical copy from an earlier run is reused without writing. Different contents, such as
    // those of another package revision, fall through and are replaced.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents) return dataDir;
    existing.close();
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) return {};
    QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and renames it on commit, so a process reading the
    // target meets the old or the new package, not a partial one. A failed open, write or commit
    // returns an empty path, which the caller takes as nothing to add.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size() || !out.commit()) return {};
    return dataDir;
}

// Puts the package's data folder first in XDG_DATA_DIRS, where QMimeDatabase looks for
// mime/packages/*.xml when a folder has no compiled cache.
void prependDataDir() {
    const QString dataDir = findPackageDataDir();
    if (dataDir.isEmpty()) return;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // These are the defaults the XDG base directory specification gives for an unset variable.
    // They must be spelled out, because setting the variable to our folder alone would hide the
    // system's MIME types.
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    // A child process inherits the changed variable; this check keeps it from adding the same
    // folder again.
    if (dirs.split(QLatin1Char(':')).contains(dataDir)) return;
    qputenv("XDG_DATA_DIRS", (dataDir + QLatin1Char(':') + dirs).toLocal8Bit());
}

// A function-local static is constructed on first use, so the flag works even when the start-up
// function runs before this file's other globals exist. Both callers share it, which makes the
// environment change happen once.
std::once_flag& loadFlag() {
    static std::once_flag flag;
    return flag;
}

// Before main, so that code which uses QMimeDatabase directly sees the suite's types too.
__attribute__((constructor)) void loadPackageAtStart() {
    std::call_once(loadFlag(), prependDataDir);
}

// The order matters: the environment must be complete before the first lookup, because the
// database takes its search folders from it.
const QMimeDatabase& database() {
    TWTypeIdentifiers::ensureMimePackageLoaded();
    static const QMimeDatabase db;
    return db;
}

// The MIME type behind an identifier, or an invalid type.
QMimeType mimeFor(const QString& type) {
    // A listed identifier is settled here, even if the database does not know its MIME type; the
    // result is then invalid.
    for (const Mapping& m : kMappings)
        if (type == QLatin1String(m.identifier)) return database().mimeTypeForName(QLatin1String(m.mimeType));
    // Anything unlisted is tried as a MIME name, so callers may pass "image/png" wherever an
    // identifier is expected.
    return database().mimeTypeForName(type);
}

bool inheritsOrIs(const QMimeType& mime, const QString& other) {
    return mime.isValid() && (mime.name() == other || mime.inherits(other));
}

// Looks at the type's own name and then at all its ancestors. A type named application/... that
// descends from text/plain therefore counts as "text/".
bool hasPrefixInLine(const QMimeType& mime, const QString& prefix) {
    if (!mime.isValid()) return false;
    if (mime.name().startsWith(prefix)) return true;
    for (const QString& parent : mime.allAncestors())
        if (parent.startsWith(prefix)) return true;
    return false;
}

} // namespace

void TWTypeIdentifiers::ensureMimePackageLoaded() {
    std::call_once(loadFlag(), prependDataDir);
}

// Probes for the VTF texture type: if the database knows it, the suite's definitions are taken to
// be loaded.
bool TWTypeIdentifiers::hasSuiteTypes() {
    return database().mimeTypeForName(QLatin1String(kSuiteProbeType)).isValid();
}

// The database resolves aliases first, so the table is compared with the canonical name.
// "image/png" gives "public.png"; a type without a row comes back as its MIME name, and a name
// unknown to the database comes back unchanged. Such results still work as input to mimeFor.
QString TWTypeIdentifiers::typeForMimeType(const QString& mimeType) {
    const QMimeType mime = database().mimeTypeForName(mimeType);
    const QString name = mime.isValid() ? mime.name() : mimeType;
    for (const Mapping& m : kMappings)
        if (name == QLatin1String(m.mimeType)) return QLatin1String(m.identifier);
    return name;
}

// Matches on the name alone, so the file need not exist. No match yields the database's default
// type, which is reported as public.data.
QString TWTypeIdentifiers::typeForFileName(const QString& fileName) {
    const QMimeType mime = database().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault()) return kUTTypeData;
    return typeForMimeType(mime.name());
}

QString TWTypeIdentifiers::typeForFilenameExtension(const QString& extension) {
    if (extension.isEmpty()) return kUTTypeData;
    // Builds a dummy name to reuse the name lookup: "png" becomes "x.png". The extension is
    // expected without its dot.
    return typeForFileName(QStringLiteral("x.") + extension);
}

QString TWTypeIdentifiers::typeOfFile(const QString& path) {
    const QFileInfo info(path);
    // Folders are settled before the MIME lookup. QFileInfo follows symbolic links, so a link to a
    // folder counts as a folder too.
    if (info.isDir()) return kUTTypeFolder;
    // MatchDefault may read the file's content as well as its name, unlike typeForFileName.
    const QMimeType mime = database().mimeTypeForFile(info, QMimeDatabase::MatchDefault);
    if (!mime.isValid() || mime.isDefault()) return kUTTypeData;
    return typeForMimeType(mime.name());
}

QString TWTypeIdentifiers::typeForData(const QByteArray& data, const QString& fileName) {
    // Without a name the bytes alone decide; with one, name and bytes are weighed together.
    const QMimeType mime = fileName.isEmpty() ? database().mimeTypeForData(data)
                                              : database().mimeTypeForFileNameAndData(fileName, data);
    if (!mime.isValid() || mime.isDefault()) return kUTTypeData;
    return typeForMimeType(mime.name());
}

QString TWTypeIdentifiers::mimeTypeForType(const QString& type) {
    const QMimeType mime = mimeFor(type);
    return mime.isValid() ? mime.name() : QString();
}

QString TWTypeIdentifiers::preferredFilenameExtension(const QString& type) {
    return mimeFor(type).preferredSuffix();
}

QStringList TWTypeIdentifiers::filenameExtensions(const QString& type) {
    return mimeFor(type).suffixes();
}

// Compares what the strings resolve to, so "public.png" equals "image/png". Both validity checks
// are needed because two invalid QMimeType objects compare equal, which would make any two unknown
// identifiers the same.
bool TWTypeIdentifiers::isEqual(const QString& a, const QString& b) {
    if (a == b) return true;
    const QMimeType ma = mimeFor(a), mb = mimeFor(b);
    return ma.isValid() && mb.isValid() && ma == mb;
}

bool TWTypeIdentifiers::conformsTo(const QString& type, const QString& conformsToType) {
    if (type.isEmpty() || conformsToType.isEmpty()) return false;
    // Every non-empty type is an item, folders and unknown types included.
    if (isEqual(type, conformsToType) || conformsToType == kUTTypeItem) return true;
    const bool isFolder = type == kUTTypeFolder || type == QLatin1String("inode/directory");
    // Whatever is not a folder counts as data, even a type the database does not know. Folders
    // drop out on the next line, so beyond themselves they conform to public.item alone.
    if (conformsToType == kUTTypeData) return !isFolder;
    if (isFolder) return false;
    const QMimeType mime = mimeFor(type);
    if (conformsToType == kUTTypeText)
        return hasPrefixInLine(mime, QStringLiteral("text/")) ||
               inheritsOrIs(mime, QStringLiteral("text/plain"));
    // Image, audio and movie are families with no single MIME parent, so the first part of the
    // name decides: "public.png" resolves to image/png and matches "image/".
    if (conformsToType == kUTTypeImage) return hasPrefixInLine(mime, QStringLiteral("image/"));
    if (conformsToType == kUTTypeAudio) return hasPrefixInLine(mime, QStringLiteral("audio/"));
    if (conformsToType == kUTTypeMovie) return hasPrefixInLine(mime, QStringLiteral("video/"));
    // For an ordinary target, MIME inheritance decides. "public.html" conforms to
    // "public.plain-text" because text/html descends from text/plain. An unknown target gives
    // false.
    const QMimeType target = mimeFor(conformsToType);
    return target.isValid() && inheritsOrIs(mime, target.name());
}

QString TWTypeIdentifiers::kindForType(const QString& type) {
    if (type == kUTTypeFolder) return QStringLiteral("Folder");
    const QMimeType mime = mimeFor(type);
    // The database's comment is its human-readable description. The generic default type is
    // treated like an unknown one, so the user sees "Document".
    if (!mime.isValid() || mime.isDefault() || mime.comment().isEmpty()) return QStringLiteral("Document");
    return mime.comment();
}

QString TWTypeIdentifiers::kindForFile(const QString& path) {
    return kindForType(typeOfFile(path));
}

QStringList TWTypeIdentifiers::iconNamesForType(const QString& type) {
    const QMimeType mime = mimeFor(type);
    if (!mime.isValid()) return {QStringLiteral("unknown")};
    // The specific icon comes first and the generic one second, so a caller can try them in order.
    // The generic name is left out when it is empty or would repeat the first.
    QStringList names{mime.iconName()};
    if (!mime.genericIconName().isEmpty() && mime.genericIconName() != mime.iconName())
        names << mime.genericIconName();
    return names;
}
