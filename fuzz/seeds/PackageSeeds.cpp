// Seed packages of every kind: small, valid, and covering each kind's variants.
#include "SeedRegistry.h"

#include "testsupport/ByteWriter.h"
#include "testsupport/packages/BSPWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/NCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VBSPWriter.h"
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/packages/WADWriter.h"
#include "testsupport/packages/XZPWriter.h"
#include "testsupport/packages/ZIPWriter.h"

namespace {

using namespace TestSupport;

// The caller supplies the folder: main creates it before it runs the writer.
bool save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    return writeFile(folder + "/" + name, bytes);
}

// The four entries put files at the root, one folder deep and two folders deep, and include one
// name without an extension, which matters because a VPK directory groups its entries by
// extension.
bool vpkSeeds(const std::string& folder) {
    bool ok = true;
    for (uint32_t version : {1u, 2u}) {
        VPKFixture fixture;
        fixture.version = version;
        fixture.entries.push_back({.path = "addoninfo.txt", .data = PatternBytes(1, 40)});
        // Preload bytes are the part of an entry that a VPK keeps inside its directory tree.
        // Taking 16 of the 100 splits this entry between the tree and the data after it.
        fixture.entries.push_back({.path = "materials/a.vmt", .data = PatternBytes(2, 100), .preloadBytes = 16});
        fixture.entries.push_back({.path = "materials/sub/b.vtf", .data = PatternBytes(3, 300)});
        fixture.entries.push_back({.path = "noext", .data = PatternBytes(4, 5)});
        // Using &= instead of && keeps the loop writing: if version 1 cannot be saved, version 2
        // is still tried and the result stays false.
        ok &= save(folder, "v" + std::to_string(version) + ".vpk", BuildVPK(fixture).directory);
    }
    return ok;
}

bool pakSeeds(const std::string& folder) {
    return save(folder, "seed.pak",
                BuildPAK({{.name = "maps/start.bsp", .data = PatternBytes(5, 200)},
                          {.name = "sound/a/b.wav", .data = PatternBytes(6, 50)},
                          {.name = "readme.txt", .data = PatternBytes(7, 10)}}));
}

// The size is fixed at 16x16, so callers choose just the name, the seed of the picture and whether
// the texture is marked external.
std::vector<uint8_t> texture(const char* name, uint32_t seed, bool external = false) {
    return BuildMipTexture({.name = name, .width = 16, .height = 16, .seed = seed, .external = external});
}

// The lumps differ in payload as well as type: brick and {logo carry whole mip textures whose
// inner name matches the lump name, while palette is 64 plain pattern bytes. Brick keeps the
// fixture's default type and the other two set their own.
bool wadSeeds(const std::string& folder) {
    WADFixtureLump raw{.name = "palette", .data = PatternBytes(8, 64)};
    raw.type = 0x42;
    WADFixtureLump decal{.name = "{logo", .data = texture("{logo", 3)};
    decal.type = 0x40;
    return save(folder, "seed.wad",
                BuildWAD({{.name = "brick", .data = texture("brick", 1)}, decal, raw}));
}

// Three texture slots cover three cases: an ordinary texture, one marked external, and an empty
// optional for a slot that has no texture.
bool bspSeeds(const std::string& folder) {
    BSPFixture level;
    level.textures.push_back(texture("wall", 4));
    level.textures.push_back(texture("sky", 5, true));
    level.textures.push_back(std::nullopt);
    return save(folder, "seed.bsp", BuildBSP(level));
}

bool xzpSeeds(const std::string& folder) {
    // Each doubled backslash in the source is one backslash in the path, so these entries use that
    // separator instead of a slash.
    XZPFixture package;
    package.entries.push_back({.path = "materials\\a.vtf", .data = PatternBytes(9, 120)});
    package.entries.push_back({.path = "scripts\\b.txt", .data = PatternBytes(10, 30)});
    return save(folder, "seed.xzp", BuildXZP(package));
}

