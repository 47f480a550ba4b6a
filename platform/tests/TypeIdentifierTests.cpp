/*
 * Checks how TWTypeIdentifiers translates between filename extensions, type identifiers, MIME
 * names and file contents. The suite's types come from its own MIME package, so most of these
 * checks depend on that package being loaded. Larger sets of cases are kept in tables, and each
 * failure prints the case it belongs to. Unknown input gets a general answer or comes back
 * unchanged, not as an error.
 */
#include "platform/TWTypeIdentifiers.h"

#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(TypeIdentifiers, SuitePackageIsLoadedWithoutASystemInstall) {
    // The test environment has an empty XDG_DATA_HOME and nothing under /usr/share/mime for
    // these types, so they can only come from the suite's own package.
    ASSERT_TRUE(TWTypeIdentifiers::hasSuiteTypes());
    // QMimeDatabase objects share their loaded data, so a new one must know the type as well.
    EXPECT_TRUE(QMimeDatabase().mimeTypeForName("application/x-vpk").isValid())
        << "direct QMimeDatabase users see the package too";
}

TEST(TypeIdentifiers, ExtensionsMapToTheSuiteIdentifiers) {
    // "VTF" is listed next to "vtf" because the case of an extension must not matter.
    const struct {
        const char* extension;
        const QString& type;
    } cases[] = {
        {"vtf", TWVTFType}, {"VTF", TWVTFType}, {"vmt", TWVMTType}, {"dds", TWDDSType},
        {"vpk", TWVPKType}, {"gcf", TWGCFType}, {"ncf", TWNCFType}, {"bsp", TWBSPType},
        {"pak", TWPAKType}, {"wad", TWWADType}, {"xzp", TWXZPType}, {"stti", TWTextureImageType},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWTypeIdentifiers::typeForFilenameExtension(c.extension), c.type) << c.extension;
    EXPECT_EQ(TWTypeIdentifiers::typeForFilenameExtension("png"), kUTTypePNG);
    // An unknown extension and an empty one both give the general data type, so callers get a
    // usable identifier instead of an empty string.
    EXPECT_EQ(TWTypeIdentifiers::typeForFilenameExtension("no-such-extension"), kUTTypeData);
    EXPECT_EQ(TWTypeIdentifiers::typeForFilenameExtension(""), kUTTypeData);
}

TEST(TypeIdentifiers, ConformanceFollowsMimeInheritance) {
    // Conformance goes one way: HTML conforms to text, but plain text does not conform to HTML. A
    // type conforms to itself, also when it is named by an alias. A folder counts as an item but
    // not as data, which separates the two most general groups.
    const struct {
        QString type;
        QString group;
        bool conforms;
    } cases[] = {
        {TWVTFType, kUTTypeImage, true},
        {TWDDSType, kUTTypeImage, true},
        {TWTextureImageType, kUTTypeImage, true},
        {TWVMTType, kUTTypeText, true},
        {TWVMTType, kUTTypeImage, false},
        {kUTTypeHTML, kUTTypeText, true},
        {kUTTypePlainText, kUTTypeHTML, false},
        {TWTypeIdentifiers::typeForFilenameExtension("html"), kUTTypeHTML, true},
        {TWTypeIdentifiers::typeForFilenameExtension("mp3"), kUTTypeAudio, true},
        {TWTypeIdentifiers::typeForFilenameExtension("wav"), kUTTypeAudio, true},
        {TWTypeIdentifiers::typeForFilenameExtension("mov"), kUTTypeMovie, true},
        {TWTypeIdentifiers::typeForFilenameExtension("mp3"), kUTTypeMovie, false},
        {TWVPKType, kUTTypeData, true},
        {TWVPKType, kUTTypeImage, false},
        {kUTTypeFolder, kUTTypeData, false},
        {kUTTypeFolder, kUTTypeItem, true},
        {TWVTFType, TWVTFType, true},
        {TWVTFType, "image/x-vtf", true}, // an alias of the same type
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWTypeIdentifiers::conformsTo(c.type, c.group), c.conforms)
            << qPrintable(c.type) << " / " << qPrintable(c.group);
}

TEST(TypeIdentifiers, KindIsTheMimeComment) {
    EXPECT_EQ(TWTypeIdentifiers::kindForType(TWVTFType), "Valve Texture Format document");
    EXPECT_EQ(TWTypeIdentifiers::kindForType(TWGCFType), "Steam cache file");
    // A type without a MIME description still gets a word that can be shown to the user.
    EXPECT_EQ(TWTypeIdentifiers::kindForType("application/x-nothing-like-this"), "Document");
    EXPECT_EQ(TWTypeIdentifiers::kindForType(kUTTypeFolder), "Folder");
}

TEST(TypeIdentifiers, ContentDecidesWhenTheNameDoesNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The names have no extension, so the bytes must decide. Lengths are given because the data
    // contains zero bytes, which would otherwise end the array early. "cache" and "noncache" begin
    // with the same four bytes and differ in the fifth and ninth, so a rule that compares just the
    // beginning could not tell them apart.
    const struct {
        const char* name;
        QByteArray bytes;
        QString type;
    } cases[] = {
        {"texture", QByteArray("VTF\0\7\0\0\0\4\0\0\0", 12), TWVTFType},
        {"surface", QByteArray("DDS |\0\0\0", 8), TWDDSType},
        {"package", QByteArray("\x34\x12\xaa\x55\1\0\0\0", 8), TWVPKType},
        {"level", QByteArray("VBSP\x14\0\0\0", 8), TWBSPType},
        {"cache", QByteArray("\1\0\0\0\1\0\0\0\6\0\0\0", 12), TWGCFType},
        {"noncache", QByteArray("\1\0\0\0\2\0\0\0\1\0\0\0", 12), TWNCFType},
        {"textures", QByteArray("WAD3\0\0\0\0", 8), TWWADType},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // The bytes have to be on disk before the file is opened again by its path.
        file.close();
        EXPECT_EQ(TWTypeIdentifiers::typeOfFile(path), c.type) << c.name;
    }
    // A folder is recognised as such and is not examined for contents.
    EXPECT_EQ(TWTypeIdentifiers::typeOfFile(dir.path()), kUTTypeFolder);
}

TEST(TypeIdentifiers, MimeNamesAndIdentifiersConvertBothWays) {
    EXPECT_EQ(TWTypeIdentifiers::mimeTypeForType(TWVTFType), "image/vnd.valve.source.texture");
    // An alias leads to the same identifier as the main name, although the opposite direction
    // gives the main name only.
    EXPECT_EQ(TWTypeIdentifiers::typeForMimeType("image/x-vtf"), TWVTFType);
    EXPECT_EQ(TWTypeIdentifiers::typeForMimeType("image/x-dds"), TWDDSType);
    // A MIME name without a matching identifier is returned unchanged, so it can still serve as a
    // type.
    EXPECT_EQ(TWTypeIdentifiers::typeForMimeType("application/x-unknown-to-us"),
              "application/x-unknown-to-us");
    EXPECT_EQ(TWTypeIdentifiers::preferredFilenameExtension(TWTextureImageType), "stti");
    EXPECT_FALSE(TWTypeIdentifiers::iconNamesForType(TWVPKType).isEmpty());
}

} // namespace
