/*
 * Builds a non-cache fixture as one byte buffer and, on request, writes it to disk beside a folder
 * of loose files. The buffer holds a summed header, the directory section from buildDirectory, a
 * map of zeros, the checksums and a closing version number. writeNCFFixture stores that buffer
 * first and then creates the loose files, with each file's disk setting deciding what lands in the
 * folder.
 */
#include "NCFWriter.h"

#include "../ByteWriter.h"
#include "GCFDirectoryWriter.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace TestSupport {
namespace {

std::string upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return text;
}

// Where the data file of `file` goes inside the data folder.
std::string diskPath(const CacheFixtureFile& file) {
    const size_t slash = file.path.rfind('/');
    // The slash stays with the folder part so that the halves rejoin by plain concatenation:
    // "maps/de_dust.bsp" splits into "maps/" and "de_dust.bsp", and UpperCaseFolders gives
    // "MAPS/de_dust.bsp".
    std::string folders = slash == std::string::npos ? std::string() : file.path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    if (file.disk == CacheFixtureFile::DiskCopy::UpperCaseName) name = upper(name);
    if (file.disk == CacheFixtureFile::DiskCopy::UpperCaseFolders) folders = upper(folders);
    return folders + name;
}

} // namespace

std::vector<uint8_t> buildNCF(const CacheFixture& fixture, CacheLayout* layout) {
    const CacheWriting::DirectoryParts parts = CacheWriting::buildDirectory(fixture);
    ByteWriter out;
    const uint32_t fields[10] = {1, 2, 1, fixture.cacheId, fixture.cacheVersion, 0, 0, 0, 0, 0};
    // The header ends in the sum of its fields' single bytes, not of the fields themselves. With
    // the default id 500 (0x01F4) and version 7 that is 1 + 2 + 1 + 0x01 + 0xF4 + 7 = 256.
    uint32_t sum = 0;
    for (uint32_t field : fields) {
        out.u32(field);
        for (int b = 0; b < 4; ++b)
            sum += (field >> (8 * b)) & 0xFF;
    }
    out.u32(sum);
    const uint64_t directory = out.size();
    out.raw(parts.directory);
    out.u32(1).u32(0);
    const uint64_t directoryMap = out.size();
    out.zeros(4 * size_t{parts.itemCount});
    const uint64_t checksums = out.size();
    out.raw(parts.checksums);
    out.u32(fixture.cacheVersion);
    // The name table offset is relative to the directory, so it is rebased to the buffer here. The
    // layout's block and data fields stay zero, as this buffer has no such parts.
    if (layout != nullptr) {
        *layout = CacheLayout{};
        layout->directory = directory;
        layout->directoryEntries = directory + 56;
        layout->nameTable = directory + parts.namesOffset;
        layout->directoryMap = directoryMap;
        layout->checksums = checksums;
        layout->itemCount = parts.itemCount;
        layout->items = parts.items;
    }
    return std::move(out.bytes());
}

std::string writeNCFFixture(const std::string& folder, const std::string& name, const CacheFixture& fixture,
                            bool withDataFolder) {
    const std::string path = folder + "/" + name + ".ncf";
    if (!writeFile(path, buildNCF(fixture))) return {};
    if (!withDataFolder) return path;
    const std::filesystem::path root = std::filesystem::path(folder) / "common" / name;
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error) return {};
    for (const std::string& sub : fixture.folders)
        std::filesystem::create_directories(root / sub, error);
    for (const CacheFixtureFile& file : fixture.files) {
        if (file.disk == CacheFixtureFile::DiskCopy::Missing) continue;
        const std::filesystem::path target = root / diskPath(file);
        std::filesystem::create_directories(target.parent_path(), error);
        std::vector<uint8_t> data = file.data;
        // An empty file has no byte to lose, so Short leaves it empty.
        if (file.disk == CacheFixtureFile::DiskCopy::Short && !data.empty()) data.pop_back();
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out.good()) return {};
    }
    return path;
}

} // namespace TestSupport