// Shared by the GCF and NCF writers, so both formats describe the same tree. It is built anew on
// each call, and a change here alters the seeds of both targets.
CacheFixture cacheFixture() {
    CacheFixture fixture;
    // No file path below mentions this folder, so it has to be listed by itself to appear in the
    // tree.
    fixture.folders = {"empty"};
    CacheFixtureFile big{.path = "hl2/maps/big.bsp", .data = cachePattern(9000, 1)};
    big.blockEntries = 2;
    CacheFixtureFile partial{.path = "hl2/partial.dat", .data = cachePattern(3000, 2)};
    partial.storage = CacheFixtureFile::Storage::Partial;
    // Only 1000 of the 3000 bytes are marked present, giving the reader a file whose stated size
    // is larger than what is stored.
    partial.presentBytes = 1000;
    CacheFixtureFile secret{.path = "hl2/secret.dat", .data = cachePattern(500, 3)};
    secret.extraFlags = 0x100;
    fixture.files = {big, partial, secret, {.path = "readme.txt", .data = cachePattern(20, 4)}};
    return fixture;
}

bool gcfSeeds(const std::string& folder) {
    bool ok = true;
    for (uint32_t version : {3u, 5u, 6u}) {
        GCFOptions options;
        options.formatVersion = version;
        // With 1024-byte blocks, the 9000 bytes of big.bsp need 9 blocks (8 hold only 8192), while
        // the 1000 present bytes of partial.dat fit in one. The seeds thus have both chained and
        // single blocks.
        options.blockSize = 1024;
        ok &= save(folder, "v" + std::to_string(version) + ".gcf", buildGCF(cacheFixture(), options));
    }
    return ok;
}

bool ncfSeeds(const std::string& folder) { return save(folder, "seed.ncf", buildNCF(cacheFixture())); }

bool zipSeeds(const std::string& folder) {
    // The entries cover a bare folder name, a deflated file, a backslash path, a name that is not
    // valid UTF-8 with its flag off, and an encrypted file. The \x81 escape ends at the n because
    // n is no hex digit; a name starting with a to f there would be swallowed into the escape.
    return save(folder, "seed.zip",
                BuildZIP({{.name = "materials/"},
                          {.name = "materials/a.vmt", .data = PatternBytes(11, 200), .deflate = true},
                          {.name = "sound\\b.wav", .data = PatternBytes(12, 50)},
                          {.name = "\x81name.txt", .data = PatternBytes(13, 10), .utf8Flag = false},
                          {.name = "locked.txt", .data = PatternBytes(14, 24), .encrypted = true}}));
}

bool vbspSeeds(const std::string& folder) {
    // The embedded archive is itself a complete ZIP, with one stored and one deflated entry. It is
    // built once and reused in all three levels.
    const std::vector<uint8_t> pakfile =
        BuildZIP({{.name = "materials/maps/seed/c0.vtf", .data = PatternBytes(15, 300)},
                  {.name = "scripts/seed.txt", .data = PatternBytes(16, 60), .deflate = true}});
    bool ok = true;
    for (const bool lzma : {false, true}) {
        VBSPFixture level;
        level.lzmaEntities = lzma;
        level.pakfile = pakfile;
        ok &= save(folder, lzma ? "lzma.bsp" : "plain.bsp", BuildVBSP(level));
    }
    VBSPFixture branch;
    branch.branchLumpOrder = true;
    branch.pakfile = pakfile;
    // These 40 bytes make the pakfile something other than the last data of the level.
    branch.afterPakfile = PatternBytes(17, 40);
    // The save stands before ok so that branch.bsp is written even when an earlier level failed;
    // the other order would skip it.
    return save(folder, "branch.bsp", BuildVBSP(branch)) && ok;
}

// Constructing this array adds the writers to Seeds::writers() before main reads it. Nothing
// refers to the array by name, so the object file must be linked in directly: a linker may leave
// it out of a static library. Each name is also the target's folder under OUTDIR.
const Seeds::Registration registrations[] = {
    {"vpk", vpkSeeds}, {"pak", pakSeeds}, {"wad", wadSeeds}, {"bsp", bspSeeds},
    {"xzp", xzpSeeds}, {"gcf", gcfSeeds}, {"ncf", ncfSeeds}, {"zip", zipSeeds}, {"vbsp", vbspSeeds},
};

} // namespace
