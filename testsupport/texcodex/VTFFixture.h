#pragma once

// Writes VTF texture files byte by byte from a plain description, independent of the codec,
// so that tests can hand it exactly the layout (and the faults) they need.

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport::Vtf {

struct Resource {
    uint32_t type = 0;
    std::vector<uint8_t> data; // chunk bytes (ignored for the two image types)
    uint32_t value = 0;        // for a type with the no-data flag
};

struct Spec {
    uint32_t major = 7;
    uint32_t minor = 2;
    uint16_t width = 4;
    uint16_t height = 4;
    uint16_t depth = 1;
    uint32_t flags = 0;
    uint16_t frames = 1;
    uint16_t startFrame = 0;
    float reflectivity[3] = {0.25f, 0.5f, 0.75f};
    float bumpScale = 1.0f;
    int32_t format = 0; // RGBA8888
    uint8_t mipCount = 1;
    int32_t lowFormat = -1;
    uint8_t lowWidth = 0;
    uint8_t lowHeight = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> thumbnail;
    // Version 7.3 and later: the directory in this order; data is packed in the same order.
    std::vector<Resource> resources;
    // Overrides the header size field when non-zero.
    uint32_t headerSizeOverride = 0;
};

// Types of the two images and the no-data flag, as stored in files.
constexpr uint32_t kLowResImage = 0x01;
constexpr uint32_t kImage = 0x30;
constexpr uint32_t kNoDataChunk = 0x02000000;

std::vector<uint8_t> build(const Spec& spec);

// The usual directory: thumbnail (if any) then image.
std::vector<Resource> standardDirectory(const Spec& spec);

// A 65535x65535 DXT1 texture of version 7.2 (2 GiB of image data) as a sparse file: the
// header is written, the data is a hole that takes no room on disk.
bool writeHugeSparseDXT1(const std::string& path);

} // namespace TestSupport::Vtf
