// What the archive framework takes from the package library's kind table: kind numbers and
// names, the signature table, which subclass opens a kind, and whole VPK sets opened from
// any of their files.
#include "AKArchiveFile.h"
#include "parcel/PackageKinds.h"
#include "testsupport/packages/VPKWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Holds the framework's archive types against the package library's kind table, then opens real
// files through the general factory. The row test casts a framework type straight to the library's
// enum, so the two must keep the same numbers. The other tests cover what first bytes alone cannot
// settle: a numbered VPK data file has to lead to its whole set, and a pipe or folder has to give
// no archive and no type.
std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(ArkivoKindTable, EveryRowGivesItsNumberNameSignatureAndSubclass) {
    const struct {
        AKArchiveFileType type;
        const char* name;
        bool opens;
    } rows[] = {
        {AKArchiveFileBSPType, "BSP", true}, {AKArchiveFileGCFType, "GCF", true},
        {AKArchiveFilePAKType, "PAK", true}, {AKArchiveFileVBSPType, "VBSP", true},
        {AKArchiveFileWADType, "WAD", true}, {AKArchiveFileXZPType, "XZP", true},
        {AKArchiveFileZIPType, "ZIP", true}, {AKArchiveFileNCFType, "NCF", true},
        {AKArchiveFileVPKType, "VPK", true},
    };
    // A kind added to the library's table fails here until it gets a row of its own.
    ASSERT_EQ(Parcel::PackageKinds().size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Parcel::SPackageKind* kind = Parcel::FindPackageKind(Parcel::EPackageType(row.type));
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(AKArchiveFile::nameOfFileType(row.type), QLatin1String(row.name));
        // Built with an explicit length because a signature may contain zero bytes; the added
        // "rest" shows that data after the signature does not matter.
        const QByteArray signature(kind->signature.data(), qsizetype(kind->signature.size()));
        EXPECT_EQ(AKArchiveFile::fileTypeForData(signature + "rest"), row.type);
        EXPECT_EQ(canOpenArchiveOfKind(row.type), row.opens);
    }
    EXPECT_EQ(AKArchiveFile::nameOfFileType(AKArchiveFileNoType), QString());
    EXPECT_FALSE(canOpenArchiveOfKind(AKArchiveFileNoType));
}

TEST(ArkivoKindTable, AnyFileOfAVPKSetOpensTheSet) {
    QTemporaryDir folder;
    TestSupport::VPKFixture fixture;
    // The last number picks the numbered data file, so 0 and 1 give the archive count of 2
    // expected below. The first content starts with the ZIP signature, so that bytes stored in a
    // data file cannot pass for the kind of the set.
    fixture.entries = {{"readme.txt", bytes("PK\x03\x04 looks like a zip"), 0, 0},
                       {"maps/c1.bsp", bytes("level"), 0, 1},
                       {"addoninfo.txt", bytes("embedded")}};
    ASSERT_FALSE(TestSupport::WriteVPK(fixture, folder.path().toStdString(), "pak01").empty());
    for (const char* name : {"pak01_dir.vpk", "pak01_000.vpk", "pak01_001.vpk"}) {
        SCOPED_TRACE(name);
        AKArchiveFileType type = AKArchiveFileNoType;
        auto archive = AKArchiveFile::archiveFileWithContentsOfFile(folder.filePath(QLatin1String(name)), 9,
                                                                    true, {}, &type);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(type, AKArchiveFileVPKType);
        EXPECT_STREQ(archive->className(), "AKVPKFile");
        ASSERT_NE(archive->items(), nullptr) << archive->openFailureReason().toStdString();
        EXPECT_EQ(archive->allItems().size(), 5); // root, maps/, and three files
        EXPECT_EQ(static_cast<AKVPKFile*>(archive.get())->archiveCount(), 2u);
        auto* level = dynamic_cast<AKFile*>(archive->itemAtPath(QStringLiteral("maps/c1.bsp")));
        ASSERT_NE(level, nullptr);
        EXPECT_TRUE(level->isExtractable());
    }
}

TEST(ArkivoKindTable, SpecialFilesOpenNothingAtOnce) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("pipe.vpk"));
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here: a
    // factory that opened it this way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, folder.path()}) {
        // Starts as a real kind, so the check below passes only if the call resets it.
        AKArchiveFileType type = AKArchiveFileVPKType;
        EXPECT_EQ(AKArchiveFile::archiveFileWithContentsOfFile(path, 9, true, {}, &type), nullptr);
        EXPECT_EQ(type, AKArchiveFileNoType);
    }
}

} // namespace
