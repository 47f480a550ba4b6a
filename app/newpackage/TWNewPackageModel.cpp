/*
 * Holds the settings of one package as plain values and derives from them what the dialog shows
 * and the writer takes. The constructor reads the addon description once, so a later edit of it
 * needs a new model, while problem() looks at the folders on disk at each call. An empty problem()
 * is the condition for packing with writerOptions().
 */
#include "app/newpackage/TWNewPackageModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
QString tr(const char* text) { return QCoreApplication::translate("TWNewPackageModel", text); }
} // namespace

TWNewPackageModel::TWNewPackageModel(const QString& folder) {
    // A model without a folder keeps empty paths, and problem() then asks for a folder.
    if (folder.isEmpty()) return;
    // Cleaning drops a trailing slash, without which fileName() would be empty: "/a/crates/"
    // suggests "/a/crates.vpk".
    const QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    folder_ = info.absoluteFilePath();
    outputPath_ = info.dir().filePath(info.fileName() + QStringLiteral(".vpk"));
    addon_ = Gamewarden::readAddonInfo(folder_);
}

void TWNewPackageModel::setOutputPath(const QString& path) {
    outputPath_ = path.trimmed();
    if (outputPath_.isEmpty()) return;
    // A bare name goes beside the folder, where the suggested one is, not into the process's folder.
    if (QFileInfo(outputPath_).isRelative() && !folder_.isEmpty())
        outputPath_ = QFileInfo(folder_).dir().filePath(outputPath_);
    outputPath_ = QDir::cleanPath(outputPath_);
    // The test ignores case, so "Crates.VPK" stays as typed, while "crates.v1" becomes
    // "crates.v1.vpk".
    if (!outputPath_.endsWith(QLatin1String(".vpk"), Qt::CaseInsensitive)) outputPath_ += QStringLiteral(".vpk");
}

QStringList TWNewPackageModel::preloadExtensionList() const {
    QStringList extensions;
    // Commas and white space both separate: " .VMT,txt  vmt " gives ".VMT", "txt" and "vmt", which
    // end as "vmt" and "txt" because the last repeats the first. A part made only of dots ends
    // empty and is dropped.
    for (QString extension : preloadExtensions_.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        while (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        extension = extension.toLower();
        if (!extension.isEmpty() && !extensions.contains(extension)) extensions << extension;
    }
    return extensions;
}

QString TWNewPackageModel::directoryPath() const {
    if (outputPath_.isEmpty()) return {};
    // The writer itself names the directory file, so the name shown and the name written follow
    // one rule. Its paths are byte strings in the file system's encoding, hence the conversion
    // both ways.
    return QFile::decodeName(
        QByteArray::fromStdString(Parcel::CVPKWriter::DirectoryPath(QFile::encodeName(outputPath_).toStdString(), split_)));
}

QString TWNewPackageModel::addonText() const {
    if (!addon_.present) return {};
    return addon_.problem.isEmpty() ? addon_.summary() : addon_.problem;
}

QString TWNewPackageModel::problem() const {
    // The first failing check is the one reported, and the later ones lean on the earlier:
    // directoryPath() is empty without an output path.
    if (!QFileInfo(folder_).isDir()) return tr("Choose a folder to pack.");
    if (outputPath_.isEmpty()) return tr("Choose a name for the package.");
    if (!QFileInfo(QFileInfo(outputPath_).absolutePath()).isDir())
        return tr("The folder for the package does not exist.");
    if (QFileInfo(directoryPath()).isDir()) return tr("A folder has the package's name.");
    if (version_ != 1 && version_ != 2) return tr("The version is 1 or 2.");
    // UINT32_MAX itself, 4294967295 bytes, is still accepted.
    if (split_ && (splitBytes_ == 0 || splitBytes_ > UINT32_MAX))
        return tr("Archives hold from 1 byte to 4 GiB less 1 byte each.");
    // As tarnwick pack does: the addon installer would refuse such a package.
    if (addon_.present && !addon_.problem.isEmpty()) return addon_.problem;
    return {};
}

QString TWNewPackageModel::warning() const {
    if (addon_.present && addon_.problem.isEmpty() && split_)
        return tr("An addon is installed as one file; the addon installer does not take a split package.");
    return {};
}

Parcel::SVPKWriterOptions TWNewPackageModel::writerOptions() const {
    Parcel::SVPKWriterOptions options;
    options.version = uint32_t(version_);
    options.split = split_;
    options.archiveSizeLimit = splitBytes_;
    for (const QString& extension : preloadExtensionList())
        options.preloadExtensions.push_back(extension.toStdString());
    return options;
}
