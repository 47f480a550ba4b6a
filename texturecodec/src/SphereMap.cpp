// The sphere-map face of an environment map, ray-traced from its six cube faces.

#include "texturecodec/VTFFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Texcodex {

namespace {

struct Vector {
    float x, y, z;
};

Vector operator-(Vector a, Vector b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector operator*(Vector a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(Vector a, Vector b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One face of a unit cube centred on the origin. A point on it is corner + s * u + t * v with s
// and t from 0 to 1; normal points outwards.
struct CubeSlot {
    Vector u, v, normal, corner;
};

const CubeSlot slots[6] = {
    {{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, {-0.5f, -0.5f, 0.5f}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-0.5f, -0.5f, -0.5f}},
    {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0.5f, -0.5f, -0.5f}},
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, -0.5f, 0.5f}},
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-0.5f, 0.5f, -0.5f}},
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-0.5f, -0.5f, 0.5f}},
};

// The cube slot each face 0..5 is read into.
const uint32_t slotOfFace[6] = {2, 0, 5, 4, 3, 1};

// Picks the face a direction leaves the cube through, by its largest component. On ties x wins
// over y and y over z. The returned numbers are indices into slots, so both must change together.
uint32_t SlotFacing(Vector r) {
    float ax = std::fabs(r.x), ay = std::fabs(r.y), az = std::fabs(r.z);
    if (ax >= ay && ax >= az) return r.x > 0 ? 2 : 0;
    if (ay >= az) return r.y > 0 ? 4 : 5;
    return r.z > 0 ? 3 : 1;
}

} // namespace

bool CVTFFile::GenerateSphereMap() {
    if (!Header) return false;
    if (!GetFlag(TEXTUREFLAGS_ENVMAP)) {
        LastError().Set("Image is not an environment map.");
        return false;
    }
    // A start frame of 0xFFFF means there is no seventh face to write the result to.
    if (Header->File.StartFrame == 0xFFFF) {
        LastError().Set("Environment map does not have a sphere map.");
        return false;
    }
    if (!lpImageData) {
        LastError().Set("No image data to generate sphere map from.");
        return false;
    }

    const uint32_t width = GetWidth(), height = GetHeight();
    const size_t imageBytes = static_cast<size_t>(width) * height * 4;
    // All six faces are decoded up front, as neighbouring sphere pixels may reflect different
    // faces.
    std::vector<std::vector<uint8_t>> cube(6, std::vector<uint8_t>(imageBytes));
    for (uint32_t face = 0; face < 6; ++face)
        if (!ConvertToRGBA8888(GetData(0, face, 0, 0), cube[slotOfFace[face]].data(), width, height,
                               GetFormat())) {
            LastError().Set("Could not convert source to RGBA8888 format");
            return false;
        }
    // Turns the stored faces to match the u and v axes of their slots; slot 1 is used as read.
    for (uint32_t slot : {0u, 2u, 3u})
        MirrorImage(cube[slot].data(), width, height);
    for (uint32_t slot : {4u, 5u})
        FlipImage(cube[slot].data(), width, height);

    float background[4];
    {
        // Averages the slot 3 face per channel as the colour around the sphere. The sums are
        // 64-bit because 32 bits could overflow beyond about 16.8 million pixels. The factor is
        // roughly 1 / 255, so an average of 128 becomes 0.502.
        uint64_t sum[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < imageBytes; ++i)
            sum[i % 4] += cube[3][i];
        const uint64_t pixels = static_cast<uint64_t>(width) * height;
        for (int c = 0; c < 4; ++c)
            background[c] = static_cast<float>(sum[c] / pixels) * 0.003921f;
    }

    const Vector view{0, 0, 1};
    std::vector<uint8_t> sphere(imageBytes);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float total[4] = {0, 0, 0, 0};
            // Four randomly placed samples per pixel soften the edges. They draw on the shared
            // std::rand sequence, so the output depends on its state.
            for (int sample = 0; sample < 4; ++sample) {
                float u = (x + static_cast<float>(std::rand()) / 2147483648.0f) / width - 0.5f;
                float v = (y + static_cast<float>(std::rand()) / 2147483648.0f) / height - 0.5f;
                // The sphere has radius 0.5, so samples at or beyond it take the background. This
                // also keeps the square root below positive.
                if (u * u + v * v >= 0.25f) {
                    for (int c = 0; c < 4; ++c)
                        total[c] += background[c];
                    continue;
                }
                // The point on the sphere has length 0.5; doubling it gives a unit normal.
                Vector n = Vector{u, v, std::sqrt(0.25f - u * u - v * v)} * 2.0f;
                // Mirrors the view direction about the normal. At u = 0.354, v = 0 the normal is
                // (0.707, 0, 0.707) and r is (1, 0, 0), which selects slot 2.
                Vector r = n * (2.0f * Dot(n, view)) - view;
                const CubeSlot& slot = slots[SlotFacing(r)];
                // Stretches r until it meets the face plane, 0.5 from the centre. The divisor is
                // the largest component of a unit vector, so it cannot be zero. In the example r
                // becomes (0.5, 0, 0), the middle of the face.
                r = r * (Dot(slot.normal, slot.corner) / Dot(r, slot.normal));
                Vector d = r - slot.corner;
                auto row = static_cast<int64_t>(Dot(d, slot.v) * static_cast<float>(height));
                auto column = static_cast<int64_t>(Dot(d, slot.u) * static_cast<float>(width));
                // A hit on the far edge gives a row equal to height, and rounding can push it
                // slightly outside, so both indices are limited before the lookup.
                row = std::clamp<int64_t>(row, 0, height - 1);
                column = std::clamp<int64_t>(column, 0, width - 1);
                const uint8_t* pixel = cube[&slot - slots].data() +
                                       (static_cast<size_t>(row) * width + static_cast<size_t>(column)) * 4;
                for (int c = 0; c < 4; ++c)
                    total[c] += pixel[c] / 255.0f;
            }
            uint8_t* out = sphere.data() + (static_cast<size_t>(y) * width + x) * 4;
            // The factor 0.25 averages the four samples; alpha is then fixed at opaque.
            for (int c = 0; c < 3; ++c)
                out[c] =
                    static_cast<uint8_t>(std::clamp(static_cast<int>(255.0f * total[c] * 0.25f), 0, 255));
            out[3] = 255;
        }

    // Face 6 is the sphere map, stored after the six cube faces; only frame 0 is read and written.
    return ConvertFromRGBA8888(sphere.data(), GetData(0, 6, 0, 0), width, height, GetFormat());
}

} // namespace Texcodex
