/*
 * Describes the image formats in two constant tables indexed directly by the format value, and
 * gives access to the first through GetImageFormatInfo. Rows carry no key, so their order has to
 * follow the format enumeration in both tables; inserting or moving a row in one place shifts the
 * meaning of those after it. A missing row at the end would compile and be zero-filled, while an
 * extra one would not compile. The leading numbers are bits and bytes per pixel. Block-compressed
 * rows have 0 bytes, because a pixel there is a fraction of a block: 8 bytes for 16 texels makes 4
 * bits.
 */
#include "FormatTables.h"

#include "texturecodec/VTFFile.h"

namespace Texcodex::Formats {

// clang-format off
const SAlignedFormatInfo VTFImageFormatInfo[IMAGE_FORMAT_COUNT] = {
    {{"RGBA8888",            32,  4,  8,  8,  8,  8, false, true}},
    {{"ABGR8888",            32,  4,  8,  8,  8,  8, false, true}},
    {{"RGB888",              24,  3,  8,  8,  8,  0, false, true}},
    {{"BGR888",              24,  3,  8,  8,  8,  0, false, true}},
    {{"RGB565",              16,  2,  5,  6,  5,  0, false, true}},
    {{"I8",                   8,  1,  0,  0,  0,  0, false, true}},
    {{"IA88",                16,  2,  0,  0,  0,  8, false, true}},
    {{"P8",                   8,  1,  0,  0,  0,  0, false, false}},
    {{"A8",                   8,  1,  0,  0,  0,  8, false, true}},
    {{"RGB888 Bluescreen",   24,  3,  8,  8,  8,  0, false, true}},
    {{"BGR888 Bluescreen",   24,  3,  8,  8,  8,  0, false, true}},
    {{"ARGB8888",            32,  4,  8,  8,  8,  8, false, true}},
    {{"BGRA8888",            32,  4,  8,  8,  8,  8, false, true}},
    {{"DXT1",                 4,  0,  0,  0,  0,  0, true,  true}},
    {{"DXT3",                 8,  0,  0,  0,  0,  8, true,  true}},
    {{"DXT5",                 8,  0,  0,  0,  0,  8, true,  true}},
    {{"BGRX8888",            32,  4,  8,  8,  8,  0, false, true}},
    {{"BGR565",              16,  2,  5,  6,  5,  0, false, true}},
    {{"BGRX5551",            16,  2,  5,  5,  5,  0, false, true}},
    {{"BGRA4444",            16,  2,  4,  4,  4,  4, false, true}},
    {{"DXT1 One Bit Alpha",   4,  0,  0,  0,  0,  1, true,  true}},
    {{"BGRA5551",            16,  2,  5,  5,  5,  1, false, true}},
    {{"UV88",                16,  2,  8,  8,  0,  0, false, true}},
    {{"UVWQ8888",            32,  4,  8,  8,  8,  8, false, true}},
    {{"RGBA16161616F",       64,  8, 16, 16, 16, 16, false, true}},
    {{"RGBA16161616",        64,  8, 16, 16, 16, 16, false, true}},
    {{"UVLX8888",            32,  4,  8,  8,  8,  8, false, true}},
    {{"R32F",                32,  4, 32,  0,  0,  0, false, true}},
    {{"RGB323232F",          96, 12, 32, 32, 32,  0, false, true}},
    {{"RGBA32323232F",      128, 16, 32, 32, 32, 32, false, true}},
    {{"nVidia DST16",        16,  2,  0,  0,  0,  0, false, true}},
    {{"nVidia DST24",        24,  3,  0,  0,  0,  0, false, true}},
    {{"nVidia INTZ",         32,  4,  0,  0,  0,  0, false, true}},
    {{"nVidia RAWZ",         32,  4,  0,  0,  0,  0, false, true}},
    {{"ATI DST16",           16,  2,  0,  0,  0,  0, false, true}},
    {{"ATI DST24",           24,  3,  0,  0,  0,  0, false, true}},
    {{"nVidia NULL",         32,  4,  0,  0,  0,  0, false, true}},
    {{"ATI1N",                4,  0,  0,  0,  0,  0, true,  true}},
    {{"ATI2N",                8,  0,  0,  0,  0,  0, true,  true}},
};

// After the sizes and channel widths come four positions, telling where red, green, blue and alpha
// sit in the stored pixel, with -1 for an absent channel. BGRA8888 has 2, 1, 0, 3, so red is third
// and blue first. Compressed rows have -1 throughout, as their pixels cannot be picked apart by
// masks. The function pointers are null where a format needs no special step. The last flag can
// differ from the one in the first table: R32F and ATI1N are true there and false here, so one
// must not be used in place of the other.
const tagSVTFImageConvertInfo VTFImageConvertInfo[IMAGE_FORMAT_COUNT] = {
    { 32,  4,  8,  8,  8,  8,  0,  1,  2,  3, false, true,  nullptr,       nullptr},        // RGBA8888
    { 32,  4,  8,  8,  8,  8,  3,  2,  1,  0, false, true,  nullptr,       nullptr},        // ABGR8888
    { 24,  3,  8,  8,  8,  0,  0,  1,  2, -1, false, true,  nullptr,       nullptr},        // RGB888
    { 24,  3,  8,  8,  8,  0,  2,  1,  0, -1, false, true,  nullptr,       nullptr},        // BGR888
    { 16,  2,  5,  6,  5,  0,  0,  1,  2, -1, false, true,  nullptr,       nullptr},        // RGB565
    {  8,  1,  8,  8,  8,  0,  0, -1, -1, -1, false, true,  ToLuminance,   FromLuminance},  // I8
    { 16,  2,  8,  8,  8,  8,  0, -1, -1,  1, false, true,  ToLuminance,   FromLuminance},  // IA88
    {  8,  1,  0,  0,  0,  0, -1, -1, -1, -1, false, false, nullptr,       nullptr},        // P8
    {  8,  1,  0,  0,  0,  8, -1, -1, -1,  0, false, true,  nullptr,       nullptr},        // A8
    { 24,  3,  8,  8,  8,  8,  0,  1,  2, -1, false, true,  ToBlueScreen,  FromBlueScreen}, // RGB888 Bluescreen
    { 24,  3,  8,  8,  8,  8,  2,  1,  0, -1, false, true,  ToBlueScreen,  FromBlueScreen}, // BGR888 Bluescreen
    { 32,  4,  8,  8,  8,  8,  3,  0,  1,  2, false, true,  nullptr,       nullptr},        // ARGB8888
    { 32,  4,  8,  8,  8,  8,  2,  1,  0,  3, false, true,  nullptr,       nullptr},        // BGRA8888
    {  4,  0,  0,  0,  0,  0, -1, -1, -1, -1, true,  true,  nullptr,       nullptr},        // DXT1
    {  8,  0,  0,  0,  0,  8, -1, -1, -1, -1, true,  true,  nullptr,       nullptr},        // DXT3
    {  8,  0,  0,  0,  0,  8, -1, -1, -1, -1, true,  true,  nullptr,       nullptr},        // DXT5
    { 32,  4,  8,  8,  8,  0,  2,  1,  0, -1, false, true,  nullptr,       nullptr},        // BGRX8888
    { 16,  2,  5,  6,  5,  0,  2,  1,  0, -1, false, true,  nullptr,       nullptr},        // BGR565
    { 16,  2,  5,  5,  5,  0,  2,  1,  0, -1, false, true,  nullptr,       nullptr},        // BGRX5551
    { 16,  2,  4,  4,  4,  4,  2,  1,  0,  3, false, true,  nullptr,       nullptr},        // BGRA4444
    {  4,  0,  0,  0,  0,  1, -1, -1, -1, -1, true,  true,  nullptr,       nullptr},        // DXT1 One Bit Alpha
    { 16,  2,  5,  5,  5,  1,  2,  1,  0,  3, false, true,  nullptr,       nullptr},        // BGRA5551
    { 16,  2,  8,  8,  0,  0,  0,  1, -1, -1, false, true,  nullptr,       nullptr},        // UV88
    { 32,  4,  8,  8,  8,  8,  0,  1,  2,  3, false, true,  nullptr,       nullptr},        // UVWQ8888
    { 64,  8, 16, 16, 16, 16,  0,  1,  2,  3, false, true,  ToHDR,         FromHDR},        // RGBA16161616F
    { 64,  8, 16, 16, 16, 16,  0,  1,  2,  3, false, true,  nullptr,       nullptr},        // RGBA16161616
    { 32,  4,  8,  8,  8,  8,  0,  1,  2,  3, false, true,  nullptr,       nullptr},        // UVLX8888
    { 32,  4, 32,  0,  0,  0,  0, -1, -1, -1, false, false, nullptr,       nullptr},        // R32F
    { 96, 12, 32, 32, 32,  0,  0,  1,  2, -1, false, false, nullptr,       nullptr},        // RGB323232F
    {128, 16, 32, 32, 32, 32,  0,  1,  2,  3, false, false, nullptr,       nullptr},        // RGBA32323232F
    { 16,  2, 16,  0,  0,  0,  0, -1, -1, -1, false, true,  nullptr,       nullptr},        // nVidia DST16
    { 24,  3, 24,  0,  0,  0,  0, -1, -1, -1, false, true,  nullptr,       nullptr},        // nVidia DST24
    { 32,  4,  0,  0,  0,  0, -1, -1, -1, -1, false, false, nullptr,       nullptr},        // nVidia INTZ
    { 24,  3,  0,  0,  0,  0, -1, -1, -1, -1, false, false, nullptr,       nullptr},        // nVidia RAWZ
    { 16,  2, 16,  0,  0,  0,  0, -1, -1, -1, false, true,  nullptr,       nullptr},        // ATI DST16
    { 24,  3, 24,  0,  0,  0,  0, -1, -1, -1, false, true,  nullptr,       nullptr},        // ATI DST24
    { 32,  4,  0,  0,  0,  0, -1, -1, -1, -1, false, false, nullptr,       nullptr},        // nVidia NULL
    {  4,  0,  0,  0,  0,  0, -1, -1, -1, -1, true,  false, nullptr,       nullptr},        // ATI1N
    {  8,  0,  0,  0,  0,  0, -1, -1, -1, -1, true,  false, nullptr,       nullptr},        // ATI2N
};
// clang-format on

} // namespace Texcodex::Formats

namespace Texcodex {

// Returns a reference to static constant data, so the caller neither frees it nor has to copy it,
// and it stays valid after any texture object is gone. It reads the first table, not the
// conversion table, so its support flag says nothing about whether the conversion table accepts
// the format. For an invalid format the sizes are all zero, which means a caller that divides by
// them has to check the format first.
const SVTFImageFormatInfo& CVTFFile::GetImageFormatInfo(tagVTFImageFormat format) {
    // Callers pass a valid format; anything else gets an empty, unsupported row.
    static const Formats::SAlignedFormatInfo none = {{"Unknown", 0, 0, 0, 0, 0, 0, false, false}};
    // The check comes before the indexing because a format can be cast from a number in a file
    // header, as GenerateThumbnail does, and an out-of-range value would read past the table. Both
    // branches name objects with static lifetime, so the reference never points to a temporary.
    return IsValidImageFormat(format) ? Formats::VTFImageFormatInfo[format].info : none.info;
}

} // namespace Texcodex
