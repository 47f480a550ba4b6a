// The package kinds: recognising a file by its first bytes, opening each kind, attributes.
#include "MemoryArchive.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/BSPWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/NCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/WADWriter.h"
#include "testsupport/packages/XZPWriter.h"

#include <gtest/gtest.h>

using namespace ArkivoTest;

namespace {

// Follows a package from its first bytes to an open archive and its attributes. The tests build
// small packages with the fixture writers, save them in a scratch folder and open them through the
// general factory, which picks the subclass, or through a subclass directly. Recognition and
// reading are separate stages: a file can be recognised, or its subclass named by the caller, and
// still have no root. In that case the archive object exists, items() is null and the failure
// reason says why.
std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

QString writeBytes(const Scratch& scratch, const QString& name, const std::vector<uint8_t>& data) {
    const QString path = scratch.path(name);
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks return without a value and
    // cannot be used in a function that returns one. The path is returned even when the write
    // failed.
    EXPECT_TRUE(TestSupport::writeFile(path.toStdString(), data));
    return path;
}

// Data with zero bytes is given an explicit length, since QByteArray would otherwise stop at the
// first zero. GCF and NCF share their first four bytes and differ in the next four, 1 against 2,
// so eight bytes are needed to tell them apart: seven bytes of a GCF start give no type.
TEST(ArkivoKinds, SignatureTableRowsInOrder) {
    const struct {
        QByteArray data;
        AKArchiveFileType expected;
    } cases[] = {
        {QByteArray(), AKArchiveFileNoType},
        {QByteArray("\x1E\x00\x00\x00", 4), AKArchiveFileBSPType},
        {QByteArray("\x01\x00\x00\x00\x01\x00\x00\x00rest", 12), AKArchiveFileGCFType},
        {QByteArray("\x01\x00\x00\x00\x02\x00\x00\x00", 8), AKArchiveFileNCFType},
        {QByteArray("\x01\x00\x00\x00\x01\x00\x00", 7), AKArchiveFileNoType}, // too short for GCF
        {QByteArray("\x01\x00\x00\x00", 4), AKArchiveFileNoType},
        {QByteArray("\x01\x00\x00\x00\x03\x00\x00\x00", 8), AKArchiveFileNoType},
        {QByteArray("PACKxxxx"), AKArchiveFilePAKType},
        {QByteArray("VBSP"), AKArchiveFileVBSPType},
        {QByteArray("\x34\x12\xAA\x55\x02\x00\x00\x00", 8), AKArchiveFileVPKType},
        {QByteArray("WAD3"), AKArchiveFileWADType},
        {QByteArray("WAD2"), AKArchiveFileNoType},
        {QByteArray("piZx"), AKArchiveFileXZPType},
        {QByteArray("PK\x03\x04", 4), AKArchiveFileZIPType},
        {QByteArray("P"), AKArchiveFileNoType},
        {QByteArray("pack"), AKArchiveFileNoType},
    };
    // Shown as hex on failure because several of the inputs are not printable text.
    for (const auto& c : cases)
        EXPECT_EQ(AKArchiveFile::fileTypeForData(c.data), c.expected) << c.data.toHex().toStdString();
}

TEST(ArkivoKinds, ARecognisedFileItsReaderRefusesHasNoRoot) {
    Scratch scratch;
    // Both starts carry a valid signature with nothing usable behind it. The archive of one pass
    // is destroyed before the next pass writes file.bin again.
    for (const char* start : {"PK\x03\x04 zip", "VBSP level"}) {
        const QString path = writeBytes(scratch, QStringLiteral("file.bin"), bytes(start));
        AKArchiveFileType type = AKArchiveFileNoType;
        auto archive = AKArchiveFile::archiveFileWithContentsOfFile(path, 9, true, {}, &type);
        ASSERT_NE(archive, nullptr) << start;
        EXPECT_EQ(archive->items(), nullptr) << start;
        EXPECT_FALSE(archive->openFailureReason().isEmpty()) << start;
        EXPECT_NE(type, AKArchiveFileNoType) << start;
    }
}

// These values are matched against text inside packages: the first is the path looked up in an
// addon, the second a key searched for in that file's text, as the end of the next test does.
TEST(ArkivoKinds, ConstantsForTheAddonInstaller) {
    EXPECT_EQ(VSAddonInfoNameKey, QStringLiteral("addoninfo.txt"));
    EXPECT_EQ(VSAddonSteamAppIDKey, QStringLiteral("addonSteamAppID"));
    EXPECT_EQ(AKErrorDomain, QStringLiteral("AKErrorDomain"));
}

TEST(ArkivoKinds, EveryKindOpensWithItsSubclass) {
    Scratch scratch;
    TestSupport::VPKFixture vpk;
    vpk.entries = {{"addoninfo.txt", bytes("\"AddonInfo\" { addonSteamAppID 500 }")},
                   {"maps/c1.bsp", bytes("map")}};
    const QString vpkPath =
        QString::fromStdString(TestSupport::WriteVPK(vpk, scratch.folder.path().toStdString(), "addon"));
    const QString pakPath = writeBytes(scratch, QStringLiteral("pak0.pak"),
                                       TestSupport::BuildPAK({{"sound/items/ding.wav", bytes("RIFF")}}));
    const QString wadPath =
        writeBytes(scratch, QStringLiteral("decals.wad"),
                   TestSupport::BuildWAD({{"LOGO", TestSupport::WAD_TYPE_MIP_TEXTURE,
                                           TestSupport::BuildMipTexture({"LOGO", 16, 16, 3, 256, false})}}));
    // Left at its defaults, yet the loop below still expects the opened level to have children.
    TestSupport::BSPFixture level;
    const QString bspPath = writeBytes(scratch, QStringLiteral("level.bsp"), TestSupport::BuildBSP(level));
    TestSupport::XZPFixture xzp;
    xzp.entries = {{"materials\\x.vmt", bytes("x")}};
    const QString xzpPath = writeBytes(scratch, QStringLiteral("pkg.xzp"), TestSupport::BuildXZP(xzp));
    // One description feeds both the GCF and the NCF writer, so the two kinds are tested on the
    // same file list.
    TestSupport::CacheFixture cache;
    cache.files = {{"hl2/readme.txt", bytes("cache")}};
    const QString gcfPath = writeBytes(scratch, QStringLiteral("cache.gcf"), TestSupport::buildGCF(cache));
    const QString ncfPath = QString::fromStdString(
        TestSupport::writeNCFFixture(scratch.folder.path().toStdString(), "tool", cache));

    const struct {
        QString path;
        AKArchiveFileType type;
        const char* className;
    } cases[] = {
        {vpkPath, AKArchiveFileVPKType, "AKVPKFile"}, {pakPath, AKArchiveFilePAKType, "AKPAKFile"},
        {wadPath, AKArchiveFileWADType, "AKWADFile"}, {bspPath, AKArchiveFileBSPType, "AKBSPFile"},
        {xzpPath, AKArchiveFileXZPType, "AKXZPFile"}, {gcfPath, AKArchiveFileGCFType, "AKGCFFile"},
        {ncfPath, AKArchiveFileNCFType, "AKNCFFile"},
    };
    for (const auto& c : cases) {
        // Reset on each pass, so a type left from the previous package cannot satisfy the check.
        AKArchiveFileType recognised = AKArchiveFileNoType;
        auto archive = AKArchiveFile::archiveFileWithContentsOfFile(c.path, 9, true, {}, &recognised);
        ASSERT_NE(archive, nullptr) << c.className;
        EXPECT_EQ(recognised, c.type) << c.className;
        EXPECT_EQ(archive->fileType(), c.type) << c.className;
        EXPECT_STREQ(archive->className(), c.className);
        ASSERT_NE(archive->items(), nullptr)
            << c.className << ": " << archive->openFailureReason().toStdString();
        EXPECT_GT(archive->items()->countOfChildren(), 0u) << c.className;
        // The closing newline makes this match the whole path up to the end of its line, not just
        // a prefix of it.
        EXPECT_TRUE(
            archive->description().contains(QStringLiteral("\tfilePath == ") + c.path + QLatin1Char('\n')));
    }
    // Opened through the subclass, without recognition, to read the addon's information file the
    // way its two constants are meant to be used together.
    auto addon = AKVPKFile::initWithContentsOfFile(vpkPath);
    ASSERT_NE(addon->items(), nullptr);
    auto* info = dynamic_cast<AKFile*>(addon->itemAtPath(VSAddonInfoNameKey));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->stringValue().contains(VSAddonSteamAppIDKey));
    EXPECT_TRUE(addon->isReadOnly());
}

