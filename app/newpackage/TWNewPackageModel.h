#pragma once

#include <QString>
#include <QStringList>

#include "parcel/writer/VPKWriter.h"
#include "steamgames/AddonInfo.h"

// What the New Package dialog asks for: the folder, the package's name, version, split and
// preloaded extensions, and what its addon description says. The dialog edits one; packing
// runs from one, so tests drive packing without the dialog's widgets.
class TWNewPackageModel {
public:
    static constexpr quint64 DefaultSplitBytes = 200ull << 20;

    // Version 2, one file, no preload, named after the folder and saved beside it.
    explicit TWNewPackageModel(const QString& folder = {});

    QString folder() const { return folder_; }
    QString outputPath() const { return outputPath_; }
    // A name without ".vpk" gets it; a relative one is beside the folder.
    void setOutputPath(const QString& path);
    int version() const { return version_; }
    void setVersion(int version) { version_ = version; }
    bool split() const { return split_; }
    void setSplit(bool split) { split_ = split; }
    quint64 splitBytes() const { return splitBytes_; }
    void setSplitBytes(quint64 bytes) { splitBytes_ = bytes; }
    // "vmt, .txt": the extensions whose first bytes go into the directory.
    QString preloadExtensions() const { return preloadExtensions_; }
    void setPreloadExtensions(const QString& text) { preloadExtensions_ = text; }
    QStringList preloadExtensionList() const;

    // The file that opens once the package is made: NAME.vpk, or NAME_dir.vpk when split.
    QString directoryPath() const;
    const Gamewarden::AddonInfo& addon() const { return addon_; }
    // What the folder's addon description says ("Addon for Steam app 550: Crates"), why the
    // addon installer would refuse it, or empty for a folder that is no addon.
    QString addonText() const;
    // Why the package cannot be made as set; empty when it can.
    QString problem() const;
    // Warnings that do not stop packing (a split addon).
    QString warning() const;
    Parcel::SVPKWriterOptions writerOptions() const;

private:
    QString folder_;
    QString outputPath_;
    int version_ = 2;
    bool split_ = false;
    quint64 splitBytes_ = DefaultSplitBytes;
    QString preloadExtensions_;
    Gamewarden::AddonInfo addon_;
};
