// Seed textures (every header version, plain and block formats, thumbnails, resource
// directories) and materials (both parse modes: the first byte picks the mode).
#include "SeedRegistry.h"

#include "testsupport/ByteWriter.h"
#include "testsupport/texcodex/VTFFixture.h"

#include <string>

namespace {

using namespace TestSupport;

// The bytes depend only on position and seed, so every run gives the same file. The shifted index
// changes the sequence every 8 bytes: for i = 9 and seed 1, (279 + 17) ^ 1 is 297, stored as 41.
std::vector<uint8_t> pattern(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + seed * 17) ^ (i >> 3));
    return bytes;
}

bool vtfSeeds(const std::string& folder) {
    struct Case {
        const char* name;
        uint32_t minor;
        int32_t format;
        uint32_t bytes; // of a 4x4 picture
    };
    // The number after the dash in a name repeats the minor version. Sizes follow from 16 pixels
    // or one 4x4 block: rgba16f takes 16 x 8 = 128 bytes, bgr565 16 x 2 = 32, and dxt1 a single
    // block of 8.
    const Case cases[] = {
        {"rgba8888-7.0", 0, 0, 64},   {"rgb888-7.1", 1, 2, 48},     {"dxt1-7.2", 2, 13, 8},
        {"dxt5-7.3", 3, 15, 16},      {"rgba16f-7.4", 4, 24, 128},  {"ati2n-7.5", 5, 38, 16},
        {"bgr565-7.2", 2, 17, 32},    {"rgba32f-7.4", 4, 29, 256},  {"dxt3-7.5", 5, 14, 16},
    };
    bool ok = true;
    for (const Case& c : cases) {
        Vtf::Spec spec;
        spec.minor = c.minor;
        spec.format = c.format;
        spec.image = pattern(c.bytes, c.minor);
        if (c.minor >= 2) {
            spec.lowFormat = 13; // DXT1 thumbnail
            spec.lowWidth = 4;
            spec.lowHeight = 4;
            // A 4x4 DXT1 thumbnail is one block, hence 8 bytes.
            spec.thumbnail = pattern(8, 99);
        }
        if (c.minor >= 3) {
            // The directory is derived from the spec, so this comes after the image and thumbnail
            // are set; the two extra entries are then appended to it.
            spec.resources = Vtf::standardDirectory(spec);
            spec.resources.push_back({0x02435243, {}, 0x12345678}); // a value held in the directory
            spec.resources.push_back({0x4C4F445F, {1, 2, 3, 4}, 0}); // LOD-like chunk with data
        }
        ok &= writeFile(folder + "/" + c.name + ".vtf", Vtf::build(spec));
    }
    // Mipmaps and frames.
    Vtf::Spec chain;
    chain.width = 8;
    chain.height = 8;
    chain.mipCount = 4;
    chain.frames = 2;
    // Each frame has levels of 8x8, 4x4, 2x2 and 1x1 at 4 bytes a pixel, which is 256 + 64 + 16 +
    // 4 = 340, so two frames need 680.
    chain.image = pattern(2 * (256 + 64 + 16 + 4), 7);
    ok &= writeFile(folder + "/chain.vtf", Vtf::build(chain));
    return ok;
}

bool vmtSeeds(const std::string& folder) {
    // The texts cover quoted keys, bare words with nested blocks and a comment, a material on one
    // line, and a quote that is never closed.
    const char* materials[] = {
        "\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"brick/brickwall001\"\n\t\"$surfaceprop\" \"brick\"\n}\n",
        ("VertexLitGeneric\n{\n$basetexture models/a\n$alpha 0.5\n$translucent 1\n// comment\n\"Proxies\"\n{\n"
         "\"AnimatedTexture\"\n{\n\"animatedtexturevar\" \"$basetexture\"\n\"animatedtextureframerate\" 12\n}\n}\n}\n"),
        "\"Water\" { \"$normalmap\" \"water/normal\" \"$reflecttint\" \"[1 1 1]\" }",
        "\"UnlitGeneric\"\n{\n\"$basetexture\" \"unterminated\n}\n",
    };
    bool ok = true;
    int index = 0;
    for (const char* text : materials) {
        for (uint8_t mode : {0, 1}) {
            ByteWriter w;
            // The mode goes in front of the text because the vmt target takes its parse mode from
            // the low bit of the first byte and parses the rest. Four texts in two modes give
            // eight files, m0-0.vmt to m3-1.vmt.
            w.u8(mode).raw(text);
            ok &= writeFile(folder + "/m" + std::to_string(index) + "-" + std::to_string(mode) + ".vmt", w.bytes());
        }
        ++index;
    }
    return ok;
}

const Seeds::Registration registrations[] = {{"vtf", vtfSeeds}, {"vmt", vmtSeeds}};

} // namespace
