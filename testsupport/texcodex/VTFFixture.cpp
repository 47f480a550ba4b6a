/*
 * Lays out a VTF file in memory from a Spec, in one forward pass that branches on the minor
 * version. Before 3 the thumbnail and image follow the header directly; from 3 on a resource
 * directory precedes them, its offsets filled in as the data is appended. build writes only the
 * directory found in spec.resources, so callers assign the result of standardDirectory there
 * first.
 */
#include "testsupport/texcodex/VTFFixture.h"

#include "testsupport/ByteWriter.h"

#include <filesystem>
#include <system_error>

namespace TestSupport::Vtf {

std::vector<Resource> standardDirectory(const Spec& spec) {
    std::vector<Resource> directory;
    if (spec.lowFormat != -1) directory.push_back({kLowResImage, {}, 0});
    directory.push_back({kImage, {}, 0});
    return directory;
}

std::vector<uint8_t> build(const Spec& spec) {
    const bool hasDirectory = spec.minor >= 3;
    uint32_t headerSize = spec.minor < 2 ? 64 : 80;
    if (hasDirectory) headerSize = 80 + 8 * static_cast<uint32_t>(spec.resources.size());

    ByteWriter w;
    w.raw("VTF", 3).u8(0).u32(spec.major).u32(spec.minor);
    // The override changes this field alone; the layout below still follows the version and the
    // resource count.
    w.u32(spec.headerSizeOverride != 0 ? spec.headerSizeOverride : headerSize);
    w.u16(spec.width).u16(spec.height).u32(spec.flags).u16(spec.frames).u16(spec.startFrame);
    w.zeros(4).f32(spec.reflectivity[0]).f32(spec.reflectivity[1]).f32(spec.reflectivity[2]).zeros(4);
    w.f32(spec.bumpScale).i32(spec.format).u8(spec.mipCount).i32(spec.lowFormat);
    w.u8(spec.lowWidth).u8(spec.lowHeight);
    if (spec.minor < 2) {
        w.u8(static_cast<uint8_t>(spec.depth)); // the 64-byte header ends inside the depth field
        w.raw(spec.thumbnail).raw(spec.image);
        return w.bytes();
    }
    w.u16(spec.depth).zeros(3);
    w.u32(hasDirectory ? static_cast<uint32_t>(spec.resources.size()) : 0).zeros(8);
    if (!hasDirectory) {
        w.raw(spec.thumbnail).raw(spec.image);
        return w.bytes();
    }

    // Directory with placeholder offsets, then the data in directory order.
    const size_t directoryStart = w.size();
    for (const Resource& r : spec.resources)
        w.u32(r.type).u32(r.value);
    for (size_t i = 0; i < spec.resources.size(); ++i) {
        const Resource& r = spec.resources[i];
        // Such an entry keeps the value written in the loop above, since it has no chunk to point
        // at.
        if ((r.type & kNoDataChunk) != 0) continue;
        // An entry is a 4-byte type and a 4-byte offset. With two entries the second offset is at
        // 80 + 8 + 4 = 92 and the first data at 96.
        w.patch32(directoryStart + 8 * i + 4, static_cast<uint32_t>(w.size()));
        if (r.type == kLowResImage)
            w.raw(spec.thumbnail);
        else if (r.type == kImage)
            w.raw(spec.image);
        else
            w.u32(static_cast<uint32_t>(r.data.size())).raw(r.data);
    }
    return w.bytes();
}

bool writeHugeSparseDXT1(const std::string& path) {
    Spec spec;
    spec.width = 65535;
    spec.height = 65535;
    spec.format = 13; // DXT1
    if (!writeFile(path, build(spec))) return false;
    // 65538 / 4 gives 16384 blocks a side, so the data is 16384 * 16384 * 8 = 2147483648 bytes,
    // one more than a signed 32-bit size can hold.
    const uint64_t blocks = uint64_t{(65535 + 3) / 4} * ((65535 + 3) / 4);
    std::error_code error;
    std::filesystem::resize_file(path, 80 + blocks * 8, error);
    return !error;
}

} // namespace TestSupport::Vtf