TEST(ArkivoKinds, GCFAttributesAndVersionText) {
    Scratch scratch;
    TestSupport::CacheFixture cache;
    cache.cacheId = 220;
    cache.cacheVersion = 41;
    cache.files = {{"a.txt", bytes("hello")}};
    TestSupport::GCFOptions options;
    options.blockSize = 4096;
    // These come back as the free block count: total minus used has to be exactly 3.
    options.spareBlocks = 3;
    const QString path =
        writeBytes(scratch, QStringLiteral("cache.gcf"), TestSupport::buildGCF(cache, options));
    auto gcf = AKGCFFile::initWithContentsOfFile(path, 9, false, {}, nullptr);
    ASSERT_NE(gcf->items(), nullptr);
    EXPECT_EQ(gcf->version(), QStringLiteral("1.6"));
    EXPECT_EQ(gcf->packageID(), 220u);
    EXPECT_EQ(gcf->blockSize(), 4096u);
    EXPECT_EQ(gcf->lastVersionPlayed(), 41u);
    EXPECT_GT(gcf->totalBlockCount(), 0u);
    EXPECT_EQ(gcf->freeBlockCount(), gcf->totalBlockCount() - gcf->usedBlockCount());
    EXPECT_EQ(gcf->freeBlockCount(), 3u);
    const QString text = gcf->description();
    // Matching both lines in one string also fixes their order and that nothing stands between
    // them.
    EXPECT_TRUE(text.contains(QStringLiteral("\tpackageID == 220\n\tblockSize == 4096\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\tlastVersionPlayed == 41\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("free")));

    // Only the format number changes from the first package, so the version text must follow it: 3
    // gives "1.3", where the default gave "1.6".
    options.formatVersion = 3;
    const QString old = writeBytes(scratch, QStringLiteral("old.gcf"), TestSupport::buildGCF(cache, options));
    EXPECT_EQ(AKGCFFile::initWithContentsOfFile(old)->version(), QStringLiteral("1.3"));
}

TEST(ArkivoKinds, VPKArchiveCountAndDescription) {
    Scratch scratch;
    TestSupport::VPKFixture vpk;
    // Data goes to files 0 and 2 and none to 1. The expected count is 3, the highest number plus
    // one, not the 2 files that are used.
    vpk.entries = {{"a.txt", bytes("a"), 0, 0}, {"b.txt", bytes("b"), 0, 2}};
    const QString path =
        QString::fromStdString(TestSupport::WriteVPK(vpk, scratch.folder.path().toStdString(), "set"));
    auto archive = AKVPKFile::initWithContentsOfFile(path, 9, true, {}, nullptr);
    ASSERT_NE(archive->items(), nullptr) << archive->openFailureReason().toStdString();
    EXPECT_EQ(archive->archiveCount(), 3u);
    // The missing space before "==" is part of the expected text, and endsWith requires this to be
    // the last line.
    EXPECT_TRUE(archive->description().endsWith(QStringLiteral("\tarchiveCount== 3\n")));
    EXPECT_TRUE(archive->version().isNull());
}

TEST(ArkivoKinds, DamagedPackageGivesNullRootAndNoAttributes) {
    Scratch scratch;
    TestSupport::CacheFixture cache;
    cache.files = {{"a.txt", bytes("hello")}};
    std::vector<uint8_t> gcf = TestSupport::buildGCF(cache);
    // The eight signature bytes survive the cut, so the start still looks like a GCF and the
    // failure has to come from reading the rest.
    gcf.resize(40);
    const QString path = writeBytes(scratch, QStringLiteral("cut.gcf"), gcf);
    auto archive = AKGCFFile::initWithContentsOfFile(path);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->items(), nullptr);
    // The getters must stay callable after a failed open, giving a null string, zero and an empty
    // list.
    EXPECT_TRUE(archive->version().isNull());
    EXPECT_EQ(archive->packageID(), 0u);
    EXPECT_TRUE(archive->allItems().isEmpty());
    EXPECT_FALSE(archive->openFailureReason().isEmpty());

    // Even a file that does not exist yields an object, so callers must test items() and not the
    // pointer. Its type comes from the class that was asked for, as there are no bytes to
    // recognise.
    auto missing = AKVPKFile::initWithContentsOfFile(scratch.path(QStringLiteral("none.vpk")));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->items(), nullptr);
    EXPECT_EQ(missing->fileType(), AKArchiveFileVPKType);
}

} // namespace
