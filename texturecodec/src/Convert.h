#pragma once

// The conversion machinery behind CVTFFile::Convert, open to the tests so that the fast
// paths can be checked against the generic converter.

#include "texturecodec/Options.h"
#include "texturecodec/VTFFormat.h"

#include <cstdint>

namespace Texcodex::Conversion {

// CVTFFile::Convert with the settings an operation took at its start.
bool Convert(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
             tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat,
             const SLibraryOptions& options);

// The table-driven bit-field converter for two convertible, uncompressed formats of at most
// 8 bytes per pixel; false otherwise (no message).
bool ConvertBitField(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                     tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat,
                     const SLibraryOptions& options);

// A specialised loop for the pair, when there is one; false when there is none.
bool ConvertFast(const uint8_t* source, uint8_t* destination, uint64_t pixels, tagVTFImageFormat sourceFormat,
                 tagVTFImageFormat destinationFormat);

// Conversions the bit-field converter cannot do: float formats and 16-bit channels into
// RGBA32323232F, float formats into RGBA8888. Returns false when the pair is not one of them.
bool ConvertWide(const uint8_t* source, uint8_t* destination, uint64_t pixels, tagVTFImageFormat sourceFormat,
                 tagVTFImageFormat destinationFormat);
bool IsWidePair(tagVTFImageFormat sourceFormat, tagVTFImageFormat destinationFormat);

} // namespace Texcodex::Conversion
