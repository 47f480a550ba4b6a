/*
 * Turns short in-memory descriptions of packages into files on disk and returns their paths, so
 * that tests can open real files. A fixture struct is filled with entries, a builder makes the
 * bytes and the folder object writes them; the VPK and NCF writers take the directory and a base
 * name and write for themselves. The folder object owns the directory, so it has to outlive the
 * archives opened from these paths.
 */
#pragma once

// Small packages of every kind for the archive document tests, written into a temporary folder.
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/BSPWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/NCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/WADWriter.h"
#include "testsupport/packages/XZPWriter.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace ArchiveFixtures {

// Copies the characters without a terminating zero, so an entry's size is the length of its text:
// "hi" gives two bytes.
inline std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// QTemporaryDir deletes the directory and its contents when this object is destroyed. Declare it
// first in a test, so that it goes last.
struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const std::vector<uint8_t>& data) const {
        const QString file = path(name);
        TestSupport::writeFile(file.toStdString(), data);
        return file;
    }
    QString write(const QString& name, const QByteArray& data) const {
        return write(name, std::vector<uint8_t>(data.begin(), data.end()));
    }
};

// A VPK with two folders: "materials" (three files of different sizes and kinds) and
// "sound" (one file), and two files at the root.
inline QString writeBrowsingVPK(const Folder& folder, const std::string& name = "browse") {
    TestSupport::VPKFixture vpk;
    // The materials are listed as b, a, c, an order that no sort by name or size gives, so a sort
    // has to move rows. Tests count four rows at the root and three in "materials"; a new entry
    // changes those numbers.
    vpk.entries = {
        {"addoninfo.txt", bytes("\"AddonInfo\" {}")},
        {"readme", bytes("no extension at all")},
        {"materials/b_wall.vmt", bytes("LightmappedGeneric {}")},
        {"materials/a_floor.vtf", std::vector<uint8_t>(600, 7)},
        {"materials/c_sky.txt", bytes("sky sky sky sky sky sky")},
        {"sound/ding.wav", std::vector<uint8_t>(40, 1)},
    };
    return QString::fromStdString(TestSupport::WriteVPK(vpk, folder.dir.path().toStdString(), name));
}

// A Steam cache whose "bin" folder holds an encrypted file, which cannot be extracted and is
// therefore invisible.
inline QString writeCacheWithInvisibleFile(const Folder& folder,
                                           const QString& name = QStringLiteral("cache.gcf")) {
    // The default name is also the one writeEveryKind gives its cache. With one folder for both,
    // pass another name, or the second file takes the place of the first.
    TestSupport::CacheFixture cache;
    cache.files = {
        {"bin/open.dll", bytes("open")}, {"bin/locked.dll", bytes("locked")}, {"readme.txt", bytes("hi")}};
    // Index 1 is bin/locked.dll, so the order of the list above matters.
    cache.files[1].extraFlags = 0x100;
    return folder.write(name, TestSupport::buildGCF(cache));
}

// The two char pointers refer to string literals and own nothing.
struct KindFile {
    QString path;
    const char* documentClass;
    const char* kindName;
};

// One package of each of the seven kinds.
inline std::vector<KindFile> writeEveryKind(const Folder& folder) {
    TestSupport::BSPFixture level;
    TestSupport::XZPFixture xzp;
    xzp.entries = {{"materials\\x.vmt", bytes("x")}};
    TestSupport::CacheFixture cache;
    // The GCF and the NCF below are both built from this content.
    cache.files = {{"hl2/readme.txt", bytes("cache")}};
    return {
        {writeBrowsingVPK(folder), "TWVPKDocument", "Source Addon file"},
        {folder.write(QStringLiteral("pak0.pak"),
                      TestSupport::BuildPAK({{"sound/items/ding.wav", bytes("RIFF")}})),
         "TWPAKDocument", "Source Package file"},
        {folder.write(
             QStringLiteral("decals.wad"),
             TestSupport::BuildWAD({{"LOGO", TestSupport::WAD_TYPE_MIP_TEXTURE,
                                     TestSupport::BuildMipTexture({"LOGO", 16, 16, 3, 256, false})}})),
         "TWWADDocument", "Source Texture Package file"},
        {folder.write(QStringLiteral("level.bsp"), TestSupport::BuildBSP(level)), "TWBSPDocument",
         "Source Level"},
        {folder.write(QStringLiteral("pkg.xzp"), TestSupport::BuildXZP(xzp)), "TWXZPDocument",
         "Source Xbox Package file"},
        {folder.write(QStringLiteral("cache.gcf"), TestSupport::buildGCF(cache)), "TWGCFDocument",
         "Steam Cache file"},
        {QString::fromStdString(TestSupport::writeNCFFixture(folder.dir.path().toStdString(), "tool", cache)),
         "TWNCFDocument", "Steam Non-Cache file"},
    };
}

} // namespace ArchiveFixtures
