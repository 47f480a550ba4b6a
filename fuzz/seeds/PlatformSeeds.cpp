// Seeds for the side-file, resource-fork, DDS and texture-archive readers, each made by the
// suite's own writers so the fuzzer starts from files that parse.
#include "SeedRegistry.h"

#include "platform/TWAppleDouble.h"
#include "steamgames/PropertyList.h"
#include "steamgames/resources/ResourceForkFormat.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/textures/DDSWriter.h"
#include "textureimages/PXImage.h"
#include "textureimages/PXImageRep.h"

#include <QImage>

#include <plist/plist.h>

#include <cstdlib>

namespace {

using namespace TestSupport;

// The braces choose the iterator-range constructor, because pointers do not convert to uint8_t
// elements. The bytes are copied, so the result does not depend on the QByteArray.
std::vector<uint8_t> bytesOf(const QByteArray& data) { return {data.begin(), data.end()}; }

bool save(const std::string& folder, const std::string& name, const QByteArray& data) {
    return writeFile(folder + "/" + name, bytesOf(data));
}

// Two resources of different types, one without the optional name and one with it, one numbered 0
// and one negative. The icns data is 64 filler bytes, not a real icon.
QByteArray sampleFork() {
    Gamewarden::ResourceForkContents contents;
    contents.resources.push_back({0x706C7374 /* plst */, 0, std::nullopt, 0, QByteArray("<plist>\r</plist>\r")});
    contents.resources.push_back({0x69636E73 /* icns */, -16455, QByteArray("icon"), 0, QByteArray(64, '\x7f')});
    return Gamewarden::serializeResourceFork(contents).value_or(QByteArray());
}

bool appleDoubleSeeds(const std::string& folder) {
    TWAppleDoubleContents info;
    // The length is given because the text holds a NUL: 8 letters and 2 escaped bytes make 10,
    // while the constructor without a length would stop at the NUL and keep 9.
    info.finderInfo = TWFinderInfo(QByteArray("APPLhook\x04\x00", 10));
    // Copying info first means the second seed holds both entries, Finder info and fork, while the
    // first holds Finder info alone.
    TWAppleDoubleContents withFork = info;
    withFork.resourceFork = sampleFork();
    return save(folder, "finderinfo", TWAppleDouble::encode(info)) &&
           save(folder, "withfork", TWAppleDouble::encode(withFork));
}

// One fork has two resource types and the other has none, which covers the empty type list. The
// second file is not tried when the first cannot be saved.
bool resourceForkSeeds(const std::string& folder) {
    Gamewarden::ResourceForkContents empty;
    return save(folder, "two", sampleFork()) &&
           save(folder, "empty", Gamewarden::serializeResourceFork(empty).value_or(QByteArray()));
}

bool ddsSeeds(const std::string& folder) {
    bool ok = true;
    DDSHeaderSpec rgba;
    // 64 bytes are a 4x4 picture at 4 bytes a pixel.
    ok &= writeFile(folder + "/rgba.dds", DDSFile(rgba, DDSNoise(64, 1)));
    DDSHeaderSpec dxt5;
    dxt5.width = dxt5.height = 8;
    dxt5.mipmapCount = 2;
    dxt5.pixelFormatFlags = 0x4;
    dxt5.fourCC = DDSFourCC('D', 'X', 'T', '5');
    // An 8x8 DXT5 level is 2x2 blocks of 16 bytes, so 64, and the 4x4 level after it is one block
    // of 16. Changing the size or mipmap count above means changing this sum.
    ok &= writeFile(folder + "/dxt5.dds", DDSFile(dxt5, DDSNoise(64 + 16, 2)));
    DDSHeaderSpec cube = rgba;
    cube.caps2 = 0xFE00;
    // A cube map stores its faces one after another, so six faces of 64 bytes need 384.
    ok &= writeFile(folder + "/cube.dds", DDSFile(cube, DDSNoise(6 * 64, 3)));
    // ATI2 also takes 16 bytes for each 4x4 block, so the size, mipmap count and data length of
    // the DXT5 seed still fit and only the code changes.
    DDSHeaderSpec bc5 = dxt5;
    bc5.fourCC = DDSFourCC('A', 'T', 'I', '2');
    ok &= writeFile(folder + "/ati2.dds", DDSFile(bc5, DDSNoise(64 + 16, 4)));
    DDSHeaderSpec rgb = rgba;
    rgb.pixelFormatFlags = 0x40;
    rgb.bitCount = 24;
    // With 24 bits a pixel there is no room for alpha, so its mask is cleared; the data shrinks to
    // 4 x 4 x 3 = 48 bytes.
    rgb.masks[3] = 0;
    ok &= writeFile(folder + "/rgb24.dds", DDSFile(rgb, DDSNoise(48, 5)));
    return ok;
}

bool textureArchiveSeeds(const std::string& folder) {
    QImage picture(4, 4, QImage::Format_RGBA8888);
    // A new QImage has uninitialized pixels, so the fill is what makes the seed the same on every
    // run. The alpha of 40 keeps the picture from being opaque.
    picture.fill(QColor(10, 20, 30, 40));
    Pixmora::PXImage image(picture.size());
    image.addRepresentation(std::make_shared<Pixmora::PXImageRep>(picture));
    image.addRepresentation(std::make_shared<Pixmora::PXImageRep>(picture.scaled(2, 2), 0, 0, 0, 1));
    return save(folder, "two-levels.stti", image.encodeWithCoder());
}

// The table mixes strings, integers, a real, a boolean, raw data, a nested dictionary and an
// array. The binary file is converted from the XML one, so both seeds hold the same table.
bool propertyListSeeds(const std::string& folder) {
    QVariantMap game;
    game.insert(QStringLiteral("VSGameName"), QStringLiteral("Half-Life 2"));
    game.insert(QStringLiteral("VSGameID"), 220);
    game.insert(QStringLiteral("VSGameExecutableName"), QStringLiteral("hl2_osx"));
    // The explicit length of 6 keeps the data whole: it starts with a NUL, at which a constructor
    // without a length would stop at once.
    game.insert(QStringLiteral("VSIcon"), QByteArray("\x00\x01icns", 6));
    game.insert(QStringLiteral("VSRatio"), 1.5);
    game.insert(QStringLiteral("VSHelped"), true);
    const QVariantMap table{{QStringLiteral("220"), game}, {QStringLiteral("list"), QVariantList{1, "two", 3.0}}};
    const QByteArray xml = Gamewarden::xmlPropertyListData(table);
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    char* binary = nullptr;
    uint32_t length = 0;
    // If the XML does not parse, root stays null, binary stays null and length 0. The array below
    // is then empty and the writer returns false before saving either file.
    if (root != nullptr) plist_to_bin(root, &binary, &length);
    // This copies the bytes, so the buffer from libplist can be freed right after.
    const QByteArray binaryBytes(binary, qsizetype(length));
    std::free(binary);
    plist_free(root);
    return !xml.isEmpty() && !binaryBytes.isEmpty() && save(folder, "games.plist", xml) &&
           save(folder, "games.bplist", binaryBytes);
}

// Steam's KeyValues texts as the clients write them: a library list and an app manifest.
bool keyValuesSeeds(const std::string& folder) {
    // Blocks nest three deep here, and the numbers are quoted strings like the other values.
    const QByteArray libraries = "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n"
                                 "\t\t\"apps\"\n\t\t{\n\t\t\t\"220\"\t\t\"4000\"\n\t\t}\n\t}\n}\n";
    // The comment after the closing brace makes the parser handle text that follows the root
    // block.
    const QByteArray manifest = "\"AppState\"\n{\n\t\"appid\"\t\t\"550\"\n\t\"name\"\t\t\"Left 4 Dead 2\"\n"
                                "\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Left 4 Dead 2\"\n}\n"
                                "// a comment\n";
    return save(folder, "libraryfolders.vdf", libraries) && save(folder, "appmanifest_550.acf", manifest);
}

// The order in which files register is not fixed, but it does not matter: each writer gets a
// folder of its own.
const Seeds::Registration registrations[] = {
    {"keyvalues", keyValuesSeeds},
    {"propertylist", propertyListSeeds},
    {"appledouble", appleDoubleSeeds},
    {"resourcefork", resourceForkSeeds},
    {"dds", ddsSeeds},
    {"texturearchive", textureArchiveSeeds},
};

} // namespace
